// velmik-render: renders audio through the VST3 or LV2 bundle, exactly as a DAW hosts it.
#include "ProductInfo.h"
#include "processor/FactoryPresets.h"
#include "processor/UserPresetStore.h"
#include "tools/EditorWindow.h"
#include "tools/PluginHost.h"
#include "tools/TestSignal.h"
#include <iostream>
#include <juce_audio_formats/juce_audio_formats.h>

namespace
{
constexpr const char* usage = R"(usage: velmik-render [options] [IN.wav] OUT.wav
       velmik-render --info [options]

Renders IN (WAV or FLAC, mono or stereo) through the plug-in into OUT, aligned
with the input and of the same length. Without IN it renders a generated demo
signal (drums, bass, chords and a little noise).

options:
  --plugin PATH        bundle to load: PATH.vst3, or PATH.lv2 through JUCE's LV2 host
                       (default: the installed VST3 in ~/.vst3, /usr/lib/vst3 or
                       /usr/local/lib/vst3, else the one built beside this tool)
  --state-in FILE      start from a saved state (written by --state-out for the same format)
  --program N|NAME     choose a factory program from the host's program list
  --preset NAME        load a user preset from the user preset file
  --set NAME=VALUE     set a parameter by name or identifier, as the plug-in parses text
                       (e.g. --set Drive=60 --set character=Tube --set oversample=1x); repeatable
  --state-out FILE     save the plug-in's state afterwards: a .vstpreset for a VST3, the LV2
                       state in Turtle for an LV2
  --screenshot FILE    open the plug-in's editor in a window on the X display, run it for a
                       second with the demo signal playing and save what it shows as a PNG
  --size WxH           the size the host asks the editor for (with --screenshot)
  --info               print the plug-in's identity, parameters, programs, user presets, layouts
                       and latency

State, program, user preset and --set are applied in that order.
  --block N            block size (default 512)
  --float              write 32-bit float (default 24-bit integer)
  --seconds S          length of the generated demo signal (default 8)
  --rate HZ            sample rate of the generated demo signal (default 48000)
)";

struct Options
{
    juce::File plugin;
    juce::StringArray settings;
    juce::String program, userPreset;
    juce::File stateIn, stateOut, screenshot;
    juce::Point<int> editorSize;
    bool info = false;
    int blockSize = 512;
    bool floatOutput = false;
    double demoSeconds = 8.0;
    double demoRate = 48000.0;
    juce::StringArray files;
};

struct Failure
{
    juce::String message;
    int exitCode = 1;
};

juce::String nextValue (const juce::StringArray& args, int& i)
{
    if (i + 1 >= args.size())
        throw Failure { args[i] + " needs a value", 2 };
    return args[++i];
}

Options parse (const juce::StringArray& args)
{
    Options options;
    options.plugin = velmik::host::defaultBundle();

    for (int i = 0; i < args.size(); ++i)
    {
        const auto& arg = args[i];
        if (arg == "--plugin")
            options.plugin = juce::File::getCurrentWorkingDirectory().getChildFile (nextValue (args, i));
        else if (arg == "--set")
            options.settings.add (nextValue (args, i));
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
            options.editorSize = { size.upToFirstOccurrenceOf ("x", false, true).getIntValue(),
                                   size.fromFirstOccurrenceOf ("x", false, true).getIntValue() };
            if (options.editorSize.x <= 0 || options.editorSize.y <= 0)
                throw Failure { "--size takes WIDTHxHEIGHT, e.g. 1460x620", 2 };
        }
        else if (arg == "--info")
            options.info = true;
        else if (arg == "--float")
            options.floatOutput = true;
        else if (arg == "--block")
        {
            options.blockSize = nextValue (args, i).getIntValue();
            if (options.blockSize < 1 || options.blockSize > 65536)
                throw Failure { "--block must be between 1 and 65536", 2 };
        }
        else if (arg == "--seconds")
        {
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

    const auto takesNoFiles = options.info || options.screenshot != juce::File();
    if (takesNoFiles ? options.files.size() > 0 : (options.files.isEmpty() || options.files.size() > 2))
        throw Failure { juce::String ("wrong number of files\n") + usage, 2 };

    return options;
}

juce::File fileFromArgument (const juce::String& path)
{
    return juce::File::getCurrentWorkingDirectory().getChildFile (path);
}

void printLevels (const char* label, const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;
    double sumSquares = 0.0;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
    {
        peak = juce::jmax (peak, audio.getMagnitude (ch, 0, audio.getNumSamples()));
        const auto rms = audio.getRMSLevel (ch, 0, audio.getNumSamples());
        sumSquares += (double)rms * rms;
    }
    const auto rms = std::sqrt (sumSquares / juce::jmax (1, audio.getNumChannels()));
    std::cout << label << ": peak " << juce::String (juce::Decibels::gainToDecibels (peak, -200.0f), 2) << " dBFS, rms "
              << juce::String (juce::Decibels::gainToDecibels ((float)rms, -200.0f), 2) << " dBFS\n";
}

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
    if (options.userPreset.isNotEmpty())
        check (applyUserPreset (instance, UserPresetStore::defaultFile(), options.userPreset, error));
    check (applySettings (instance, options.settings, error));
    settle (instance, sampleRate, options.blockSize);
}

