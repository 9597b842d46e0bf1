#include "PresetFixtures.h"
#include "ProcessorHarness.h"
#include "engine/DroopCompensation.h"
#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
constexpr int fade = 480; // 10 ms at 48 kHz

// The oversampler's delay and the anti-aliasing's, rounded.
int expectedLatency (int oversampling)
{
    juce::dsp::Oversampling<float> reference (2, (size_t)oversampling,
                                              juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    return (int)std::lround (reference.getLatencyInSamples()
                             + velmik::DroopCompensation::delaySamples (oversampling, rate));
}

float noise (int channel, long long index)
{
    // Cheap deterministic noise, different per channel.
    auto x = (unsigned)(index * 2654435761u + (unsigned)channel * 40503u);
    x ^= x >> 13;
    x *= 0x5bd1e995u;
    x ^= x >> 15;
    return (float)(x & 0xffff) / 32768.0f - 1.0f;
}

// With drive 0, auto gain off and 1x, on a DC input of 1, the dry signal is 1 and the
// processed signal settles at the output gain; after the engine's reset (bypass off)
// its anti-aliasing all-pass starts from silence again. A lone engine with the same
// settings, reset at the same moment, gives the processed signal sample by sample.
struct FadeFixture : ::testing::Test
{
    ProcessorHarness h;
    TapeEngine reference;
    const float wet = juce::Decibels::decibelsToGain (-24.0f);

    // Drive 0, auto gain off, 1x, -24 dB out, and ten blocks of DC.
    static void start (ProcessorHarness& harness)
    {
        harness.set ("drive", 0.0f);
        harness.set ("auto_gain", 0.0f);
        harness.set ("oversample", 0.0f);
        harness.set ("out_gain", -24.0f);
        harness.prepare (rate, 128);
        harness.run (1280, 128, ProcessorHarness::dc);
    }

    void SetUp() override
    {
        start (h);

        reference.params.drive = 0.0f;
        reference.params.autoGain = false;
        reference.params.oversampling = 0;
        reference.params.outGainDb = -24.0f;
        reference.prepare (rate, 128, 1);
    }

    // Output for a DC input of 1 when the settled processed signal has the given weight.
    float mixFor (float processedWeight) const { return (1.0f - processedWeight) + processedWeight * wet; }

    // The processed signal for n samples of DC after the engine's reset.
    std::vector<float> processedAfterReset (int n)
    {
        reference.reset (true);
        std::vector<float> out;
        juce::AudioBuffer<float> block (1, 128);
        for (int done = 0; done < n; done += 128)
        {
            for (int i = 0; i < 128; ++i)
                block.setSample (0, i, 1.0f);
            reference.process (block);
            for (int i = 0; i < 128; ++i)
                out.push_back (block.getSample (0, i));
        }
        return out;
    }
};
} // namespace

TEST_F (FadeFixture, BypassOnFadesLinearlyOver480SamplesAcrossBlocks)
{
    h.set ("bypass", 1.0f);
    const auto out = h.run (640, 128, ProcessorHarness::dc);

    for (int k = 0; k < 640; ++k)
    {
        const auto weight = (float)std::max (0, fade - k) / (float)fade;
        ASSERT_NEAR (out[(size_t)k], mixFor (weight), 1.0e-6f) << "sample " << k;
    }
    // The fade ends inside the fourth block of 128.
    EXPECT_LT (out[383], 1.0f);
    EXPECT_EQ (out[480], 1.0f);
}

TEST_F (FadeFixture, BypassOffFadesBackIn)
{
    h.set ("bypass", 1.0f);
    h.run (1024, 128, ProcessorHarness::dc);
    h.set ("bypass", 0.0f);
    const auto out = h.run (640, 128, ProcessorHarness::dc);
    const auto processed = processedAfterReset (640);

    for (int k = 0; k < 640; ++k)
    {
        const auto weight = 1.0f - (float)std::max (0, fade - k) / (float)fade;
        ASSERT_NEAR (out[(size_t)k], (1.0f - weight) + weight * processed[(size_t)k], 1.0e-6f) << "sample " << k;
    }
    EXPECT_NEAR (out[639], mixFor (1.0f), 1.0e-6f);
}

