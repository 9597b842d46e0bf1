// velmik-render: renders audio through the VST3 or LV2 bundle, exactly as a DAW hosts it.
#include "ProductInfo.h"
#include "processor/FactoryPresets.h"
#include "processor/UserPresetStore.h"
#include "tools/EditorWindow.h"
#include "tools/PluginHost.h"
#include "tools/RenderBatch.h"
#include "tools/RenderFiles.h"
#include "tools/TestSignal.h"
#include <iostream>
#include <juce_audio_formats/juce_audio_formats.h>
#include <optional>
#include <set>
#include <unistd.h>

namespace
{
// Parses the command line into one Options value, which main hands to one of five modes:
// screenshot, info, worker, batch or single render. Wherever a mode loads the plug-in,
// applyOptions brings it to the requested settings before audio runs. Rendering goes through
// Session, which keeps one loaded plug-in and streams a Source through it into an Output. A batch
// plans its jobs, then renders them in this process or hands their numbers to worker processes
// that rebuild the same plan. Problems travel as thrown Failure values: a batch catches those of
// single files, and main turns the others into a message and an exit code.
constexpr const char* usage = R"(usage: velmik-render [options] [IN.wav] OUT.wav
       velmik-render [options] IN... --out-dir DIR
       velmik-render --info [options]

Renders IN (WAV or FLAC, mono or stereo) through the plug-in into OUT, aligned
with the input and of the same length, in its sample rate and bit depth; from WAV to
WAV its loop and cue points, markers and broadcast-wave description carry over.
Without IN it renders a generated demo signal (drums, bass, chords and a little noise).
With --out-dir it renders every IN into DIR under its own name, each file from the same
settings; a file that fails gets one line and the others go on. It never writes over
an input. On a terminal it shows its progress.

options:
  --plugin PATH        bundle to load: PATH.vst3, or PATH.lv2 through JUCE's LV2 host
                       (default: the installed VST3 in ~/.vst3, /usr/lib/vst3 or
                       /usr/local/lib/vst3, on Windows in Common Files\VST3, else the
                       one built beside this tool)
  --state-in FILE      start from a saved state (written by --state-out for the same format)
  --program N|NAME     choose a factory program from the host's program list
  --preset NAME        load a user preset from the user preset file
  --set NAME=VALUE     set a parameter by name or identifier, as the plug-in parses text
                       (e.g. --set Drive=60 --set character=Tube --set oversample=1x); repeatable
  --at SECONDS NAME=VALUE
                       change a parameter at that time of the input, through the host's
                       parameter interface as a DAW's automation does (values as for --set;
                       also program=N|NAME, and bypass=on|off for the host's own bypass);
                       the block is split there; repeatable
  --state-out FILE     save the plug-in's state afterwards: a .vstpreset for a VST3, the LV2
                       state in Turtle for an LV2
  --screenshot FILE    open the plug-in's editor in a window on the X display, run it for a
                       second with the demo signal playing and save what it shows as a PNG
  --size WxH           the size the host asks the editor for (with --screenshot)
  --scale S            the display scale the host passes to the editor (with --screenshot;
                       default: none on Linux, the window's DPI on Windows)
  --info               print the plug-in's identity, parameters, programs, user presets, layouts
                       and latency

State, program, user preset and --set are applied in that order.
  --out-dir DIR        render every IN into DIR (an existing folder), named as the input
  --jobs N             render that many files at once, each worker process loading the
                       plug-in once (default: the number of cores)
  --block N            block size (default 512)
  --float              write 32-bit float (default: the input's bit depth; 24-bit for the demo)
  --seconds S          length of the generated demo signal (default 8)
  --rate HZ            sample rate of the generated demo signal (default 48000)
)";

// A change of --at: its time in the input and its setting.
struct TimedSetting
{
    // Seconds rather than a sample index, because the files of a batch can have different rates;
    // Session converts it for each file.
    double seconds = 0.0;
    // Kept as raw text: it can only be checked against the loaded plug-in's parameters and
    // programs, which parse does not have.
    juce::String setting;
};

// The whole command line after parsing. Session keeps a reference to it, so it must outlive the
// Session. An empty File, an empty String or a size of 0 x 0 means that the option was not given.
struct Options
{
    juce::File plugin;
    juce::StringArray settings;
    // In command-line order, which decides the order of changes that fall on the same sample.
    std::vector<TimedSetting> timedSettings;
    juce::String program, userPreset;
    juce::File stateIn, stateOut, screenshot;
    juce::Point<int> editorSize;
    // Empty means that the host passes no scale of its own choosing to the window, which differs
    // from passing 1.0.
    std::optional<float> hostScale;
    bool info = false;
    int blockSize = 512;
    bool floatOutput = false;
    double demoSeconds = 8.0;
    double demoRate = 48000.0;
    juce::StringArray files;
    juce::File outDir;
    // An upper limit only: renderBatch lowers it to the number of accepted files.
    int jobs = juce::SystemStats::getNumCpus();
    bool worker = false; // renders the jobs a batch run hands it (see RenderBatch.h)
};

using velmik::render::Failure;

// Moves i onto the value, so the loop in parse steps past it and never reads it as an option: in
// "--set --float" the text "--float" is the value of --set. When the option is the last argument
// this throws with exit code 2.
juce::String nextValue (const juce::StringArray& args, int& i)
{
    if (i + 1 >= args.size())
        throw Failure { args[i] + " needs a value", 2 };
    return args[++i];
}

// Checks what can be checked without the plug-in: number ranges, the form of a size or time, and
// the count of files. Names of parameters, programs and presets are checked later, once an
// instance exists. A repeated option overrides the earlier one, except --set and --at, which add
// up.
Options parse (const juce::StringArray& args)
{
    Options options;
    // The default is looked up first, and --plugin replaces it.
    options.plugin = velmik::host::defaultBundle();

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--plugin")
            options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (nextValue (args, i));
        else if (arg == "--set")
            options.settings.add (nextValue (args, i));
        else if (arg == "--at")
        {
            // Two separate statements, because each nextValue call advances i: the time has to be
            // taken before the setting.
            const auto time = nextValue (args, i).trim();
            const auto setting = nextValue (args, i);
            // The character test rules out signs and exponents, so "-1" and "1e3" are refused,
            // while the second test refuses a lone "." that holds no digit. "2.5" passes.
            if (time.isEmpty() || ! time.containsOnly ("0123456789.") || ! time.containsAnyOf ("0123456789")
                || time.getDoubleValue() > 86400.0)
                throw Failure { "--at takes a time in seconds (0 to 86400) and NAME=VALUE, got \"" + time + "\"", 2 };
            options.timedSettings.push_back ({ time.getDoubleValue(), setting });
        }
        else if (arg == "--program")
            options.program = nextValue (args, i);
        else if (arg == "--preset")
            options.userPreset = nextValue (args, i);
        else if (arg == "--state-in")
            options.stateIn = juce::File::getCurrentWorkingDirectory().getChildFile (nextValue (args, i));
        else if (arg == "--state-out")
            options.stateOut = juce::File::getCurrentWorkingDirectory().getChildFile (nextValue (args, i));
        else if (arg == "--screenshot")
            options.screenshot = juce::File::getCurrentWorkingDirectory().getChildFile (nextValue (args, i));
        else if (arg == "--size")
        {
            const auto size = nextValue (args, i);
            // "1460x620" gives 1460 and 620, and a capital X works too. Without an x the second
            // part is empty and reads as 0, so "1460" alone fails the check below.
            options.editorSize = { size.upToFirstOccurrenceOf ("x", false, true).getIntValue(),
                                   size.fromFirstOccurrenceOf ("x", false, true).getIntValue() };
            if (options.editorSize.x <= 0 || options.editorSize.y <= 0)
                throw Failure { "--size takes WIDTHxHEIGHT, e.g. 1460x620", 2 };
        }
        else if (arg == "--scale")
        {
            // Text that holds no number reads as 0 and falls below the lower limit, so it needs no
            // test of its own. The integer options below rely on the same effect.
            options.hostScale = nextValue (args, i).getFloatValue();
            if (*options.hostScale < 0.5f || *options.hostScale > 4.0f)
                throw Failure { "--scale must be between 0.5 and 4", 2 };
        }
        else if (arg == "--info")
            options.info = true;
        else if (arg == "--float")
            options.floatOutput = true;
        else if (arg == "--out-dir")
            options.outDir = juce::File::getCurrentWorkingDirectory().getChildFile (nextValue (args, i));
        else if (arg == "--jobs")
        {
            options.jobs = nextValue (args, i).getIntValue();
            if (options.jobs < 1 || options.jobs > 256)
                throw Failure { "--jobs must be between 1 and 256", 2 };
        }
        else if (arg == "--worker")
            options.worker = true;
        else if (arg == "--block")
        {
            options.blockSize = nextValue (args, i).getIntValue();
            if (options.blockSize < 1 || options.blockSize > 65536)
                throw Failure { "--block must be between 1 and 65536", 2 };
        }
        else if (arg == "--seconds")
        {
            // The demo signal is held in memory whole, so this limit and that of --rate bound its
            // size: 600 s at 384000 Hz is 230.4 million samples per channel.
            options.demoSeconds = nextValue (args, i).getDoubleValue();
            if (options.demoSeconds <= 0.0 || options.demoSeconds > 600.0)
                throw Failure { "--seconds must be above 0 and at most 600", 2 };
        }
        else if (arg == "--rate")
        {
            options.demoRate = nextValue (args, i).getDoubleValue();
            if (options.demoRate < 8000.0 || options.demoRate > 384000.0)
                throw Failure { "--rate must be between 8000 and 384000", 2 };
        }
        else if (arg == "-h" || arg == "--help")
            throw Failure { usage, 0 };
        else if (arg.startsWith ("-"))
            throw Failure { "unknown option " + arg, 2 };
        else
            options.files.add (arg);
    }

    // --info and --screenshot feed the plug-in no input file, so they refuse both files and
    // --out-dir. A single render takes one name (the output, with the demo as input) or two
    // (input, output). A batch needs at least one input and has no upper limit.
    const auto takesNoFiles = options.info || options.screenshot != juce::File();
    const auto batch = options.outDir != juce::File();
    if (takesNoFiles ? options.files.size() > 0 || batch
                     : (options.files.isEmpty() || (! batch && options.files.size() > 2)))
        throw Failure { juce::String ("wrong number of files\n") + usage, 2 };

    return options;
}

// A relative path is taken from the working directory; getChildFile returns an absolute path
// unchanged.
juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

// Peak and RMS over all channels, gathered a block at a time.
struct Levels
{
    float peak = 0.0f;
    // A double, since a sum over millions of small squares would lose its low digits in a float.
    double sumSquares = 0.0;
    juce::int64 count = 0;

