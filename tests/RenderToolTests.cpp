/*
 * Runs the command-line render tool and judges it from outside: by its exit code, the text it
 * prints and the files it leaves. Input files are written into a temporary folder, the tool is
 * started through runRenderTool or, where a test must act during the run or give it a terminal,
 * through juce::ChildProcess, and its output is read back and compared. The helpers in the unnamed
 * namespaces make test signals, pick out error lines, read a WAV file's header facts and render a
 * file in this process as the reference. Fixed random seeds give the same noise on each run, so a
 * failing comparison can be repeated.
 */
#include "TestFiles.h"
#include "processor/PluginProcessor.h"
#include <csignal>
#include <gtest/gtest.h>
#include <map>

using testfiles::runRenderTool;

namespace
{
// Puts one sample of 0.5 at index `at` in each channel and silence elsewhere, so a peak search on
// the rendered file shows how far the signal moved. `at` must be below `length`.
juce::AudioBuffer<float> impulse (int channels, int length, int at)
{
    juce::AudioBuffer<float> audio (channels, length);
    // The constructor leaves the samples uninitialised; without this, leftover memory could hold a
    // louder value than the impulse.
    audio.clear();
    for (int ch = 0; ch < channels; ++ch)
        audio.setSample (ch, at, 0.5f);
    return audio;
}

// Returns the index of the largest magnitude, whatever its sign. The comparison is strict, so the
// earliest of equal peaks wins, and a silent channel gives 0, which the impulse test then rejects
// as far too early.
int loudestSample (const juce::AudioBuffer<float>& audio, int channel)
{
    int best = 0;
    for (int i = 1; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (channel, i)) > std::abs (audio.getSample (channel, best)))
            best = i;
    return best;
}
} // namespace

