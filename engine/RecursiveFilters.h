#pragma once

// The loops of the recursive filters around the curve: the droop compensation ahead of it
// and the tape tone after it, two channels at a time. What each sample of such a filter
// waits on is its recursion; where the processor has FMA the loops run compiled with it,
// whose fused multiply-subtraction is the whole of each step of the recursion.

namespace velmik
{
// A biquad's coefficients, divided by a0; a first-order section's.
struct BiquadCoefficients
{
    float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
};
struct FirstOrderCoefficients
{
    float b0 = 1, b1 = 0, a1 = 0;
};

// One channel's memories of a biquad in direct form I.
struct DirectFormMemory
{
    float x1 = 0, x2 = 0, y1 = 0, y2 = 0;
};

// The tape tone: head bump, high-frequency loss and (for Tube and Transformer) the
// character's shelf in series, in transposed direct form II, and one channel's memories.
struct ToneCoefficients
{
    BiquadCoefficients bump, shelf;
    FirstOrderCoefficients lowPass;
};
struct ToneMemory
{
    float bump1 = 0, bump2 = 0, lowPass1 = 0, shelf1 = 0, shelf2 = 0;
    // Each biquad's input and first memory a sample before the block's end.
    float bumpInput = 0, bump1Before = 0, shelfInput = 0, shelf1Before = 0;
};

// Samples [start, end) of a pair of channels in place; `right` may be null, beside a
// memory that nothing reads.
struct FilterLoops
{
    void (*droop) (const BiquadCoefficients&, float* left, DirectFormMemory&, float* right, DirectFormMemory&,
                   int start, int end) noexcept;
    // `resumed`: the memories are as the last block left them, and so are the coefficients.
    void (*tone) (const ToneCoefficients&, bool withShelf, bool resumed, float* left, ToneMemory&, float* right,
                  ToneMemory&, int start, int end) noexcept;
};

// The loops compiled for the processor this runs on.
const FilterLoops& filterLoops() noexcept;
// The loops of each build; those with FMA only where the processor has it.
FilterLoops baselineFilterLoops() noexcept;
FilterLoops fmaFilterLoops() noexcept;
} // namespace velmik
