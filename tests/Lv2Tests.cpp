// The LV2 version through JUCE's LV2 host, against the VST3 through JUCE's VST3 host:
// one processor behind both, so the same samples, latency and state; and the identity
// every saved project refers to never changes.
#include "PresetFixtures.h"
#include "ProductInfo.h"
#include "TestFiles.h"
#include "processor/FactoryPresets.h"
#include "tools/TestSignal.h"
#include <gtest/gtest.h>

namespace
{
using testfiles::loadTestBundle;
using testfiles::testLv2Bundle;

juce::String textOf (juce::AudioProcessorParameter& parameter, float normalised)
{
    return parameter.getText (normalised, 64);
}

// The state JUCE's LV2 host saves holds the plug-in's own state as one string property.
const juce::String stateKey = juce::String (velmik::product::lv2Uri) + ":StateString> \"";

juce::MemoryBlock pluginStateInside (const juce::MemoryBlock& lv2State)
{
    const auto text = lv2State.toString();
    const auto start = text.indexOf (stateKey) + stateKey.length();
    juce::MemoryBlock state;
    state.fromBase64Encoding (text.substring (start, text.indexOfChar (start, '"')));
    return state;
}

juce::MemoryBlock withPluginState (const juce::MemoryBlock& lv2State, const juce::MemoryBlock& pluginState)
{
    const auto text = lv2State.toString();
    const auto start = text.indexOf (stateKey) + stateKey.length();
    const auto replaced =
        text.substring (0, start) + pluginState.toBase64Encoding() + text.substring (text.indexOfChar (start, '"'));
    return { replaced.toRawUTF8(), replaced.getNumBytesAsUTF8() };
}
} // namespace

TEST (Lv2Host, IdentityAndWhatAHostSees)
{
    // Every project that uses the LV2 names it by this URI: a new one would lose them all.
    EXPECT_STREQ (velmik::product::lv2Uri, "https://garvo-audio.github.io/velmik/plugins/tape-free");

    auto plugin = loadTestBundle (48000.0, 256, testLv2Bundle());
    auto& instance = *plugin.instance;
    EXPECT_EQ (plugin.description.fileOrIdentifier, "https://garvo-audio.github.io/velmik/plugins/tape-free");
    EXPECT_EQ (plugin.description.name, "VELMIK TAPE Free");
    EXPECT_EQ (plugin.description.manufacturerName, "Garvo");

    // Name, lowest, highest and default as the host shows them; choices by their labels.
    struct Expected
    {
        const char* name;
        const char* lowest;
        const char* highest;
        const char* byDefault;
        juce::StringArray choices;
    };
    const Expected expected[] = {
        { "Drive", "0", "100", "25", {} },
        { "Input", "-24", "24", "0", {} },
        { "Output", "-24", "24", "0", {} },
        { "Auto Gain", "Off", "On", "On", { "Off", "On" } },
        { "Oversampling", "1x", "2x", "2x", { "1x", "2x" } },
        { "Mix", "0", "100", "100", {} },
        { "Character", "Tape", "Transformer", "Tape", { "Tape", "Tube", "Transformer" } },
    };
    for (const auto& e : expected)
    {
        auto* parameter = velmik::host::findParameter (instance, e.name);
        ASSERT_NE (parameter, nullptr) << e.name;
        EXPECT_NE (parameter, instance.getBypassParameter()) << e.name << " is ours, not the host's";
        EXPECT_EQ (textOf (*parameter, 0.0f), e.lowest) << e.name;
        EXPECT_EQ (textOf (*parameter, 1.0f), e.highest) << e.name;
        EXPECT_EQ (textOf (*parameter, parameter->getDefaultValue()), e.byDefault) << e.name;
        for (int k = 0; k < e.choices.size(); ++k)
            EXPECT_EQ (textOf (*parameter, (float)k / (float)(e.choices.size() - 1)), e.choices[k]) << e.name;
    }
    // Our Bypass is the host's own bypass, the plug-in's "enabled" port, and only that.
    ASSERT_NE (instance.getBypassParameter(), nullptr);
    int bypasses = 0;
    for (auto* parameter : instance.getParameters())
        bypasses += parameter->getName (100).equalsIgnoreCase ("Bypass") ? 1 : 0;
    EXPECT_EQ (bypasses, 1);
    EXPECT_EQ (velmik::host::findParameter (instance, "Bypass"), instance.getBypassParameter());

    juce::StringArray programs, factory;
    for (int i = 0; i < instance.getNumPrograms(); ++i)
        programs.add (instance.getProgramName (i));
    for (int i = 0; i < getNumFactoryPresets(); ++i)
        factory.add (getFactoryPresetName (i));
    programs.sort (false);
    factory.sort (false);
    EXPECT_EQ (programs, factory) << "the factory programs, as LV2 presets";

    // JUCE's LV2 client has fixed ports: stereo in and out.
    EXPECT_EQ (velmik::host::acceptedLayouts (instance), juce::StringArray ("stereo->stereo"));
}

