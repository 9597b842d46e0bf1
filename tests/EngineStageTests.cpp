#include "AllocationCounter.h"
#include "EngineHarness.h"
#include "ProcessorHarness.h"
#include "SignalTools.h"
#include <gtest/gtest.h>

namespace
{
constexpr double rate = 48000.0;
using probe::whiteNoise;
} // namespace

// The dry side of the mix passes filters like the wet path's, so at drive 0 it is the wet
// signal itself: every mix, every move of the mix (leaving and reaching "fully wet", when
// the dry filters stop and start again), an oversampling switch and a reset give the
// output of an engine that stays fully wet. A dry side that only follows the rounded
// latency would comb against the wet one towards the top octave.
TEST (Mix, AtDriveZeroEveryMixSoundsLikeTheWetPathAlone)
{
    struct Step
    {
        int atBlock;
        float mix;
        int oversampling;
    };
    const Step steps[] = { { 0, 1.0f, 1 },   { 40, 0.3f, 1 },  { 80, 1.0f, 1 },  { 120, 0.0f, 1 },
                           { 160, 0.5f, 0 }, { 200, 0.5f, 1 }, { 240, 1.0f, 1 }, { 280, 0.7f, 1 } };
    constexpr int blockSize = 160, blocks = 320;
    constexpr int resetAtBlock = 300;

    for (const auto channels : { 1, 2 })
    {
        TapeEngine mixed, wetOnly;
        for (auto* engine : { &mixed, &wetOnly })
        {
            engine->params = quietParams (0.0f, 0, 1);
            engine->prepare (rate, blockSize, channels);
        }

        const auto in = whiteNoise (blockSize * blocks, 0.5f, 11);
        juce::AudioBuffer<float> a (channels, blockSize), b (channels, blockSize);
        float worst = 0.0f;
        for (int block = 0; block < blocks; ++block)
        {
            for (const auto& step : steps)
                if (step.atBlock == block)
                {
                    mixed.params.mix = step.mix;
                    mixed.params.oversampling = wetOnly.params.oversampling = step.oversampling;
                }
            if (block == resetAtBlock)
            {
                mixed.reset (true);
                wetOnly.reset (true);
            }

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    a.setSample (ch, i, in[(size_t)(block * blockSize + i)] * (ch == 0 ? 1.0f : -0.5f));
            b.makeCopyOf (a);
            mixed.process (a);
            wetOnly.process (b);

            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < blockSize; ++i)
                    worst = juce::jmax (worst, std::abs (a.getSample (ch, i) - b.getSample (ch, i)));
        }
        EXPECT_LT (worst, 1.0e-6f) << channels << " channels";
    }
}

TEST (DriveBand, InactiveAtThisPluginsValuesAndAtTheOpenEdges)
{
    for (const auto& edges : { std::pair { 20.0f, 20000.0f }, std::pair { 20.5f, 19900.0f } })
    {
        TapeEngine engine;
        engine.params.driveHpfHz = edges.first;
        engine.params.driveLpfHz = edges.second;
        engine.prepare (rate, 256, 2);
        runEngine (engine, whiteNoise (4800, 0.5f, 2), 256, 2);
        EXPECT_FALSE (engine.getDriveBand().isActive()) << edges.first << " " << edges.second;
        EXPECT_EQ (engine.bandCompensationGain.load(), 1.0f);
    }
}