    void add (const juce::AudioBuffer<float>& block, int start, int n)
    {
        for (int ch = 0; ch < block.getNumChannels(); ++ch)
        {
            peak = juce::jmax (peak, block.getMagnitude (ch, start, n));
            const auto* samples = block.getReadPointer (ch, start);
            for (int i = 0; i < n; ++i)
                sumSquares += (double)samples[i] * samples[i];
        }
        // Counts samples of all channels: a stereo block of 512 adds 1024, matching the terms
        // added to sumSquares.
        count += (juce::int64)n * block.getNumChannels();
    }

    void print (const char* label) const
    {
        // The lower bound of 1 avoids dividing by zero when nothing was added; silence then prints
        // as -200 dBFS. For the samples 0.5 and -0.5 the sum is 0.5 and the count 2, so the root
        // of 0.25 gives 0.5, or -6.02 dBFS.
        const auto rms = (float)std::sqrt (sumSquares / (double)juce::jmax ((juce::int64)1, count));
        std::cout << label << ": peak " << juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 2)
                  << " dBFS, rms " << juce::String (juce::Decibels::gainToDecibels (rms, -200.0f), 2) << " dBFS\n";
    }
};

// Turns an empty instance into a Failure, so callers can use plugin.instance without a null check.
// The caller owns the result and has to keep it for as long as it uses the instance.
velmik::host::Plugin load (const Options& options, double sampleRate)
{
    juce::String error;
    auto plugin = velmik::host::loadBundle (options.plugin, sampleRate, options.blockSize, error);
    if (plugin.instance == nullptr)
        throw Failure { error };
    return plugin;
}

