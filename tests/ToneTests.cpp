#include "EngineHarness.h"
#include "SignalTools.h"
#include "engine/TapeTone.h"
#include "engine/ToneSet.h"
#include <algorithm>
#include <complex>
#include <gtest/gtest.h>

namespace
{
using velmik::makeToneSet;

// Magnitude in dB of a filter with JUCE's array coefficients (b..., a...) at frequency f.
template <size_t N>
double responseDb (const std::array<float, N>& c, double f, double sampleRate)
{
    const auto order = N / 2;
    const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * f / sampleRate);
    std::complex<double> num = 0.0, den = 0.0, power = 1.0;
    for (size_t k = 0; k < order; ++k)
    {
        num += (double)c[k] * power;
        den += (double)c[order + k] * power;
        power *= z;
    }
    return probe::toDb (std::abs (num / den));
}

double lowPassCutoff (const velmik::ToneSet& set, double sampleRate)
{
    return std::atan (set.lowPass[0]) * sampleRate / juce::MathConstants<double>::pi;
}
} // namespace

TEST (Tone, ToneSetTable)
{
    struct Case
    {
        double rate;
        int speed;
        float drive;
        double bumpHz, bumpDb, lowPassHz;
    };
    const Case cases[] = {
        { 44100.0, 1, 0.25f, 100.0, 0.75, 17819.0 }, { 44100.0, 1, 1.0f, 100.0, 1.5, 16000.0 },
        { 44100.0, 2, 0.25f, 180.0, 0.35, 19845.0 }, { 44100.0, 2, 1.0f, 180.0, 0.7, 19845.0 },
        { 96000.0, 0, 1.0f, 55.0, 2.6, 10000.0 },    { 96000.0, 0, 0.25f, 55.0, 1.3, 20785.0 },
        { 96000.0, 1, 1.0f, 100.0, 1.5, 16000.0 },   { 44100.0, 0, 0.0625f, 55.0, 0.65, 0.0 },
    };
    for (const auto& c : cases)
    {
        const auto set = makeToneSet (c.rate, c.speed, c.drive, 0);
        ASSERT_TRUE (set.active);
        EXPECT_FALSE (set.hasShelf);
        EXPECT_NEAR (responseDb (set.peak, c.bumpHz, c.rate), c.bumpDb, 0.01)
            << c.rate << " " << c.speed << " " << c.drive;
        if (c.lowPassHz > 0.0)
        {
            EXPECT_NEAR (lowPassCutoff (set, c.rate), c.lowPassHz, 1.0) << c.rate << " " << c.speed << " " << c.drive;
        }
    }

    EXPECT_FALSE (makeToneSet (48000.0, 1, 0.0f, 2).active);

    // Character shelves at full drive: Tube a high shelf, Transformer a low shelf, at half gain at their corner.
    const auto tube = makeToneSet (48000.0, 1, 1.0f, 1);
    ASSERT_TRUE (tube.hasShelf);
    EXPECT_NEAR (responseDb (tube.shelf, 23990.0, 48000.0), 1.6, 0.05);
    EXPECT_NEAR (responseDb (tube.shelf, 7000.0, 48000.0), 0.8, 0.05);
    EXPECT_NEAR (responseDb (tube.shelf, 20.0, 48000.0), 0.0, 0.01);

    const auto transformer = makeToneSet (48000.0, 1, 0.25f, 2);
    ASSERT_TRUE (transformer.hasShelf);
    // JUCE designs in single precision; 130 Hz at 48 kHz loses a little to cancellation at DC.
    EXPECT_NEAR (responseDb (transformer.shelf, 0.0, 48000.0), 1.3, 0.02);
    EXPECT_NEAR (responseDb (transformer.shelf, 130.0, 48000.0), 0.65, 0.05);

    // At an 8 kHz sample rate the tube shelf sits at 0.4 x 8000 = 3200 Hz.
    const auto lowRate = makeToneSet (8000.0, 1, 1.0f, 1);
    EXPECT_NEAR (responseDb (lowRate.shelf, 3200.0, 8000.0), 0.8, 0.05);
}

