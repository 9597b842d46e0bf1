/*
 * Measures recorded signals and computes what the engine should give for comparison. One group
 * works on samples alone: single frequencies, the strongest inharmonic product, the transfer
 * function, clicks and recovery. The other calls the engine's own applyDrive, makeToneSet and
 * TapeTone, so a change there moves the expected values too. dcStaircase makes the input whose
 * processed result staircaseDeparture checks. No state is kept between calls.
 */
#include "bench/SoundAnalysis.h"
#include "engine/Saturation.h"
#include "engine/TapeTone.h"
#include "engine/ToneSet.h"
#include <juce_dsp/juce_dsp.h>
#include <limits>
#include <numeric>

namespace velmik::sound
{
// Scaled so that a sine of amplitude 0.5 gives a magnitude of 0.5, provided the length holds whole
// cycles of it; otherwise neighbouring frequencies leak in.
std::complex<double> component (const float* x, int length, double hz, double sampleRate)
{
    // A rotating phasor instead of a sine and cosine per sample.
    const auto step = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / sampleRate);
    std::complex<double> phasor (1.0, 0.0), sum;
    for (int i = 0; i < length; ++i)
    {
        sum += (double)x[i] * phasor;
        phasor *= step;
        // Rounding slowly changes the phasor's length, so it is brought back to 1 every 1024
        // samples.
        if ((i & 1023) == 1023)
            phasor /= std::abs (phasor);
    }
    return 2.0 * sum / (double)length;
}

// Harmonics folded at the sample rate land on multiples of the common divisor. With 1000 Hz at
// 44100 Hz that is 100 Hz, and the 23rd harmonic folds to 21100 Hz. If f0 divides the sample rate,
// folded products coincide with harmonics, every candidate is skipped and the default Alias is
// returned.
Alias largestNonHarmonic (const float* x, int length, int f0, int sampleRate)
{
    const auto spacing = std::gcd (f0, sampleRate);
    const auto fundamental = std::abs (component (x, length, f0, sampleRate));
    Alias worst;
    for (auto hz = spacing; 2 * hz < sampleRate; hz += spacing)
    {
        if (hz % f0 == 0)
            continue;
        const auto db = decibels (std::abs (component (x, length, hz, sampleRate)) / fundamental);
        if (db > worst.db)
            worst = { db, (double)hz };
    }
    return worst;
}

// Averages the cross spectrum over half-overlapping Hann windows and divides it by the input's
// power, which suppresses output unrelated to the input. The segment must be a power of two: 1024
// gives order 10 and 513 bins. A recording shorter than one segment yields zeros.
std::vector<std::complex<double>> transfer (const float* x, const float* y, int length, int segment)
{
    const auto order = juce::roundToInt (std::log2 (segment));
    juce::dsp::FFT fft (order);
    std::vector<float> window ((size_t)segment), fx ((size_t)segment * 2), fy ((size_t)segment * 2);
    for (int i = 0; i < segment; ++i)
        window[(size_t)i] = 0.5f - 0.5f * std::cos (juce::MathConstants<float>::twoPi * (float)i / (float)segment);

    const auto bins = (size_t)segment / 2 + 1;
    std::vector<std::complex<double>> cross (bins);
    std::vector<double> power (bins);
    for (int start = 0; start + segment <= length; start += segment / 2)
    {
        // The transform works in place and fills the double-length arrays, so the previous
        // spectrum has to be cleared.
        std::fill (fx.begin(), fx.end(), 0.0f);
        std::fill (fy.begin(), fy.end(), 0.0f);
        for (int i = 0; i < segment; ++i)
        {
            fx[(size_t)i] = x[start + i] * window[(size_t)i];
            fy[(size_t)i] = y[start + i] * window[(size_t)i];
        }
        fft.performRealOnlyForwardTransform (fx.data(), true);
        fft.performRealOnlyForwardTransform (fy.data(), true);
        for (size_t k = 0; k < bins; ++k)
        {
            const std::complex<double> a (fx[k * 2], fx[k * 2 + 1]), b (fy[k * 2], fy[k * 2 + 1]);
            cross[k] += std::conj (a) * b;
            power[k] += std::norm (a);
        }
    }
    for (size_t k = 0; k < bins; ++k)
        cross[k] /= std::max (power[k], 1.0e-30);
    return cross;
}