TEST (DriveBand, BandPlusRestReproduceTheInputAtDriveZero)
{
    const auto in = whiteNoise (48000, 0.5f, 3);

    auto errorAgainstDelayedInput = [&] (float lowHz, float highHz, bool& active)
    {
        TapeEngine engine;
        engine.params = quietParams (0.0f, 0, 1);
        engine.params.driveHpfHz = lowHz;
        engine.params.driveLpfHz = highHz;
        engine.prepare (rate, 256, 1);
        const auto out = runEngine (engine, in, 256);
        active = engine.getDriveBand().isActive();
        const auto latency = (size_t)engine.getLatencySamples();
        double sum = 0.0;
        for (size_t i = 4800; i < in.size(); ++i)
            sum += std::pow (out[i] - in[i - latency], 2.0);
        return std::sqrt (sum / (double)(in.size() - 4800));
    };

    bool bandActive = false, fullActive = true;
    const auto band = errorAgainstDelayedInput (200.0f, 5000.0f, bandActive);
    const auto full = errorAgainstDelayedInput (20.0f, 20000.0f, fullActive);
    EXPECT_TRUE (bandActive);
    EXPECT_FALSE (fullActive);
    // What is left is the oversampler's filtering, the anti-aliasing's phase and the
    // latency rounding, on the band only.
    EXPECT_LT (band, full) << "band " << band << " full " << full;
    EXPECT_LT (band, 0.08 * probe::rms (in.data(), 0, (int)in.size()));
}

TEST (MidSide, EncodeThenDecodeIsTheIdentity)
{
    juce::AudioBuffer<float> buffer (2, 100);
    juce::Random random (4);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 100; ++i)
            buffer.setSample (ch, i, random.nextFloat() - 0.5f);
    const juce::AudioBuffer<float> original (buffer);

    midSideEncode (buffer, 100);
    EXPECT_FLOAT_EQ (buffer.getSample (0, 7), 0.5f * (original.getSample (0, 7) + original.getSample (1, 7)));
    EXPECT_FLOAT_EQ (buffer.getSample (1, 7), 0.5f * (original.getSample (0, 7) - original.getSample (1, 7)));
    midSideDecode (buffer, 100);
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 0; i < 100; ++i)
            ASSERT_NEAR (buffer.getSample (ch, i), original.getSample (ch, i), 1.0e-7f);

    // Mid-Side at drive 0: the stereo engine gives the same as without it.
    TapeEngine plain, midSide;
    plain.params = quietParams (0.0f, 0, 1);
    midSide.params = plain.params;
    midSide.params.midSide = true;
    for (auto* engine : { &plain, &midSide })
        engine->prepare (rate, 256, 2);
    const auto in = whiteNoise (4800, 0.5f, 5);
    const auto a = runEngine (plain, in, 256, 2);
    const auto b = runEngine (midSide, in, 256, 2);
    for (size_t i = 0; i < a.size(); ++i)
        ASSERT_NEAR (a[i], b[i], 1.0e-6f);
}

// Every sample leaves the alignment delay exactly `delay` samples after it came in, with
// blocks of any length, also longer than the ring minus the delay, and across the ring's end;
// in place, into another buffer, and after blocks only pushed into the history.
TEST (AlignmentDelay, EverySampleComesOutDelaySamplesLater)
{
    const auto in = whiteNoise (9000, 1.0f, 6);
    enum class Way
    {
        inPlace,
        apart,
        everyOtherPushed
    };
    for (const auto way : { Way::inPlace, Way::apart, Way::everyOtherPushed })
        for (const auto delay : { 0, 1, 3, 700, AlignmentDelay::maxDelay })
            for (const auto block : { 1, 5, 512, 1021, 3000 })
            {
                AlignmentDelay line;
                line.prepare (1);
                line.setDelay (delay);
                auto out = in;
                std::vector<bool> heard (in.size(), true);
                for (int start = 0, index = 0; start < (int)out.size(); start += block, ++index)
                {
                    const auto length = std::min (block, (int)out.size() - start);
                    if (way == Way::inPlace)
                        line.process (0, out.data() + start, length);
                    else if (way == Way::everyOtherPushed && index % 2 == 1)
                    {
                        line.push (0, in.data() + start, length);
                        std::fill (heard.begin() + start, heard.begin() + start + length, false);
                    }
                    else
                        line.process (0, in.data() + start, out.data() + start, length);
                }
                for (int i = 0; i < (int)out.size(); ++i)
                {
                    if (! heard[(size_t)i])
                        continue;
                    ASSERT_EQ (out[(size_t)i], i < delay ? 0.0f : in[(size_t)(i - delay)])
                        << "way " << (int)way << " delay " << delay << " block " << block << " sample " << i;
                }
            }
}

