/*
 * Picks the block kernel for a vector width and completes its results. prepare() sizes the scratch
 * and chooses the kernel; process() runs it in single precision, then computes again, with the
 * double-precision hatAverage, the samples whose bits the kernel set in slowLanes.
 */
#include "engine/HatAverageKernel.h"
#include "engine/VectorLanes.h"

namespace velmik
{
int hatAverageScalar (const HatBlock& block, bool perSample) noexcept
{
    return perSample ? runHatAverage<Lane, true> (block) : runHatAverage<Lane, false> (block);
}

#if VELMIK_LANES_X86
int hatAverageSse2 (const HatBlock& block, bool perSample) noexcept
{
    return perSample ? runHatAverage<Sse2, true> (block) : runHatAverage<Sse2, false> (block);
}
#endif

KernelShape makeKernelShape (const CurveSplit& split) noexcept
{
    KernelShape h;
    h.lambdaPos = (float)split.positive.lambda;
    h.lambdaNeg = (float)split.negative.lambda;
    h.gammaPos = (float)split.positive.gamma;
    h.gammaNeg = (float)split.negative.gamma;
    h.scalePos = (float)split.positive.scale;
    h.scaleNeg = (float)split.negative.scale;
    h.twoAlphaPos = (float)(2.0 * split.positive.alpha);
    h.twoAlphaNeg = (float)(2.0 * split.negative.alpha);
    // The difference is taken in double and rounded once, so close betas don't lose their digits
    // first.
    h.kink = (float)(split.negative.beta - split.positive.beta);
    h.steepest = (float)split.steepest();
    return h;
}

int kernelLanes (KernelWidth width) noexcept
{
#if VELMIK_LANES_X86
    if (width == KernelWidth::scalar)
        return 1;
#if defined(__GNUC__)
    // Eight lanes need both AVX2 and FMA on the running processor; otherwise the choice falls to
    // four.
    if (width == KernelWidth::widest && __builtin_cpu_supports ("avx2") && __builtin_cpu_supports ("fma"))
        return 8;
#endif
    return 4;
#else
    (void)width;
    return 1;
#endif
}

void HatAverager::prepare (int maxSamples, KernelWidth width)
{
    // Whole vectors run past the last sample, and a steady block stores knot j at index j + 2.
    const auto size = (size_t)(std::max (maxSamples, 1) + 2 * kernelPadding);
    for (auto* values : { &rest0, &rest1, &rest2, &middle })
        values->assign (size, 0.0f);
    slowLanes.assign (size, 0u);

    kernel = hatAverageScalar;
#if VELMIK_LANES_X86
    const auto lanes = kernelLanes (width);
    kernel = lanes == 8 ? hatAverageAvx2 : lanes == 4 ? hatAverageSse2 : hatAverageScalar;
#endif
}

void HatAverager::process (const float* u, float* out, int n, bool cubic, const KernelShape* shapes,
                           const CurveSplit* splits, bool perSample) noexcept
{
    // Cuts a longer block to the prepared length; before prepare() this is negative and the call
    // returns.
    n = std::min (n, (int)slowLanes.size() - 2 * kernelPadding);
    if (n <= 0 || kernel == nullptr)
        return;

    auto slowSeen = 0u;
    const HatBlock block {
        u, out, n, cubic, shapes, rest0.data(), rest1.data(), rest2.data(), middle.data(), slowLanes.data(), &slowSeen
    };
    const auto lanes = kernel (block, perSample);
    // slowSeen joins all the groups' bits, so a block without marked lanes skips the scan.
    // Clearing the lowest set bit visits just the marked lanes.
    for (int group = 0; slowSeen != 0 && group * lanes < n; ++group)
        for (auto mask = slowLanes[(size_t)group]; mask != 0; mask &= mask - 1)
        {
            // With 4 lanes, group 2 and mask binary 1010, j is 9 and then 11; if n is 10, 11 lies
            // in the padding and is skipped.
            const auto j = group * lanes + __builtin_ctz (mask);
            if (j < n)
                out[j] = (float)hatAverage (u[j - 2], u[j - 1], u[j], splits[perSample ? j : 0]);
        }
}
} // namespace velmik
