/*
 * Runs a worker as a child process with one pipe for jobs and one for reports, the report handle
 * being passed by number in an environment variable. A reader thread per worker blocks on the
 * report pipe, gathers text under a lock and signals one event shared by all workers. The tool's
 * thread waits on that event, then takes the gathered text. On the worker's side, sendReport looks
 * the handle up once and writes to it.
 */
#include "tools/WorkerProcess.h"
#include <mutex>
#include <thread>
#include <windows.h>

namespace velmik::render
{
namespace
{
// How a worker finds its report channel: the value of the pipe handle it inherits.
constexpr const wchar_t* reportsVariable = L"VELMIK_RENDER_REPORTS";

// Anonymous pipes cannot be waited on: a thread per worker reads its reports and wakes the tool.
juce::WaitableEvent& reportsArrived()
{
    // The event resets itself when a wait returns, and a signal given while nobody waits is kept
    // for the next wait, so a report arriving between check and wait still wakes the tool.
    static juce::WaitableEvent event;
    return event;
}

// One argument of a command line as CommandLineToArgvW and the C runtime split it again.
juce::String quoted (const juce::String& argument)
{
    // An empty argument needs its quotes, or it would vanish from the command line.
    if (argument.isNotEmpty() && ! argument.containsAnyOf (" \t\n\v\""))
        return argument;
    juce::String result ("\"");
    int backslashes = 0;
    for (auto c : argument)
    {
        // A run is held back until the next character decides its form: the one in a\b stays
        // single, while two before a quote become 2 * 2 + 1 = 5.
        if (c == '\\')
        {
            ++backslashes;
            continue;
        }
        // Backslashes double only before a quote, which is escaped itself.
        result << juce::String::repeatedString ("\\", c == '"' ? backslashes * 2 + 1 : backslashes);
        result << juce::String::charToString (c);
        backslashes = 0;
    }
    // The closing quote counts as a quote too, so a trailing run doubles: one backslash at the end
    // of a quoted path is written as two.
    return result + juce::String::repeatedString ("\\", backslashes * 2) + "\"";
}

juce::String lastError()
{
    return "Windows error " + juce::String ((int)GetLastError());
}
} // namespace

struct WorkerProcess::Channels
{
    PROCESS_INFORMATION process {};
    HANDLE jobs = nullptr, reports = nullptr;
    std::thread reader;
    // Guards received and ended, which the reader thread writes and the tool's thread reads.
    std::mutex lock;
    std::string received;
    bool ended = false;

    void readAll()
    {
        char buffer[4096];
        DWORD n = 0;
        // ReadFile blocks until there is data and fails once every write end of the pipe is
        // closed, which ends the loop.
        while (ReadFile (reports, buffer, sizeof (buffer), &n, nullptr) && n > 0)
        {
            {
                const std::lock_guard<std::mutex> scoped (lock);
                received.append (buffer, n);
            }
            // Signalled after the text is in place and the lock released, so the woken thread
            // finds the report and need not wait for this one.
            reportsArrived().signal();
        }
        {
            // Set only after the last text was appended, so whoever sees ended also has the whole
            // report.
            const std::lock_guard<std::mutex> scoped (lock);
            ended = true;
        }
        reportsArrived().signal();
    }