// The wet path's 2x stage gives JUCE's oversampler's samples exactly, up and down, for one
// channel and for two, block after block, and again after a reset.
TEST (TwoTimesPolyphase, GivesTheSamplesOfJucesOversampler)
{
    constexpr int block = 96, blocks = 20;
    const auto in = whiteNoise (block * blocks, 0.9f, 8);
    for (const auto channels : { 1, 2, 3 })
    {
        auto juceStage = velmik::makeOversampler (channels, 1, block);
        velmik::TwoTimesPolyphase ours;
        ours.prepare (channels, block);
        for (int b = 0; b < blocks; ++b)
        {
            if (b == blocks / 2)
            {
                juceStage->reset();
                ours.reset();
            }
            juce::AudioBuffer<float> a (channels, block), c (channels, block);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < block; ++i)
                    a.setSample (ch, i, in[(size_t)(b * block + i)] * (1.0f - 0.3f * (float)ch));
            c.makeCopyOf (a);
            juce::dsp::AudioBlock<float> blockA (a);
            auto upJuce = juceStage->processSamplesUp (blockA);
            auto* const* upOurs = ours.up (c.getArrayOfReadPointers(), channels, block);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < 2 * block; ++i)
                {
                    // A touch of the 2x signal, as the curve would change it.
                    const auto touched = upOurs[ch][i] * 0.8f + 0.01f;
                    ASSERT_EQ (upJuce.getSample (ch, i), upOurs[ch][i]) << channels << " channels, up, sample " << i;
                    upJuce.setSample (ch, i, touched);
                    upOurs[ch][i] = touched;
                }
            juceStage->processSamplesDown (blockA);
            ours.down (c.getArrayOfWritePointers(), channels, block);
            for (int ch = 0; ch < channels; ++ch)
                for (int i = 0; i < block; ++i)
                    ASSERT_EQ (a.getSample (ch, i), c.getSample (ch, i)) << channels << " channels, down, sample " << i;
        }
    }
}

TEST (WowFlutter, FullDepthDelaysStayWithinTheirSpan)
{
    TapeEngine engine;
    engine.params = quietParams (0.0f, 0, 0);
    engine.params.wowFlutter = 1.0f;
    engine.prepare (rate, 480, 2);

    float low = 1.0e9f, high = -1.0e9f;
    runEngine (engine, whiteNoise ((int)rate * 3, 0.3f, 6), 480, 2,
               [&] (long long position)
               {
                   if (position == 0)
                       return;
                   for (int i = 0; i < 480; ++i)
                   {
                       low = std::min (low, engine.getWowDelays()[(size_t)i]);
                       high = std::max (high, engine.getWowDelays()[(size_t)i]);
                   }
               });

    EXPECT_GE (low, 192.0f - 153.6f - 1.0e-3f);
    EXPECT_LE (high, 192.0f + 153.6f + 1.0e-3f);
    EXPECT_GT (high - low, 250.0f) << "the delay really swings";
    // The read-outs span the modulation of the last block, scaled by the depth.
    EXPECT_LE (engine.wowLow.load(), engine.wowHigh.load());
    EXPECT_GE (engine.wowLow.load(), -1.0f);
    EXPECT_LE (engine.wowHigh.load(), 1.0f);
}