std::complex<double> toneResponse (double sampleRate, float drive, int character, double hz)
{
    const auto set = makeToneSet (sampleRate, 1, drive, character);
    if (! set.active)
        return 1.0;
    const auto z = std::polar (1.0, -juce::MathConstants<double>::twoPi * hz / sampleRate); // z^-1
    const auto biquad = [z] (const std::array<float, 6>& c)
    {
        return ((double)c[0] + (double)c[1] * z + (double)c[2] * z * z)
               / ((double)c[3] + (double)c[4] * z + (double)c[5] * z * z);
    };
    // The filters run in series, so their responses multiply. Numerator coefficients come first,
    // then the denominator's, including its leading one.
    const auto& l = set.lowPass;
    auto h = biquad (set.peak) * (((double)l[0] + (double)l[1] * z) / ((double)l[2] + (double)l[3] * z));
    if (set.hasShelf)
        h *= biquad (set.shelf);
    return h;
}

// The central difference cancels any offset and even-order part of the curve, leaving the slope at
// zero.
double smallSignalGain (float drive, int character)
{
    const auto e = 1.0e-3f;
    return ((double)applyDrive (e, drive, character, 0.0f) - (double)applyDrive (-e, drive, character, 0.0f))
           / (2.0 * e);
}
juce::AudioBuffer<float> noise (int length, float amplitude, int seed)
{
    juce::AudioBuffer<float> out (1, length);
    juce::Random random (seed);
    for (int i = 0; i < length; ++i)
        out.setSample (0, i, amplitude * (random.nextFloat() * 2.0f - 1.0f));
    return out;
}

juce::StringArray measuringSettings (const juce::String& character, const juce::String& oversampling, double drive,
                                     double mix)
{
    return { "Character=" + character,
             "Oversampling=" + oversampling,
             "Drive=" + juce::String (drive),
             "Mix=" + juce::String (mix),
             "Auto Gain=Off",
             "Input=0",
             "Output=0",
             "Bypass=Off" };
}

// Each level lasts 0.2 s, 9600 samples at 48 kHz, and rises by 0.125 from -1, so step 8 is at 0.
DcStaircase dcStaircase (double sampleRate)
{
    DcStaircase staircase;
    staircase.hold = (int)(sampleRate * 0.2);
    staircase.signal.setSize (1, staircase.hold * DcStaircase::levels);
    for (int l = 0; l < DcStaircase::levels; ++l)
        for (int i = 0; i < staircase.hold; ++i)
            staircase.signal.setSample (0, l * staircase.hold + i, -1.0f + 0.125f * (float)l);
    return staircase;
}

double staircaseDeparture (const DcStaircase& staircase, const juce::AudioBuffer<float>& y, double sampleRate,
                           float drive, int character)
{
    const auto& in = staircase.signal;
    juce::AudioBuffer<float> expected (in);
    for (int i = 0; i < expected.getNumSamples(); ++i)
        expected.setSample (0, i, applyDrive (in.getSample (0, i), drive, character, 0.0f));
    TapeTone tone;
    tone.prepare ({ sampleRate, (juce::uint32)expected.getNumSamples(), 1 });
    DriveRamp steady;
    steady.m0 = steady.m1 = std::sqrt (drive);
    steady.endDrive = drive;
    tone.process (expected, 1, expected.getNumSamples(), steady, character, 1);

    auto worst = 0.0;
    auto finite = true;
    const auto hold = staircase.hold;
    // The first half of each step is left for the filters to settle, and the last 500 samples keep
    // clear of the next step. At 48 kHz samples 4800 to 9099 are compared.
    for (int l = 0; l < DcStaircase::levels; ++l)
        for (int i = hold / 2; i < hold - 500; ++i)
        {
            const auto d = (double)std::abs (y.getSample (0, l * hold + i) - expected.getSample (0, l * hold + i));
            // std::max would silently drop a NaN here, so finiteness is tracked separately.
            finite = finite && std::isfinite (d);
            worst = std::max (worst, d);
        }
    // A sample that is no number makes the whole departure none.
    return finite ? worst : std::numeric_limits<double>::quiet_NaN();
}
double stepRatio (const float* y, int length, int at, int during, int span)
{
    const auto largestStep = [&] (int from, int to)
    {
        auto largest = 0.0;
        for (auto i = std::max (from, 1); i < std::min (to, length); ++i)
            largest = std::max (largest, std::abs ((double)y[i] - (double)y[i - 1]));
        return largest;
    };
    const auto own = std::max (largestStep (at - span, at), largestStep (at + during, at + during + span));
    return largestStep (at, at + during) / std::max (own, 1.0e-12);
}

int nonFiniteSamples (const float* y, int length)
{
    return (int)std::count_if (y, y + length, [] (float v) { return ! std::isfinite (v); });
}

int samplesToRecover (const float* y, const float* r, int length, int end, float tolerance)
{
    // Searches backwards for the last sample out of tolerance: with end at 1000 and that sample at
    // 1499 the result is 500. The negated comparison makes a NaN count as out of tolerance.
    for (auto i = length - 1; i >= end; --i)
        if (! (std::abs (y[i] - r[i]) <= tolerance))
            return i + 1 - end;
    return 0;
}
} // namespace velmik::sound