// State, program, user preset and single settings, in that order. A state or a
// program changes values inside the plug-in; settling after each lets the host
// catch up before the next step sets anything. The last settling hands the settings
// to the plug-in before audio starts (an LV2 hears of them only when it runs).
void applyOptions (juce::AudioPluginInstance& instance, const Options& options, double sampleRate)
{
    using namespace velmik::host;
    juce::String error;
    // Takes the result of a step already run. The lambda reads error by reference, so it throws
    // the text that this very step has just set.
    auto check = [&] (bool ok)
    {
        if (! ok)
            throw Failure { error };
    };

    if (options.stateIn != juce::File())
    {
        check (loadState (instance, options.stateIn, error));
        settle (instance, sampleRate, options.blockSize);
    }
    if (options.program.isNotEmpty())
    {
        check (selectProgram (instance, options.program, error));
        settle (instance, sampleRate, options.blockSize);
    }
    // No settling follows here, because the preset is applied through the host's parameters, which
    // therefore know its values already. With --preset and --set Drive=60 the drive ends at 60,
    // since the single settings come last.
    if (options.userPreset.isNotEmpty())
        check (applyUserPreset (instance, UserPresetStore::defaultFile(), options.userPreset, error));
    check (applySettings (instance, options.settings, error));
    settle (instance, sampleRate, options.blockSize);
}