TEST (WowFlutter, DepthZeroLeavesSignalAndDelaysAlone)
{
    // The stage itself passes the samples untouched...
    WowFlutter wow;
    wow.prepare ({ rate, 256, 1 });
    WowFlutter::Smoother depth;
    depth.reset (960);
    depth.setCurrentAndTargetValue (0.0f);
    const auto in = whiteNoise (4800, 0.5f, 7);
    std::vector<float> delays (256, 1.0f);
    juce::AudioBuffer<float> buffer (1, 256);
    for (size_t start = 0; start < in.size(); start += 256)
    {
        const auto n = (int)std::min ((size_t)256, in.size() - start);
        for (int i = 0; i < n; ++i)
            buffer.setSample (0, i, in[start + (size_t)i]);
        wow.process (buffer, 1, n, depth, delays.data());
        for (int i = 0; i < n; ++i)
        {
            ASSERT_EQ (buffer.getSample (0, i), in[start + (size_t)i]) << "sample " << start + (size_t)i;
            ASSERT_EQ (delays[(size_t)i], 0.0f);
        }
    }
    EXPECT_EQ (wow.getLow(), 0.0f);
    EXPECT_EQ (wow.getHigh(), 0.0f);

    // ...and in the engine, which is what this plug-in runs, nothing is delayed.
    TapeEngine engine;
    engine.params = quietParams (0.0f, 0, 0);
    engine.prepare (rate, 256, 1);
    runEngine (engine, in, 256);
    for (const auto delay : engine.getWowDelays())
        ASSERT_EQ (delay, 0.0f);
    EXPECT_EQ (engine.wowLow.load(), 0.0f);
    EXPECT_EQ (engine.wowHigh.load(), 0.0f);
}

// Every float parameter stepped through its range in 20 steps on a DC input: the
// steady output is constant, so any sample-to-sample jump comes from a step. One
// unsmoothed step of any of these moves jumps by 0.02 or more; what the smoothing
// leaves is the tone's coefficients moving once per 1.5 ms sub-block while the
// drive ramps (a blip near the Nyquist frequency, under 0.004 here).
TEST (Zipper, FloatParametersMoveWithoutSteps)
{
    struct Sweep
    {
        const char* id;
        float from, to;
    };
    const Sweep sweeps[] = {
        { "drive", 0.0f, 100.0f }, { "in_gain", -24.0f, 12.0f }, { "out_gain", -24.0f, 12.0f }, { "mix", 0.0f, 100.0f }
    };

    for (const auto& sweep : sweeps)
        for (const auto autoGain : { 0.0f, 1.0f })
            for (const auto oversample : { 0.0f, 1.0f })
            {
                ProcessorHarness h;
                h.set ("auto_gain", autoGain);
                h.set ("oversample", oversample);
                h.set (sweep.id, sweep.from);
                h.prepare (rate, 240);
                auto dc = [] (int, long long) { return 0.25f; };
                h.run (24000, 240, dc);

                float previous = h.block.getSample (0, 239), worst = 0.0f;
                for (int step = 1; step <= 20; ++step)
                {
                    h.set (sweep.id, sweep.from + (sweep.to - sweep.from) * (float)step / 20.0f);
                    for (const auto y : h.run (2400, 240, dc))
                    {
                        worst = std::max (worst, std::abs (y - previous));
                        previous = y;
                    }
                }
                EXPECT_LT (worst, 0.005f) << sweep.id << " auto gain " << autoGain << " oversample " << oversample;
            }
}

TEST (NonFinite, OutputRecoversWithinLatencyPlusOneBlock)
{
    for (const auto oversample : { 0.0f, 1.0f })
        for (const auto bad : { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                -std::numeric_limits<float>::infinity() })
        {
            ProcessorHarness h;
            h.set ("oversample", oversample);
            h.set ("drive", 70.0f);
            h.set ("mix", 60.0f);
            h.prepare (rate, 256);
            auto sine = [] (int, long long i) { return 0.5f * std::sin (0.03f * (float)i); };
            h.run (4800, 256, sine);
            h.run (256, 256, [&] (int, long long i) { return i % 3 == 0 ? bad : 0.5f; });

            const auto recovered = h.run (4800, 256, sine);
            const auto allowed = (size_t)(h.processor.getLatencySamples() + 256);
            for (size_t i = allowed; i < recovered.size(); ++i)
                ASSERT_TRUE (std::isfinite (recovered[i])) << "oversample " << oversample << " sample " << i;
            EXPECT_GT (probe::rms (recovered.data(), 2400, 2400), 0.05) << "sound is back";
        }
}

