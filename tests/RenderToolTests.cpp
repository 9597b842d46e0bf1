#include "TestFiles.h"
#include "processor/PluginProcessor.h"
#include <gtest/gtest.h>

using testfiles::runRenderTool;

namespace
{
juce::AudioBuffer<float> impulse (int channels, int length, int at)
{
    juce::AudioBuffer<float> audio (channels, length);
    audio.clear();
    for (int ch = 0; ch < channels; ++ch)
        audio.setSample (ch, at, 0.5f);
    return audio;
}

int loudestSample (const juce::AudioBuffer<float>& audio, int channel)
{
    int best = 0;
    for (int i = 1; i < audio.getNumSamples(); ++i)
        if (std::abs (audio.getSample (channel, i)) > std::abs (audio.getSample (channel, best)))
            best = i;
    return best;
}
} // namespace

TEST (RenderTool, InfoListsIdentityParametersLayoutsAndLatency)
{
    const auto run = runRenderTool ({ "--info" });
    ASSERT_EQ (run.exitCode, 0) << run.output;
    for (const auto* line :
         { "plugin: VELMIK TAPE Free", "vendor: Garvo", "version: 1.0.1", "Drive = 25 %", "Input = 0.0 dB",
           "Character = Tape", "layouts: mono->mono, stereo->stereo", "latency: " })
        EXPECT_TRUE (run.output.contains (line)) << line << "\n" << run.output;

    const auto oneTimes = runRenderTool ({ "--set", "oversample=1x", "--set", "DRIVE=60", "--info" });
    ASSERT_EQ (oneTimes.exitCode, 0) << oneTimes.output;
    // The anti-aliasing's one sample.
    EXPECT_TRUE (oneTimes.output.contains ("latency: 1 samples")) << oneTimes.output;
    EXPECT_TRUE (oneTimes.output.contains ("Drive = 60 %")) << oneTimes.output;
}

TEST (RenderTool, ImpulseComesOutWhereTheInputHadIt)
{
    testfiles::TempDir temp;
    for (const auto channels : { 1, 2 })
    {
        const auto in = temp.file ("impulse" + juce::String (channels) + ".wav");
        const auto out = temp.file ("rendered" + juce::String (channels) + ".wav");
        testfiles::writeWav (in, impulse (channels, 48000, 12345), 48000.0);

        for (const auto* oversample : { "1x", "2x" })
        {
            const auto run = runRenderTool ({ "--set", juce::String ("oversample=") + oversample, "--block", "100",
                                              "--float", in.getFullPathName(), out.getFullPathName() });
            ASSERT_EQ (run.exitCode, 0) << run.output;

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
                EXPECT_GE (loudestSample (rendered, ch), 12345) << oversample << " channel " << ch;
                EXPECT_LE (loudestSample (rendered, ch), 12345 + lateBy) << oversample << " channel " << ch;
            }
        }
    }
}

TEST (RenderTool, LowFrequenciesLineUpWithTheInputAt2x)
{
    testfiles::TempDir temp;
    const auto in = temp.file ("sine.wav");
    const auto out = temp.file ("out.wav");
    juce::AudioBuffer<float> audio (1, 48000);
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
    for (int i = 1000; i < 47000; ++i)
        worst = std::max (worst, std::abs (rendered.getSample (0, i) - audio.getSample (0, i)));
    EXPECT_LT (worst, 0.006f);
}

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
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 9000; ++i)
            ASSERT_EQ (rendered.getSample (ch, i), audio.getSample (ch, i)) << ch << " " << i;
}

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
    EXPECT_EQ (rendered.getNumSamples(), 96000);
    EXPECT_GT (rendered.getRMSLevel (0, 0, 96000), 0.01f);
}

TEST (RenderTool, ProgramsUserPresetsAndStateFiles)
{
    testfiles::TempDir temp;
    // A user preset file where the plug-in looks for it, under the child's XDG_CONFIG_HOME.
    {
        VelmikTapeAudioProcessor source;
        source.apvts.getParameter ("drive")->setValueNotifyingHost (0.77f);
        source.apvts.getParameter ("character")->setValueNotifyingHost (0.5f);
        UserPresetStore store (source.apvts, temp.file ("Garvo/VELMIK TAPE Free/UserPresets.xml"));
        ASSERT_TRUE (store.savePreset ("My Grit"));
    }
    const testfiles::ScopedVariable config ("XDG_CONFIG_HOME", temp.dir.getFullPathName().toRawUTF8());

    const auto info = runRenderTool ({ "--info" });
    EXPECT_TRUE (info.output.contains ("  7: Bass Thickener")) << info.output;
    EXPECT_TRUE (info.output.contains ("user presets (" + temp.dir.getFullPathName())) << info.output;
    EXPECT_TRUE (info.output.contains ("  My Grit")) << info.output;

    const auto program = runRenderTool ({ "--program", "bass thickener", "--set", "mix=90", "--info" });
    for (const auto* line : { "Drive = 40 %", "Character = Transformer", "Mix = 90 %", "Program = Bass Thickener" })
        EXPECT_TRUE (program.output.contains (line)) << line << "\n" << program.output;

    const auto state = temp.file ("session.vstpreset");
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
    truncated.replaceWithData (wavBytes.getData(), wavBytes.getSize() / 3);
    const auto damaged = temp.file ("damaged.wav");
    juce::MemoryBlock damagedBytes (wavBytes);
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
        EXPECT_EQ (run.output.trim().indexOfChar ('\n'), -1) << "one line expected:\n" << run.output;
        EXPECT_FALSE (out.exists()) << c.message;
    }

    const auto notABundle = runRenderTool (
        { "--plugin", temp.dir.getFullPathName(), good.getFullPathName(), out.getFullPathName() }, false);
    EXPECT_NE (notABundle.exitCode, 0);
    EXPECT_TRUE (notABundle.output.contains ("not a loadable VST3 bundle")) << notABundle.output;
    EXPECT_FALSE (out.exists());
    EXPECT_EQ (temp.dir.findChildFiles (juce::File::findFiles, false, "*out*").size(), 0);
}