// Small sine probes through the engine at 1x, Tape, full drive: the curve is linear
// there (gain k / N), so what remains is the head bump and the high-frequency loss.
TEST (Tone, EngineOutputFollowsTheTapeToneAtFullDrive)
{
    constexpr double rate = 48000.0;
    const auto smallSignalGain = velmik::saturate (1.0e-4f, 1.0f, 0, 0.0f) / 1.0e-4f;
    const auto set = makeToneSet (rate, 1, 1.0f, 0);

    for (const auto frequency : { 50.0, 100.0, 200.0, 1000.0, 4000.0, 8000.0, 12000.0, 16000.0 })
    {
        TapeEngine engine;
        engine.params = quietParams (1.0f, 0, 0);
        engine.prepare (rate, 480, 1);
        const auto in = probe::sine (frequency, rate, 96000, 1.0e-4f);
        const auto out = runEngine (engine, in, 480);

        const auto measuredDb =
            probe::toDb (probe::amplitudeAt (out.data(), 48000, 48000, frequency, rate) / (1.0e-4 * smallSignalGain));
        const auto expectedDb = responseDb (set.peak, frequency, rate) + responseDb (set.lowPass, frequency, rate);
        EXPECT_NEAR (measuredDb, expectedDb, 0.02) << frequency << " Hz";

        if (frequency == 100.0)
        {
            EXPECT_NEAR (measuredDb, 1.5, 0.05) << "head bump";
        }
        if (frequency == 16000.0)
        {
            EXPECT_NEAR (measuredDb, -3.01, 0.05) << "first-order loss at its 16 kHz corner";
        }
    }
}

TEST (Harmonics, TapeIsOddSymmetricTubeIsNot)
{
    constexpr double rate = 48000.0;
    const auto in = probe::sine (1000.0, rate, 96000, 0.2f);

    auto secondHarmonic = [&] (int character)
    {
        TapeEngine engine;
        engine.params = quietParams (0.5f, character, 1);
        engine.prepare (rate, 512, 1);
        const auto out = runEngine (engine, in, 512);
        return probe::amplitudeAt (out.data(), 48000, 48000, 2000.0, rate)
               / probe::amplitudeAt (out.data(), 48000, 48000, 1000.0, rate);
    };

    const auto tape = probe::toDb (secondHarmonic (0)), tube = probe::toDb (secondHarmonic (1));
    std::cout << "second harmonic at drive 50 %, 0.2 amplitude: Tape " << tape << " dB, Tube " << tube << " dB\n";
    EXPECT_LT (tape, -110.0) << "Tape at bias 0";
    EXPECT_GT (tube, -50.0) << "Tube at bias 0";
}

TEST (Harmonics, DistortionGrowsWithDriveForEveryCharacter)
{
    constexpr double rate = 48000.0;
    const auto in = probe::sine (1000.0, rate, 96000, 0.5f);

    for (int character = 0; character < 3; ++character)
    {
        double previous = -1.0;
        for (const auto drive : { 0.02f, 0.05f, 0.1f, 0.2f, 0.35f, 0.5f, 0.75f, 1.0f })
        {
            TapeEngine engine;
            engine.params = quietParams (drive, character, 1);
            engine.prepare (rate, 512, 1);
            const auto out = runEngine (engine, in, 512);
            const auto distortion = probe::thd (out.data(), 48000, 48000, 1000.0, rate);
            EXPECT_GT (distortion, previous) << "character " << character << " drive " << drive;
            previous = distortion;
        }
    }
}

// The tone filters engage when the drive leaves zero and the shelf when the character
// gets one; on a running signal they start as if they had always been filtering it
// (from silent memories a 0.25 DC input would ring by 0.03 and more).
TEST (Tone, FiltersEngagingOnARunningSignalDoNotRing)
{
    TapeTone tone;
    tone.prepare ({ 48000.0, 256, 2 });
    juce::AudioBuffer<float> buffer (2, 256);

    auto largestDeviation = [&] (float drive, int character)
    {
        for (int ch = 0; ch < 2; ++ch)
            juce::FloatVectorOperations::fill (buffer.getWritePointer (ch), 0.25f, 256);
        velmik::DriveRamp steady;
        steady.m0 = steady.m1 = std::sqrt (drive);
        steady.endDrive = drive;
        tone.process (buffer, 2, 256, steady, character, 1);
        float worst = 0.0f;
        for (int ch = 0; ch < 2; ++ch)
            for (int i = 0; i < 256; ++i)
                worst = std::max (worst, std::abs (buffer.getSample (ch, i) - 0.25f));
        return worst;
    };

    EXPECT_EQ (largestDeviation (0.0f, 0), 0.0f);
    EXPECT_FALSE (tone.isActive());
    EXPECT_LT (largestDeviation (0.5f, 0), 1.0e-3f) << "head bump and loss engage";
    EXPECT_TRUE (tone.isActive());
    EXPECT_LT (largestDeviation (0.5f, 1), 1.0e-3f) << "the tube shelf engages";
    EXPECT_TRUE (tone.isShelfActive());
}

