#pragma once

#include "engine/RecursiveFilters.h"
#include <vector>

namespace velmik
{
// Makes good, at the base rate and ahead of the curve, the droop of the anti-aliasing
// kernel's average so that the wet path stays flat for small signals, while the
// harmonics the curve adds are not lifted with it. For the plateau (1x) it is the exact
// minimum-phase inverse of (29 x0 + 98 x1 + 29 x2) / 156, (156 r / 29) / (1 + r z^-1)^2
// with r + 1/r = 98/29: together they leave a first-order all-pass. For the hat on the 2x signal, whose
// average (1 + 2 cos (w/2)) / 3 reaches zero only above the base rate's Nyquist
// frequency, it is a biquad fitted to the inverse within 0.01 dB up to min (20 kHz,
// 0.45 fs). The dry path runs the same filter, so the mix stays in phase.
class DroopCompensation
{
public:
    using Biquad = BiquadCoefficients;

    // The filter for an oversampling choice at a sample rate (identity where no kernel runs).
    static Biquad filterFor (int choice, double sampleRate) noexcept;
    // The delay at low frequencies that the kernel and this filter add, in samples
    // of the base rate.
    static double delaySamples (int choice, double sampleRate) noexcept;

    void prepare (int numChannels);
    // Installs the filter for a choice and clears the memories.
    void setOversampling (int choice, double sampleRate) noexcept;
    void reset() noexcept;
    void process (float* const* channels, int numChannels, int n) noexcept;

private:
    Biquad filter;
    bool active = false;
    std::vector<DirectFormMemory> states;
    DirectFormMemory spare; // beside a lone last channel; nothing reads it
    const FilterLoops* loops = nullptr;
};
} // namespace velmik
