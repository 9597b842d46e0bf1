// What a path upstream that blows up can send: finite samples up to the float limit, a
// swell to infinity and back, runs of NaN, denormals. The output stays a finite number at
// every setting, and once the input is normal again the output is normal again within
// 50 ms, as it would have been after silence in the event's place.
#include "EngineHarness.h"
#include "ProcessorHarness.h"
#include "SignalTools.h"
#include "engine/CurveKernels.h"
#include <gtest/gtest.h>
#include <limits>

namespace
{
constexpr double rate = 48000.0;
constexpr int eventAt = 9600, block = 64;

struct Event
{
    const char* name;
    int length;
    float (*sample) (int i, float x); // the event's sample i over the sine's x
};

const Event events[] = {
    { "3e38", 1, [] (int, float) { return 3.0e38f; } },
    { "-3e38", 1, [] (int, float) { return -3.0e38f; } },
    { "1e20", 1, [] (int, float) { return 1.0e20f; } },
    { "1e6", 1, [] (int, float) { return 1.0e6f; } },
    // 1 % a sample from the sine past the float limit to infinity, and infinity a while.
    { "a swell to infinity", 9200, [] (int i, float x) { return (float)((double)x * std::pow (1.01, (double)i)); } },
    { "NaN", 300, [] (int, float) { return std::numeric_limits<float>::quiet_NaN(); } },
    { "denormals", 2000, [] (int i, float) { return (i % 2 == 0 ? 3.0e-39f : -1.0e-44f); } },
};

float sine (long long i)
{
    return 0.5f * (float)std::sin (juce::MathConstants<double>::twoPi * 100.0 * (double)i / rate);
}

// The processor on the sine with the event in it (or with silence in its place).
std::vector<float> render (const Event& event, bool silenced, int character, float oversample, float inGain,
                           bool autoGain, int length)
{
    ProcessorHarness h;
    h.set ("drive", 60.0f);
    h.set ("character", (float)character);
    h.set ("oversample", oversample);
    h.set ("in_gain", inGain);
    h.set ("auto_gain", autoGain ? 1.0f : 0.0f);
    h.prepare (rate, block);
    return h.run (length, block,
                  [&] (int, long long i)
                  {
                      const auto inEvent = i >= eventAt && i < eventAt + event.length;
                      return ! inEvent ? sine (i) : (silenced ? 0.0f : event.sample ((int)(i - eventAt), sine (i)));
                  });
}

struct Outcome
{
    int nonFinite = 0;
    int recovery = 0; // samples after the event until the output is the silenced one's
};

Outcome outcomeOf (const std::vector<float>& out, const std::vector<float>& silenced, int eventEnd, float tolerance)
{
    Outcome o;
    for (size_t i = 0; i < out.size(); ++i)
    {
        o.nonFinite += std::isfinite (out[i]) ? 0 : 1;
        if ((int)i >= eventEnd && ! (std::abs (out[i] - silenced[i]) <= tolerance))
            o.recovery = (int)i + 1 - eventEnd;
    }
    return o;
}
} // namespace

TEST (ExtremeInput, OutputStaysFiniteAndRecoversWithin50msAtEveryInputGain)
{
    const auto allowed = (int)(rate * 0.05);
    auto worst = 0;
    for (const auto& event : events)
        for (const auto inGain : { -24.0f, 0.0f, 24.0f })
            for (int character = 0; character < 3; ++character)
                for (const auto oversample : { 0.0f, 1.0f })
                {
                    const auto length = eventAt + event.length + (int)rate / 5;
                    const auto out = render (event, false, character, oversample, inGain, false, length);
                    const auto silenced = render (event, true, character, oversample, inGain, false, length);
                    const auto o = outcomeOf (out, silenced, eventAt + event.length, 1.0e-3f);
                    const auto where = juce::String (event.name) + ", input " + juce::String (inGain)
                                       + " dB, character " + juce::String (character) + ", oversample "
                                       + juce::String (oversample);
                    EXPECT_EQ (o.nonFinite, 0) << where;
                    EXPECT_LE (o.recovery, allowed) << where;
                    worst = std::max (worst, o.recovery);
                }
    std::cout << "longest recovery: " << juce::String (1000.0 * worst / rate, 1) << " ms\n";
}

