#pragma once

#include <juce_core/juce_core.h>
#include <memory>
#include <string>
#include <vector>

// The processes of a batch (RenderBatch.h) as the system makes them: WorkerProcess_posix.cpp
// (posix_spawn, pipes and poll) and WorkerProcess_windows.cpp (CreateProcess and pipes).
namespace velmik::render
{
// A copy of this tool that renders jobs: it reads lines on its standard input and answers on
// a report channel of its own (sendReport); what it prints goes to the tool's own output.
class WorkerProcess
{
public:
    // Starts args (the program first); nullptr, with the reason in error, when it cannot.
    static std::unique_ptr<WorkerProcess> start (const juce::StringArray& args, juce::String& error);
    ~WorkerProcess();

    int processId() const;
    // A worker that died cannot take the line; its end shows in its reports.
    void send (const std::string& line);
    // Its standard input ends: it stops after the job it is on.
    void closeInput();
    // Appends what it reported since the last call to text; false once its reports have
    // ended (it has ended, or is ending).
    bool readReports (std::string& text);
    // Waits until it has ended; says how: "exit status 1", "signal 11, Segmentation fault".
    juce::String waitForEnd();

    struct Channels;

private:
    friend void waitForReports (const std::vector<WorkerProcess*>& workers, int timeoutMs);

    explicit WorkerProcess (std::unique_ptr<Channels>);
    std::unique_ptr<Channels> channels;

    JUCE_DECLARE_NON_COPYABLE (WorkerProcess)
};

// Waits at most timeoutMs until one of the workers has reports to read or has ended.
void waitForReports (const std::vector<WorkerProcess*>& workers, int timeoutMs);

// The worker's side: sends one line to the tool that started it; ends this process when
// the tool is gone.
void sendReport (const std::string& line);

int currentProcessId();
} // namespace velmik::render
