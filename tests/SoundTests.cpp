// What the saturation does to sound, measured on audio rendered through the built VST3
// as a DAW hosts it: the fold-back of a high tone, the small-signal response and the
// mix's phase against the tone's definition, the static curve on DC, and what equal
// neighbours give. The same instruments as `velmik-bench --sound`, with the limits.
#include "TestFiles.h"
#include "bench/SoundAnalysis.h"
#include "editor/TapeGraph.h"
#include "tools/PluginHost.h"
#include <gtest/gtest.h>

namespace
{
using namespace velmik::sound;

constexpr int blockSize = 512;
constexpr const char* characterNames[] = { "Tape", "Tube", "Transformer" };

juce::StringArray settingsFor (int character, const char* oversampling, double drive, double mix = 100.0)
{
    return measuringSettings (characterNames[character], oversampling, drive, mix);
}

// One mono instance per sample rate; every render starts afresh.
struct Renderer
{
    double rate;
    velmik::host::Plugin plugin = testfiles::loadTestBundle (rate, blockSize);

    juce::AudioBuffer<float> render (const juce::StringArray& settings, const juce::AudioBuffer<float>& in)
    {
        juce::String error;
        EXPECT_TRUE (velmik::host::setChannelLayout (*plugin.instance, 1));
        EXPECT_TRUE (velmik::host::applySettings (*plugin.instance, settings, error)) << error;
        juce::AudioBuffer<float> out;
        velmik::host::renderAligned (*plugin.instance, in, rate, blockSize, out);
        return out;
    }
};

// The largest departure in dB (and degrees) of a measured response from gain x tone,
// 20 Hz .. min (20 kHz, 0.45 fs).
std::pair<double, double> departure (const std::vector<std::complex<double>>& measured, double rate, int segment,
                                     float drive, int character)
{
    auto worstDb = 0.0, worstDegrees = 0.0;
    for (size_t k = 1; k < measured.size(); ++k)
    {
        const auto hz = (double)k * rate / segment;
        if (hz < 20.0 || hz > std::min (20000.0, 0.45 * rate))
            continue;
        const auto ratio =
            measured[k] / (smallSignalGain (drive, character) * toneResponse (rate, drive, character, hz));
        worstDb = std::max (worstDb, std::abs (decibels (std::abs (ratio))));
        worstDegrees = std::max (worstDegrees, std::abs (std::arg (ratio)) * 180.0 / juce::MathConstants<double>::pi);
    }
    return { worstDb, worstDegrees };
}
} // namespace

// A 7 kHz sine at -6 dBFS, drive 100 %: nothing that is not a harmonic rises above
// -40 dB at 1x or -60 dB at 2x, for every character; and the graph's aliasing figure for
// each factor is the worst of them, within 1 dB.
TEST (Sound, HighToneFoldsBackLittleAtBothFactors)
{
    double worst[2] = { -300.0, -300.0 };
    for (const auto rate : { 44100.0, 48000.0 })
    {
        Renderer r { rate };
        const auto settle = (int)(rate * 0.25), length = (int)rate / 2;
        juce::AudioBuffer<float> in (1, settle + length);
        for (int i = 0; i < in.getNumSamples(); ++i)
            in.setSample (0, i, 0.5011872f * (float)std::sin (juce::MathConstants<double>::twoPi * 7000.0 * i / rate));
        for (const auto& [factor, oversampling, limit] :
             { std::tuple { 0, "1x", -40.0 }, std::tuple { 1, "2x", -60.0 } })
            for (int character = 0; character < 3; ++character)
            {
                const auto out = r.render (settingsFor (character, oversampling, 100.0), in);
                const auto alias = largestNonHarmonic (out.getReadPointer (0, settle), length, 7000, (int)rate);
                EXPECT_LE (alias.db, limit) << rate << " Hz, " << oversampling << ", " << characterNames[character]
                                            << ": " << alias.db << " dB at " << alias.hz << " Hz";
                worst[factor] = std::max (worst[factor], alias.db);
            }
    }
    for (int factor = 0; factor < 2; ++factor)
        EXPECT_NEAR (TapeGraph::aliasingFigures[factor], worst[factor], 1.0) << "the graph's figure at " << factor;
}