// Bypassed (and in a bypass's fade) the output is the input delayed by the latency: what
// is no number in it comes out as silence, any finite sample as it came.
TEST (ExtremeInput, BypassedTheInputPassesButWhatIsNoNumber)
{
    ProcessorHarness h;
    h.set ("bypass", 1.0f);
    h.prepare (rate, block);
    const auto latency = h.processor.getLatencySamples();
    const auto bad = [] (long long i)
    {
        const float values[] = { std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                                 -std::numeric_limits<float>::infinity(), 3.0e38f, sine (i) };
        return values[i % 5];
    };
    const auto out = h.run (4800, block, [&] (int, long long i) { return bad (i); });
    for (int i = latency; i < 4800; ++i)
    {
        const auto in = bad (i - latency);
        ASSERT_EQ (out[(size_t)i], std::isfinite (in) ? in : 0.0f) << "sample " << i;
    }
}

// A sample out of any signal's range and the ringing after it leave the level match
// alone: with auto gain on the output is soon that of the sine with silence in its
// place. A swell that passes through the range on its way up moves the match as loud
// input does, and the match settles back as its one-second average forgets it: the
// sooner the nearer the swell's loud part was to the signal's own level.
TEST (ExtremeInput, TheLevelMatchIsWhereItWasAfterASpikeAndSettlesAfterASwell)
{
    for (const auto& event : events)
        for (const auto inGain : { -24.0f, 24.0f })
        {
            const auto swell = event.length > 9000;
            const auto length = eventAt + event.length + (int)rate * (swell ? 16 : 1);
            const auto out = render (event, false, 1, 1.0f, inGain, true, length);
            const auto silenced = render (event, true, 1, 1.0f, inGain, true, length);
            // About half a dB of the sine's level at this gain, which the match keeps.
            const auto level = juce::Decibels::decibelsToGain (inGain) * 0.5f;
            const auto o = outcomeOf (out, silenced, eventAt + event.length, 0.06f * level);
            EXPECT_EQ (o.nonFinite, 0) << event.name << " " << inGain;
            EXPECT_LE (o.recovery, (int)(rate * (swell ? 15.0 : 0.05))) << event.name << " " << inGain;
            if (swell)
                std::cout << "the match back within half a dB after the swell at " << inGain
                          << " dB: " << juce::String ((double)o.recovery / rate, 2) << " s\n";
        }
}

