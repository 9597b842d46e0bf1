// Every switch a host sends, made between blocks through its parameter interface as a
// DAW's automation makes it, on the built bundles: no change steps the output by more
// than 1.5 times the larger of the signal's own largest steps before and after it (a
// 100 Hz sine at -6 dBFS, 64-sample blocks, 48 kHz; auto gain off unless said).
#include "TestFiles.h"
#include "bench/SoundAnalysis.h"
#include "processor/FactoryPresets.h"
#include "tools/PluginHost.h"
#include <gtest/gtest.h>

namespace
{
using namespace velmik::sound;
using velmik::host::TimedChange;

constexpr double rate = 48000.0;
constexpr int changeAt = 12000, during = 2400, span = 960, block = 64;
constexpr const char* characters[] = { "Tape", "Tube", "Transformer" };
constexpr const char* qualities[] = { "1x", "2x" };
constexpr double largestRatio = 1.5;

juce::AudioBuffer<float> sine (int length)
{
    juce::AudioBuffer<float> out (2, length);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            out.setSample (ch, i, 0.5011872f * (float)std::sin (juce::MathConstants<double>::twoPi * 100.0 * i / rate));
    return out;
}

// One stereo instance; every render starts from the settings given, prepared anew.
struct Switcher
{
    explicit Switcher (const juce::File& bundle)
        : plugin (testfiles::loadTestBundle (rate, 512, bundle))
    {
        velmik::host::setChannelLayout (*plugin.instance, 2);
    }

    TimedChange change (juce::int64 sample, const juce::String& setting)
    {
        juce::String error;
        const auto made = velmik::host::makeTimedChange (*plugin.instance, sample, setting, error);
        EXPECT_TRUE (made.has_value()) << error;
        return made.value_or (TimedChange {});
    }

    TimedChange ownBypass (juce::int64 sample, bool on)
    {
        return { sample, velmik::host::findParameter (*plugin.instance, "Bypass"), on ? 1.0f : 0.0f };
    }

    // The step ratio of the changes (made for changeAt) when they come at each of the phases
    // of the sine given (in eighths of its period).
    double ratio (const juce::StringArray& settings, const juce::String& program, std::vector<TimedChange> changes,
                  std::initializer_list<int> eighths, int extra = 0)
    {
        auto worst = 0.0;
        for (const auto eighth : eighths)
        {
            juce::String error;
            if (auto* hostBypass = plugin.instance->getBypassParameter())
                hostBypass->setValue (0.0f);
            if (program.isNotEmpty())
            {
                EXPECT_TRUE (velmik::host::selectProgram (*plugin.instance, program, error)) << error;
            }
            EXPECT_TRUE (velmik::host::applySettings (*plugin.instance, settings, error)) << error;
            auto moved = changes;
            for (auto& c : moved)
                c.sample += eighth * 60;
            const auto at = changeAt + eighth * 60;
            juce::AudioBuffer<float> out;
            velmik::host::renderAligned (*plugin.instance, sine (at + extra + during + 2 * span), rate, block, out,
                                         moved);
            // A change of quality moves the alignment by the change of latency.
            worst = std::max (worst,
                              stepRatio (out.getReadPointer (0), out.getNumSamples(), at - 16, during + extra, span));
        }
        return worst;
    }

    velmik::host::Plugin plugin;
};

juce::StringArray settings (int character, int quality, double drive, bool autoGain = false)
{
    auto s = measuringSettings (characters[character], qualities[quality], drive);
    s.add (autoGain ? "Auto Gain=On" : "Auto Gain=Off");
    return s;
}
} // namespace

TEST (Switches, EveryCharacterChangeFades)
{
    Switcher s (testfiles::testBundle());
    for (int quality = 0; quality < 2; ++quality)
        for (int from = 0; from < 3; ++from)
            for (int to = 0; to < 3; ++to)
                for (const auto drive : { 0.0, 30.0, 80.0, 100.0 })
                {
                    if (from == to)
                        continue;
                    const auto r =
                        s.ratio (settings (from, quality, drive), {},
                                 { s.change (changeAt, juce::String ("Character=") + characters[to]) }, { 0, 3 });
                    EXPECT_LE (r, largestRatio) << qualities[quality] << " " << characters[from] << " -> "
                                                << characters[to] << " at drive " << drive;
                }
}

// The latency changes with the quality (the host hears of it); each path keeps its own.
TEST (Switches, EveryQualityChangeFades)
{
    Switcher s (testfiles::testBundle());
    for (int from = 0; from < 2; ++from)
        for (int character = 0; character < 3; ++character)
            for (const auto drive : { 0.0, 30.0, 100.0 })
            {
                const auto r =
                    s.ratio (settings (character, from, drive), {},
                             { s.change (changeAt, juce::String ("Oversampling=") + qualities[1 - from]) }, { 0, 3 });
                EXPECT_LE (r, largestRatio) << qualities[from] << " -> " << qualities[1 - from] << " "
                                            << characters[character] << " at drive " << drive;
            }
}