// Switched back during the fade (a double click, automation), the fade turns back from
// where it stands, and the engine, whose sound never went, goes on without a reset: it
// sounds as one that was never bypassed.
TEST_F (FadeFixture, SwitchedBackWithin10msTheFadeTurnsBackWhereItStands)
{
    ProcessorHarness neverBypassed;
    start (neverBypassed);

    h.set ("bypass", 1.0f);
    auto out = h.run (200, 100, ProcessorHarness::dc);
    h.set ("bypass", 0.0f);
    const auto back = h.run (600, 100, ProcessorHarness::dc);
    out.insert (out.end(), back.begin(), back.end());
    const auto processed = neverBypassed.run (800, 100, ProcessorHarness::dc);

    for (int k = 0; k < 800; ++k)
    {
        // Down from 480 for 200 samples, then up again from 280.
        const auto position = k < 200 ? fade - k : std::min (fade, fade - 200 + (k - 200));
        const auto weight = (float)position / (float)fade;
        ASSERT_NEAR (out[(size_t)k], (1.0f - weight) + weight * processed[(size_t)k], 1.0e-6f) << "sample " << k;
    }
}

TEST (Processor, OnceBypassedTheOutputIsTheInputDelayedByTheLatency)
{
    ProcessorHarness h, neverBypassed;
    h.prepare (rate, 256);
    neverBypassed.prepare (rate, 256);
    const auto latency = h.processor.getLatencySamples();
    ASSERT_EQ (latency, expectedLatency (1));
    ASSERT_GT (latency, 0);

    h.run (2048, 256, noise);
    neverBypassed.run (2048, 256, noise);
    h.set ("bypass", 1.0f);
    const auto fadeStart = h.position;
    const auto fading = h.run (512, 256, noise);
    const auto wet = neverBypassed.run (512, 256, noise);
    // The fade's dry side is delayed from its first sample on: its history was kept while
    // nobody heard it.
    for (int k = 0; k < fade; ++k)
    {
        const auto wetWeight = (float)(fade - k) / (float)fade;
        ASSERT_NEAR (fading[(size_t)k],
                     wetWeight * wet[(size_t)k] + (1.0f - wetWeight) * noise (0, fadeStart + k - latency), 1.0e-6f)
            << "sample " << k;
    }
    const auto start = h.position;
    const auto out = h.run (1024, 256, noise);

    for (int k = 0; k < 1024; ++k)
        ASSERT_EQ (out[(size_t)k], noise (0, start + k - latency)) << "sample " << k;
}

TEST (Processor, PreparedWhileBypassedStartsWithoutFade)
{
    ProcessorHarness h;
    h.set ("bypass", 1.0f);
    h.prepare (rate, 128);
    const auto latency = h.processor.getLatencySamples();
    const auto out = h.run (512, 128, noise);

    for (int k = 0; k < 512; ++k)
        ASSERT_EQ (out[(size_t)k], k < latency ? 0.0f : noise (0, k - latency)) << "sample " << k;
}