// Does nothing without --state-out. The moment of the call decides what the file holds, so each
// mode calls it where its settings are final.
void saveStateIfAsked (juce::AudioPluginInstance& instance, const Options& options)
{
    juce::String error;
    if (options.stateOut != juce::File() && ! velmik::host::saveState (instance, options.stateOut, error))
        throw Failure { error };
}

// Reads the values through the host's parameter objects, so changes made inside the plug-in have
// to be settled or refreshed before this is called.
void printParameters (juce::AudioPluginInstance& instance)
{
    for (auto* parameter : instance.getParameters())
        std::cout << "  " << parameter->getName (256) << " = " << parameter->getCurrentValueAsText()
                  << (parameter == instance.getBypassParameter() ? "  (the host's own bypass)" : "") << "\n";
}

// The locals are destroyed in reverse order: the window goes first, then the audio runner, and the
// plug-in that both use last. Keep the declarations in this order.
int takeScreenshot (const Options& options)
{
    auto plugin = load (options, 48000.0);
    auto& instance = *plugin.instance;
    velmik::host::setChannelLayout (instance, 2);
    applyOptions (instance, options, 48000.0);

    const velmik::host::AudioRunner audio (instance, velmik::makeDemoSignal (48000.0, 4.0), 48000.0, 512);
    velmik::host::EditorWindow window (instance);
    if (! window.hasEditor())
        throw Failure { "the plug-in has no editor to show" };
    // Passed before the first picture is taken, so that the editor is judged and captured at this
    // scale.
    if (options.hostScale.has_value())
        window.setHostScale (*options.hostScale);

    // The editor has drawn once its picture is not blank and, from one look to the next with
    // no window fitted in between, only what the audio moves changes (the meters and the
    // graph's levels). An editor embedded as a window of its own (an LV2 UI) draws after the
    // host's window appears, and redraws what was clipped away once its window is fitted.
    // A view asked for another size shows, until it has drawn at that size, what it drew at
    // the size before, cut to the new one: such a picture is no picture of it yet.
    const auto deadline = juce::Time::getMillisecondCounter() + 30000;
    // Returns the first capture that counts as settled, or the latest one when time runs out. The
    // deadline is set outside, so the waits before and after a size change share 30 seconds. stale
    // is the old picture that must not be accepted.
    const auto settledPicture = [&] (const juce::Image& stale)
    {
        juce::Image image;
        while (juce::Time::getMillisecondCounter() < deadline)
        {
            // Fitting can trigger a redraw, so a look in which a window was fitted is never
            // accepted, even if the picture seems steady.
            const auto fitted = window.fitEmbeddedWindows();
            velmik::host::EditorWindow::pump (250);
            // before receives the previous capture while image takes the new one, so the two are
            // about 250 ms apart.
            const auto before = std::exchange (image, window.capture());
            // A capture 0.97 alike to the one before and 0.40 alike to the stale one is accepted.
            // With 0.92 against the stale one the view is taken as not redrawn yet, and the wait
            // goes on.
            if (! fitted && ! velmik::host::looksBlank (image) && velmik::host::shareAlike (before, image) > 0.85
                && ! (velmik::host::shareAlike (stale, image) > 0.85))
                break;
        }
        return image;
    };
    auto image = settledPicture ({});
    if (options.editorSize.x > 0 && image.isValid())
    {
        const auto shown = image.getBounds();
        // The size that comes back is what counts, not the one asked for. If it equals the picture
        // already taken, no redraw is awaited and that picture is kept.
        const auto size = window.requestSize (options.editorSize.x, options.editorSize.y);
        // The stale picture is the part of the old one that fits the new size: 1460 x 620 shown
        // and 1000 x 700 given leaves 1000 x 620. createCopy gives it pixels of its own, as a
        // clipped image shares those of its source.
        if (size != juce::Point<int> (shown.getWidth(), shown.getHeight()))
            image = settledPicture (image.getClippedImage (shown.getIntersection ({ size.x, size.y })).createCopy());
    }
    if (! image.isValid())
        throw Failure { "cannot read the editor's window back from the X display (is DISPLAY set?)" };

    // Written beside the target and moved over it at the end, so a failed write leaves an existing
    // screenshot intact.
    juce::TemporaryFile temporary (options.screenshot);
    {
        // The inner scope closes the stream before the move below, so that the data is flushed and
        // the file is no longer open.
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || ! juce::PNGImageFormat().writeImageToStream (image, *stream))
            throw Failure { "cannot write " + options.screenshot.getFullPathName() };
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + options.screenshot.getFullPathName() };

    const auto hostWindow = window.hostWindowSize();
    std::cout << "editor: " << image.getWidth() << " x " << image.getHeight() << " pixels, " << audio.blocksProcessed()
              << " blocks of audio while it ran\n"
              << "host window: " << hostWindow.x << " x " << hostWindow.y << " pixels, "
              << (window.getHostScale().has_value()
                      ? "the host passes the scale " + juce::String (*window.getHostScale())
                      : juce::String ("the host passes no scale"))
              << "\n"
              << "screenshot: " << options.screenshot.getFullPathName() << "\n";
    return 0;
}