// Reads the report of the tool with no settings first, so the values listed are the plug-in's
// defaults. The second run shows that --set takes effect before the report is made.
TEST (RenderTool, InfoListsIdentityParametersLayoutsAndLatency)
{
    const auto run = runRenderTool ({ "--info" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    // Each text is searched for on its own, so the order and layout of the report are free to
    // change. The latency is checked by its label only, because its value depends on the settings.
    for (const auto* line :
         { "plugin: VELMIK TAPE Free", "vendor: Garvo", "version: 1.0.1", "Drive = 25 %", "Input = 0.0 dB",
           "Character = Tape", "layouts: mono->mono, stereo->stereo", "latency: " })
        EXPECT_TRUE (run.output.contains (line)) << line << "\n" << run.output;

    // "DRIVE" is in capitals while the report prints "Drive": parameter names are matched whatever
    // their case.
    const auto oneTimes = runRenderTool ({ "--set", "oversample=1x", "--set", "DRIVE=60", "--info" });
    ASSERT_EQ (oneTimes.exitCode, 0) << oneTimes.output;
    // The anti-aliasing's one sample.
    EXPECT_TRUE (oneTimes.output.contains ("latency: 1 samples")) << oneTimes.output;
    EXPECT_TRUE (oneTimes.output.contains ("Drive = 60 %")) << oneTimes.output;
}

// Checks that the tool takes the plug-in's latency off its output: the file keeps its length and
// the peak stays where it was. With blocks of 100, sample 12345 is the 46th sample of its block
// (123 * 100 + 45), so a shift to a block's edge would show too.
TEST (RenderTool, ImpulseComesOutWhereTheInputHadIt)
{
    testfiles::TempDir temp;
    for (const auto channels : { 1, 2 })
    {
        const auto in = temp.file ("impulse" + juce::String (channels) + ".wav");
        // Both oversampling settings render to this one path, so the 2x run must replace the file
        // the 1x run left.
        const auto out = temp.file ("rendered" + juce::String (channels) + ".wav");
        testfiles::writeWav (in, impulse (channels, 48000, 12345), 48000.0);

        for (const auto* oversample : { "1x", "2x" })
        {
            const auto run = runRenderTool ({ "--set", juce::String ("oversample=") + oversample, "--block", "100",
                                              "--float", in.getFullPathName(), out.getFullPathName() });
            ASSERT_EQ (run.exitCode, 0) << run.output;

            // Filled in by readAudio. Starting at 0 makes the comparison below fail if no rate is
            // read.
            double rate = 0.0;
            const auto rendered = testfiles::readAudio (out, &rate);
            EXPECT_EQ (rate, 48000.0);
            ASSERT_EQ (rendered.getNumChannels(), channels);
            ASSERT_EQ (rendered.getNumSamples(), 48000);
            // At 2x the reported latency is the oversampler's low-frequency delay (3.14 samples) rounded;
            // the filters' impulse response peaks a sample later.
            const auto lateBy = juce::String (oversample) == "2x" ? 1 : 0;
            for (int ch = 0; ch < channels; ++ch)
            {
                // The two bounds form a window: at 1x only 12345 passes, at 2x 12345 and 12346 do.
                // A peak before the input's own is refused in both cases, since it would mean too
                // much latency was taken off.
                EXPECT_GE (loudestSample (rendered, ch), 12345) << oversample << " channel " << ch;
                EXPECT_LE (loudestSample (rendered, ch), 12345 + lateBy) << oversample << " channel " << ch;
            }
        }
    }
}

// Measures the alignment by subtraction, which shows fractions of a sample that a peak search
// cannot. Drive at 0 and auto gain off keep the level and shape close to the input, so that what
// remains is mainly the delay.
TEST (RenderTool, LowFrequenciesLineUpWithTheInputAt2x)
{
    testfiles::TempDir temp;
    const auto in = temp.file ("sine.wav");
    const auto out = temp.file ("out.wav");
    juce::AudioBuffer<float> audio (1, 48000);
    // A period is 48000 / 200 = 240 samples, so the sine's steepest slope is 0.5 * 2 pi / 240 =
    // 0.013 per sample, the figure the limit below is built on.
    for (int i = 0; i < 48000; ++i)
        audio.setSample (0, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 200.0f * (float)i / 48000.0f));
    testfiles::writeWav (in, audio, 48000.0);

    const auto run = runRenderTool (
        { "--set", "drive=0", "--set", "auto_gain=off", "--float", in.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto rendered = testfiles::readAudio (out);

    // A misalignment of one sample would leave 0.5 * 2 pi * 200 / 48000 = 0.013; the
    // rounding of 3.38 samples of latency (the oversampler's 3.14 and the anti-aliasing's
    // 0.24) leaves 0.38 of that.
    float worst = 0.0f;
    // The 1000 samples at each end are left out, where the sine starts and stops abruptly and the
    // filters have not settled.
    for (int i = 1000; i < 47000; ++i)
        worst = std::max (worst, std::abs (rendered.getSample (0, i) - audio.getSample (0, i)));
    // The expected rest is 0.38 * 0.013 = 0.005, just under the limit, while a whole sample of
    // misalignment gives 0.013 and fails.
    EXPECT_LT (worst, 0.006f);
}

// Demands equality to the bit, which the bypass makes possible. The comparison is with the samples
// in memory, not with the input file read back, so neither the input file nor the --float output
// may round them.
TEST (RenderTool, TransparentSettingsReproduceTheInputExactly)
{
    testfiles::TempDir temp;
    const auto in = temp.file ("in.wav");
    const auto out = temp.file ("out.wav");
    juce::AudioBuffer<float> audio (2, 9000);
    juce::Random random (7);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 9000; ++i)
            audio.setSample (ch, i, random.nextFloat() - 0.5f);
    testfiles::writeWav (in, audio, 44100.0);

    // Bypassed, the plug-in passes its input delayed by the latency it reports, which the
    // tool takes off again.
    const auto run = runRenderTool (
        { "--set", "bypass=on", "--set", "oversample=1x", "--float", in.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto rendered = testfiles::readAudio (out);
    // The check starts at sample 0 with no allowance for a fade: a bypass made with --set holds
    // before the first sample, unlike one made with --at. ASSERT ends the test at the first
    // difference instead of reporting up to 18000 of them.
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 9000; ++i)
            ASSERT_EQ (rendered.getSample (ch, i), audio.getSample (ch, i)) << ch << " " << i;
}

// With a single file argument the tool takes it as the output and makes its own input.
TEST (RenderTool, DemoSignalRendersWithoutInputFile)
{
    testfiles::TempDir temp;
    const auto out = temp.file ("demo.wav");
    const auto run = runRenderTool ({ "--seconds", "2", out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    for (const auto* text : { "generated demo signal", "x real time", "latency: ", "output: " })
        EXPECT_TRUE (run.output.contains (text)) << text << "\n" << run.output;

    double rate = 0.0;
    const auto rendered = testfiles::readAudio (out, &rate);
    EXPECT_EQ (rate, 48000.0);
    // 2 seconds at 48000 samples per second. The level check after it rejects a file of the right
    // length that holds only silence or near silence.
    EXPECT_EQ (rendered.getNumSamples(), 96000);
    EXPECT_GT (rendered.getRMSLevel (0, 0, 96000), 0.01f);
}

namespace
{
// Fills the channels with evenly spread values from -gain up to gain: with a gain of 0.9, a random
// 0.25 becomes 0.9 * (0.5 - 1) = -0.45. One generator runs on through the channels, so they differ
// from each other, and the same arguments give the same samples again.
juce::AudioBuffer<float> noise (int channels, int length, float gain, int seed)
{
    juce::AudioBuffer<float> audio (channels, length);
    juce::Random random (seed);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            audio.setSample (ch, i, gain * (2.0f * random.nextFloat() - 1.0f));
    return audio;
}

// Today's whole-file render, written out plainly: a fresh instance with the settings, the
// whole input and the latency's silence after it in one buffer, processed in place block
// by block, and the output read from `latency` samples in.
juce::AudioBuffer<float> wholeFileRender (const juce::File& bundle, const juce::File& file,
                                          const juce::StringArray& settings, int block)
{
    // Read before the plug-in is loaded, because the instance is set up with the file's own rate.
    double rate = 0.0;
    const auto input = testfiles::readAudio (file, &rate);
    auto plugin = testfiles::loadTestBundle (rate, block, bundle);
    auto& instance = *plugin.instance;
    // The channel layout and the settings go in before settle and prime. EXPECT rather than ASSERT
    // is used here, because a GoogleTest ASSERT returns without a value and cannot stand in a
    // function that returns a buffer.
    EXPECT_TRUE (velmik::host::setChannelLayout (instance, input.getNumChannels()));
    juce::String error;
    EXPECT_TRUE (velmik::host::applySettings (instance, settings, error)) << error;
    velmik::host::settle (instance, rate, block);

    // Asked for only now that the settings are in place, because the latency follows from them:
    // oversampling alone changes it.
    const auto latency = velmik::host::prime (instance, rate, block);
    // The extra room lets the end of the input come out. With 37 samples and a latency of 3, the
    // buffer has 40, and the input's last sample, at index 36, appears in the output at index 39.
    juce::AudioBuffer<float> whole (input.getNumChannels(), input.getNumSamples() + latency);
    // Makes the part after the input silent; the constructor does not, and the plug-in would
    // process whatever was there.
    whole.clear();
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        whole.copyFrom (ch, 0, input, ch, 0, input.getNumSamples());
    juce::MidiBuffer midi;
    for (int start = 0; start < whole.getNumSamples(); start += block)
    {
        // Refers to the samples of `whole` from `start` on without copying them, so processBlock
        // leaves its output in `whole`. The jmin shortens the last block: 30014 samples in blocks
        // of 100 end with one of 14.
        juce::AudioBuffer<float> view (whole.getArrayOfWritePointers(), whole.getNumChannels(), start,
                                       juce::jmin (block, whole.getNumSamples() - start));
        instance.processBlock (view, midi);
    }
    instance.releaseResources();

    // Drops the first `latency` samples, which came out before the input's first one, and so gives
    // back exactly the input's length.
    juce::AudioBuffer<float> aligned (input.getNumChannels(), input.getNumSamples());
    for (int ch = 0; ch < input.getNumChannels(); ++ch)
        aligned.copyFrom (ch, 0, whole, ch, latency, input.getNumSamples());
    return aligned;
}

// "" when both hold the same samples, else where they first differ.
juce::String difference (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b)
{
    // Compared first because the loops below run to the sizes of `a` and would read outside `b` if
    // it were smaller.
    if (a.getNumChannels() != b.getNumChannels() || a.getNumSamples() != b.getNumSamples())
        return "shapes differ: " + juce::String (a.getNumChannels()) + " x " + juce::String (a.getNumSamples())
               + " against " + juce::String (b.getNumChannels()) + " x " + juce::String (b.getNumSamples());
    // The comparison is exact, with no tolerance. A NaN differs from everything, itself included,
    // so it is reported even where both buffers have one.
    for (int ch = 0; ch < a.getNumChannels(); ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return "channel " + juce::String (ch) + " sample " + juce::String (i) + ": "
                       + juce::String (a.getSample (ch, i), 9) + " against " + juce::String (b.getSample (ch, i), 9);
    return {};
}

// Keeps the lines that begin with the tool's error prefix and drops the rest, such as the summary,
// so the tests can count failures. The same words further along in a line do not count.
juce::StringArray errorLines (const juce::String& output)
{
    juce::StringArray lines;
    for (const auto& line : juce::StringArray::fromLines (output))
        if (line.startsWith ("velmik-render: error: "))
            lines.add (line);
    return lines;
}

// What a WAV file says of itself, apart from its samples. The defaults are what factsOf returns
// for a file that cannot be read: a rate, depth and length of 0 that fail the tests' comparisons.
struct FileFacts
{
    double rate = 0.0;
    unsigned int bits = 0;
    bool isFloat = false;
    juce::int64 length = 0;
    juce::StringPairArray metadata;
};

FileFacts factsOf (const juce::File& file)
{
    juce::WavAudioFormat wav;
    // release() hands the stream over: the reader owns it from then on, and `true` has it deleted
    // if no reader can be made.
    std::unique_ptr<juce::AudioFormatReader> reader (wav.createReaderFor (file.createInputStream().release(), true));
    if (reader == nullptr)
        return {};
    // The values are matched to the members of FileFacts by position, so this list must keep the
    // order in which they are declared.
    return { reader->sampleRate, reader->bitsPerSample, reader->usesFloatingPointData, reader->lengthInSamples,
             reader->metadataValues };
}
} // namespace

// Renders the same files three ways: one by one through the tool, as batches with one or two jobs,
// and whole in this process through wholeFileRender. Batches must give the reference's samples
// exactly, and VST3 batches must also give the very files that the single runs wrote.
TEST (RenderTool, StreamedAndBatchRendersEqualAWholeFileRenderOfEachFile)
{
    testfiles::TempDir temp;
    // A loud file before quiet ones: a level match or filter memory carried from one file
    // to the next would change them. The rates and channel counts change from file to file;
    // the last file is shorter than a block and than the latency's silence after it.
    struct Input
    {
        const char* name;
        juce::AudioBuffer<float> audio;
        double rate;
        int bits;
    };
    // The odd lengths leave a short last block: 30011 samples in blocks of 100 end with 11 before
    // the latency's silence is added. Where a chunk ends must not show in the output.
    const Input inputs[] = {
        { "loud.wav", noise (2, 150001, 0.9f, 1), 48000.0, 32 },
        { "quiet.wav", noise (1, 30011, 0.02f, 2), 44100.0, 24 },
        { "quiet-stereo.wav", noise (2, 20000, 0.01f, 3), 96000.0, 32 },
        { "tiny.wav", noise (2, 37, 0.5f, 4), 48000.0, 32 },
    };
    for (const auto& input : inputs)
        testfiles::writeWav (temp.file (input.name), input.audio, input.rate, input.bits);

    // The reference takes these same strings through applySettings, so the tool and the reference
    // cannot drift apart in their settings.
    const juce::StringArray settings { "oversample=2x", "character=Tube" };
    // The block size must stay equal to the 100 given to wholeFileRender below. Different block
    // sizes are only held to agree within -90 dBFS, in AutomationSoundsTheSameAtEveryBlockSize,
    // while this test compares exactly.
    const juce::StringArray options { "--set", settings[0], "--set", settings[1], "--block", "100", "--float" };

    // Each file alone: streamed through the tool.
    const auto alone = temp.file ("alone");
    alone.createDirectory();
    for (const auto& input : inputs)
    {
        auto args = options;
        args.addArray ({ temp.file (input.name).getFullPathName(), alone.getChildFile (input.name).getFullPathName() });
        const auto run = runRenderTool (args);
        ASSERT_EQ (run.exitCode, 0) << run.output;
    }

    // JUCE's LV2 host takes the bundle's stereo layout only.
    struct Case
    {
        const char* name;
        juce::File bundle;
        const char* jobs;
        // False leaves mono inputs out twice, from the arguments and from the comparison; the two
        // conditions must agree, or a file that was never rendered would be looked for.
        bool mono;
    };
    const Case cases[] = {
        { "vst3-one-process", testfiles::testBundle(), "1", true },
        { "vst3-two-workers", testfiles::testBundle(), "2", true },
        { "lv2-two-workers", testfiles::testLv2Bundle(), "2", false },
    };
    for (const auto& c : cases)
    {
        const auto outDir = temp.file (c.name);
        outDir.createDirectory();
        auto args = options;
        for (const auto& input : inputs)
            if (c.mono || input.audio.getNumChannels() == 2)
                args.add (temp.file (input.name).getFullPathName());
        args.addArray ({ "--out-dir", outDir.getFullPathName(), "--jobs", c.jobs });
        const auto run = runRenderTool (args, true, c.bundle);
        ASSERT_EQ (run.exitCode, 0) << c.name << "\n" << run.output;

        for (const auto& input : inputs)
        {
            if (! c.mono && input.audio.getNumChannels() == 1)
                continue;
            const auto rendered = outDir.getChildFile (input.name);
            // The reference is rendered with the bundle of this case, so each format is compared
            // with itself and not with the other one.
            const auto expected = wholeFileRender (c.bundle, temp.file (input.name), settings, 100);
            const auto differs = difference (testfiles::readAudio (rendered), expected);
            EXPECT_TRUE (differs.isEmpty()) << c.name << " " << input.name << ": " << differs;
            // hasIdenticalContentTo compares the files byte by byte, header included, where
            // `difference` sees only samples. The LV2 batch is left out, because it is not held to
            // the VST3 bundle's bytes.
            if (c.bundle == testfiles::testBundle())
            {
                EXPECT_TRUE (rendered.hasIdenticalContentTo (alone.getChildFile (input.name)))
                    << c.name << " " << input.name << " differs from the file rendered alone";
            }
        }
    }
}

// A file that cannot be rendered must cost the batch nothing but that file: it gets one error line
// and no output, the exit code becomes 1, and the others are rendered.
TEST (RenderTool, BatchGivesEachBadFileOneLineAndRendersTheOthers)
{
    testfiles::TempDir temp;
    testfiles::writeWav (temp.file ("good1.wav"), noise (2, 4800, 0.5f, 1), 48000.0);
    testfiles::writeWav (temp.file ("good2.wav"), noise (1, 4800, 0.5f, 2), 44100.0);
    testfiles::writeWav (temp.file ("surround.wav"), noise (6, 4800, 0.5f, 3), 48000.0);
    temp.file ("notes.wav").replaceWithText ("these are not samples");

    // The bad files stand between the good ones, so good2.wav is reached only if the batch goes on
    // after three failures.
    const juce::StringArray inputs { "good1.wav", "notes.wav", "missing.wav", "surround.wav", "good2.wav" };
    const std::map<juce::String, const char*> failures { { "notes.wav", "not a readable audio file" },
                                                         { "missing.wav", "no such input file" },
                                                         { "surround.wav", "only mono and stereo" } };
    for (const auto* jobs : { "1", "2" })
    {
        // A new folder for each number of jobs; otherwise files from the first pass could hide
        // that the second wrote nothing.
        const auto outDir = temp.file (juce::String ("out") + jobs);
        outDir.createDirectory();
        juce::StringArray args { "--jobs", jobs, "--out-dir", outDir.getFullPathName() };
        for (const auto& name : inputs)
            args.add (temp.file (name).getFullPathName());

        const auto run = runRenderTool (args);
        EXPECT_EQ (run.exitCode, 1) << run.output;
        const auto lines = errorLines (run.output);
        // Together with the count per file below, this rules out both a second line for one file
        // and an error line that belongs to none of them.
        EXPECT_EQ (lines.size(), (int)failures.size()) << run.output;
        for (const auto& [name, message] : failures)
        {
            int mentions = 0;
            for (const auto& line : lines)
                mentions += line.contains (name) && line.contains (message) ? 1 : 0;
            EXPECT_EQ (mentions, 1) << name << "\n" << run.output;
        }
        EXPECT_TRUE (run.output.contains ("rendered 2 of 5 files")) << run.output;

        // The good files and nothing else: no output for a bad file, no temporary file left.
        juce::StringArray written;
        for (const auto& file : outDir.findChildFiles (juce::File::findFiles, false))
            written.add (file.getFileName());
        // The file system promises no order, so the names are sorted before they are joined and
        // compared.
        written.sort (false);
        EXPECT_EQ (written.joinIntoString (" "), "good1.wav good2.wav") << jobs;
        EXPECT_EQ (testfiles::readAudio (outDir.getChildFile ("good2.wav")).getNumSamples(), 4800);
    }
}

// Kills a worker in the middle of its job and expects the tool to survive: it reports the lost
// file, finishes the two others and removes the partial output.
TEST (RenderTool, AWorkerThatDiesTakesOnlyItsFileWithIt)
{
    testfiles::TempDir temp;
    const auto out = temp.file ("out");
    out.createDirectory();
    // Three minutes of audio, 8640000 samples per channel, give the loop below time to find the
    // worker at its job; the short files have a tenth of a second each.
    testfiles::writeWav (temp.file ("long.wav"), noise (2, 48000 * 180, 0.3f, 1), 48000.0, 16);
    for (const auto* name : { "short1.wav", "short2.wav" })
        testfiles::writeWav (temp.file (name), noise (2, 4800, 0.3f, 2), 48000.0);

    juce::ChildProcess tool;
    // Started directly because the test has to act while the tool is running, and needs its result
    // only afterwards.
    ASSERT_TRUE (tool.start ({ VELMIK_RENDER_TOOL, "--plugin", testfiles::testBundle().getFullPathName(), "--jobs", "2",
                               temp.file ("long.wav").getFullPathName(), temp.file ("short1.wav").getFullPathName(),
                               temp.file ("short2.wav").getFullPathName(), "--out-dir", out.getFullPathName() }));

    // The worker rendering the long file names itself in its partial output; stopped, it
    // is known to be inside the job when it is killed.
    auto killed = false;
    // Looks every 5 ms until the kill succeeds, the tool ends by itself or 60 seconds have passed,
    // so a tool that never writes a partial file cannot hang the test.
    for (const auto until = juce::Time::getMillisecondCounter() + 60000;
         ! killed && tool.isRunning() && juce::Time::getMillisecondCounter() < until;)
    {
        for (const auto& partial : out.findChildFiles (juce::File::findFiles, false, "long.wav.partial-*"))
        {
            // The process number is what follows the last hyphen: "long.wav.partial-4321" gives
            // 4321.
            const auto pid = partial.getFileName().fromLastOccurrenceOf ("-", false, false).getIntValue();
            // Stopping comes before the check. If the worker were still running, it could finish
            // the file between the check and the kill, and the test would kill it outside the job.
            kill (pid, SIGSTOP);
            // The file may have gone between the listing and the stop. If it still exists now, the
            // stopped worker cannot finish it any more, and `killed` becomes true once the signal
            // has been accepted.
            killed = partial.exists() && kill (pid, SIGKILL) == 0;
            // A worker that was caught too late is resumed, or the tool would wait for a stopped
            // process.
            if (! killed)
                kill (pid, SIGCONT);
        }
        juce::Thread::sleep (5);
    }
    ASSERT_TRUE (killed) << "the long file was never seen while it was being rendered";

    // Read before waiting: with nobody emptying the pipe, a tool with much to print could block on
    // it and never end.
    const auto output = tool.readAllProcessOutput();
    ASSERT_TRUE (tool.waitForProcessToFinish (60000));
    EXPECT_EQ (tool.getExitCode(), 1u) << output;
    const auto lines = errorLines (output);
    ASSERT_EQ (lines.size(), 1) << output;
    // Signal 9 is SIGKILL, the one sent above, so the tool tells how the worker ended and not only
    // that it did.
    EXPECT_TRUE (lines[0].contains ("long.wav ended its worker process (signal 9")) << output;
    EXPECT_TRUE (output.contains ("rendered 2 of 3 files")) << output;

    juce::StringArray written;
    for (const auto& file : out.findChildFiles (juce::File::findFiles, false))
        written.add (file.getFileName());
    written.sort (false);
    // Neither long.wav nor its partial file may be left, although the killed worker had no chance
    // to remove anything itself.
    EXPECT_EQ (written.joinIntoString (" "), "short1.wav short2.wav");
}

// The tool must notice when an output path is one of its inputs, also when the path is spelled
// differently, and must refuse two inputs that would share one output. After each run the inputs
// are compared byte by byte with copies taken at the start.
TEST (RenderTool, NeverWritesOverAnInput)
{
    testfiles::TempDir temp;
    const auto first = temp.file ("in/a.wav");
    const auto second = temp.file ("in/b.wav");
    const auto namesake = temp.file ("other/a.wav");
    first.getParentDirectory().createDirectory();
    namesake.getParentDirectory().createDirectory();
    testfiles::writeWav (first, noise (2, 4800, 0.5f, 1), 48000.0);
    testfiles::writeWav (second, noise (2, 4800, 0.5f, 2), 48000.0);
    testfiles::writeWav (namesake, noise (2, 4800, 0.5f, 3), 48000.0);
    const auto link = temp.file ("link");
    // A second path to the folder "in". An output of link/a.wav is the input in/a.wav, though the
    // two paths differ as text.
    ASSERT_TRUE (temp.file ("in").createSymbolicLink (link, true));
    const auto out = temp.file ("out");
    out.createDirectory();

    juce::MemoryBlock before[3];
    const juce::File originals[] = { first, second, namesake };
    for (int i = 0; i < 3; ++i)
        originals[i].loadFileAsData (before[i]);

    struct Case
    {
        juce::StringArray args;
        // The number of error lines expected, one for each refused file.
        int refused;
        const char* message;
    };
    // In the fourth case other/a.wav would be written to in/a.wav, which is an input only later in
    // the list, and in/a.wav would be written to itself, so two are refused: outputs have to be
    // checked against all inputs, not just their own. In the last case both files would become
    // out/a.wav; the first is rendered and the second refused.
    const Case cases[] = {
        { { first.getFullPathName(), first.getFullPathName() }, 1, "will not write over the input" },
        { { first.getFullPathName(), second.getFullPathName(), "--out-dir",
            first.getParentDirectory().getFullPathName() },
          2,
          "will not write over the input" },
        { { first.getFullPathName(), "--out-dir", link.getFullPathName() }, 1, "will not write over the input" },
        { { namesake.getFullPathName(), first.getFullPathName(), "--out-dir",
            first.getParentDirectory().getFullPathName() },
          2,
          "will not write over the input" },
        { { first.getFullPathName(), namesake.getFullPathName(), "--out-dir", out.getFullPathName() },
          1,
          "has the name of an input before it" },
    };
    for (const auto& c : cases)
    {
        const auto run = runRenderTool (c.args);
        // This holds for the last case too: one file rendered does not make up for one refused.
        EXPECT_NE (run.exitCode, 0) << run.output;
        const auto lines = errorLines (run.output);
        EXPECT_EQ (lines.size(), c.refused) << run.output;
        for (const auto& line : lines)
            EXPECT_TRUE (line.contains (c.message)) << run.output;
        // All three originals are checked after each case, not just those named in it.
        for (int i = 0; i < 3; ++i)
        {
            juce::MemoryBlock now;
            originals[i].loadFileAsData (now);
            EXPECT_TRUE (now == before[i]) << originals[i].getFullPathName() << " was changed\n" << run.output;
        }
    }
    // The first of two namesakes is rendered.
    EXPECT_EQ (testfiles::readAudio (out.getChildFile ("a.wav")).getNumSamples(), 4800);
}

// Without --float the output keeps the input's bit depth, and the WAV metadata goes through
// unchanged. Each input is rendered and read back with factsOf, and then compared key by key with
// what was written.
TEST (RenderTool, SampleRateBitDepthAndWhatSamplersReadCarryOver)
{
    testfiles::TempDir temp;
    juce::StringPairArray metadata;
    // Counts and entries belong together: entries are numbered from 0, so NumCuePoints 2 goes with
    // Cue0 and Cue1. A label names its cue by identifier, not by number: identifier 2 ties "Snare"
    // to Cue1, at sample 2500.
    for (const auto& [key, value] : std::initializer_list<std::pair<juce::String, juce::String>> {
             { juce::WavAudioFormat::bwavDescription, "Kick, round, 60 BPM" },
             { juce::WavAudioFormat::bwavOriginator, "Garvo sampling" },
             { juce::WavAudioFormat::bwavOriginatorRef, "GRV-0042" },
             { juce::WavAudioFormat::bwavOriginationDate, "2024-05-06" },
             { juce::WavAudioFormat::bwavOriginationTime, "12-34-56" },
             { juce::WavAudioFormat::bwavTimeReference, "172800000" },
             { juce::WavAudioFormat::riffInfoArtist, "Velmik" },
             { "MidiUnityNote", "36" },
             { "NumSampleLoops", "1" },
             { "Loop0Identifier", "7" },
             { "Loop0Type", "0" },
             { "Loop0Start", "1000" },
             { "Loop0End", "3999" },
             { "NumCuePoints", "2" },
             { "Cue0Identifier", "1" },
             { "Cue0Offset", "500" },
             { "Cue1Identifier", "2" },
             { "Cue1Offset", "2500" },
             { "NumCueLabels", "1" },
             { "CueLabel0Identifier", "2" },
             { "CueLabel0Text", "Snare" },
         })
        metadata.set (key, value);

    // A damaged or hostile file: a cue chunk that holds one cue point and claims 2^31 - 1.
    juce::StringPairArray oneCue;
    oneCue.set ("NumCuePoints", "1");
    oneCue.set ("Cue0Identifier", "1");
    oneCue.set ("Cue0Offset", "10");
    const auto claimsMore = temp.file ("claims-more-cues.wav");
    testfiles::writeWav (claimsMore, noise (2, 4800, 0.5f, 9), 48000.0, 24, oneCue);
    {
        juce::MemoryBlock bytes;
        claimsMore.loadFileAsData (bytes);
        const auto* begin = static_cast<const char*> (bytes.getData());
        const auto* end = begin + bytes.getSize();
        const auto* chunk = std::search (begin, end, "cue ", "cue " + 4);
        ASSERT_NE (chunk, end);
        // A RIFF chunk starts with a 4-byte name and a 4-byte size, so the cue count is 8 bytes
        // in. It is stored with its lowest byte first, which makes these bytes 0x7fffffff. Only
        // the count is changed; the chunk and the file keep their sizes.
        bytes.copyFrom ("\xff\xff\xff\x7f", (size_t)(chunk - begin) + 8, 4);
        claimsMore.replaceWithData (bytes.getData(), bytes.getSize());
    }

    struct Case
    {
        const char* name;
        double rate;
        int bits;
        bool floatOption;
        unsigned int bitsOut;
        bool floatOut;
    };
    // The last case is the only one with --float, and the only one whose depth changes, from 16
    // bits to 32-bit float. The 32-bit input is float already and stays so without the option.
    const Case cases[] = {
        { "16-bit-44k.wav", 44100.0, 16, false, 16, false },    { "24-bit-96k.wav", 96000.0, 24, false, 24, false },
        { "float-48k.wav", 48000.0, 32, false, 32, true },      { "8-bit-22k.wav", 22050.0, 8, false, 8, false },
        { "16-bit-to-float.wav", 48000.0, 16, true, 32, true },
    };
    for (const auto& c : cases)
    {
        const auto in = temp.file (c.name);
        testfiles::writeWav (in, noise (2, 9000, 0.3f, 5), c.rate, c.bits, metadata);
        const auto out = temp.file (juce::String ("out-") + c.name);
        auto args = c.floatOption ? juce::StringArray { "--float" } : juce::StringArray();
        args.addArray ({ in.getFullPathName(), out.getFullPathName() });
        const auto run = runRenderTool (args);
        ASSERT_EQ (run.exitCode, 0) << c.name << "\n" << run.output;
        EXPECT_TRUE (run.output.contains (juce::String (c.bitsOut) + (c.floatOut ? "-bit float" : "-bit")))
            << run.output;

        const auto facts = factsOf (out);
        EXPECT_EQ (facts.rate, c.rate) << c.name;
        EXPECT_EQ (facts.bits, c.bitsOut) << c.name;
        EXPECT_EQ (facts.isFloat, c.floatOut) << c.name;
        EXPECT_EQ (facts.length, 9000) << c.name;
        // Goes through the keys that were written, so further keys found in the output do no harm,
        // while a missing one reads as an empty string and fails.
        for (const auto& key : metadata.getAllKeys())
            EXPECT_EQ (facts.metadata[key], metadata[key]) << c.name << " " << key;
    }

    // The output must state the one cue that is really there, not the number the input claims.
    const auto out = temp.file ("out-claims-more-cues.wav");
    const auto run = runRenderTool ({ claimsMore.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    const auto facts = factsOf (out);
    EXPECT_EQ (facts.metadata["NumCuePoints"], "1");
    EXPECT_EQ (facts.metadata["Cue0Offset"], "10");
}

// Runs the same batch twice, first on a terminal and then through runRenderTool, where no progress
// may appear among the output.
TEST (RenderTool, ShowsProgressOnlyOnATerminal)
{
    testfiles::TempDir temp;
    // The first three entries, the program and its bundle, are needed only for the direct start
    // under `script`; they are removed again before runRenderTool gets the list.
    juce::StringArray args { VELMIK_RENDER_TOOL,
                             "--plugin",
                             testfiles::testBundle().getFullPathName(),
                             "--jobs",
                             "1",
                             "--out-dir",
                             temp.dir.getFullPathName() + "/out" };
    temp.file ("out").createDirectory();
    for (const auto* name : { "a.wav", "b.wav" })
    {
        testfiles::writeWav (temp.file (name), noise (2, 4800, 0.5f, 1), 48000.0);
        args.add (temp.file (name).getFullPathName());
    }

    // `script` runs the tool with a terminal as its output.
    juce::StringArray quoted;
    // `script` takes the command as one string and gives it to a shell, so each argument is quoted
    // to keep a path with spaces in one piece.
    for (const auto& arg : args)
        quoted.add (arg.quoted ('\''));
    juce::ChildProcess terminal;
    // -q leaves out the messages of `script` itself, -e passes on the tool's exit code, which is
    // checked below, and -c gives the command. The recording goes to /dev/null, since the output
    // is read from the pipe.
    ASSERT_TRUE (terminal.start ({ "script", "-qec", quoted.joinIntoString (" "), "/dev/null" }));
    const auto shown = terminal.readAllProcessOutput();
    ASSERT_TRUE (terminal.waitForProcessToFinish (60000));
    EXPECT_EQ (terminal.getExitCode(), 0u) << shown;
    // The carriage return takes the cursor back to the start of the line, so that progress is
    // drawn over itself. Two files of 4800 samples are 0.2 seconds of audio, hence 0:00.
    for (const auto* text : { "\rvelmik-render: 0/2 files", "2/2 files, 0:00 of audio in ", " x real time" })
        EXPECT_TRUE (shown.contains (text)) << text << "\n" << shown;

    args.removeRange (0, 3);
    const auto piped = runRenderTool (args);
    EXPECT_EQ (piped.exitCode, 0) << piped.output;
    EXPECT_FALSE (piped.output.containsChar ('\r')) << piped.output;
    const auto lines = juce::StringArray::fromLines (piped.output.trim());
    // Off a terminal, the summary is all that a batch without errors prints.
    EXPECT_EQ (lines.size(), 1) << piped.output;
    EXPECT_TRUE (lines[0].startsWith ("rendered 2 of 2 files into ")) << piped.output;
}

// Follows the settings through their sources: a factory program, a user preset, single --set
// values and a saved state. Each run is a new process, so what the last one reports can come only
// from the state file.
TEST (RenderTool, ProgramsUserPresetsAndStateFiles)
{
    testfiles::TempDir temp;
    // A user preset file where the plug-in looks for it, under the child's XDG_CONFIG_HOME.
    {
        VelmikTapeAudioProcessor source;
        // Parameters are set here on the scale from 0 to 1. On drive's scale of 0 to 100, 0.77 is
        // the 77 % expected below, and 0.5 picks the middle one of the three characters, Tube.
        source.apvts.getParameter ("drive")->setValueNotifyingHost (0.77f);
        source.apvts.getParameter ("character")->setValueNotifyingHost (0.5f);
        UserPresetStore store (source.apvts, temp.file ("Garvo/VELMIK TAPE Free/UserPresets.xml"));
        ASSERT_TRUE (store.savePreset ("My Grit"));
    }
    // Must be set before the first run below, because a process gets its environment when it
    // starts. It stays in place for the rest of the test.
    const testfiles::ScopedVariable config ("XDG_CONFIG_HOME", temp.dir.getFullPathName().toRawUTF8());

    const auto info = runRenderTool ({ "--info" });
    EXPECT_TRUE (info.output.contains ("  7: Bass Thickener")) << info.output;
    EXPECT_TRUE (info.output.contains ("user presets (" + temp.dir.getFullPathName())) << info.output;
    EXPECT_TRUE (info.output.contains ("  My Grit")) << info.output;

    // The program is found although its name is in small letters. It brings drive and character,
    // and --set then wins over it for the mix, while the program's name is still reported.
    const auto program = runRenderTool ({ "--program", "bass thickener", "--set", "mix=90", "--info" });
    for (const auto* line : { "Drive = 40 %", "Character = Transformer", "Mix = 90 %", "Program = Bass Thickener" })
        EXPECT_TRUE (program.output.contains (line)) << line << "\n" << program.output;

    const auto state = temp.file ("session.vstpreset");
    // The preset wins over program 12: drive and character are the values saved in it. The
    // resulting state is written to a file for the next run.
    const auto preset =
        runRenderTool ({ "--program", "12", "--preset", "My Grit", "--state-out", state.getFullPathName(), "--info" });
    ASSERT_EQ (preset.exitCode, 0) << preset.output;
    for (const auto* line : { "Drive = 77 %", "Character = Tube", "Mix = 100 %" })
        EXPECT_TRUE (preset.output.contains (line)) << line << "\n" << preset.output;

    const auto restored = runRenderTool ({ "--state-in", state.getFullPathName(), "--info" });
    for (const auto* line : { "Drive = 77 %", "Character = Tube", "Mix = 100 %" })
        EXPECT_TRUE (restored.output.contains (line)) << line << "\n" << restored.output;

    const auto notAState = temp.file ("notes.vstpreset");
    notAState.replaceWithText ("hello");
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // "my grit" is refused although "My Grit" exists: the names of user presets must match in
    // case, those of programs need not, as the run with "bass thickener" showed.
    const Case cases[] = {
        { { "--program", "14", "--info" }, "no program \"14\"" },
        { { "--program", "Loud", "--info" }, "no program \"Loud\"" },
        { { "--preset", "my grit", "--info" }, "no user preset \"my grit\"" },
        { { "--state-in", notAState.getFullPathName(), "--info" }, "is not a state of this plug-in" },
        { { "--state-in", temp.file ("missing").getFullPathName(), "--info" }, "cannot read the state file" },
    };
    for (const auto& c : cases)
    {
        const auto run = runRenderTool (c.args);
        EXPECT_NE (run.exitCode, 0) << c.message;
        EXPECT_TRUE (run.output.contains (c.message)) << c.message << "\n" << run.output;
    }
}

// Each mistake in the files or arguments must end the tool with a non-zero exit code and a single
// line that names the problem, and with no output file.
TEST (RenderTool, BadInputGetsOneClearErrorAndWritesNothing)
{
    testfiles::TempDir temp;
    const auto good = temp.file ("good.wav");
    testfiles::writeWav (good, impulse (2, 4800, 10), 48000.0);
    const auto text = temp.file ("notes.wav");
    text.replaceWithText ("these are not samples");
    const auto surround = temp.file ("surround.wav");
    testfiles::writeWav (surround, impulse (6, 4800, 10), 48000.0);
    const auto out = temp.file ("out.wav");

    // A file cut in the middle of its audio, one cut inside its header, and one whose header was damaged.
    juce::MemoryBlock wavBytes;
    good.loadFileAsData (wavBytes);
    const auto truncated = temp.file ("truncated.wav");
    // A third of the file keeps the whole header, which now promises more audio than follows. It
    // is therefore recognised as a WAV file, but reported as cut short.
    truncated.replaceWithData (wavBytes.getData(), wavBytes.getSize() / 3);
    const auto damaged = temp.file ("damaged.wav");
    juce::MemoryBlock damagedBytes (wavBytes);
    // Bytes 0 to 7 hold "RIFF" and the size and stay as they are; 8 to 15 hold the two names that
    // mark the file as WAV, and without them no reader takes it.
    for (size_t i = 8; i < 16; ++i)
        static_cast<char*> (damagedBytes.getData())[i] = 'X'; // "WAVEfmt " no more
    damaged.replaceWithData (damagedBytes.getData(), damagedBytes.getSize());
    const auto headerOnly = temp.file ("header-only.wav");
    headerOnly.replaceWithData (wavBytes.getData(), 44);

    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    // The second argument is valid except in the cases for "cannot write" and "unknown output
    // format", so a failure comes from the one thing that is wrong. The output format follows from
    // the file's extension.
    const Case cases[] = {
        { { truncated.getFullPathName(), out.getFullPathName() }, "damaged or cut short" },
        { { damaged.getFullPathName(), out.getFullPathName() }, "not a readable audio file" },
        { { headerOnly.getFullPathName(), out.getFullPathName() }, "not a readable audio file" },
        { { temp.file ("missing.wav").getFullPathName(), out.getFullPathName() }, "no such input file" },
        { { text.getFullPathName(), out.getFullPathName() }, "not a readable audio file" },
        { { surround.getFullPathName(), out.getFullPathName() }, "only mono and stereo" },
        { { "--set", "flux=3", good.getFullPathName(), out.getFullPathName() }, "unknown parameter" },
        { { "--set", "character=Cassette", good.getFullPathName(), out.getFullPathName() }, "unknown value" },
        { { "--set", "drive=150", good.getFullPathName(), out.getFullPathName() }, "outside its range" },
        { { "--set", "in_gain=loud", good.getFullPathName(), out.getFullPathName() }, "not a number" },
        { { "--set", "drive", good.getFullPathName(), out.getFullPathName() }, "expected Name=Value" },
        { { good.getFullPathName(), temp.file ("no/such/dir/out.wav").getFullPathName() }, "cannot write" },
        { { good.getFullPathName(), temp.file ("out.mp3").getFullPathName() }, "unknown output format" },
        { { "--frobnicate", good.getFullPathName(), out.getFullPathName() }, "unknown option" },
    };

    for (const auto& c : cases)
    {
        const auto run = runRenderTool (c.args);
        EXPECT_NE (run.exitCode, 0) << c.message;
        EXPECT_TRUE (run.output.contains (c.message)) << c.message << "\n" << run.output;
        // Trimming removes the line's own ending, so a line break that is still found means a
        // second line.
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << "one line expected:\n" << run.output;
        // All cases but two name this same output, and it does not exist at the start, so the
        // first case that wrote it would be caught here.
        EXPECT_FALSE (out.exists()) << c.message;
    }

    // The temporary folder exists but is no plug-in bundle, so this fails on loading the plug-in
    // and not on a missing path.
    const auto notABundle = runRenderTool (
        { "--plugin", temp.dir.getFullPathName(), good.getFullPathName(), out.getFullPathName() }, false);
    EXPECT_NE (notABundle.exitCode, 0);
    EXPECT_TRUE (notABundle.output.contains ("not a loadable VST3 bundle")) << notABundle.output;
    EXPECT_FALSE (out.exists());
    // Catches what the checks of out.wav cannot: an out.mp3, or a partial file left behind under a
    // name that contains "out".
    EXPECT_EQ (temp.dir.findChildFiles (juce::File::findFiles, false, "*out*").size(), 0);
}

// States from damaged project files, as a host hands them to each format's wrapper (a VST3
// private data size that wraps around, an LV2 state string of -1 bytes): each is refused with
// one clear line, where once it crashed the host. The same states intact load.
TEST (RenderTool, DamagedStatesGetOneClearErrorAndWriteNothing)
{
    testfiles::TempDir temp;
    const auto in = temp.file ("in.wav");
    const auto out = temp.file ("out.wav");
    testfiles::writeWav (in, impulse (2, 4800, 10), 48000.0);
    // The damaged and intact states are kept as files in a folder whose path the build supplies;
    // they are not generated here.
    const auto corpus = juce::File (VELMIK_FUZZ_CORPUS);

    struct Case
    {
        juce::File bundle;
        const char* damaged;
        const char* intact;
    };
    // Each damaged file through each format: to the other format's reader it is no state at all.
    const Case cases[] = {
        { testfiles::testBundle(), "vst3/private-size-wraps.vstpreset", "vst3/drive-40.vstpreset" },
        { testfiles::testBundle(), "lv2/negative-size.ttl", "vst3/drive-40.vstpreset" },
        { testfiles::testLv2Bundle(), "lv2/negative-size.ttl", "lv2/drive-40.ttl" },
        { testfiles::testLv2Bundle(), "vst3/private-size-wraps.vstpreset", "lv2/drive-40.ttl" },
    };
    for (const auto& c : cases)
    {
        const auto damaged = corpus.getChildFile (c.damaged);
        const auto run = runRenderTool (
            { "--state-in", damaged.getFullPathName(), in.getFullPathName(), out.getFullPathName() }, true, c.bundle);
        EXPECT_NE (run.exitCode, 0) << c.damaged;
        // The message must give the full path of the state file, so that a user with several of
        // them knows which one is meant.
        EXPECT_TRUE (
            run.output.contains (damaged.getFullPathName() + " is not a state of this plug-in, or it is damaged"))
            << c.damaged << "\n"
            << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << "one line expected:\n" << run.output;
        EXPECT_FALSE (out.exists()) << c.damaged;

        // Loading the intact state through the same bundle shows that the refusal above is due to
        // the damage and not to a format whose states never load. --info needs no audio file.
        const auto intact = runRenderTool ({ "--state-in", corpus.getChildFile (c.intact).getFullPathName(), "--info" },
                                           true, c.bundle);
        EXPECT_EQ (intact.exitCode, 0) << c.intact << "\n" << intact.output;
        EXPECT_TRUE (intact.output.contains ("Drive = 40")) << c.intact << "\n" << intact.output;
    }
}

// --at changes a parameter through the host's parameter interface at a time of the input,
// as a DAW's automation does: the block is split there, so the change lands on its sample
// (seen in the output where the latency compensation puts that sample), in both formats.
TEST (RenderTool, TimedChangesLandOnTheirSample)
{
    // Renders the same noise with and without the change and looks for the first sample that
    // differs. Noise suits this, because it is hardly ever zero, and a change of gain would not
    // show on a zero sample.
    testfiles::TempDir temp;
    const auto in = temp.file ("noise.wav");
    juce::AudioBuffer<float> audio (2, 24000);
    juce::Random random (5);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, random.nextFloat() * 0.5f - 0.25f);
    testfiles::writeWav (in, audio, 48000.0);

    for (const auto& bundle : testfiles::testBundles())
    {
        const auto plain = temp.file ("plain.wav"), changed = temp.file ("changed.wav");
        // Both renders share these, so the --at option is the only difference between them. Auto
        // gain is off so that it cannot work against the change of output level.
        const juce::StringArray common {
            "--set", "oversample=1x", "--set", "auto_gain=off", "--block", "100", "--float"
        };
        auto args = common;
        args.addArray ({ in.getFullPathName(), plain.getFullPathName() });
        ASSERT_EQ (runRenderTool (args, true, bundle).exitCode, 0);
        args = common;
        args.addArray ({ "--at", "0.25", "Output=-6", in.getFullPathName(), changed.getFullPathName() });
        const auto run = runRenderTool (args, true, bundle);
        ASSERT_EQ (run.exitCode, 0) << run.output;
        // The report after the render gives the value the parameter ended on, not the one it began
        // with.
        EXPECT_TRUE (run.output.contains ("Output = -6")) << run.output;

        const auto a = testfiles::readAudio (plain), b = testfiles::readAudio (changed);
        // Stays at -1 if the renders are identical, so a change that never took effect fails the
        // comparison below.
        auto first = -1;
        for (int i = 0; i < a.getNumSamples() && first < 0; ++i)
            if (a.getSample (0, i) != b.getSample (0, i))
                first = i;
        // Sample 12000 of the input comes out a sample early at 1x: the latency compensated.
        EXPECT_EQ (first, 12000 - 1) << bundle.getFileName();
        // -6 dB is a factor of 0.501, just inside the limit of 0.51. Sample 23000 lies some 11000
        // samples after the change, long after any smoothing of the gain.
        EXPECT_LT (std::abs (b.getSample (0, 23000)), std::abs (a.getSample (0, 23000)) * 0.51f)
            << bundle.getFileName();
    }

    // Programs and the host's own bypass, at their times.
    const auto out = temp.file ("out.wav");
    // Besides parameters, --at accepts the names "program" and "bypass". The report shows the
    // values that the program brought at 0.1 seconds.
    const auto program =
        runRenderTool ({ "--at", "0.1", "program=Bass Thickener", in.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (program.exitCode, 0) << program.output;
    for (const auto* line : { "Drive = 40 %", "Character = Transformer" })
        EXPECT_TRUE (program.output.contains (line)) << line << "\n" << program.output;
    // Even at time 0, --at changes the running plug-in, which fades into the bypass. The
    // comparison below starts at sample 600, 12.5 ms in at 48 kHz, by when the fade must be over.
    const auto bypass = runRenderTool (
        { "--set", "oversample=1x", "--at", "0", "bypass=on", "--float", in.getFullPathName(), out.getFullPathName() });
    ASSERT_EQ (bypass.exitCode, 0) << bypass.output;
    const auto bypassed = testfiles::readAudio (out);
    // From the fade's end on, the input itself.
    for (int i = 600; i < audio.getNumSamples(); ++i)
        ASSERT_EQ (bypassed.getSample (1, i), audio.getSample (1, i)) << "sample " << i;
}

// A timed change is refused before anything is written, although its time lies inside the file:
// 0.01 seconds is sample 480 of 4800.
TEST (RenderTool, BadTimedChangesGetOneClearErrorAndWriteNothing)
{
    testfiles::TempDir temp;
    const auto in = temp.file ("in.wav");
    testfiles::writeWav (in, impulse (2, 4800, 10), 48000.0);
    const auto out = temp.file ("out.wav");
    struct Case
    {
        juce::StringArray args;
        const char* message;
    };
    const Case cases[] = {
        { { "--at", "soon", "drive=10" }, "--at takes a time in seconds" },
        { { "--at", "-1", "drive=10" }, "--at takes a time in seconds" },
        { { "--at", "0.01", "flux=3" }, "--at 0.01: unknown parameter \"flux\"" },
        { { "--at", "0.01", "drive=150" }, "outside its range" },
        { { "--at", "0.01", "drive" }, "expected Name=Value" },
        { { "--at", "0.01", "program=Loud" }, "no program \"Loud\"" },
        { { "--at", "0.01", "bypass=maybe" }, "unknown value \"maybe\"" },
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        // The files come after the options, so each case lists only the --at option with its two
        // values, the time and the Name=Value pair.
        args.addArray ({ in.getFullPathName(), out.getFullPathName() });
        const auto run = runRenderTool (args);
        EXPECT_NE (run.exitCode, 0) << c.message;
        EXPECT_TRUE (run.output.contains (c.message)) << c.message << "\n" << run.output;
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << "one line expected:\n" << run.output;
        EXPECT_FALSE (out.exists()) << c.message;
    }
    // Here the list ends after the time, with no change and no files, so the missing value has to
    // be noticed while the arguments are read.
    const auto missing = runRenderTool ({ "--at", "0.01" });
    EXPECT_NE (missing.exitCode, 0);
    EXPECT_TRUE (missing.output.contains ("--at 0.01 needs a value") || missing.output.contains ("needs a value"))
        << missing.output;
}

// Automation of every float parameter rendered at 1, 16, 64 and 512 samples per block,
// the changes at the same samples: the same output within -90 dBFS, in both formats.
TEST (RenderTool, AutomationSoundsTheSameAtEveryBlockSize)
{
    testfiles::TempDir temp;
    const auto in = temp.file ("sine.wav");
    // Nine stretches of 4096 samples. 4096 is a multiple of 512, 64, 16 and 1, so the changes fall
    // on the start of a block at all the sizes tested.
    juce::AudioBuffer<float> audio (2, 4096 * 9);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < audio.getNumSamples(); ++i)
            audio.setSample (ch, i, 0.5f * std::sin (juce::MathConstants<float>::twoPi * 100.0f * (float)i / 48000.0f));
    testfiles::writeWav (in, audio, 48000.0);

    // Steps of every float parameter every 4096 samples, with auto gain on.
    juce::StringArray automation { "--set", "drive=50", "--float" };
    const char* steps[] = { "Drive=0",   "Input=6",  "Drive=75", "Output=-6", "Mix=50",
                            "Drive=100", "Input=-6", "Output=6", "Mix=100" };
    // Step k is due at sample 4096 * (k + 1), the first at 4096. Nine decimals are fine enough to
    // find it again: 4096 / 48000 is written as 0.085333333, which is 4095.99998 samples.
    for (int k = 0; k < (int)std::size (steps); ++k)
        automation.addArray ({ "--at", juce::String (4096.0 * (k + 1) / 48000.0, 9), steps[k] });

    for (const auto& bundle : testfiles::testBundles())
    {
        std::vector<juce::AudioBuffer<float>> outs;
        // 512 comes first because the first render is the one that the others are compared with.
        for (const auto block : { 512, 1, 16, 64 })
        {
            const auto out = temp.file ("out" + juce::String (block) + ".wav");
            auto args = automation;
            args.addArray ({ "--block", juce::String (block), in.getFullPathName(), out.getFullPathName() });
            const auto run = runRenderTool (args, true, bundle);
            ASSERT_EQ (run.exitCode, 0) << run.output;
            outs.push_back (testfiles::readAudio (out));
        }
        // k is a place in the list of block sizes and not a size: "block 2" in a failure message
        // means the render with 16 samples per block.
        for (size_t k = 1; k < outs.size(); ++k)
        {
            auto largest = 0.0f;
            for (int i = 0; i < audio.getNumSamples(); ++i)
                largest = std::max (largest, std::abs (outs[k].getSample (0, i) - outs[0].getSample (0, i)));
            // -90 dB is a gain of about 0.00003. Small differences in rounding pass, but a change
            // that is smoothed once per block instead of evenly over time would differ by far
            // more.
            EXPECT_LT (largest, juce::Decibels::decibelsToGain (-90.0f)) << bundle.getFileName() << " block " << k;
        }
    }
}