// Every program loaded over the next in the list, over a Transformer program and over
// Init (drive, mix and auto gain ramp as the character fades).
TEST (Switches, ProgramsLoadedDuringPlaybackFade)
{
    Switcher s (testfiles::testBundle());
    const auto programs = getNumFactoryPresets();
    for (int to = 0; to < programs; ++to)
        for (const auto from : { (to + programs - 1) % programs, 9, 0 })
        {
            if (from == to)
                continue;
            const auto r = s.ratio ({ "Input=0", "Output=0", "Oversampling=2x", "Bypass=Off" }, juce::String (from),
                                    { s.change (changeAt, "program=" + juce::String (to)) }, { 0, 3 });
            EXPECT_LE (r, largestRatio) << getFactoryPresetName (from) << " -> " << getFactoryPresetName (to);
        }
}

// Bypass on and off again (a double click, automation): the fade turns back from where it
// stands, with our Bypass and with the host's own.
TEST (Switches, BypassSwitchedBackDuringItsFade)
{
    Switcher s (testfiles::testBundle());
    for (const auto hosts : { false, true })
        for (const auto autoGain : { false, true })
            for (const auto drive : { 25.0, 75.0 })
                for (const auto after : { 1, 64, 128, 256 })
                {
                    const auto on = hosts ? s.change (changeAt, "bypass=on") : s.ownBypass (changeAt, true);
                    const auto off =
                        hosts ? s.change (changeAt + after, "bypass=off") : s.ownBypass (changeAt + after, false);
                    const auto r = s.ratio (settings (0, 1, drive, autoGain), {}, { on, off }, { 0 }, after);
                    EXPECT_LE (r, largestRatio) << (hosts ? "host's bypass" : "Bypass") << " back after " << after
                                                << ", drive " << drive << ", auto gain " << autoGain;
                }
}

// The LV2 takes the same switches the same way: a few of them.
TEST (Switches, TheLv2FadesAlike)
{
    Switcher s (testfiles::testLv2Bundle());
    EXPECT_LE (s.ratio (settings (2, 1, 80.0), {}, { s.change (changeAt, "Character=Tube") }, { 0, 3 }), largestRatio);
    EXPECT_LE (s.ratio (settings (0, 1, 30.0), {}, { s.change (changeAt, "Oversampling=1x") }, { 0, 3 }), largestRatio);
    EXPECT_LE (s.ratio ({ "Input=0", "Output=0", "Oversampling=2x", "Bypass=Off" }, "Snare Crack",
                        { s.change (changeAt, "program=Mix Bus Subtle") }, { 0, 3 }),
               largestRatio);
    EXPECT_LE (s.ratio (settings (0, 1, 25.0), {},
                        { s.change (changeAt, "bypass=on"), s.change (changeAt + 64, "bypass=off") }, { 0 }, 64),
               largestRatio);
}

// A run of switches of every kind, some during the fades of others, and drive
// automation under them: the LV2 gives the VST3's samples.
TEST (Switches, Lv2AndVst3GiveTheSameSamplesThroughASwitchingSession)
{
    std::vector<juce::AudioBuffer<float>> outs;
    for (const auto& bundle : testfiles::testBundles())
    {
        Switcher s (bundle);
        juce::String error;
        ASSERT_TRUE (velmik::host::applySettings (*s.plugin.instance, settings (0, 1, 40.0, true), error)) << error;
        const std::pair<int, const char*> plan[] = {
            { 4800, "Character=Tube" },  { 5000, "Drive=70" },        { 5100, "Character=Transformer" },
            { 9600, "Oversampling=1x" }, { 9700, "Character=Tape" },  { 14400, "program=Guitar Grit" },
            { 19200, "bypass=on" },      { 19300, "bypass=off" },     { 19350, "Oversampling=2x" },
            { 24000, "Mix=60" },         { 24100, "Character=Tube" }, { 28800, "Auto Gain=Off" },
        };
        std::vector<TimedChange> changes;
        for (const auto& [at, setting] : plan)
            changes.push_back (s.change (at, setting));
        juce::AudioBuffer<float> out;
        velmik::host::renderAligned (*s.plugin.instance, sine (36000), rate, block, out, changes);
        outs.push_back (out);
    }
    ASSERT_EQ (outs.size(), 2u);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < outs[0].getNumSamples(); ++i)
            ASSERT_EQ (outs[0].getSample (ch, i), outs[1].getSample (ch, i)) << "channel " << ch << " sample " << i;
}