// Full-scale noise with random settings. The bound follows the signal path: the dry
// share is the input times the input gain; the wet share is at most the larger of
// that and the curve's ceiling (1.2 at the smallest drive that reaches the curve),
// times the tone's largest boost (+1.5 dB bump and +2.6 dB shelf) and 30 % for the
// overshoot of the oversampling and tone filters; the matcher adds at most +18 dB
// and the output gain scales the lot.
TEST (Bounded, OutputIsFiniteAndWithinTheGainsAllowance)
{
    juce::Random random (2026);
    const auto noise = whiteNoise (24000, 1.0f, 8);
    double closest = 0.0;

    for (int trial = 0; trial < 40; ++trial)
    {
        ProcessorHarness h;
        const auto inDb = random.nextFloat() * 48.0f - 24.0f, outDb = random.nextFloat() * 48.0f - 24.0f;
        const auto mix = random.nextFloat() * 100.0f;
        h.set ("drive", random.nextFloat() * 100.0f);
        h.set ("in_gain", inDb);
        h.set ("out_gain", outDb);
        h.set ("mix", mix);
        h.set ("character", (float)random.nextInt (3));
        h.set ("auto_gain", (float)random.nextInt (2));
        h.set ("oversample", (float)random.nextInt (2));
        h.prepare (rate, 512);
        const auto out = h.run ((int)noise.size(), 512, [&] (int, long long i) { return noise[(size_t)i]; });

        const auto inGain = juce::Decibels::decibelsToGain (inDb), outGain = juce::Decibels::decibelsToGain (outDb);
        const auto wetCeiling = std::max (inGain, 1.2f) * juce::Decibels::decibelsToGain (4.1f) * 1.3f;
        const auto m = mix / 100.0f;
        const auto bound = outGain * juce::Decibels::decibelsToGain (18.0f) * ((1.0f - m) * inGain + m * wetCeiling);

        for (const auto y : out)
        {
            ASSERT_TRUE (std::isfinite (y)) << "trial " << trial;
            ASSERT_LE (std::abs (y), bound) << "trial " << trial;
            closest = std::max (closest, (double)std::abs (y) / bound);
        }
    }
    std::cout << "largest output relative to the bound: " << closest << "\n";
}

// Every stage active, driven through EngineParams: still no heap use on the audio path.
TEST (Realtime, EngineWithEveryStageAllocatesNothing)
{
    TapeEngine engine;
    engine.prepare (rate, 512, 2);
    juce::Random random (99);
    juce::AudioBuffer<float> buffer (2, 512);
    std::size_t allocations = 0;
    const int sizes[] = { 1, 7, 64, 333, 512 };

    for (int round = 0; round < 200; ++round)
    {
        auto& p = engine.params;
        p.drive = random.nextFloat();
        p.bias = random.nextFloat() * 2.0f - 1.0f;
        p.mix = random.nextFloat();
        p.character = random.nextInt (3);
        p.tapeSpeed = random.nextInt (3);
        p.wowFlutter = round % 5 == 0 ? 0.0f : random.nextFloat();
        p.driveHpfHz = round % 3 == 0 ? 20.0f : 20.0f + random.nextFloat() * 500.0f;
        p.driveLpfHz = round % 4 == 0 ? 20000.0f : 2000.0f + random.nextFloat() * 15000.0f;
        p.midSide = random.nextBool();
        p.autoGain = random.nextBool();
        p.inGainDb = random.nextFloat() * 12.0f - 6.0f;
        p.oversampling = random.nextInt (4);

        const auto n = sizes[(size_t)round % std::size (sizes)];
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), 2, 0, n);
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < n; ++i)
                view.setSample (ch, i, random.nextFloat() - 0.5f);

        alloc::Scope scope;
        engine.process (view);
        if (round % 50 == 25)
            engine.reset (true);
        allocations += scope.count();
    }
    EXPECT_EQ (allocations, 0u);
}