void saveStateIfAsked (juce::AudioPluginInstance& instance, const Options& options)
{
    juce::String error;
    if (options.stateOut != juce::File() && ! velmik::host::saveState (instance, options.stateOut, error))
        throw Failure { error };
}

void printParameters (juce::AudioPluginInstance& instance)
{
    for (auto* parameter : instance.getParameters())
        std::cout << "  " << parameter->getName (256) << " = " << parameter->getCurrentValueAsText()
                  << (parameter == instance.getBypassParameter() ? "  (the host's own bypass)" : "") << "\n";
}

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

    if (options.editorSize.x > 0)
        window.requestSize (options.editorSize.x, options.editorSize.y);

    // The editor has drawn once its picture is not blank and, from one look to the next with
    // no window fitted in between, only what the audio moves changes (the meters and the
    // graph's levels). An editor embedded as a window of its own (an LV2 UI) draws after the
    // host's window appears, and redraws what was clipped away once its window is fitted.
    juce::Image image;
    for (const auto until = juce::Time::getMillisecondCounter() + 30000; juce::Time::getMillisecondCounter() < until;)
    {
        const auto fitted = window.fitEmbeddedWindows();
        velmik::host::EditorWindow::pump (250);
        const auto before = std::exchange (image, window.capture());
        if (! fitted && ! velmik::host::looksBlank (image) && velmik::host::shareAlike (before, image) > 0.85)
            break;
    }
    if (! image.isValid())
        throw Failure { "cannot read the editor's window back from the X display (is DISPLAY set?)" };

    juce::TemporaryFile temporary (options.screenshot);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr || ! juce::PNGImageFormat().writeImageToStream (image, *stream))
            throw Failure { "cannot write " + options.screenshot.getFullPathName() };
    }
    if (! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "cannot write " + options.screenshot.getFullPathName() };

    std::cout << "editor: " << image.getWidth() << " x " << image.getHeight() << " pixels, " << audio.blocksProcessed()
              << " blocks of audio while it ran\n"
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
    for (int i = 0; i < getNumFactoryPresets(); ++i)
        for (int k = 0; k < instance.getNumPrograms(); ++k)
            if (instance.getProgramName (k) == getFactoryPresetName (i))
                std::cout << "  " << i << ": " << getFactoryPresetName (i) << "\n";

    const auto presetFile = UserPresetStore::defaultFile();
    std::cout << "user presets (" << presetFile.getFullPathName() << "):\n";
    for (const auto& name : velmik::host::userPresetNames (presetFile))
        std::cout << "  " << name << "\n";

    std::cout << "latency: " << velmik::host::prime (instance, 48000.0, options.blockSize) << " samples\n";
    instance.releaseResources();

    std::cout << "layouts: " << velmik::host::acceptedLayouts (instance).joinIntoString (", ") << "\n";
    saveStateIfAsked (instance, options);
    return 0;
}

juce::AudioBuffer<float> readInput (const juce::File& file, double& sampleRate)
{
    if (! file.existsAsFile())
        throw Failure { "no such input file: " + file.getFullPathName() };

    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw Failure { "not a readable audio file (WAV or FLAC expected): " + file.getFullPathName() };

    if (reader->numChannels < 1 || reader->numChannels > 2)
        throw Failure { "only mono and stereo files can be rendered; " + file.getFileName() + " has "
                        + juce::String (reader->numChannels) + " channels" };
    if (reader->sampleRate < 8000.0 || reader->sampleRate > 384000.0)
        throw Failure { "unsupported sample rate " + juce::String (reader->sampleRate) + " in " + file.getFileName() };
    if (reader->lengthInSamples < 1)
        throw Failure { "no audio in " + file.getFileName() };

    // A damaged or cut header can claim far more audio than the file holds; that is
    // checked before anything is allocated for it.
    const auto isPcm =
        reader->getFormatName().containsIgnoreCase ("WAV") || reader->getFormatName().containsIgnoreCase ("AIFF");
    const auto bytesPerFrame = (juce::int64)reader->numChannels * juce::jmax (1u, reader->bitsPerSample / 8);
    const auto longest = isPcm ? file.getSize() / bytesPerFrame : (juce::int64) (reader->sampleRate * 3 * 3600);
    if (reader->lengthInSamples > juce::jmin (longest, (juce::int64)std::numeric_limits<int>::max() / 2))
        throw Failure { file.getFileName() + " is damaged or cut short: its header claims "
                        + juce::String (reader->lengthInSamples) + " samples" };

    juce::AudioBuffer<float> audio ((int)reader->numChannels, (int)reader->lengthInSamples);
    if (! reader->read (&audio, 0, audio.getNumSamples(), 0, true, true))
        throw Failure { "could not read the audio of " + file.getFileName() };

    sampleRate = reader->sampleRate;
    return audio;
}

