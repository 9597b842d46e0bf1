/*
 * Runs a worker as a child process joined to the tool by two pipes: job lines go to its standard
 * input, report lines come back on descriptor 3. Starting one makes the pipes and spawns the
 * running executable again; the tool then sends jobs, polls and reads reports, closes the job pipe
 * and collects the exit status. The tool's ends are kept as descriptors that turn to -1 once
 * closed. sendReport is the worker's half and writes to descriptor 3 directly.
 */
#include "tools/ArgumentVector.h"
#include "tools/WorkerProcess.h"
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmik::render
{
namespace
{
// The worker's report channel.
constexpr int reportsDescriptor = 3;

// Moves a descriptor above the standard ones and the worker's report descriptor: one
// that already had the number it is duplicated to in the worker would keep its
// close-on-exec flag there.
int clearOfStandardDescriptors (int fd)
{
    // With standard input closed in the tool, pipe2 can hand out 0; such a number moves to the
    // lowest free one from 4 up.
    if (fd > reportsDescriptor)
        return fd;
    const auto moved = fcntl (fd, F_DUPFD_CLOEXEC, reportsDescriptor + 1);
    close (fd);
    return moved;
}
} // namespace

struct WorkerProcess::Channels
{
    pid_t pid = -1;
    // The tool's ends: jobs are written, reports read. -1 means closed or not yet opened.
    int jobsFd = -1, reportsFd = -1;
};

WorkerProcess::WorkerProcess (std::unique_ptr<Channels> c)
    : channels (std::move (c))
{
}

// Does not wait for the child; only waitForEnd collects its exit status.
WorkerProcess::~WorkerProcess()
{
    closeInput();
    if (channels->reportsFd >= 0)
        close (channels->reportsFd);
}

std::unique_ptr<WorkerProcess> WorkerProcess::start (const juce::StringArray& args, juce::String& error)
{
    // A worker that died must not take the tool with it when it is handed a job.
    std::signal (SIGPIPE, SIG_IGN);

    int jobPipe[2], reportPipe[2];
    if (pipe2 (jobPipe, O_CLOEXEC) != 0)
    {
        error = std::strerror (errno);
        return nullptr;
    }
    if (pipe2 (reportPipe, O_CLOEXEC) != 0)
    {
        error = std::strerror (errno);
        close (jobPipe[0]);
        close (jobPipe[1]);
        return nullptr;
    }
    for (auto* fd : { &jobPipe[0], &jobPipe[1], &reportPipe[0], &reportPipe[1] })
        *fd = clearOfStandardDescriptors (*fd);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    // The copies at 0 and 3 lose close-on-exec and survive into the worker, while the four
    // originals close there. So the worker holds no write end of its own job pipe and sees its
    // input end when the tool closes it.
    posix_spawn_file_actions_adddup2 (&actions, jobPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, reportPipe[1], reportsDescriptor);

    // The tool ignores SIGPIPE while it hands out jobs; a worker whose tool is gone ends on it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults;
    sigemptyset (&defaults);
    // An ignored signal stays ignored across exec, so it has to be reset explicitly.
    sigaddset (&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

    const ArgumentVector argv (args);
    auto channels = std::make_unique<Channels>();
    // Runs the tool's own executable whatever args names first. Failure is returned as an error
    // number, not left in errno.
    const auto result = posix_spawn (&channels->pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    // The worker's ends must close here: while the tool held a write end of the report pipe,
    // reading it would never reach the end.
    close (jobPipe[0]);
    close (reportPipe[1]);

    if (result != 0)
    {
        close (jobPipe[1]);
        close (reportPipe[0]);
        error = std::strerror (result);
        return nullptr;
    }
    channels->jobsFd = jobPipe[1];
    channels->reportsFd = reportPipe[0];
    return std::unique_ptr<WorkerProcess> (new WorkerProcess (std::move (channels)));
}

int WorkerProcess::processId() const
{
    return (int)channels->pid;
}

void WorkerProcess::send (const std::string& line)
{
    if (channels->jobsFd >= 0) [[maybe_unused]]
        const auto written = write (channels->jobsFd, line.data(), line.size());
}

void WorkerProcess::closeInput()
{
    if (channels->jobsFd >= 0)
        close (channels->jobsFd);
    channels->jobsFd = -1;
}

bool WorkerProcess::readReports (std::string& text)
{
    if (channels->reportsFd < 0)
        return false;
    // A zero timeout keeps the read below from blocking. A hang-up also sets revents, so the end
    // of the pipe gets through to read.
    pollfd ready { channels->reportsFd, POLLIN, 0 };
    if (poll (&ready, 1, 0) <= 0 || ready.revents == 0)
        return true;

    char buffer[4096];
    // Takes at most 4096 bytes a call, so a line can arrive split over several calls.
    const auto n = read (channels->reportsFd, buffer, sizeof (buffer));
    if (n < 0 && errno == EINTR)
        return true;
    if (n > 0)
    {
        text.append (buffer, (size_t)n);
        return true;
    }
    close (channels->reportsFd);
    channels->reportsFd = -1;
    return false;
}

juce::String WorkerProcess::waitForEnd()
{
    // A worker waiting for jobs ends only when its input does, so this comes before the wait.
    closeInput();
    int status = 0;
    waitpid (channels->pid, &status, 0);
    if (WIFSIGNALED (status))
        return "signal " + juce::String (WTERMSIG (status)) + ", " + juce::String (strsignal (WTERMSIG (status)));
    return "exit status " + juce::String (WEXITSTATUS (status));
}

void waitForReports (const std::vector<WorkerProcess*>& workers, int timeoutMs)
{
    // Ended workers are left out; if none remain, poll just sleeps for the timeout.
    std::vector<pollfd> fds;
    for (auto* worker : workers)
        if (const auto fd = worker->channels->reportsFd; fd >= 0)
            fds.push_back ({ fd, POLLIN, 0 });
    poll (fds.data(), fds.size(), timeoutMs);
}

void sendReport (const std::string& line)
{
    for (size_t sent = 0; sent < line.size();)
    {
        // A write may be partial: if 6 of 10 bytes go out, the next starts at offset 6. An
        // interrupted one counts as 0 and is repeated.
        const auto n = write (reportsDescriptor, line.data() + sent, line.size() - sent);
        if (n < 0 && errno != EINTR)
            std::_Exit (1); // the tool that started this worker is gone
        sent += (size_t)juce::jmax ((ssize_t)0, n);
    }
}

int currentProcessId()
{
    return (int)getpid();
}
} // namespace velmik::render
