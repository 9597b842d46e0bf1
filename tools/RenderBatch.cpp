#include "tools/RenderBatch.h"
#include "tools/ArgumentVector.h"
#include "tools/RenderFiles.h"
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <iostream>
#include <poll.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace velmik::render
{
namespace
{
constexpr int reportsDescriptor = 3;
constexpr double progressIntervalMs = 250.0;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

juce::String formatDuration (double seconds)
{
    const auto total = (int)std::floor (juce::jmax (0.0, seconds));
    const auto minutesAndSeconds = juce::String ((total / 60) % 60).paddedLeft ('0', total >= 3600 ? 2 : 1) + ":"
                                   + juce::String (total % 60).paddedLeft ('0', 2);
    return total >= 3600 ? juce::String (total / 3600) + ":" + minutesAndSeconds : minutesAndSeconds;
}

Console::Console (int fileCount, bool show)
    : files (fileCount)
    , showProgress (show)
    , started (now())
{
    draw (true);
}

Console::~Console()
{
    erase();
}

void Console::error (const juce::String& message)
{
    erase();
    std::cerr << "velmik-render: error: " << message << std::endl;
    draw (true);
}

void Console::rendered (double audioSeconds)
{
    ++renderedFiles;
    audio += audioSeconds;
    failed();
}

void Console::failed()
{
    ++done;
    partial = 0.0;
    draw (done == files);
}

void Console::underWay (double audioSeconds)
{
    partial = audioSeconds;
    draw (false);
}

double Console::elapsedSeconds() const
{
    return (now() - started) / 1000.0;
}

void Console::draw (bool immediately)
{
    if (! showProgress || (! immediately && now() - drawn < progressIntervalMs))
        return;
    drawn = now();

    const auto rendered = audio + partial;
    const auto elapsed = elapsedSeconds();
    std::cerr << "\rvelmik-render: " << done << "/" << files << " files, " << formatDuration (rendered)
              << " of audio in " << formatDuration (elapsed) << ", "
              << (elapsed > 0.01 ? juce::String (rendered / elapsed, 1) : juce::String ("-")) << " x real time\x1b[K"
              << std::flush;
}

void Console::erase()
{
    if (showProgress)
        std::cerr << "\r\x1b[K" << std::flush;
}

namespace
{
struct Worker
{
    pid_t pid = -1;
    int jobsFd = -1, reportsFd = -1;
    std::string pending; // report text that is not yet a whole line
    int job = -1;        // the position in the job list of the job it renders; -1 when idle
    double partial = 0.0;
};

// Moves a descriptor above the standard ones and the worker's report descriptor: one
// that already had the number it is duplicated to in the worker would keep its
// close-on-exec flag there.
int clearOfStandardDescriptors (int fd)
{
    if (fd > reportsDescriptor)
        return fd;
    const auto moved = fcntl (fd, F_DUPFD_CLOEXEC, reportsDescriptor + 1);
    close (fd);
    return moved;
}

std::optional<Worker> startWorker (const juce::StringArray& args)
{
    int jobPipe[2], reportPipe[2];
    if (pipe2 (jobPipe, O_CLOEXEC) != 0)
        return std::nullopt;
    if (pipe2 (reportPipe, O_CLOEXEC) != 0)
    {
        close (jobPipe[0]);
        close (jobPipe[1]);
        return std::nullopt;
    }
    for (auto* fd : { &jobPipe[0], &jobPipe[1], &reportPipe[0], &reportPipe[1] })
        *fd = clearOfStandardDescriptors (*fd);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init (&actions);
    posix_spawn_file_actions_adddup2 (&actions, jobPipe[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2 (&actions, reportPipe[1], reportsDescriptor);

    // The tool ignores SIGPIPE while it hands out jobs; a worker whose tool is gone ends on it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init (&attributes);
    sigset_t defaults;
    sigemptyset (&defaults);
    sigaddset (&defaults, SIGPIPE);
    posix_spawnattr_setsigdefault (&attributes, &defaults);
    posix_spawnattr_setflags (&attributes, POSIX_SPAWN_SETSIGDEF);

    const ArgumentVector argv (args);
    Worker worker;
    const auto result = posix_spawn (&worker.pid, "/proc/self/exe", &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy (&actions);
    posix_spawnattr_destroy (&attributes);
    close (jobPipe[0]);
    close (reportPipe[1]);

    if (result != 0)
    {
        close (jobPipe[1]);
        close (reportPipe[0]);
        errno = result;
        return std::nullopt;
    }
    worker.jobsFd = jobPipe[1];
    worker.reportsFd = reportPipe[0];
    return worker;
}

juce::String describeEnd (int status)
{
    if (WIFSIGNALED (status))
        return "signal " + juce::String (WTERMSIG (status)) + ", " + juce::String (strsignal (WTERMSIG (status)));
    return "exit status " + juce::String (WEXITSTATUS (status));
}
} // namespace

int runWorkers (const juce::StringArray& workerArgs, const std::vector<BatchJob>& jobs, int workers, Console& console)
{
    // A worker that died must not take the tool with it when it is handed a job.
    std::signal (SIGPIPE, SIG_IGN);

    std::vector<Worker> running;
    size_t next = 0;
    int failed = 0;
    bool stopping = false;

    auto handOut = [&] (Worker& worker)
    {
        worker.job = -1;
        worker.partial = 0.0;
        if (stopping || next >= jobs.size())
        {
            if (worker.jobsFd >= 0)
                close (worker.jobsFd);
            worker.jobsFd = -1;
            return;
        }
        worker.job = (int)next++;
        // A worker that died cannot take it; its end is noticed on its report descriptor.
        const auto line = std::to_string (jobs[(size_t)worker.job].number) + "\n";
        [[maybe_unused]] const auto written = write (worker.jobsFd, line.data(), line.size());
    };

    auto start = [&]
    {
        auto worker = startWorker (workerArgs);
        if (! worker.has_value())
        {
            console.error ("cannot start a worker process: " + juce::String (std::strerror (errno)));
            return false;
        }
        running.push_back (std::move (*worker));
        handOut (running.back());
        return true;
    };

    for (int i = 0; i < workers && next < jobs.size(); ++i)
        if (! start())
            break;
    if (running.empty())
    {
        failed += (int)(jobs.size() - next);
        return failed;
    }

    auto handle = [&] (Worker& worker, const juce::String& line)
    {
        const auto word = line.upToFirstOccurrenceOf (" ", false, false);
        const auto rest = line.fromFirstOccurrenceOf (" ", false, false);
        if (word == "progress")
            worker.partial = rest.getDoubleValue();
        else if (word == "done")
        {
            console.rendered (rest.getDoubleValue());
            handOut (worker);
        }
        else if (word == "failed" || word == "stop")
        {
            // Every worker stops on what stops one: that is said once.
            if (word == "failed" || ! stopping)
                console.error (rest);
            stopping = stopping || word == "stop";
            ++failed;
            console.failed();
            handOut (worker);
        }
    };

    while (! running.empty())
    {
        std::vector<pollfd> fds;
        for (const auto& worker : running)
            fds.push_back ({ worker.reportsFd, POLLIN, 0 });
        if (poll (fds.data(), fds.size(), (int)progressIntervalMs) < 0 && errno != EINTR)
            break;

        for (size_t i = 0; i < running.size(); ++i)
        {
            auto& worker = running[i];
            if (fds[i].revents == 0)
                continue;

            char buffer[4096];
            const auto n = read (worker.reportsFd, buffer, sizeof (buffer));
            if (n < 0 && errno == EINTR)
                continue;
            if (n > 0)
            {
                worker.pending.append (buffer, (size_t)n);
                for (auto end = worker.pending.find ('\n'); end != std::string::npos; end = worker.pending.find ('\n'))
                {
                    handle (worker, juce::String::fromUTF8 (worker.pending.data(), (int)end));
                    worker.pending.erase (0, end + 1);
                }
                continue;
            }

            // The worker is gone: ended when it was told to, or died during its job.
            close (worker.reportsFd);
            if (worker.jobsFd >= 0)
                close (worker.jobsFd);
            int status = 0;
            waitpid (worker.pid, &status, 0);
            if (worker.job >= 0)
            {
                const auto& job = jobs[(size_t)worker.job];
                partialFile (job.output, worker.pid).deleteFile();
                console.error ("rendering " + job.name + " ended its worker process (" + describeEnd (status) + ")");
                ++failed;
                console.failed();
            }
            worker.pid = -1; // removed below
        }

        running.erase (std::remove_if (running.begin(), running.end(), [] (const auto& w) { return w.pid < 0; }),
                       running.end());
        while (! stopping && next < jobs.size() && (int)running.size() < workers)
            if (! start())
                break;
        if (running.empty() && next < jobs.size())
            failed += (int)(jobs.size() - next);

        double partial = 0.0;
        for (const auto& worker : running)
            partial += worker.partial;
        console.underWay (partial);
    }
    return failed;
}

void serveJobs (const std::function<double (int job, const std::function<void (double)>& progress)>& render)
{
    auto report = [] (const juce::String& text)
    {
        const auto line = (text.replaceCharacters ("\r\n", "  ") + "\n").toStdString();
        for (size_t sent = 0; sent < line.size();)
        {
            const auto n = write (reportsDescriptor, line.data() + sent, line.size() - sent);
            if (n < 0 && errno != EINTR)
                std::_Exit (1); // the tool that started this worker is gone
            sent += (size_t)juce::jmax ((ssize_t)0, n);
        }
    };

    std::string line;
    while (std::getline (std::cin, line))
    {
        auto reported = now();
        try
        {
            const auto seconds = render (juce::String (line).getIntValue(),
                                         [&] (double sofar)
                                         {
                                             if (now() - reported >= progressIntervalMs)
                                             {
                                                 reported = now();
                                                 report ("progress " + juce::String (sofar));
                                             }
                                         });
            report ("done " + juce::String (seconds));
        }
        catch (const Failure& failure)
        {
            report ((failure.stopsTheRun ? "stop " : "failed ") + failure.message);
            if (failure.stopsTheRun)
                return;
        }
    }
}
} // namespace velmik::render