void writeOutput (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, bool floatOutput)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    auto* format = formats.findFormatForFileExtension (file.getFileExtension());
    if (format == nullptr)
        throw Failure { "unknown output format for " + file.getFileName() + " (use .wav or .flac)" };
    if (floatOutput && ! format->getPossibleBitDepths().contains (32))
        throw Failure { format->getFormatName() + " cannot hold 32-bit float samples" };

    // Written to a temporary file beside the target and moved over it only when complete.
    juce::TemporaryFile temporary (file);
    std::unique_ptr<juce::OutputStream> stream (temporary.getFile().createOutputStream());
    if (stream == nullptr || ! file.getParentDirectory().isDirectory())
        throw Failure { "cannot write " + file.getFullPathName() };

    std::unique_ptr<juce::AudioFormatWriter> writer (format->createWriterFor (
        stream.get(), sampleRate, (unsigned int)audio.getNumChannels(), floatOutput ? 32 : 24, {}, 0));
    if (writer == nullptr)
        throw Failure { "cannot create a " + format->getFormatName() + " writer for " + file.getFullPathName() };
    stream.release(); // the writer owns the stream now

    const auto written = writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
    writer.reset();
    if (! written || ! temporary.overwriteTargetFileWithTemporary())
        throw Failure { "writing " + file.getFullPathName() + " failed" };
}

int render (const Options& options)
{
    const auto output = fileFromArgument (options.files[options.files.size() - 1]);
    double sampleRate = options.demoRate;
    juce::AudioBuffer<float> input;
    juce::String source;

    if (options.files.size() == 2)
    {
        const auto file = fileFromArgument (options.files[0]);
        input = readInput (file, sampleRate);
        source = file.getFullPathName();
    }
    else
    {
        input = velmik::makeDemoSignal (sampleRate, options.demoSeconds);
        source = "generated demo signal (" + juce::String (options.demoSeconds) + " s of drums, bass and chords)";
    }

    auto plugin = load (options, sampleRate);
    auto& instance = *plugin.instance;
    if (! velmik::host::setChannelLayout (instance, input.getNumChannels()))
        throw Failure { "the plug-in refuses a " + juce::String (input.getNumChannels()) + "-channel layout" };
    applyOptions (instance, options, sampleRate);

    juce::AudioBuffer<float> rendered;
    const auto stats = velmik::host::renderAligned (instance, input, sampleRate, options.blockSize, rendered);
    writeOutput (output, rendered, sampleRate, options.floatOutput);
    saveStateIfAsked (instance, options);

    std::cout << "input: " << source << "\n"
              << "plugin: " << plugin.description.name << " " << plugin.description.version << " from "
              << options.plugin.getFullPathName() << "\n";
    printParameters (instance);

    const auto audioSeconds = input.getNumSamples() / sampleRate;
    printLevels ("input ", input);
    printLevels ("output", rendered);
    std::cout << "format: " << input.getNumChannels() << " ch, " << sampleRate << " Hz, block " << options.blockSize
              << ", " << (options.floatOutput ? "32-bit float" : "24-bit") << "\n"
              << "latency: " << stats.latencySamples << " samples (compensated)\n"
              << "speed: " << juce::String (audioSeconds / juce::jmax (1.0e-9, stats.seconds), 1) << " x real time\n"
              << "output: " << output.getFullPathName() << "\n";
    return 0;
}
} // namespace

int main (int argc, char* argv[])
{
    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
        args.add (juce::String::fromUTF8 (argv[i]));

    velmik::host::prepareX11();
    juce::ScopedJuceInitialiser_GUI juce;

    try
    {
        const auto options = parse (args);
        if (options.screenshot != juce::File())
            return takeScreenshot (options);
        return options.info ? printInfo (options) : render (options);
    }
    catch (const Failure& failure)
    {
        (failure.exitCode == 0 ? std::cout : std::cerr)
            << (failure.exitCode == 0 ? "" : "velmik-render: error: ") << failure.message << std::endl;
        return failure.exitCode;
    }
}
