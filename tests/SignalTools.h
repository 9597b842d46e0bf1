#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_dsp/juce_dsp.h>
#include <utility>
#include <vector>

// Measurements a listener would make: tone amplitudes, harmonics and levels.
namespace probe
{
inline std::vector<float> sine (double frequency, double sampleRate, int length, float amplitude)
{
    std::vector<float> out ((size_t)length);
    for (int i = 0; i < length; ++i)
        out[(size_t)i] = amplitude * (float)std::sin (juce::MathConstants<double>::twoPi * frequency * i / sampleRate);
    return out;
}

// Amplitude of the component at `frequency` in x[start, start + length), by projection.
inline double amplitudeAt (const float* x, int start, int length, double frequency, double sampleRate)
{
    double s = 0.0, c = 0.0;
    for (int i = start; i < start + length; ++i)
    {
        const auto phase = juce::MathConstants<double>::twoPi * frequency * i / sampleRate;
        s += x[i] * std::sin (phase);
        c += x[i] * std::cos (phase);
    }
    return 2.0 * std::sqrt (s * s + c * c) / length;
}

inline double toDb (double gain)
{
    return 20.0 * std::log10 (std::max (gain, 1.0e-30));
}

inline double rms (const float* x, int start, int length)
{
    double sum = 0.0;
    for (int i = start; i < start + length; ++i)
        sum += (double)x[i] * x[i];
    return std::sqrt (sum / length);
}

// Total harmonic distortion (harmonics 2 to 9 against the fundamental) of x.
inline double thd (const float* x, int start, int length, double fundamental, double sampleRate)
{
    const auto base = amplitudeAt (x, start, length, fundamental, sampleRate);
    double sum = 0.0;
    for (int h = 2; h <= 9 && h * fundamental < sampleRate * 0.45; ++h)
    {
        const auto a = amplitudeAt (x, start, length, h * fundamental, sampleRate);
        sum += a * a;
    }
    return std::sqrt (sum) / base;
}

// White noise, deterministic.
inline std::vector<float> whiteNoise (int length, float amplitude, int seed)
{
    juce::Random random (seed);
    std::vector<float> out ((size_t)length);
    for (auto& x : out)
        x = (random.nextFloat() * 2.0f - 1.0f) * amplitude;
    return out;
}

// Pink noise (Paul Kellet's economy filter on white noise), deterministic.
inline std::vector<float> pinkNoise (int length, float amplitude, int seed)
{
    juce::Random random (seed);
    std::vector<float> out ((size_t)length);
    double b0 = 0, b1 = 0, b2 = 0;
    for (auto& sample : out)
    {
        const auto white = random.nextDouble() * 2.0 - 1.0;
        b0 = 0.99765 * b0 + white * 0.0990460;
        b1 = 0.96300 * b1 + white * 0.2965164;
        b2 = 0.57000 * b2 + white * 1.0526913;
        sample = (float)(b0 + b1 + b2 + white * 0.1848) * amplitude * 0.25f;
    }
    return out;
}
// A click is a sudden change of slope: the second difference of the output, taken
// after a [1 2 1] smoothing that removes the band at Nyquist, where filter coefficient
// updates ring harmlessly (ultrasonic at the usual rates), measured against the
// signal's recent peak.
struct KinkDetector
{
    explicit KinkDetector (double sampleRate)
        : peakDecay ((float)std::exp (-1.0 / (0.05 * sampleRate)))
    {
    }

    float peakDecay, peak = 0.0f;
    std::array<float, 5> last {}; // the newest sample first

    // Returns the kink at the newest sample and the peak it is measured against.
    std::pair<float, float> push (float y) noexcept
    {
        std::rotate (last.rbegin(), last.rbegin() + 1, last.rend());
        last[0] = y;
        peak = juce::jmax (std::abs (y), peak * peakDecay);
        const auto smoothed = [this] (size_t i) { return 0.25f * last[i] + 0.5f * last[i + 1] + 0.25f * last[i + 2]; };
        return { std::abs (smoothed (0) - 2.0f * smoothed (1) + smoothed (2)), peak };
    }
};
} // namespace probe
