#pragma once

#include "engine/Antiderivatives.h"
#include <vector>

namespace velmik
{
// The split curve in single precision, as the block kernel reads it.
struct HatShape
{
    float lambdaPos = 1, lambdaNeg = 1, gammaPos = 0, gammaNeg = 0, scalePos = 1, scaleNeg = 1;
    float twoAlphaPos = 0, twoAlphaNeg = 0, kink = 0, steepest = 1;
};

HatShape makeHatShape (const CurveSplit& split) noexcept;

// The kernels read and write whole vectors: arrays reach this far past the block.
inline constexpr int hatPadding = 8;

// The scratch and results of one kernel run; owned by HatAverager.
struct HatBlock
{
    const float* u = nullptr; // u[-2] .. u[n + padding - 1] readable
    float* out = nullptr;     // out[0] .. out[n + padding - 1] writable
    int n = 0;
    bool cubic = false;
    const HatShape* shapes = nullptr; // one, or one per sample (and `padding` more) while ramping
    float* rest0 = nullptr;           // scratch, n + 2 * padding each
    float* rest1 = nullptr;
    float* rest2 = nullptr;
    float* middle = nullptr;
    unsigned* slowLanes = nullptr; // per group of lanes: a bit per lane that needs double precision
};

// hatAverage for each three consecutive values of a block, several at a time in
// single precision. Divided differences of the split's bounded rest are exact
// enough down to a spread of a quarter in the normalised argument; below it Taylor
// terms of the curve at the middle value take over. The rare triples whose two
// close values sit far from the third, and Taylor terms across a kink of the curve,
// go to the double-precision hatAverage.
class HatAverager
{
public:
    // The kernel's vector width: the widest the processor runs, or a narrower one.
    enum class Width
    {
        widest,
        sse2,
        scalar
    };

    void prepare (int maxSamples, Width width = Width::widest);

    // out[j] = hatAverage (u[j - 2], u[j - 1], u[j]); u[-2] .. u[n + hatPadding - 1]
    // must be readable and out[0] .. out[n + hatPadding - 1] writable. With
    // `perSample` the split changes along the block: shapes and splits hold one entry
    // per sample (shapes hatPadding more after the block), else one for the block.
    void process (const float* u, float* out, int n, bool cubic, const HatShape* shapes, const CurveSplit* splits,
                  bool perSample) noexcept;

    using Kernel = int (*) (const HatBlock&, bool perSample) noexcept; // returns the lanes per group

private:
    Kernel kernel = nullptr;
    std::vector<float> rest0, rest1, rest2, middle;
    std::vector<unsigned> slowLanes;
};

// The kernels, one per vector width (defined where the width is compiled).
int hatAverageScalar (const HatBlock& block, bool perSample) noexcept;
int hatAverageSse2 (const HatBlock& block, bool perSample) noexcept;
int hatAverageAvx2 (const HatBlock& block, bool perSample) noexcept;
} // namespace velmik