// The recursive filters' loops of both builds, with FMA and without, against the same
// difference equations in double precision: the tape tone with its shelf and the droop
// compensation, both channels of a pair and a lone one, in blocks of uneven lengths.
TEST (Tone, FilterLoopsOfEveryBuildFollowTheirDifferenceEquations)
{
    const velmik::BiquadCoefficients bump { 1.02f, -1.93f, 0.915f, -1.935f, 0.937f };
    const velmik::BiquadCoefficients shelf { 0.96f, -1.2f, 0.4f, -1.18f, 0.36f };
    const velmik::FirstOrderCoefficients lowPass { 0.45f, 0.45f, -0.1f };
    const velmik::ToneCoefficients tone { bump, shelf, lowPass };
    const velmik::BiquadCoefficients droop { 1.7f, 0.0f, 0.0f, 0.655f, 0.107f };

    struct Biquad // transposed direct form II in double precision
    {
        velmik::BiquadCoefficients c;
        double s1 = 0, s2 = 0;
        double operator() (double x)
        {
            const auto y = c.b0 * x + s1;
            s1 = c.b1 * x - c.a1 * y + s2;
            s2 = c.b2 * x - c.a2 * y;
            return y;
        }
    };
    const auto input = probe::pinkNoise (3000, 0.5f, 31);
    std::vector<velmik::FilterLoops> builds { velmik::baselineFilterLoops() };
#if defined(__x86_64__) && defined(__GNUC__)
    if (__builtin_cpu_supports ("fma"))
        builds.push_back (velmik::fmaFilterLoops());
#endif
    for (const auto& loops : builds)
        for (const auto pair : { true, false })
        {
            auto left = input, right = input;
            std::reverse (right.begin(), right.end());
            auto droopLeft = left, droopRight = right;
            velmik::ToneMemory toneA, toneB;
            velmik::DirectFormMemory droopA, droopB;
            for (int start = 0, length = 1; start < (int)input.size(); start += length, length = length * 3 % 97 + 1)
            {
                const auto end = std::min (start + length, (int)input.size());
                loops.tone (tone, true, start > 0, left.data(), toneA, pair ? right.data() : nullptr, toneB, start,
                            end);
                loops.droop (droop, droopLeft.data(), droopA, pair ? droopRight.data() : nullptr, droopB, start, end);
            }

            for (const auto& [signal, reversed] : { std::pair { &left, false }, std::pair { &right, true } })
            {
                if (reversed && ! pair)
                    continue;
                Biquad bumpFilter { bump }, shelfFilter { shelf }, droopFilter { droop };
                double lowPassMemory = 0, droopOutput = 0;
                auto worstTone = 0.0, worstDroop = 0.0;
                for (size_t i = 0; i < input.size(); ++i)
                {
                    const double x = reversed ? input[input.size() - 1 - i] : input[i];
                    const auto bumped = bumpFilter (x);
                    const auto low = lowPass.b0 * bumped + lowPassMemory;
                    lowPassMemory = lowPass.b1 * bumped - lowPass.a1 * low;
                    worstTone = std::max (worstTone, std::abs (shelfFilter (low) - (*signal)[i]));
                    droopOutput = droopFilter (x);
                    const auto& droopSignal = reversed ? droopRight : droopLeft;
                    worstDroop = std::max (worstDroop, std::abs (droopOutput - droopSignal[i]));
                }
                EXPECT_LT (worstTone, 2.0e-5) << (pair ? "pair" : "lone channel");
                EXPECT_LT (worstDroop, 2.0e-5) << (pair ? "pair" : "lone channel");
            }
        }
}

// After the music, digital silence: the filters' tails end in exact zeros (so that the
// level match and the processor rest on silence), in blocks of any length.
TEST (Tone, TailsEndInDigitalSilence)
{
    juce::ScopedNoDenormals noDenormals; // as on the audio thread
    for (const auto oversampling : { 0, 1 })
        for (const auto character : { 0, 1, 2 })
        {
            TapeEngine engine;
            engine.params = quietParams (0.8f, character, oversampling, true);
            engine.prepare (48000.0, 512, 2);
            runEngine (engine, probe::pinkNoise (24000, 0.5f, 3), 512, 2);
            std::vector<float> silence (48000, 0.0f);
            const auto out = runEngine (engine, silence, 97, 2);
            for (size_t i = 40000; i < out.size(); ++i)
                ASSERT_EQ (out[i], 0.0f) << "character " << character << ", oversampling " << oversampling
                                         << ", sample " << i;
        }
}
