#pragma once

#include <juce_core/juce_core.h>

// Many files in one run of the render tool: what it shows while it works, and the worker
// processes that share the files out.
namespace velmik::render
{
// Errors, one line each on stderr; and when stderr is a terminal, a line of progress
// under them (files done, time so far, speed), redrawn in place and erased at the end.
// Nothing else is printed, so that scripts stay quiet.
class Console
{
public:
    Console (int files, bool showProgress);
    ~Console();

    void error (const juce::String& message);
    // A file rendered, and its audio in seconds; or a file that failed.
    void rendered (double audioSeconds);
    void failed();
    // The audio of the files under way so far, in seconds.
    void underWay (double audioSeconds);

    int filesRendered() const { return renderedFiles; }
    double audioSeconds() const { return audio; }
    double elapsedSeconds() const;

private:
    void draw (bool now);
    void erase();

    const int files;
    const bool showProgress;
    const double started;
    int done = 0, renderedFiles = 0;
    double audio = 0.0, partial = 0.0, drawn = 0.0;
};

juce::String formatDuration (double seconds); // "1:02:03", "2:03"

// A job of a batch: its number in the plan both sides make from the same arguments, the
// input's name for the user and the file it renders into.
struct BatchJob
{
    int number;
    juce::String name;
    juce::File output;
};

// Hands the jobs to `workers` copies of this tool at a time, each started with workerArgs:
// a worker loads the plug-in once and takes one job number after another on its standard
// input until that closes, answering on a channel of its own (WorkerProcess.h; anything the plug-in prints goes
// through to the tool's own output). A worker that dies takes only its job with it: that
// job fails with one line, its partial output is removed, and a new worker goes on with
// the rest. Returns the number of jobs that failed or were not rendered.
int runWorkers (const juce::StringArray& workerArgs, const std::vector<BatchJob>& jobs, int workers, Console& console);

// The worker's side: renders each job number read from standard input with render,
// which reports its progress (audio seconds so far) through the function it is given
// and returns the job's audio seconds, or throws a Failure.
void serveJobs (const std::function<double (int job, const std::function<void (double)>& progress)>& render);
} // namespace velmik::render