int printInfo (const Options& options)
{
    auto plugin = load (options, 48000.0);
    auto& instance = *plugin.instance;
    velmik::host::setChannelLayout (instance, 2);
    applyOptions (instance, options, 48000.0);

    std::cout << "plugin: " << plugin.description.name << "\n"
              << "format: " << plugin.description.pluginFormatName << "\n"
              << "vendor: " << plugin.description.manufacturerName << "\n"
              << "version: " << plugin.description.version << "\n"
              << "bundle: " << options.plugin.getFullPathName() << "\n"
              << "parameters:\n";
    printParameters (instance);

    // Numbered as --program takes them: by the factory list (an LV2 host orders its presets itself).
    std::cout << "programs:\n";
    // Goes through the factory list and prints an entry only if the host has a program of the same
    // name. A preset with factory index 3 that the host lists first is still printed as 3.
    for (int i = 0; i < getNumFactoryPresets(); ++i)
        for (int k = 0; k < instance.getNumPrograms(); ++k)
            if (instance.getProgramName (k) == getFactoryPresetName (i))
                std::cout << "  " << i << ": " << getFactoryPresetName (i) << "\n";

    const auto presetFile = UserPresetStore::defaultFile();
    std::cout << "user presets (" << presetFile.getFullPathName() << "):\n";
    for (const auto& name : velmik::host::userPresetNames (presetFile))
        std::cout << "  " << name << "\n";

    // prime leaves the plug-in prepared, so it is released again before acceptedLayouts tries
    // other layouts on it.
    std::cout << "latency: " << velmik::host::prime (instance, 48000.0, options.blockSize) << " samples\n";
    instance.releaseResources();

    std::cout << "layouts: " << velmik::host::acceptedLayouts (instance).joinIntoString (", ") << "\n";
    saveStateIfAsked (instance, options);
    return 0;
}

// The plug-in, loaded for the first file of a run at that file's rate and layout, as a
// single render loads it, and given the settings once. Each render prepares it anew,
// which clears everything the last file left in it (filter memory, the level match), so
// every file starts from the same settings.
class Session
{
public:
    // Loads nothing yet: the rate and channel count come from the first source given to render.
    explicit Session (const Options& o)
        : options (o)
    {
    }

    struct Result
    {
        velmik::host::RenderStats stats;
        Levels input, output;
        juce::String sampleFormat;
    };

    // progress hears the seconds of audio rendered so far.
    Result render (const velmik::render::Source& source, const juce::File& target,
                   const std::function<void (double)>& progress)
    {
        // The first call loads the plug-in and applies the settings; later calls return the same
        // instance, whatever the rate of their source. The layout is therefore set again for each
        // file, and a refusal fails just that file.
        auto& instance = pluginFor (source);
        if (! velmik::host::setChannelLayout (instance, source.channels))
            throw Failure { "the plug-in refuses the " + juce::String (source.channels) + "-channel layout of "
                            + source.description };

        // Resolved before the output is opened, so a bad --at setting ends the run before a
        // temporary file is created.
        const auto changes = timedChanges (instance, source.sampleRate);
        velmik::render::Output output (target, source, options.floatOutput);
        Result result;
        result.sampleFormat = output.sampleFormat();
        result.stats = velmik::host::renderStream (
            instance, source.length, source.sampleRate, options.blockSize,
            [&] (juce::AudioBuffer<float>& block, juce::int64 position, int n)
            {
                // The input is measured straight after it is read, while the block still holds it
                // unprocessed.
                source.read (block, position, n);
                result.input.add (block, 0, n);
                // Counts to the end of this block: position 47616 with 384 samples at 48000 Hz
                // reports 1.0 s.
                progress ((double)(position + n) / source.sampleRate);
            },
            [&] (const juce::AudioBuffer<float>& block, int start, int n)
            {
                result.output.add (block, start, n);
                output.write (block, start, n);
            },
            changes);
        // Reached only when the whole stream was written. An exception before this point skips it,
        // and the target keeps its old content.
        output.commit();
        return result;
    }