// Noise at -60 dBFS: the output follows the curve's gain times the tone within 0.1 dB
// up to min (20 kHz, 0.45 fs), and against the mix-0 output it does so in phase too, so a
// partial mix blends without combing.
TEST (Sound, SmallSignalsFollowTheToneInLevelAndPhaseAgainstTheDryMix)
{
    for (const auto rate : { 44100.0, 96000.0 })
    {
        Renderer r { rate };
        const auto segment = juce::nextPowerOfTwo ((int)(rate / 8.0));
        const auto in = noise (segment * 8, 0.001f, 9);
        for (const auto* oversampling : { "1x", "2x" })
            for (const auto drive : { 10.0, 100.0 })
                for (int character = 0; character < 3; ++character)
                {
                    const auto where = juce::String (rate) + " Hz, " + oversampling + ", drive " + juce::String (drive)
                                       + ", " + characterNames[character];
                    const auto dry = r.render (settingsFor (character, oversampling, drive, 0.0), in);
                    const auto wet = r.render (settingsFor (character, oversampling, drive), in);
                    const auto d = (float)(drive / 100.0);
                    const auto level = departure (transfer (in.getReadPointer (0), wet.getReadPointer (0),
                                                            in.getNumSamples(), segment),
                                                  rate, segment, d, character)
                                           .first;
                    EXPECT_LE (level, 0.1) << where;
                    const auto [mixLevel, mixDegrees] = departure (
                        transfer (dry.getReadPointer (0), wet.getReadPointer (0), in.getNumSamples(), segment), rate,
                        segment, d, character);
                    EXPECT_LE (mixLevel, 0.1) << where;
                    EXPECT_LE (mixDegrees, 1.0) << where;
                }
    }
}

// DC held at levels from -1 to 1: once settled, the output is the curve's own value
// through the engine's tone stage, as the graph draws it.
TEST (Sound, DcGivesTheCurvesValuesThroughTheTone)
{
    const auto rate = 44100.0;
    Renderer r { rate };
    const auto staircase = dcStaircase (rate);
    for (const auto* oversampling : { "1x", "2x" })
        for (int character = 0; character < 3; ++character)
            EXPECT_LE (staircaseDeparture (staircase,
                                           r.render (settingsFor (character, oversampling, 100.0), staircase.signal),
                                           rate, 1.0f, character),
                       1.0e-3)
                << oversampling << ", " << characterNames[character];
}

// Silence, DC, pairs of equal samples, steps of 1e-7 and a full-scale square at drive
// 100 %: every output sample is finite and none is denormal.
TEST (Sound, EqualNeighboursGiveNoNonFiniteOrDenormalSamples)
{
    const auto rate = 44100.0;
    Renderer r { rate };
    const auto length = (int)rate / 2;
    juce::AudioBuffer<float> in (1, length);
    for (int i = 0; i < length; ++i)
    {
        const auto part = i * 5 / length;
        in.setSample (0, i,
                      part == 0   ? 0.0f
                      : part == 1 ? 0.7f
                      : part == 2 ? (float)(((i / 2) * 7919) % 200 - 100) / 100.0f
                      : part == 3 ? 0.25f + 1.0e-7f * (float)(i % 4)
                                  : ((i / 3) % 2 == 0 ? 1.0f : -1.0f));
    }
    for (const auto* oversampling : { "1x", "2x" })
        for (int character = 0; character < 3; ++character)
        {
            const auto y = r.render (settingsFor (character, oversampling, 100.0), in);
            for (int i = 0; i < length; ++i)
            {
                const auto v = y.getSample (0, i);
                ASSERT_TRUE (std::isfinite (v) && (v == 0.0f || std::abs (v) >= std::numeric_limits<float>::min()))
                    << oversampling << ", " << characterNames[character] << ", sample " << i << ": " << v;
            }
        }
}
