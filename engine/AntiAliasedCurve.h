#pragma once

#include "engine/CurveKernels.h"
#include <vector>

namespace velmik
{
// The anti-aliasing kernels: the plateau runs at the base rate (1x), the hat on the
// oversampled signal (2x). Each smooths what it passes like a short average along
// the samples, which the droop compensation then makes good. The plateau is the
// triangle two samples wide with a flatter top (weights 0, 4, 5, 4, 0 at half-sample
// steps): that moves the first zero of its spectrum from the sample rate down to about
// 0.8 of it, where the strongest fold-back of a high tone's harmonics lies (the fifth
// of 7 kHz), at the cost of two more pieces per sample; its average, unlike the hat's,
// never reaches zero below Nyquist, so it can be compensated at the base rate.
enum class CurveKernel
{
    plateau,
    hat
};

// That average for a small signal, with x0 the newest sample: (29 x0 + 98 x1 + 29 x2) / 156
// for the plateau, (x0 + x1 + x2) / 3 for the hat. Written around x1 so that equal
// samples come out exactly. The engine's drive blend and the dry path both use it.
inline float kernelAverage (float x0, float x1, float x2, CurveKernel kernel) noexcept
{
    return x1 + ((x0 - x1) + (x2 - x1)) * (kernel == CurveKernel::plateau ? 29.0f / 156.0f : 1.0f / 3.0f);
}

// Applies the curve anti-aliased to blocks of every channel, drive blend and band
// gain included; owns only the previous samples of each channel.
class AntiAliasedCurve
{
public:
    void prepare (int maxSamples, int numChannels);
    // Switches the kernel and forgets the previous samples.
    void setKernel (CurveKernel newKernel) noexcept;
    void reset() noexcept;

    // One shape for the whole block, and the band gain (applied when `withGain`).
    void processSteady (float* const* channels, int numChannels, int n, const CurveShape& shape, float gain,
                        bool withGain) noexcept;
    // One shape and gain per sample.
    void processRamping (float* const* channels, int numChannels, int n, const CurveShape* shapes, const float* gains,
                         bool withGain) noexcept;

private:
    struct History
    {
        float x1 = 0, x2 = 0; // the last two samples as they came
        float u1 = 0, u2 = 0; // and pre-shaped (the Tube's quadratic)
    };

    void processChannel (float* x, int n, History& h, const CurveShape* shapes, bool perSample, const float* gains,
                         float gain, bool withGain) noexcept;
    void averageCurve (int n, bool cubic, bool perSample, const CurveShape* shapes) noexcept;

    CurveKernel kernel = CurveKernel::hat;
    HatAverager hat;
    PlateauAverager plateau;
    std::vector<History> histories;
    // The channel's input and its pre-shaped values, each after its two previous
    // samples, the plateau's pre-shaped midpoints (each between its sample and the one
    // before, after one previous midpoint) and the curve's averages.
    std::vector<float> raw, shaped, midpoints, averaged;
    // The split curve: one for a steady block, one per sample while it ramps.
    std::vector<CurveSplit> splits;
    std::vector<KernelShape> kernelShapes;
    // The shape the first split was made for, while no ramp has overwritten it.
    CurveShape steadySplitOf;
    bool steadySplitValid = false;
};
} // namespace velmik