    // Valid only after a render has loaded the plug-in; before that the optional is empty and must
    // not be dereferenced.
    const velmik::host::Plugin& plugin() const { return *loaded; }

private:
    // The --at changes at the samples of a file's rate.
    std::vector<velmik::host::TimedChange> timedChanges (juce::AudioPluginInstance& instance, double sampleRate) const
    {
        // Built anew for each file, because the same time is another sample at another rate: 0.5 s
        // is sample 22050 at 44100 Hz and 24000 at 48000 Hz.
        std::vector<velmik::host::TimedChange> changes;
        for (const auto& timed : options.timedSettings)
        {
            juce::String error;
            const auto change = velmik::host::makeTimedChange (
                instance, (juce::int64)std::llround (timed.seconds * sampleRate), timed.setting, error);
            // Marked as stopping the run, since the setting is the same for every file and would
            // fail again.
            if (! change.has_value())
                throw Failure { "--at " + juce::String (timed.seconds) + ": " + error, 1, true };
            changes.push_back (*change);
        }
        return changes;
    }

    // Either returns a plug-in with all settings applied or throws and leaves loaded empty, so a
    // half-configured instance is never reused.
    juce::AudioPluginInstance& pluginFor (const velmik::render::Source& source)
    {
        if (! loaded.has_value())
        {
            try
            {
                loaded.emplace (load (options, source.sampleRate));
                velmik::host::setChannelLayout (*loaded->instance, source.channels);
                applyOptions (*loaded->instance, options, source.sampleRate);
            }
            catch (Failure& failure)
            {
                // The Failure is caught by reference, so the flag set here travels on with the
                // bare throw. renderHere reads it to stop at once instead of repeating the error
                // for each file.
                loaded.reset();
                failure.stopsTheRun = true;
                throw;
            }
        }
        return *loaded->instance;
    }

    const Options& options;
    // Empty until the first render, and kept for the whole session, which spares a batch from
    // loading the plug-in for every file.
    std::optional<velmik::host::Plugin> loaded;
};

bool onTerminal()
{
    // Asks about stderr, where the progress goes, so piping stdout elsewhere does not hide it.
    return isatty (STDERR_FILENO) != 0;
}

int renderOne (const Options& options)
{
    // The last name is the output, whether or not an input stands before it.
    const auto output = fileFromArgument (options.files[options.files.size() - 1]);
    std::unique_ptr<velmik::render::Source> source;

    if (options.files.size() == 2)
    {
        const auto input = fileFromArgument (options.files[0]);
        source = std::make_unique<velmik::render::Source> (input);
        // Compares file identities rather than paths, so an output that reaches the input through
        // a link is refused too. The has_value test matters because two empty optionals compare
        // equal. An output that does not exist yet cannot be the input.
        if (const auto written = velmik::render::identify (output);
            written.has_value() && written == velmik::render::identify (input))
            throw Failure { "will not write over the input " + output.getFullPathName() };
    }
    else
    {
        source = std::make_unique<velmik::render::Source> (
            velmik::makeDemoSignal (options.demoRate, options.demoSeconds), options.demoRate,
            "generated demo signal (" + juce::String (options.demoSeconds) + " s of drums, bass and chords)");
    }

    Session session (options);
    // Declared outside the scope below, which ends the console and its progress line before the
    // report is printed.
    Session::Result rendered;
    {
        velmik::render::Console console (1, onTerminal());
        rendered = session.render (*source, output, [&] (double seconds) { console.underWay (seconds); });
    }
    const auto& plugin = session.plugin();
    // A program that a --at chose changed values the host has not heard of yet.
    if (! options.timedSettings.empty())
        velmik::host::refreshParameters (*plugin.instance);
    // Saved after the render, so the state includes what --at changed. A batch saves its state
    // before rendering, without those changes.
    saveStateIfAsked (*plugin.instance, options);

    std::cout << "input: " << source->description << "\n"
              << "plugin: " << plugin.description.name << " " << plugin.description.version << " from "
              << options.plugin.getFullPathName() << "\n";
    printParameters (*plugin.instance);

    // The speed is audio time over processing time: 10 s of audio processed in 0.5 s prints 20.0.
    // The tiny lower bound below keeps a zero time from dividing.
    const auto audioSeconds = (double)source->length / source->sampleRate;
    rendered.input.print ("input ");
    rendered.output.print ("output");
    std::cout << "format: " << source->channels << " ch, " << source->sampleRate << " Hz, block " << options.blockSize
              << ", " << rendered.sampleFormat << "\n"
              << "latency: " << rendered.stats.latencySamples << " samples (compensated)\n"
              << "speed: " << juce::String (audioSeconds / juce::jmax (1.0e-9, rendered.stats.seconds), 1)
              << " x real time\n"
              << "output: " << output.getFullPathName() << "\n";
    return 0;
}

