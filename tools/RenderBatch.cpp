/*
 * Shares the jobs of a batch among worker processes and keeps one status line on stderr while they
 * run. The parent sends a job number to a worker and reads back lines that start with progress,
 * done, failed or stop; the last three end the job, update the Console and make the parent hand
 * that worker its next one. serveJobs is the other end of this exchange and writes those lines.
 * The parent does all of this in a single loop, which also replaces workers that died.
 */
#include "tools/RenderBatch.h"
#include "tools/RenderFiles.h"
#include "tools/WorkerProcess.h"
#include <iostream>

namespace velmik::render
{
namespace
{
// Spaces out both the redraws of the status line and a worker's progress reports, and is the wait
// that the parent passes to waitForReports.
constexpr double progressIntervalMs = 250.0;

double now()
{
    return juce::Time::getMillisecondCounterHiRes();
}
} // namespace

juce::String formatDuration (double seconds)
{
    // Rounds down and takes a negative time as 0: 3723.9 gives 1:02:03 and 123 gives 2:03. Minutes
    // are padded to two digits only behind an hour.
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
    // The status line goes first, so that the message does not land on its remains; it is drawn
    // again at once below.
    erase();
    std::cerr << "velmik-render: error: " << message << std::endl;
    draw (true);
}

void Console::rendered (double audioSeconds)
{
    ++renderedFiles;
    audio += audioSeconds;
    // Shares the bookkeeping of a finished file, whatever its outcome; no count of failures is
    // kept there.
    failed();
}

void Console::failed()
{
    ++done;
    // A rendered file's seconds are in audio by now and would count twice. With several workers
    // this drops the others' share too, until the next underWay brings a new sum.
    partial = 0.0;
    // The last file is drawn without regard to the interval, so that the line reaches its full
    // count.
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
    // The carriage return goes back to the start of the line, and the escape sequence at the end
    // clears what a longer line left there. The speed is a dash for the first 10 ms, where the
    // division would give a meaningless number.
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
    std::unique_ptr<WorkerProcess> process;
    std::string pending; // report text that is not yet a whole line
    int job = -1;        // the position in the job list of the job it renders; -1 when idle
    double partial = 0.0;
    bool ended = false;
};
} // namespace

int runWorkers (const juce::StringArray& workerArgs, const std::vector<BatchJob>& jobs, int workers, Console& console)
{
    std::vector<Worker> running;
    // The first job not yet handed out. It only grows, so no job is given out twice, not even
    // after a worker died with it.
    size_t next = 0;
    int failed = 0;
    bool stopping = false;

    auto handOut = [&] (Worker& worker)
    {
        worker.job = -1;
        worker.partial = 0.0;
        if (stopping || next >= jobs.size())
        {
            // Ends the worker's reading loop. Its job stays -1, so its end is not taken for a
            // failure.
            worker.process->closeInput();
            return;
        }
        worker.job = (int)next++;
        // A worker that died cannot take it; its end is noticed on its report channel.
        worker.process->send (std::to_string (jobs[(size_t)worker.job].number) + "\n");
    };

    auto start = [&]
    {
        juce::String error;
        auto process = WorkerProcess::start (workerArgs, error);
        if (process == nullptr)
        {
            console.error ("cannot start a worker process: " + error);
            return false;
        }
        // Growing the vector can move its elements, so start must not be called while a reference
        // to one is in use, as in the loop over the workers below.
        running.emplace_back().process = std::move (process);
        handOut (running.back());
        return true;
    };

    for (int i = 0; i < workers && next < jobs.size(); ++i)
        if (! start())
            break;
    if (running.empty())
    {
        // No worker started, so next is still 0 and every job counts as failed.
        failed += (int)(jobs.size() - next);
        return failed;
    }

    // "progress 12.5" splits into the word and 12.5. A line with any other first word than these
    // four is ignored.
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
            // Must be set before handOut, which then closes this worker's input. The other workers
            // finish the file they are on and are closed the same way.
            stopping = stopping || word == "stop";
            ++failed;
            console.failed();
            handOut (worker);
        }
    };

    while (! running.empty())
    {
        std::vector<WorkerProcess*> processes;
        for (const auto& worker : running)
            processes.push_back (worker.process.get());
        waitForReports (processes, (int)progressIntervalMs);

        for (auto& worker : running)
        {
            // One read can bring several lines or part of one; the part waits in pending. Lines
            // are handled before the closed channel is, so a job reported as done just before the
            // end is not counted as lost.
            const auto open = worker.process->readReports (worker.pending);
            for (auto end = worker.pending.find ('\n'); end != std::string::npos; end = worker.pending.find ('\n'))
            {
                const auto line = juce::String::fromUTF8 (worker.pending.data(), (int)end);
                worker.pending.erase (0, end + 1);
                handle (worker, line);
            }
            if (open)
                continue;

            // The worker is gone: ended when it was told to, or died during its job.
            const auto end = worker.process->waitForEnd();
            // Still set only if the job had no final report, so it is counted as failed once.
            if (worker.job >= 0)
            {
                const auto& job = jobs[(size_t)worker.job];
                // The name holds the worker's process id, which is how the parent can find the
                // file.
                partialFile (job.output, worker.process->processId()).deleteFile();
                console.error ("rendering " + job.name + " ended its worker process (" + end + ")");
                ++failed;
                console.failed();
            }
            // Erasing here would upset the loop over running.
            worker.ended = true; // removed below
        }

        running.erase (std::remove_if (running.begin(), running.end(), [] (const auto& w) { return w.ended; }),
                       running.end());
        // Makes up for workers that died. One that ended because no job was left is not replaced,
        // as next has reached the end by then.
        while (! stopping && next < jobs.size() && (int)running.size() < workers)
            if (! start())
                break;
        // Jobs never handed out, after a stop or because no worker could be started. With running
        // empty, the loop ends here.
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
    // A report is one line, so line breaks inside a message become spaces; otherwise its second
    // half would be read as a report of its own.
    auto report = [] (const juce::String& text)
    { sendReport ((text.replaceCharacters ("\r\n", "  ") + "\n").toStdString()); };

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