// The same settings through both formats give the same samples and the same latency.
TEST (Lv2Host, SameSamplesAndLatencyAsTheVst3)
{
    struct Setting
    {
        const char* what;
        juce::StringArray settings;
        const char* program;
    };
    const Setting settings[] = {
        { "defaults", {}, nullptr },
        { "driven, Transformer, mixed", { "Drive=70", "Character=Transformer", "Mix=60", "Input=3" }, nullptr },
        { "a program and a trim", { "Output=-2" }, "Tube Glow" },
    };

    for (const auto rate : { 44100.0, 96000.0 })
    {
        const auto input = velmik::makeDemoSignal (rate, 1.5);
        for (const auto* oversampling : { "1x", "2x" })
            for (const auto& setting : settings)
            {
                juce::AudioBuffer<float> rendered[2];
                int latency[2] {};
                for (int format = 0; format < 2; ++format)
                {
                    auto plugin = loadTestBundle (rate, 512, format == 0 ? testfiles::testBundle() : testLv2Bundle());
                    auto& instance = *plugin.instance;
                    ASSERT_TRUE (velmik::host::setChannelLayout (instance, 2));
                    juce::String error;
                    if (setting.program != nullptr)
                    {
                        ASSERT_TRUE (velmik::host::selectProgram (instance, setting.program, error)) << error;
                        velmik::host::settle (instance, rate, 512);
                    }
                    auto all = setting.settings;
                    all.add (juce::String ("Oversampling=") + oversampling);
                    ASSERT_TRUE (velmik::host::applySettings (instance, all, error)) << error;
                    velmik::host::settle (instance, rate, 512);
                    latency[format] =
                        velmik::host::renderAligned (instance, input, rate, 512, rendered[format]).latencySamples;
                }

                auto worst = 0.0f;
                for (int ch = 0; ch < 2; ++ch)
                    for (int i = 0; i < input.getNumSamples(); ++i)
                        worst = juce::jmax (worst,
                                            std::abs (rendered[0].getSample (ch, i) - rendered[1].getSample (ch, i)));
                const auto where = juce::String (rate) + " Hz, " + oversampling + ", " + setting.what;
                EXPECT_EQ (latency[0], latency[1]) << where;
                EXPECT_EQ (latency[0], juce::String (oversampling) == "1x" ? 1 : 3) << where;
                EXPECT_LE (worst, juce::Decibels::decibelsToGain (-120.0f)) << where;
                std::cout << where << ": latency " << latency[1] << ", largest difference "
                          << juce::Decibels::gainToDecibels (worst, -300.0f) << " dBFS\n";
            }
    }
}