// One input of a batch and the file it renders into: in the output folder, by its name.
struct Job
{
    juce::File input, output;
};

// Parent and workers both call this, and a job number is an index into the result. It must
// therefore depend on nothing but the arguments and keep their order, without dropping or sorting
// entries.
std::vector<Job> planJobs (const Options& options)
{
    std::vector<Job> jobs;
    for (const auto& file : options.files)
    {
        const auto input = fileFromArgument (file);
        // Only the file name is kept, so a/kick.wav and b/kick.wav share one output; renderBatch
        // refuses the second.
        jobs.push_back ({ input, options.outDir.getChildFile (input.getFileName()) });
    }
    return jobs;
}

// Returns the audio's length in seconds.
double renderJob (Session& session, const Job& job, const std::function<void (double)>& progress)
{
    // The source is opened before the session is touched, so an unreadable file fails alone and
    // does not cause the plug-in to be loaded.
    const velmik::render::Source source (job.input);
    session.render (source, job.output, progress);
    return (double)source.length / source.sampleRate;
}

// Renders the jobs one after another in this process and returns how many failed. After a failure
// that stops the run, the remaining jobs are not attempted and not counted, but the result is at
// least 1.
int renderHere (const Options& options, const std::vector<Job>& plan, const std::vector<velmik::render::BatchJob>& jobs,
                velmik::render::Console& console)
{
    Session session (options);
    int failed = 0;
    for (const auto& job : jobs)
    {
        try
        {
            // job.number indexes the plan, not jobs: if the second of three files was refused, the
            // numbers left are 0 and 2. If renderJob throws, rendered is not called, so a file is
            // counted on one side only.
            console.rendered (
                renderJob (session, plan[(size_t)job.number], [&] (double seconds) { console.underWay (seconds); }));
        }
        catch (const Failure& failure)
        {
            console.error (failure.message);
            ++failed;
            console.failed();
            if (failure.stopsTheRun)
                break;
        }
    }
    return failed;
}

// The state a batch starts every file from, saved before any file is rendered; a file
// changes nothing in it.
void saveBatchState (const Options& options)
{
    try
    {
        // A separate instance, destroyed when this block ends. It is loaded at 48000 Hz in stereo
        // because no input has been opened yet to supply a rate or layout.
        auto plugin = load (options, 48000.0);
        velmik::host::setChannelLayout (*plugin.instance, 2);
        applyOptions (*plugin.instance, options, 48000.0);
        saveStateIfAsked (*plugin.instance, options);
    }
    catch (Failure& failure)
    {
        failure.stopsTheRun = true;
        throw;
    }
}

