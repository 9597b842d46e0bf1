// What the open editor costs: the built bundle hosted through JUCE's VST3 host, as a
// DAW loads it, its editor in a real window on the X display, with no audio at all or
// with noise played at real-time pace. The editor's share of one core is the process's
// CPU time with the editor open minus with it closed (the host's window is up in both),
// each over the same stretch of time. Repaints and pixels are counted by the X server.
// The same is measured for an empty editor built with the same JUCE: the floor that
// JUCE's own window handling sets under any editor.
#include "bench/EditorBench.h"
#include "tools/EditorWindow.h"
#include "tools/PluginHost.h"
#include "tools/XProbes.h"
#include <algorithm>
#include <iomanip>
#include <iostream>
#include <map>
#include <sys/resource.h>
#include <unistd.h>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

// White noise whose level drifts between -36 and -12 dBFS over ten seconds, so that the
// meters and the graph move all the time, as with programme material.
juce::AudioBuffer<float> driftingNoise (double seconds)
{
    const auto length = (int)(sampleRate * seconds);
    juce::AudioBuffer<float> noise (2, length);
    juce::Random random (20261213);
    for (int i = 0; i < length; ++i)
    {
        const auto t = i / sampleRate;
        const auto gain = juce::Decibels::decibelsToGain (
            -24.0f + 12.0f * (float)std::sin (juce::MathConstants<double>::twoPi * t / 10.0));
        for (int ch = 0; ch < 2; ++ch)
            noise.setSample (ch, i, gain * (random.nextFloat() * 2.0f - 1.0f));
    }
    return noise;
}

// CPU seconds and wake-ups (context switches) of a thread or of the whole process.
struct Usage
{
    double seconds = 0.0, wakeups = 0.0;
    Usage operator- (const Usage& other) const { return { seconds - other.seconds, wakeups - other.wakeups }; }
};

// What the process used, and what the plug-ins' own message threads used: JUCE's VST3
// client runs one, waking every millisecond, only while no editor of that plug-in is
// attached (an attached editor has the host's loop run the plug-in's messages). Those
// threads are not an editor's cost, so every measurement leaves them out. JUCE cannot
// give them their over-long name, so they are the threads named like the program that
// are neither the main thread nor the (named) audio thread.
struct ProcessUsage
{
    Usage process, pluginMessageThread;
};

ProcessUsage processUsage()
{
    rusage usage {};
    getrusage (RUSAGE_SELF, &usage);
    const auto seconds = [] (const timeval& t) { return (double)t.tv_sec + (double)t.tv_usec * 1.0e-6; };
    ProcessUsage result {
        { seconds (usage.ru_utime) + seconds (usage.ru_stime), (double)(usage.ru_nvcsw + usage.ru_nivcsw) }, {}
    };

    const auto self = juce::File ("/proc/self");
    const auto program = self.getChildFile ("comm").loadFileAsString().trim();
    for (const auto& entry :
         juce::RangedDirectoryIterator (self.getChildFile ("task"), false, "*", juce::File::findDirectories))
    {
        const auto task = entry.getFile();
        if (task.getFileName() == juce::String (getpid())
            || task.getChildFile ("comm").loadFileAsString().trim() != program)
            continue;
        const auto nanoseconds =
            task.getChildFile ("schedstat").loadFileAsString().upToFirstOccurrenceOf (" ", false, false);
        result.pluginMessageThread.seconds += (double)nanoseconds.getLargeIntValue() * 1.0e-9;
        for (const auto& line : juce::StringArray::fromLines (task.getChildFile ("status").loadFileAsString()))
            if (line.contains ("ctxt_switches:"))
                result.pluginMessageThread.wakeups += line.fromFirstOccurrenceOf (":", false, false).getDoubleValue();
    }
    return result;
}

// Per second.
struct Measurement
{
    Usage process, messageThread;
    double paints = 0.0, pixels = 0.0;
};