// Bypassed, a change of oversampling moves the dry signal to the new latency with a
// fade of 10 ms from the old alignment (no jump, no gap), and the host hears of the new
// latency on the message thread.
TEST (Processor, OversamplingChangeFadesTheDryPathToItsNewLatencyAndTellsTheHostLater)
{
    ProcessorHarness h;
    h.set ("bypass", 1.0f);
    h.prepare (rate, 256);
    const auto twoTimes = h.processor.getLatencySamples();
    ASSERT_GT (twoTimes, 0);
    h.run (1024, 256, noise);

    h.set ("oversample", 0.0f);
    const auto start = h.position;
    const auto out = h.run (768, 256, noise);
    const auto oneTimes = expectedLatency (0);
    ASSERT_NE (oneTimes, twoTimes);

    for (int k = 0; k < 768; ++k)
    {
        const auto weight = (float)std::min (k, fade) / (float)fade;
        const auto before = noise (0, start + k - twoTimes), after = noise (0, start + k - oneTimes);
        ASSERT_NEAR (out[(size_t)k], before + (after - before) * weight, 1.0e-6f) << "sample " << k;
    }

    // The host hears of it only from the message thread's timer.
    EXPECT_EQ (h.processor.getLatencySamples(), twoTimes);
    EXPECT_TRUE (runMessagesUntil ([&] { return h.processor.getLatencySamples() == oneTimes; }));

    h.set ("oversample", 1.0f);
    h.run (256, 256, noise);
    EXPECT_TRUE (runMessagesUntil ([&] { return h.processor.getLatencySamples() == twoTimes; }));
}

TEST (Processor, LevelsAreBlockPeaksWithClampedChannelIndex)
{
    ProcessorHarness h;
    h.set ("bypass", 1.0f);
    h.set ("oversample", 0.0f);
    h.prepare (rate, 67);
    h.run (64, 64, [] (int channel, long long) { return channel == 0 ? -1.0f : 0.25f; });

    EXPECT_EQ (h.processor.getLevel (false, 0), 1.0f); // magnitude, not signed peak
    EXPECT_EQ (h.processor.getLevel (false, -1), 1.0f);
    EXPECT_EQ (h.processor.getLevel (false, 1), 0.25f);
    EXPECT_EQ (h.processor.getLevel (true, 7), 0.25f);
    EXPECT_EQ (h.processor.getLevel (true, 0), 1.0f);

    // NaNs from a misbehaving plug-in before this one are passed over, wherever they fall in
    // the block; the loudest sample may be the last.
    const auto nan = std::numeric_limits<float>::quiet_NaN();
    h.run (67, 67,
           [nan] (int channel, long long i)
           {
               const auto inBlock = i - 64;
               if (inBlock == 5 || inBlock == 65)
                   return nan;
               return channel == 0 ? 0.5f : (inBlock == 66 ? -0.75f : 0.125f);
           });
    EXPECT_EQ (h.processor.getLevel (false, 0), 0.5f);
    EXPECT_EQ (h.processor.getLevel (false, 1), 0.75f);

    ProcessorHarness mono;
    mono.set ("bypass", 1.0f);
    mono.set ("oversample", 0.0f);
    mono.prepare (rate, 64, 1);
    mono.run (64, 64, [] (int, long long) { return 0.5f; });
    for (const auto output : { false, true })
    {
        EXPECT_EQ (mono.processor.getLevel (output, 0), 0.5f);
        EXPECT_EQ (mono.processor.getLevel (output, 1), 0.5f);
    }
}