// A project saved by an LV2 host brings back everything a VST3 project does: the
// parameters, the program, the preset selection and both A/B slots.
TEST (Lv2Host, StateRestoresEverythingTheVst3StateDoes)
{
    VelmikTapeAudioProcessor source;
    source.setCurrentProgram (5);
    source.copyAB();
    source.toggleAB(); // B live, a copy of program 5, then changed
    setPlain (source, "drive", 61.0f);
    setPlain (source, "character", 2.0f);
    setPlain (source, "oversample", 0.0f);
    setPlain (source, "mix", 33.0f);
    setPlain (source, "in_gain", -2.5f);
    const auto saved = stateOf (source);

    // A project holding that state, opened in one LV2 instance and saved again by the host.
    juce::MemoryBlock project;
    {
        auto opened = loadTestBundle (48000.0, 256, testLv2Bundle());
        juce::MemoryBlock fresh;
        opened.instance->getStateInformation (fresh);
        ASSERT_TRUE (fresh.toString().contains (stateKey)) << fresh.toString();
        const auto withSource = withPluginState (fresh, saved);
        opened.instance->setStateInformation (withSource.getData(), (int)withSource.getSize());
        velmik::host::settle (*opened.instance, 48000.0, 256);
        opened.instance->getStateInformation (project);
    }

    // Reopened in a new instance.
    auto reopened = loadTestBundle (48000.0, 256, testLv2Bundle());
    reopened.instance->setStateInformation (project.getData(), (int)project.getSize());
    velmik::host::settle (*reopened.instance, 48000.0, 256);
    EXPECT_EQ (velmik::host::findParameter (*reopened.instance, "Drive")->getCurrentValueAsText(), "61");
    EXPECT_EQ (velmik::host::findParameter (*reopened.instance, "Character")->getCurrentValueAsText(), "Transformer");
    juce::MemoryBlock reopenedState;
    reopened.instance->getStateInformation (reopenedState);

    VelmikTapeAudioProcessor restored;
    const auto inside = pluginStateInside (reopenedState);
    restored.setStateInformation (inside.getData(), (int)inside.getSize());
    EXPECT_EQ (stateOf (restored), saved) << "the whole state, byte for byte";
    EXPECT_EQ (plain (restored, "drive"), 61.0f);
    EXPECT_EQ (plain (restored, "oversample"), 0.0f);
    EXPECT_EQ (restored.getCurrentProgram(), 5);
    EXPECT_EQ (getPresetSelection (restored.apvts.state).program, 5);
    EXPECT_EQ (restored.getABCompare().getActiveSlot(), 1);
    restored.toggleAB(); // A: program 5 as it was copied
    EXPECT_EQ (plain (restored, "drive"), getFactoryPresets()[5].drive);
}

// A host's value between a switch's or a choice's steps, sent through JUCE's LV2 host as
// the atom:Bool or atom:Int the LV2 declares, lands where the plug-in itself puts it (the
// host truncated: Character at 0.9 of Tape .. Transformer became Tube).
TEST (Lv2Host, ValuesBetweenStepsLandWhereThePluginPutsThem)
{
    struct Case
    {
        const char* name;
        const char* id;
        float normalised;
    };
    const Case cases[] = {
        { "Character", "character", 0.2f },     { "Character", "character", 0.3f },
        { "Character", "character", 0.9f },     { "Oversampling", "oversample", 0.49f },
        { "Oversampling", "oversample", 0.5f }, { "Auto Gain", "auto_gain", 0.5f },
        { "Auto Gain", "auto_gain", 0.49f },    { "Bypass", "bypass", 0.5f },
    };
    for (const auto& c : cases)
    {
        VelmikTapeAudioProcessor itself;
        itself.apvts.getParameter (c.id)->setValueNotifyingHost (c.normalised);

        auto plugin = loadTestBundle (48000.0, 256, testLv2Bundle());
        velmik::host::findParameter (*plugin.instance, c.name)->setValueNotifyingHost (c.normalised);
        velmik::host::settle (*plugin.instance, 48000.0, 256);
        juce::MemoryBlock state;
        plugin.instance->getStateInformation (state);
        VelmikTapeAudioProcessor landed;
        const auto inside = pluginStateInside (state);
        landed.setStateInformation (inside.getData(), (int)inside.getSize());

        EXPECT_EQ (plain (landed, c.id), plain (itself, c.id)) << c.name << " set to " << c.normalised;
    }
}