Measurement measure (juce::Component& window, int seconds)
{
    velmik::host::DrawingCounter drawing (window);
    const auto wallStart = juce::Time::getMillisecondCounterHiRes();
    const auto before = processUsage();
    velmik::host::EditorWindow::pump (seconds * 1000);
    const auto after = processUsage();
    const auto wall = (juce::Time::getMillisecondCounterHiRes() - wallStart) / 1000.0;
    const auto drawn = drawing.take();
    const auto perSecond = [wall] (Usage u) { return Usage { u.seconds / wall, u.wakeups / wall }; };
    return { perSecond (after.process - before.process),
             perSecond (after.pluginMessageThread - before.pluginMessageThread), drawn.paints / wall,
             (double)drawn.pixels / wall };
}

// The host's window without the plug-in's view.
Measurement measureClosed (juce::Point<int> size, int seconds)
{
    juce::Component content;
    content.setSize (size.x, size.y);
    juce::DocumentWindow window ("host", juce::Colours::black, 0, true);
    window.setUsingNativeTitleBar (true);
    window.setContentNonOwned (&content, true);
    window.setTopLeftPosition (0, 0);
    window.setVisible (true);
    velmik::host::EditorWindow::pump (1000);
    return measure (window, seconds);
}

// The editor in the host's window, opened at the default size or asked for another one.
Measurement measureOpen (juce::AudioPluginInstance& instance, juce::Point<int> size, int seconds,
                         juce::Point<int>& shown)
{
    velmik::host::EditorWindow editor (instance);
    if (! editor.hasEditor())
        throw std::runtime_error ("the plug-in has no editor");
    velmik::host::EditorWindow::pump (500);
    shown = size.x > 0 ? editor.requestSize (size.x, size.y)
                       : juce::Point<int> (editor.getEditor().getWidth(), editor.getEditor().getHeight());
    velmik::host::EditorWindow::pump (2000); // the first fit to the screen and the startup rescales
    return measure (editor.getWindow(), seconds);
}

double median (std::vector<double> values)
{
    std::sort (values.begin(), values.end());
    const auto n = values.size();
    return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
}

juce::String percent (double share)
{
    return juce::String (100.0 * share, 2);
}
} // namespace