// The anti-aliasing kernels, at every vector width, on the loudest pre-shaped values
// the engine can hand them (its input limit, with room for the oversampling's and the
// droop compensation's overshoot, through the Tube's quadratic): finite, and within
// the curve's range, as an average of the curve must be.
TEST (ExtremeInput, CurveKernelsStayFiniteAtTheEnginesLimits)
{
    using namespace velmik;
    const auto limit = 8.0f * TapeEngine::inputLimit;
    juce::Random random (5);
    const int n = 512;
    std::vector<float> raw ((size_t)n + 2 + kernelPadding), x (raw.size()), mid ((size_t)n + 1 + kernelPadding),
        out ((size_t)n + kernelPadding);
    for (const auto width : { KernelWidth::widest, KernelWidth::sse2, KernelWidth::scalar })
        for (int character = 0; character < 3; ++character)
            for (const auto drive : { 0.02f, 0.5f, 1.0f })
            {
                const auto shape = makeCurveShape (drive, character, 0.0f);
                const auto split = splitCurve (shape);
                const auto kernelShape = makeKernelShape (split);
                // Full swings, steps from one limit to the other, close pairs beside a far value.
                for (size_t j = 0; j < raw.size(); ++j)
                {
                    const auto pick = random.nextInt (4);
                    raw[j] = pick == 0 ? limit : pick == 1 ? -limit : (random.nextFloat() * 2.0f - 1.0f) * limit;
                    if (j % 7 == 3)
                        raw[j] = raw[j - 1] + 1.0e-3f;
                    x[j] = preShape (raw[j], shape);
                }
                for (size_t j = 0; j < mid.size(); ++j)
                    mid[j] = preShape (0.5f * (raw[j] + raw[j + 1]), shape);

                HatAverager hat;
                hat.prepare (n, width);
                PlateauAverager plateau;
                plateau.prepare (n, width);
                const auto cubic = character == 2;
                // The curve's largest magnitude, at either end.
                const auto ceiling =
                    1.0001f
                    * std::max (std::abs (applyCurve (1.0e30f, shape)), std::abs (applyCurve (-1.0e30f, shape)));
                hat.process (x.data() + 2, out.data(), n, cubic, &kernelShape, &split, false);
                for (int j = 0; j < n; ++j)
                    ASSERT_LE (std::abs (out[(size_t)j]), ceiling)
                        << "hat, character " << character << " drive " << drive << " sample " << j;
                plateau.process (x.data() + 2, mid.data() + 1, out.data(), n, cubic, false, &kernelShape, &split,
                                 false);
                for (int j = 0; j < n; ++j)
                    ASSERT_LE (std::abs (out[(size_t)j]), ceiling)
                        << "plateau, character " << character << " drive " << drive << " sample " << j;
            }
}

// The Tube's quadratic pre-shaping turns back below x = -1 / (2 b); it holds its lowest
// value from there on, so the curve never folds at any input level and the negative
// half of a loud sine stays negative. Where it rose before nothing changes.
TEST (ExtremeInput, TheTubeCurveNeverFoldsBack)
{
    using velmik::saturate;
    for (const auto drive : { 0.0f, 0.01f, 0.3f, 0.7f, 1.0f })
        for (const auto bias : { -1.0f, 0.0f, 0.5f })
        {
            auto previous = saturate (-300.0f, drive, 1, bias);
            for (auto x = -300.0f; x <= 300.0f; x += 0.01f)
            {
                const auto y = saturate (x, drive, 1, bias);
                ASSERT_GE (y, previous) << "drive " << drive << " bias " << bias << " x " << x;
                previous = y;
            }
        }
    // Where the parabola still rises, the curve is the one of x + b x^2.
    const auto shape = velmik::makeCurveShape (1.0f, 1, 0.0f);
    for (const auto x : { -1.9f, -1.0f, -0.3f, 0.0f, 0.6f, 1.0f, 7.0f })
        EXPECT_EQ (velmik::preShape (x, shape), x + 0.25f * x * x) << x;
    EXPECT_EQ (velmik::preShape (-2.0f, shape), -1.0f);
    EXPECT_EQ (velmik::preShape (-50.0f, shape), -1.0f);

    // Through the engine, anti-aliased, at +24 dB: the negative half-waves come out negative.
    for (const auto oversampling : { 0, 1 })
    {
        TapeEngine engine;
        engine.params = quietParams (1.0f, 1, oversampling);
        engine.params.inGainDb = 24.0f;
        engine.prepare (rate, 512, 1);
        const auto in = probe::sine (100.0, rate, 48000, 0.5f);
        const auto out = runEngine (engine, in, 512);
        const auto latency = (size_t)engine.getLatencySamples();
        auto sum = 0.0;
        for (size_t i = 24000; i < 48000; ++i)
        {
            sum += out[i];
            if (std::abs (in[i - latency]) > 0.25f)
            {
                ASSERT_EQ (out[i] < 0.0f, in[i - latency] < 0.0f) << "sample " << i;
            }
        }
        EXPECT_LT (std::abs (sum / 24000.0), 0.2) << oversampling;
    }
}