// The render tool's state files and --info for an LV2, as for a VST3.
TEST (Lv2Host, RenderToolInfoAndStateFiles)
{
    const testfiles::TempDir temp;
    const auto lv2 = testLv2Bundle();
    const auto info = testfiles::runRenderTool ({ "--set", "oversample=1x", "--info" }, true, lv2);
    ASSERT_EQ (info.exitCode, 0) << info.output;
    for (const auto* line : { "plugin: VELMIK TAPE Free", "format: LV2", "vendor: Garvo", "Oversampling = 1x",
                              "  7: Bass Thickener", "latency: 1 samples", "layouts: stereo->stereo" })
        EXPECT_TRUE (info.output.contains (line)) << line << "\n" << info.output;

    const auto state = temp.file ("project.ttl");
    const auto saved = testfiles::runRenderTool (
        { "--program", "7", "--set", "Drive=77", "--state-out", state.getFullPathName(), "--info" }, true, lv2);
    ASSERT_EQ (saved.exitCode, 0) << saved.output;
    const auto restored = testfiles::runRenderTool ({ "--state-in", state.getFullPathName(), "--info" }, true, lv2);
    for (const auto* line : { "Drive = 77", "Character = Transformer" })
        EXPECT_TRUE (restored.output.contains (line)) << line << "\n" << restored.output;

    // A VST3 state is not an LV2 state.
    const auto vst3State = temp.file ("project.vstpreset");
    ASSERT_EQ (testfiles::runRenderTool ({ "--state-out", vst3State.getFullPathName(), "--info" }).exitCode, 0);
    const auto refused = testfiles::runRenderTool ({ "--state-in", vst3State.getFullPathName(), "--info" }, true, lv2);
    EXPECT_NE (refused.exitCode, 0);
    EXPECT_TRUE (refused.output.contains ("is not a state of this plug-in")) << refused.output;
}

// A program chosen off the plug-in's message thread has its selection written there,
// while the host goes on from its own thread: it saves and restores the state, or
// removes the plug-in. Which comes first is a matter of timing: with either guard left
// out (the host's thread touching no tree, the locked delete), most runs of this test crashed.
TEST (Lv2Host, HostCallsRightAfterAProgramChangeAreSafe)
{
    // As in a session with other instances, the plug-in's message thread keeps running.
    auto plugin = loadTestBundle (48000.0, 256, testLv2Bundle());
    auto& instance = *plugin.instance;
    for (int cycle = 0; cycle < 2000; ++cycle)
    {
        const auto program = cycle % getNumFactoryPresets();
        juce::String error;
        ASSERT_TRUE (velmik::host::selectProgram (instance, juce::String (program), error)) << error;
        juce::MemoryBlock saved;
        instance.getStateInformation (saved);
        if (cycle % 2 == 0)
            instance.setStateInformation (saved.getData(), (int)saved.getSize());
        if (cycle % 250 == 0)
        {
            VelmikTapeAudioProcessor restored;
            const auto inside = pluginStateInside (saved);
            restored.setStateInformation (inside.getData(), (int)inside.getSize());
            EXPECT_EQ (getPresetSelection (restored.apvts.state).program, program)
                << "the saved state carries the program just chosen";
        }
    }

    for (int cycle = 0; cycle < 500; ++cycle)
    {
        juce::String error;
        const auto removed = plugin.format->createInstanceFromDescription (plugin.description, 48000.0, 256, error);
        ASSERT_NE (removed, nullptr) << error;
        ASSERT_TRUE (velmik::host::selectProgram (*removed, juce::String (cycle % getNumFactoryPresets()), error))
            << error;
    }
}
