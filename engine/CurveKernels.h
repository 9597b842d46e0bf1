#pragma once

#include "engine/Antiderivatives.h"
#include <vector>

namespace velmik
{
// The anti-aliasing kernels over blocks, several samples at a time in single
// precision: the hat (2x) and the plateau (1x) of Antiderivatives.h. The rare values
// that single precision cannot give go to the double-precision functions there.

// The split curve in single precision, as the block kernels read it.
struct KernelShape
{
    float lambdaPos = 1, lambdaNeg = 1, gammaPos = 0, gammaNeg = 0, scalePos = 1, scaleNeg = 1;
    float twoAlphaPos = 0, twoAlphaNeg = 0, kink = 0, steepest = 1;
};

KernelShape makeKernelShape (const CurveSplit& split) noexcept;

// The kernels read and write whole vectors: arrays reach this far past the block.
inline constexpr int kernelPadding = 8;

// The kernels' vector width: the widest the processor runs, or a narrower one.
enum class KernelWidth
{
    widest,
    sse2,
    scalar
};

// The scratch and results of one kernel run; owned by HatAverager.
struct HatBlock
{
    const float* u = nullptr; // u[-2] .. u[n + padding - 1] readable
    float* out = nullptr;     // out[0] .. out[n + padding - 1] writable
    int n = 0;
    bool cubic = false;
    const KernelShape* shapes = nullptr; // one, or one per sample (and `padding` more) while ramping
    float* rest0 = nullptr;              // scratch, n + 2 * padding each
    float* rest1 = nullptr;
    float* rest2 = nullptr;
    float* middle = nullptr;
    unsigned* slowLanes = nullptr; // per group of lanes: a bit per lane that needs double precision
    unsigned* slowSeen = nullptr;  // every group's bits together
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
    void prepare (int maxSamples, KernelWidth width = KernelWidth::widest);

    // out[j] = hatAverage (u[j - 2], u[j - 1], u[j]); u[-2] .. u[n + kernelPadding - 1]
    // must be readable and out[0] .. out[n + kernelPadding - 1] writable. With
    // `perSample` the split changes along the block: shapes and splits hold one entry
    // per sample (shapes kernelPadding more after the block), else one for the block.
    void process (const float* u, float* out, int n, bool cubic, const KernelShape* shapes, const CurveSplit* splits,
                  bool perSample) noexcept;

    using Kernel = int (*) (const HatBlock&, bool perSample) noexcept; // returns the lanes per group

private:
    Kernel kernel = nullptr;
    std::vector<float> rest0, rest1, rest2, middle;
    std::vector<unsigned> slowLanes;
};

// The scratch and results of one kernel run; owned by PlateauAverager.
struct PlateauBlock
{
    const float* u = nullptr; // u[-2] .. u[n + padding - 1] readable
    // mid[-1] .. mid[n + padding - 1]: mid[j] lies between u[j - 1] and u[j]; unread when straight
    const float* mid = nullptr;
    float* out = nullptr; // out[0] .. out[n + padding - 1] writable
    int n = 0;
    bool cubic = false;
    bool straight = true;                // the midpoints lie half way (no pre-shaping): the kernels take them from u
    const KernelShape* shapes = nullptr; // one, or one per sample (and `padding` more) while ramping
    float* scratch = nullptr;            // scratchArrays arrays of `stride` values
    int stride = 0;
    unsigned* slowLanes = nullptr;  // per group of lanes: a bit per lane that needs double precision
    unsigned* slowSeen = nullptr;   // every group's bits together
    unsigned* shortLanes = nullptr; // scratch: per group of intervals, a bit per lane with a short piece
    static constexpr int scratchArrays = 9;
};

// plateauAverage for each sample of a block with its neighbours and the midpoints
// between them. Each half-sample piece of the path is integrated on its own: by
// divided differences of the split's bounded rest down to a spread of a quarter in
// the normalised argument, by Taylor terms of the curve at the piece's start below it.
// Short pieces across a kink of the curve (0 with bias, the Transformer's knees) go
// to the double-precision plateauAverage.
class PlateauAverager
{
public:
    void prepare (int maxSamples, KernelWidth width = KernelWidth::widest);

    // out[j] = plateauAverage (u[j - 2], mid[j - 1], u[j - 1], mid[j], u[j]); the
    // arrays as in PlateauBlock, shapes and splits as for HatAverager::process.
    // `straight`: each midpoint lies half way between u[j - 1] and u[j] (nothing pre-shapes the
    // path); `mid` is then not read and may be null.
    void process (const float* u, const float* mid, float* out, int n, bool cubic, bool straight,
                  const KernelShape* shapes, const CurveSplit* splits, bool perSample) noexcept;

    using Kernel = int (*) (const PlateauBlock&, bool perSample) noexcept; // returns the lanes per group

private:
    Kernel kernel = nullptr;
    std::vector<float> scratch;
    std::vector<unsigned> slowLanes, shortLanes;
};

// The kernels, one per vector width (defined where the width is compiled).
int hatAverageScalar (const HatBlock& block, bool perSample) noexcept;
int hatAverageSse2 (const HatBlock& block, bool perSample) noexcept;
int hatAverageAvx2 (const HatBlock& block, bool perSample) noexcept;
int plateauAverageScalar (const PlateauBlock& block, bool perSample) noexcept;
int plateauAverageSse2 (const PlateauBlock& block, bool perSample) noexcept;
int plateauAverageAvx2 (const PlateauBlock& block, bool perSample) noexcept;

// The widest of the requested width that the processor runs: 8 (AVX2 and FMA), 4 or 1 lanes.
int kernelLanes (KernelWidth width) noexcept;
} // namespace velmik