    bool hasNews()
    {
        const std::lock_guard<std::mutex> scoped (lock);
        return ended || ! received.empty();
    }
};

WorkerProcess::WorkerProcess (std::unique_ptr<Channels> c)
    : channels (std::move (c))
{
}

WorkerProcess::~WorkerProcess()
{
    // The order matters: closing the input lets the worker finish, which ends its reports and so
    // the reader thread. The join then waits for that, and only afterwards can the handle the
    // thread reads from be closed.
    closeInput();
    if (channels->reader.joinable())
        channels->reader.join();
    for (auto* handle : { channels->reports, channels->process.hProcess, channels->process.hThread })
        if (handle != nullptr)
            CloseHandle (handle);
}

std::unique_ptr<WorkerProcess> WorkerProcess::start (const juce::StringArray& args, juce::String& error)
{
    // The worker inherits its ends of the pipes (and only those: the tool's ends are not
    // inheritable, and the tool starts its workers one at a time from one thread).
    SECURITY_ATTRIBUTES inheritable { sizeof (SECURITY_ATTRIBUTES), nullptr, TRUE };
    HANDLE jobsRead = nullptr, jobsWrite = nullptr, reportsRead = nullptr, reportsWrite = nullptr;
    if (! CreatePipe (&jobsRead, &jobsWrite, &inheritable, 0))
    {
        error = lastError();
        return nullptr;
    }
    if (! CreatePipe (&reportsRead, &reportsWrite, &inheritable, 0))
    {
        // Fetched before the handles are closed, as a later call may replace the error code.
        error = lastError();
        CloseHandle (jobsRead);
        CloseHandle (jobsWrite);
        return nullptr;
    }
    // If the worker inherited the write end of its own job pipe, its input would never end.
    SetHandleInformation (jobsWrite, HANDLE_FLAG_INHERIT, 0);
    SetHandleInformation (reportsRead, HANDLE_FLAG_INHERIT, 0);

    juce::StringArray words;
    for (const auto& arg : args)
        words.add (quoted (arg));
    auto commandLine = words.joinIntoString (" ");

    STARTUPINFOW startup {};
    startup.cb = sizeof (startup);
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = jobsRead;
    startup.hStdOutput = GetStdHandle (STD_OUTPUT_HANDLE);
    startup.hStdError = GetStdHandle (STD_ERROR_HANDLE);

    auto channels = std::make_unique<Channels>();
    // The worker learns the handle of its report channel from its environment.
    SetEnvironmentVariableW (
        reportsVariable,
        juce::String ((juce::int64) reinterpret_cast<juce::pointer_sized_int> (reportsWrite)).toWideCharPointer());
    // An inherited handle has the same value in the worker, so the number in the variable is valid
    // there. The null environment gives the worker a copy of the tool's, so the variable must be
    // set before this call. The command line is passed as writable because CreateProcessW may
    // modify it.
    const auto started = CreateProcessW (
        juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName().toWideCharPointer(),
        const_cast<wchar_t*> (commandLine.toWideCharPointer()), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
        &channels->process);
    if (! started)
        error = lastError();
    // The worker has its copy by now; processes started later must not find this handle's number.
    SetEnvironmentVariableW (reportsVariable, nullptr);
    CloseHandle (jobsRead);
    // While the tool kept this write end open, the reader thread would never see the reports end.
    CloseHandle (reportsWrite);

    if (! started)
    {
        CloseHandle (jobsWrite);
        CloseHandle (reportsRead);
        return nullptr;
    }
    channels->jobs = jobsWrite;
    channels->reports = reportsRead;
    // The thread keeps a plain pointer: the Channels object stays at its address when its
    // unique_ptr moves into the WorkerProcess, whose destructor joins the thread.
    auto* own = channels.get();
    channels->reader = std::thread ([own] { own->readAll(); });
    return std::unique_ptr<WorkerProcess> (new WorkerProcess (std::move (channels)));
}

int WorkerProcess::processId() const
{
    return (int)channels->process.dwProcessId;
}

void WorkerProcess::send (const std::string& line)
{
    DWORD written = 0;
    if (channels->jobs != nullptr)
        WriteFile (channels->jobs, line.data(), (DWORD)line.size(), &written, nullptr);
}

void WorkerProcess::closeInput()
{
    if (channels->jobs != nullptr)
        CloseHandle (channels->jobs);
    channels->jobs = nullptr;
}

bool WorkerProcess::readReports (std::string& text)
{
    // Text and end are taken under one lock, so the call that returns false may still have
    // appended the last reports; use text before acting on the result.
    const std::lock_guard<std::mutex> scoped (channels->lock);
    text += channels->received;
    channels->received.clear();
    return ! channels->ended;
}

juce::String WorkerProcess::waitForEnd()
{
    closeInput();
    // The exit code is final only once the process has ended.
    WaitForSingleObject (channels->process.hProcess, INFINITE);
    DWORD status = 0;
    GetExitCodeProcess (channels->process.hProcess, &status);
    // A crash ends a process with the exception's code (0xC0000005: an access violation).
    if (status >= 0xC0000000u)
        return "exception 0x" + juce::String::toHexString ((juce::int64)status).toUpperCase();
    // Widened to 64 bits so that a status of 0x80000000 reads 2147483648 and not a negative
    // number.
    return "exit status " + juce::String ((juce::int64)status);
}

void waitForReports (const std::vector<WorkerProcess*>& workers, int timeoutMs)
{
    // An ended worker counts as news every time, so while one is in the list this returns at once.
    for (auto* worker : workers)
        if (worker->channels->hasNews())
            return;
    // A signal left over from reports already read can end the wait early, with nothing new to
    // read.
    reportsArrived().wait (timeoutMs);
}

void sendReport (const std::string& line)
{
    static const auto channel = []
    {
        wchar_t value[32] = {};
        const auto length = GetEnvironmentVariableW (reportsVariable, value, 32);
        // A length of 0 means the variable is not set, 32 or more that it does not fit. The
        // invalid handle then makes the first write fail, which ends the process.
        return length > 0 && length < 32 ? reinterpret_cast<HANDLE> ((juce::pointer_sized_int)_wtoi64 (value))
                                         : INVALID_HANDLE_VALUE;
    }();
    for (size_t sent = 0; sent < line.size();)
    {
        DWORD n = 0;
        if (! WriteFile (channel, line.data() + sent, (DWORD)(line.size() - sent), &n, nullptr))
            std::_Exit (1); // the tool that started this worker is gone
        sent += n;
    }
}

int currentProcessId()
{
    return (int)GetCurrentProcessId();
}
} // namespace velmik::render
