#pragma once

#include <complex>
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

// Measurements on rendered audio, as a listener's instruments make them.
namespace velmik::sound
{
// The complex amplitude of the component at `hz` in x[0, length), by projection. The
// window must hold a whole number of the signal's periods for other components to vanish.
std::complex<double> component (const float* x, int length, double hz, double sampleRate);

struct Alias
{
    double db = -300.0; // relative to the fundamental
    double hz = 0.0;
};

// The largest component below Nyquist that is not a harmonic of (nor DC), relative
// to the fundamental f0. x is periodic in f0 and the sample rate: every component lies
// on a multiple of their greatest common divisor, and each such frequency is measured.
Alias largestNonHarmonic (const float* x, int length, int f0, int sampleRate);

// The transfer function from x to y at the bins of segments of `segment` samples (a power
// of two): the cross spectrum over the input's spectrum, averaged over half-overlapping
// Hann-windowed segments (Welch). For a linear system this is its frequency response.
std::vector<std::complex<double>> transfer (const float* x, const float* y, int length, int segment);

// The tone the engine defines for a drive and character at 15 ips, at a frequency, and
// the curve's small-signal gain, both from the engine's pure functions.
std::complex<double> toneResponse (double sampleRate, float drive, int character, double hz);
double smallSignalGain (float drive, int character);

// The plug-in's settings for a measurement: a character ("Tape", "Tube", "Transformer"),
// an oversampling choice ("1x", "2x"), drive and mix in percent, auto gain off, no trims.
juce::StringArray measuringSettings (const juce::String& character, const juce::String& oversampling, double drive,
                                     double mix = 100.0);

// Mono white noise, uniform in [-amplitude, amplitude], the same for the same seed.
juce::AudioBuffer<float> noise (int length, float amplitude, int seed);

// DC held at levels from -1 to 1 in steps of 1/8, each for 0.2 s.
struct DcStaircase
{
    static constexpr int levels = 17;
    int hold = 0; // samples per level
    juce::AudioBuffer<float> signal;
};
DcStaircase dcStaircase (double sampleRate);

// The largest difference between y, rendered from the staircase, and the curve's own
// values of it through the engine's tone stage at 15 ips, over each level's settled part.
double staircaseDeparture (const DcStaircase& staircase, const juce::AudioBuffer<float>& y, double sampleRate,
                           float drive, int character);

// How hard a change steps the output: the largest step between neighbouring samples of y
// in [at, at + during) against the larger of the signal's own largest steps in the `span`
// samples before `at` and in the `span` samples from at + during on. A click shows as a
// ratio well above 1; a smooth change of sound stays near it.
double stepRatio (const float* y, int length, int at, int during, int span);

// The samples of y that are not finite numbers.
int nonFiniteSamples (const float* y, int length);

// How long y takes to come back to the reference r after an event that ends at `end`: the
// time from `end` to the last sample where they differ by more than `tolerance`, in samples
// (0 when they never do after it).
int samplesToRecover (const float* y, const float* r, int length, int end, float tolerance);

inline double decibels (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-30));
}
} // namespace velmik::sound