int runEditorBench (const juce::StringArray& args)
{
    const auto option = [&args] (const char* name, int fallback)
    {
        const auto at = args.indexOf (name);
        return at >= 0 ? juce::jmax (1, args[at + 1].getIntValue()) : fallback;
    };
    const auto seconds = option ("--seconds", 5), rounds = option ("--rounds", 3);
    auto bundle = velmik::host::bundleBesideExecutable();
    if (const auto at = args.indexOf ("--plugin"); at >= 0)
        bundle = juce::File::getCurrentWorkingDirectory().getChildFile (args[at + 1]);

    // Every opening starts at the default size, and the user's window settings stay untouched.
    const juce::TemporaryFile settings;
    setenv ("XDG_CONFIG_HOME", settings.getFile().getFullPathName().toRawUTF8(), 1);

    velmik::host::prepareWindowSystem();
    const juce::ScopedJuceInitialiser_GUI gui;
    juce::String error;
    auto plugin = velmik::host::loadBundle (bundle, sampleRate, blockSize, error);
    auto floorPlugin = velmik::host::loadBundle (juce::File (VELMIK_FLOOR_BUNDLE), sampleRate, blockSize, error);
    if (plugin.instance == nullptr || floorPlugin.instance == nullptr)
    {
        std::cerr << error << "\n";
        return 1;
    }
    auto& instance = *plugin.instance;
    velmik::host::setChannelLayout (instance, 2);
    const auto noise = driftingNoise (20.0);

    std::cout << "The editor's share of one core: the process's CPU time with the editor open minus closed,\n"
              << "the median of " << rounds << " rounds of " << seconds << " s closed and " << seconds
              << " s open (the spread of the rounds in brackets),\n"
              << "with no audio (idle) and with noise at real-time pace (48 kHz, 512-sample blocks).\n"
              << "Wake-ups: the process's context switches per second, open minus closed.\n"
              << "Floor: the same for an empty editor (one colour, no timers) built with the same JUCE,\n"
              << "idle at the same size: what JUCE's window handling costs under any editor.\n\n"
              << std::left << std::setw (8) << "state" << std::setw (12) << "size" << std::right << std::setw (10)
              << "closed %" << std::setw (10) << "open %" << std::setw (22) << "editor %" << std::setw (11)
              << "wake-ups/s" << std::setw (12) << "repaints/s" << std::setw (12) << "pixels/s" << std::setw (10)
              << "floor %" << std::setw (11) << "wake-ups/s" << std::setw (14) << "above floor %"
              << "\n"
              << std::fixed;
    std::vector<double> messageThread;
    std::map<int, Usage> floorUsage; // by the width shown

    // Idle first: once audio has run, the plug-in goes on showing the last levels.
    for (const auto withAudio : { false, true })
    {
        std::unique_ptr<velmik::host::AudioRunner> audio;
        if (withAudio)
            audio = std::make_unique<velmik::host::AudioRunner> (instance, noise, sampleRate, blockSize);

        for (const auto& size : { juce::Point<int> (730, 310), juce::Point<int>(), juce::Point<int> (1460, 620) })
        {
            std::vector<double> closedShares, openShares, editorShares, floors, floorWakeups, wakeups;
            auto paints = 0.0, pixels = 0.0;
            juce::Point<int> shown;
            for (int round = 0; round < rounds; ++round)
            {
                const auto closed = measureClosed (size.x > 0 ? size : juce::Point<int> (1460, 620), seconds);
                settings.getFile().deleteRecursively();
                const auto open = measureOpen (instance, size, seconds, shown);

                const auto baseline = closed.process - closed.messageThread;
                const auto opened = open.process - open.messageThread;
                messageThread.push_back (closed.messageThread.seconds);
                closedShares.push_back (baseline.seconds);
                openShares.push_back (opened.seconds);
                editorShares.push_back (opened.seconds - baseline.seconds);
                wakeups.push_back (opened.wakeups - baseline.wakeups);
                paints += open.paints / rounds;
                pixels += open.pixels / rounds;

                if (! withAudio)
                {
                    juce::Point<int> floorShown;
                    const auto floor = measureOpen (*floorPlugin.instance, shown, seconds, floorShown);
                    const auto floorOpened = floor.process - floor.messageThread;
                    floors.push_back (floorOpened.seconds - baseline.seconds);
                    floorWakeups.push_back (floorOpened.wakeups - baseline.wakeups);
                }
            }
            if (! withAudio)
                floorUsage[shown.x] = { median (floors), median (floorWakeups) };
            const auto floorShare = floorUsage[shown.x].seconds;

            const auto [least, most] = std::minmax_element (editorShares.begin(), editorShares.end());
            std::cout << std::left << std::setw (8) << (withAudio ? "audio" : "idle") << std::setw (12)
                      << (juce::String (shown.x) + "x" + juce::String (shown.y) + (size.x > 0 ? "" : " *"))
                      << std::right << std::setw (10) << percent (median (closedShares)) << std::setw (10)
                      << percent (median (openShares)) << std::setw (22)
                      << (percent (median (editorShares)) + " (" + percent (*least) + ".." + percent (*most) + ")")
                      << std::setprecision (0) << std::setw (11) << median (wakeups) << std::setprecision (1)
                      << std::setw (12) << paints << std::setprecision (0) << std::setw (12) << pixels << std::setw (10)
                      << percent (floorShare) << std::setw (11) << floorUsage[shown.x].wakeups << std::setw (14)
                      << percent (median (editorShares) - floorShare) << std::endl;
        }
    }
    std::cout << "\n* the size the editor opens at on this screen\n"
              << "closed, open: without the plug-ins' own message threads, which JUCE runs only while no editor "
              << "of theirs is\nattached (with the editor closed they took " << percent (median (messageThread))
              << " % of a core)\n";
    return 0;
}
