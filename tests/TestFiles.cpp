/*
 * Gives the integration tests their work on disk and in processes: throwaway folders, WAV files
 * written and read back, runs of the render tool, bundles loaded in-process and saved pictures.
 * The paths of the bundles, the tool and the pictures folder are macros fixed at compile time.
 * Audio or a bundle that cannot be opened throws std::runtime_error, while a tool that does not
 * start and a picture that is not saved show in the return value.
 */
#include "TestFiles.h"
#include "tools/EditorWindow.h"

namespace testfiles
{
// A name of its own: tests run side by side in several processes, and a name merely free
// when one looked can be taken by two at once, and deleted under one of them by the other.
TempDir::TempDir()
    : dir (juce::File::getSpecialLocation (juce::File::tempDirectory)
               .getChildFile ("velmik-test-" + juce::Uuid().toDashedString()))
{
    dir.createDirectory();
}

TempDir::~TempDir()
{
    dir.deleteRecursively();
}

void writeWav (const juce::File& file, const juce::AudioBuffer<float>& audio, double sampleRate, int bits,
               const juce::StringPairArray& metadata)
{
    // A JUCE file stream appends to an existing file, so an old one has to go first.
    file.deleteFile();
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer (wav.createWriterFor (
        file.createOutputStream().release(), sampleRate, (unsigned)audio.getNumChannels(), bits, metadata, 0));
    if (writer == nullptr)
        throw std::runtime_error ("cannot write " + file.getFullPathName().toStdString());
    // The WAV header gets its final length when the writer is destroyed at the end of this
    // function, so the file is complete once writeWav returns.
    writer->writeFromAudioSampleBuffer (audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readAudio (const juce::File& file, double* sampleRate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader (formats.createReaderFor (file));
    if (reader == nullptr)
        throw std::runtime_error ("cannot read " + file.getFullPathName().toStdString());
    juce::AudioBuffer<float> audio ((int)reader->numChannels, (int)reader->lengthInSamples);
    reader->read (&audio, 0, audio.getNumSamples(), 0, true, true);
    if (sampleRate != nullptr)
        *sampleRate = reader->sampleRate;
    return audio;
}

juce::File testBundle()
{
    return juce::File (VELMIK_TEST_BUNDLE);
}

juce::File testLv2Bundle()
{
    return juce::File (VELMIK_TEST_LV2_BUNDLE);
}

juce::Array<juce::File> testBundles()
{
    // No LV2 is built for Windows.
    return juce::String (VELMIK_TEST_LV2_BUNDLE).isEmpty() ? juce::Array<juce::File> { testBundle() }
                                                           : juce::Array<juce::File> { testBundle(), testLv2Bundle() };
}

ToolRun runRenderTool (juce::StringArray args, bool withTestBundle, const juce::File& bundle)
{
    juce::StringArray command (VELMIK_RENDER_TOOL);
    if (withTestBundle)
        command.addArray ({ "--plugin", bundle.getFullPathName() });
    command.addArray (args);

    juce::ChildProcess process;
    ToolRun run;
    // A tool that does not start leaves exitCode at -1 and the output empty.
    if (! process.start (command, juce::ChildProcess::wantStdOut | juce::ChildProcess::wantStdErr))
        return run;
    // Reading comes before waiting: it drains the pipe until the tool closes it, whereas a tool
    // blocked on a full pipe would never exit.
    run.output = process.readAllProcessOutput();
    process.waitForProcessToFinish (60000);
    run.exitCode = (int)process.getExitCode();
    return run;
}

velmik::host::Plugin loadTestBundle (double sampleRate, int blockSize, const juce::File& bundle)
{
    juce::String error;
    auto plugin = velmik::host::loadBundle (bundle, sampleRate, blockSize, error);
    if (plugin.instance == nullptr)
        throw std::runtime_error (error.toStdString());
    return plugin;
}

bool savePicture (const juce::Image& image, const juce::String& name)
{
    const auto file = juce::File (VELMIK_PICTURES_DIR).getChildFile (name);
    file.getParentDirectory().createDirectory();
    // Deleted before the blank check, so a blank picture leaves no older one under the same name
    // to be mistaken for it.
    file.deleteFile();
    if (velmik::host::looksBlank (image))
    {
        std::cout << "picture " << name << " is blank: not saved\n";
        return false;
    }
    juce::FileOutputStream out (file);
    if (! out.openedOk() || ! juce::PNGImageFormat().writeImageToStream (image, out))
        return false;
    std::cout << "picture: " << file.getFullPathName() << "\n";
    return true;
}
} // namespace testfiles