TEST (Processor, AcceptsOnlyMonoAndStereoWithEqualInputAndOutput)
{
    VelmikTapeAudioProcessor processor;
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        { Set::mono(), Set::mono(), true },
        { Set::stereo(), Set::stereo(), true },
        { Set::stereo(), Set::mono(), false },
        { Set::mono(), Set::stereo(), false },
        { Set::create5point1(), Set::create5point1(), false },
        { Set::createLCR(), Set::createLCR(), false },
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (c.in);
        layout.outputBuses.add (c.out);
        EXPECT_EQ (processor.checkBusesLayoutSupported (layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST (Processor, GainStepsRampOver20msWithoutJumps)
{
    for (const auto* id : { "in_gain", "out_gain" })
    {
        ProcessorHarness h;
        h.set ("drive", 0.0f);
        h.set ("auto_gain", 0.0f);
        h.set ("oversample", 0.0f);
        h.prepare (rate, 100);
        h.run (500, 100, ProcessorHarness::dc);

        h.set (id, 6.0f);
        const auto out = h.run (1500, 100, ProcessorHarness::dc);
        const auto target = juce::Decibels::decibelsToGain (6.0f);
        const auto rampSteps = 960; // floor (48000 * 0.02)
        // The multiplicative ramp's last step, with room for the float rounding of 960 steps.
        const auto largestStep = target * (std::pow (target, 1.0f / rampSteps) - 1.0f) * 1.05f;

        float previous = 1.0f;
        const auto beforeCurve = std::string (id) == "in_gain";
        // The input gain ramps ahead of the curve, so its ramp passes the anti-aliasing
        // all-pass, which rounds the corners: a little later, a hair over the target.
        // On DC that all-pass settles to within a few ulps in single precision.
        const auto ringing = (beforeCurve ? 1.0e-3f : 1.0e-6f) * target;
        for (size_t k = 0; k < out.size(); ++k)
        {
            ASSERT_LE (std::abs (out[k] - previous), largestStep) << id << " sample " << k;
            ASSERT_GE (out[k], previous - ringing) << id << " sample " << k;
            previous = std::max (previous, out[k]);
        }
        EXPECT_LT (out[(size_t)rampSteps - 2], target) << id;
        if (! beforeCurve)
        {
            EXPECT_NEAR (out[(size_t)rampSteps - 1], target, 1.0e-5f) << id;
        }
        EXPECT_NEAR (out.back(), target, 1.0e-6f * target) << id;
    }
}

TEST (Processor, NewInstanceRecordsProgramZeroAsSelected)
{
    VelmikTapeAudioProcessor processor;
    const auto selection = getPresetSelection (processor.apvts.state);
    EXPECT_EQ (selection.program, 0);
    EXPECT_EQ (selection.user, "");
    EXPECT_EQ (processor.getCurrentProgram(), 0);
    EXPECT_EQ (processor.getName(), "VELMIK TAPE Free");
}

// A block without samples (a host handing over parameters) tells the meters nothing: a
// peak not read yet stays, one read stays shown.
TEST (Processor, EmptyBlocksAddNothingToTheLevels)
{
    ProcessorHarness h;
    h.prepare (rate, 64);
    h.run (64, 64, ProcessorHarness::dc);
    juce::AudioBuffer<float> empty (2, 0);
    h.processor.processBlock (empty, h.midi);
    EXPECT_EQ (h.processor.getLevel (false, 0), 1.0f);
    h.processor.processBlock (empty, h.midi);
    EXPECT_EQ (h.processor.getLevel (false, 0), 1.0f);
}

// A state restored after prepareToPlay but before any audio (an LV2 host restores that
// way when it loads a project) sounds as if the processor had been prepared with it:
// nothing ramps from the settings it replaced.
TEST (Processor, StateRestoredBeforeAudioStartsWithoutRamps)
{
    ProcessorHarness source;
    source.set ("drive", 90.0f);
    source.set ("mix", 40.0f);
    source.set ("oversample", 0.0f);
    juce::MemoryBlock state;
    source.processor.getStateInformation (state);

    ProcessorHarness preparedWithIt, restoredAfterPrepare;
    preparedWithIt.processor.setStateInformation (state.getData(), (int)state.getSize());
    preparedWithIt.prepare (rate, 256);
    restoredAfterPrepare.prepare (rate, 256);
    restoredAfterPrepare.processor.setStateInformation (state.getData(), (int)state.getSize());

    EXPECT_EQ (restoredAfterPrepare.run (4800, 256, noise), preparedWithIt.run (4800, 256, noise));
}

// The meters read the levels about every 33 ms, the graph on a clock of its own: each
// read sees the largest sample since that reader's last, so a burst of 2 ms between two
// reads always shows, on both.
TEST (Processor, EveryReaderSeesEveryShortBurst)
{
    ProcessorHarness h;
    h.set ("bypass", 1.0f);
    h.prepare (rate, 64);
    const auto readEvery = (long long)(rate * 0.033), burst = (long long)(rate * 0.002);
    juce::Random random (11);
    std::vector<long long> bursts;
    for (long long at = 4000; bursts.size() < 40; at += 3000 + random.nextInt (4000))
        bursts.push_back (at);
    const auto end = bursts.back() + 8000;

    const auto input = [&] (int, long long i)
    {
        for (const auto at : bursts)
            if (i >= at && i < at + burst)
                return 1.0f;
        return 0.01f;
    };
    using Reader = MeterSource::Reader;
    int seen[2] = {}, shown = 0;
    long long nextRead = readEvery, nextGraphRead = readEvery / 2;
    size_t pending[2] = {};
    while (h.position < end)
    {
        h.run (64, 64, input);
        for (const auto reader : { Reader::meter, Reader::graph })
        {
            auto& next = reader == Reader::meter ? nextRead : nextGraphRead;
            if (h.position < next)
                continue;
            next += readEvery;
            auto& first = pending[(size_t)reader];
            const auto level = h.processor.getLevel (false, 0, reader);
            // The bursts that began since this reader's last read.
            auto since = first;
            while (since < bursts.size() && bursts[since] < h.position)
                ++since;
            if (since > first && level == 1.0f)
                seen[(size_t)reader] += (int)(since - first);
            shown += level == 1.0f && since == first ? 1 : 0;
            first = since;
        }
    }
    EXPECT_EQ (seen[0], 40);
    EXPECT_EQ (seen[1], 40);
    // A read after a burst was seen goes back to the quiet signal's level.
    EXPECT_LE (shown, 4);
}

// A reader back after a while (an editor opened again while the audio ran on) starts
// from the last block's level, not from the loudest of everything it missed.
TEST (Processor, AReaderBackAfterAWhileStartsFromTheLastBlock)
{
    ProcessorHarness h;
    h.set ("bypass", 1.0f);
    h.prepare (rate, 64);
    h.run (64, 64, ProcessorHarness::dc);
    EXPECT_EQ (h.processor.getLevel (false, 0), 1.0f);
    h.run (64, 64, [] (int, long long) { return -1.0f; });
    h.run (48000, 64, [] (int, long long) { return 0.125f; });
    EXPECT_EQ (h.processor.getLevel (false, 0), 0.125f);
    // Within half a second of audio since its last read, a reader gets the loudest it missed.
    h.run (64, 64, [] (int, long long) { return 0.5f; });
    h.run (9600, 64, [] (int, long long) { return 0.125f; });
    EXPECT_EQ (h.processor.getLevel (false, 0), 0.5f);
}

// When the host stops calling the plug-in (a stopped transport), the levels stay for as
// long as a block may take and then fall to silence, so the meters fall as on silence.
TEST (Processor, LevelsFallToSilenceWhenNoAudioComes)
{
    ProcessorHarness h;
    h.prepare (rate, 512);
    h.run (512, 512, ProcessorHarness::dc);
    const auto started = juce::Time::getMillisecondCounterHiRes();
    EXPECT_EQ (h.processor.getLevel (false, 0), 1.0f);
    EXPECT_EQ (h.processor.getLevel (false, 0), 1.0f) << "nothing came: the level stays";
    EXPECT_EQ (h.processor.getLevel (false, 0, MeterSource::Reader::graph), 1.0f);

    // Two blocks of 512 at 48 kHz and a little more: 71 ms.
    const auto deadline = started + 5000.0;
    while (h.processor.getLevel (false, 0) != 0.0f && juce::Time::getMillisecondCounterHiRes() < deadline)
        juce::Thread::sleep (2);
    EXPECT_EQ (h.processor.getLevel (false, 0), 0.0f);
    EXPECT_GE (juce::Time::getMillisecondCounterHiRes() - started, 70.0);
    EXPECT_EQ (h.processor.getLevel (true, 1), 0.0f);

    // Audio again: the levels come back.
    h.run (64, 64, ProcessorHarness::dc);
    EXPECT_EQ (h.processor.getLevel (false, 0), 1.0f);
}
