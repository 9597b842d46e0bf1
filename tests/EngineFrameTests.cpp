/*
 * Checks how the engine treats the buffers it is given and what changes when the oversampling
 * choice changes. Parameters are written straight into the engine's public params, and a running
 * engine is expected to pick them up at its next process call. Processing is in place, so tests
 * that need the input afterwards copy it first. Comparisons between buffers are bit-exact, and the
 * random generators have fixed seeds, so a failure repeats.
 */
#include "engine/TapeEngine.h"
#include <gtest/gtest.h>

namespace
{
void fillNoise (juce::AudioBuffer<float>& buffer, juce::Random& random, float level = 0.5f)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            buffer.setSample (ch, i, (random.nextFloat() * 2.0f - 1.0f) * level);
}

// Parameters under which the output depends only on the oversampler and the gains.
EngineParams transparent (int oversampling)
{
    EngineParams p;
    p.drive = 0.0f;
    p.autoGain = false;
    p.oversampling = oversampling;
    return p;
}

// The length comes from a alone, so b must be at least as long and both need the given number of
// channels. A NaN counts as a difference, even against another NaN.
bool sameSamples (const juce::AudioBuffer<float>& a, const juce::AudioBuffer<float>& b, int channels)
{
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < a.getNumSamples(); ++i)
            if (a.getSample (ch, i) != b.getSample (ch, i))
                return false;
    return true;
}
} // namespace

TEST (EngineFrame, EmptyBuffersAreReturnedUntouched)
{
    TapeEngine engine;
    engine.prepare (48000.0, 64, 2);

    juce::AudioBuffer<float> noSamples (2, 0);
    engine.process (noSamples);

    juce::AudioBuffer<float> noChannels (0, 64);
    engine.process (noChannels);
    SUCCEED();
}

TEST (EngineFrame, ProcessesOnlyThePreparedChannels)
{
    TapeEngine engine;
    engine.params = transparent (1);
    engine.prepare (48000.0, 128, 2);

    // One channel more than prepared: index 2 must come back bit for bit.
    juce::AudioBuffer<float> buffer (3, 128);
    juce::Random random (1);
    fillNoise (buffer, random);
    juce::AudioBuffer<float> original (buffer);
    engine.process (buffer);

    for (int i = 0; i < 128; ++i)
        ASSERT_EQ (buffer.getSample (2, i), original.getSample (2, i));
}

// The oversampler's delay plus the anti-aliasing's at low frequencies, rounded: one
// sample at 1x, and at 2x the oversampler's rounded latency still.
TEST (EngineFrame, OversamplingChoiceSetsTheLatency)
{
    for (const auto rate : { 44100.0, 48000.0, 96000.0 })
    {
        TapeEngine engine;
        engine.params = transparent (0);
        engine.prepare (rate, 256, 2);
        EXPECT_EQ (engine.getLatencySamples(), 1) << rate;

        juce::AudioBuffer<float> buffer (2, 256);
        juce::Random random (2);
        fillNoise (buffer, random);
        // Changed without a second prepare, so the new latency has to appear through process
        // alone.
        engine.params.oversampling = 1;
        engine.process (buffer);

        // The factor argument is an exponent, so 1 means 2x. The last argument turns integer
        // latency off, which leaves a fractional latency to round.
        juce::dsp::Oversampling<float> reference (2, 1, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR,
                                                  true, false);
        const auto twoTimes = reference.getLatencyInSamples() + velmik::DroopCompensation::delaySamples (1, rate);
        EXPECT_EQ (engine.getLatencySamples(), (int)std::lround (twoTimes)) << rate;
        EXPECT_EQ (engine.getLatencySamples(), (int)std::lround (reference.getLatencyInSamples())) << rate;
    }
}

TEST (EngineFrame, SwitchingOversamplersSoundsLikeBuildingANewOne)
{
    TapeEngine switched, fresh;
    switched.params = transparent (1);
    switched.prepare (48000.0, 256, 2);

    juce::Random random (3);
    juce::AudioBuffer<float> buffer (2, 256);
    // Gives the 2x filters a history that must not be heard after the return to 2x.
    for (int block = 0; block < 8; ++block)
    {
        fillNoise (buffer, random);
        switched.process (buffer);
    }
    switched.params.oversampling = 0;
    fillNoise (buffer, random);
    switched.process (buffer);

    // Back to 2x: from here on it must match an engine prepared at 2x just now.
    switched.params.oversampling = 1;
    fresh.params = transparent (1);
    fresh.prepare (48000.0, 256, 2);

    for (int block = 0; block < 8; ++block)
    {
        fillNoise (buffer, random);
        juce::AudioBuffer<float> copy (buffer);
        switched.process (buffer);
        fresh.process (copy);
        ASSERT_TRUE (sameSamples (buffer, copy, 2)) << "block " << block;
        ASSERT_EQ (switched.getLatencySamples(), fresh.getLatencySamples());
    }
}

TEST (EngineFrame, BlocksLargerThanPreparedAreProcessedInPieces)
{
    TapeEngine whole, pieces;
    for (auto* engine : { &whole, &pieces })
    {
        engine->params = transparent (1);
        engine->params.inGainDb = -3.0f;
        engine->prepare (48000.0, 512, 2);
    }

    juce::Random random (4);
    juce::AudioBuffer<float> big (2, 2000);
    fillNoise (big, random);
    juce::AudioBuffer<float> expected (big);

    whole.process (big);
    // Pieces start at 0, 512, 1024 and 1536; the last holds 464 samples.
    for (int start = 0; start < 2000; start += 512)
    {
        // This buffer only refers to expected's memory, so the results replace the input there.
        juce::AudioBuffer<float> piece (expected.getArrayOfWritePointers(), 2, start, std::min (512, 2000 - start));
        pieces.process (piece);
    }
    EXPECT_TRUE (sameSamples (big, expected, 2));
}