int renderBatch (const Options& options, const juce::StringArray& args)
{
    if (! options.outDir.isDirectory())
        throw Failure { "no such folder for --out-dir: " + options.outDir.getFullPathName() };
    // Done here in the parent only. The workers receive --state-out among their arguments too, but
    // serveAsWorker does not act on it.
    if (options.stateOut != juce::File())
        saveBatchState (options);

    const auto plan = planJobs (options);
    velmik::render::Console console ((int)plan.size(), onTerminal());

    // An output that is an input, or that another input of the same name renders into
    // first, is refused.
    std::set<velmik::render::FileIdentity> inputs;
    // All inputs are gathered before any output is judged, so an output that would overwrite a
    // later input is caught as well. An input that cannot be identified is skipped here and left
    // to fail when it is opened.
    for (const auto& job : plan)
        if (const auto identity = velmik::render::identify (job.input))
            inputs.insert (*identity);

    std::vector<velmik::render::BatchJob> accepted;
    std::set<juce::String> outputs;
    int failed = 0;
    for (size_t i = 0; i < plan.size(); ++i)
    {
        const auto& job = plan[i];
        // Empty when the output does not exist yet, in which case it cannot be one of the inputs.
        const auto written = velmik::render::identify (job.output);
        juce::String refusal;
        if (written.has_value() && inputs.count (*written) > 0)
            refusal = "will not write over the input " + job.output.getFullPathName();
        else if (! outputs.insert (job.output.getFullPathName()).second)
            refusal = job.input.getFullPathName() + " has the name of an input before it; both would be written to "
                      + job.output.getFullPathName();

        // A refused file counts as done and failed at once, so the progress still adds up to the
        // full plan.
        if (refusal.isNotEmpty())
        {
            console.error (refusal);
            ++failed;
            console.failed();
            continue;
        }
        // Stores the index in the plan, which stays valid for workers although refused entries
        // leave gaps in this list.
        accepted.push_back ({ (int)i, job.input.getFullPathName(), job.output });
    }

    // With --jobs 8 and three accepted files, three workers start. One file, or none, is handled
    // here without starting a process; with none, the session never loads the plug-in.
    const auto workers = juce::jmin (options.jobs, (int)accepted.size());
    if (workers > 1)
    {
        juce::StringArray workerArgs {
            juce::File::getSpecialLocation (juce::File::currentExecutableFile).getFullPathName(), "--worker"
        };
        // The original arguments are passed on whole, so that each worker parses the same options
        // and arrives at the same plan.
        workerArgs.addArray (args);
        failed += velmik::render::runWorkers (workerArgs, accepted, workers, console);
    }
    else
        failed += renderHere (options, plan, accepted, console);

    const auto elapsed = console.elapsedSeconds();
    const auto rendered = console.filesRendered();
    const auto audio = console.audioSeconds();
    std::cout << "rendered " << rendered << " of " << plan.size() << " files into " << options.outDir.getFullPathName()
              << " (" << velmik::render::formatDuration (audio) << " of audio in "
              << velmik::render::formatDuration (elapsed) << ", "
              << juce::String (audio / juce::jmax (1.0e-3, elapsed), 1) << " x real time)" << std::endl;
    // Refused files count as failures too, so a script sees exit code 1 unless every file was
    // rendered.
    return failed > 0 ? 1 : 0;
}

// A worker of a batch (see RenderBatch.h): the same plan from the same arguments, and
// the jobs it is handed.
int serveAsWorker (const Options& options)
{
    const auto plan = planJobs (options);
    Session session (options);
    velmik::render::serveJobs (
        [&] (int index, const std::function<void (double)>& progress)
        {
            // The number arrives from outside the process, so it is checked before the cast: -1 as
            // a size_t would index far past the end of the plan.
            if (index < 0 || index >= (int)plan.size())
                throw Failure { "no job " + juce::String (index) };
            return renderJob (session, plan[(size_t)index], progress);
        });
    return 0;
}
} // namespace

// Chooses the mode and is the one place that turns a Failure into output and an exit code: 2 for
// wrong usage, 1 for other failures, 0 for --help.
int main (int argc, char* argv[])
{
    juce::StringArray args;
    // Starts at 1 to leave out the program's own name, which renderBatch adds separately for its
    // workers.
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    velmik::host::prepareWindowSystem();
    // Makes this thread JUCE's message thread, from which the plug-in host has to be called. It
    // stays alive until main returns, after the plug-ins and windows of the mode functions are
    // gone.
    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        const auto options = parse (args);
        if (options.screenshot != juce::File())
            return takeScreenshot (options);
        if (options.info)
            return printInfo (options);
        // Must come before the --out-dir test: a worker's arguments contain --out-dir as well, and
        // it would otherwise start a batch of its own.
        if (options.worker)
            return serveAsWorker (options);
        return options.outDir != juce::File() ? renderBatch (options, args) : renderOne (options);
    }
    catch (const Failure& failure)
    {
        (failure.exitCode == 0 ? std::cout : std::cerr)
            << (failure.exitCode == 0 ? "" : "velmik-render: error: ") << failure.message << std::endl;
        // The help text travels as a Failure with code 0, which sends it to stdout without the
        // error prefix.
        return failure.exitCode;
    }
}
