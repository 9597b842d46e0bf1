/*
 * Runs the block kernel in the vector width chosen by prepare(), then recomputes in double
 * precision the samples whose lanes the kernel flagged as slow. prepare() must come first, since
 * it sizes the scratch arrays that process() hands to the kernel.
 */
#include "engine/PlateauAverageKernel.h"
#include "engine/VectorLanes.h"

namespace velmik
{
int plateauAverageScalar (const PlateauBlock& block, bool perSample) noexcept
{
    return perSample ? runPlateauAverage<Lane, true> (block) : runPlateauAverage<Lane, false> (block);
}

#if VELMIK_LANES_X86
int plateauAverageSse2 (const PlateauBlock& block, bool perSample) noexcept
{
    return perSample ? runPlateauAverage<Sse2, true> (block) : runPlateauAverage<Sse2, false> (block);
}
#endif

void PlateauAverager::prepare (int maxSamples, KernelWidth width)
{
    // The kernel's intervals and knots reach a few vectors past the block.
    const auto stride = (size_t)(std::max (maxSamples, 1) + 3 * kernelPadding);
    scratch.assign (stride * PlateauBlock::scratchArrays, 0.0f);
    slowLanes.assign (stride, 0u);
    shortLanes.assign (stride, 0u);

    kernel = plateauAverageScalar;
#if VELMIK_LANES_X86
    const auto lanes = kernelLanes (width);
    kernel = lanes == 8 ? plateauAverageAvx2 : lanes == 4 ? plateauAverageSse2 : plateauAverageScalar;
#endif
}

void PlateauAverager::process (const float* u, const float* mid, float* out, int n, bool cubic, bool straight,
                               const KernelShape* shapes, const CurveSplit* splits, bool perSample) noexcept
{
    const auto stride = (int)slowLanes.size();
    // A block longer than prepare() allowed for is cut short, leaving the rest of `out` unwritten;
    // before prepare() the stride is 0, so n turns negative and nothing runs.
    n = std::min (n, stride - 3 * kernelPadding);
    if (n <= 0 || kernel == nullptr)
        return;

    // The symmetric tanh kernel never writes slowLanes, so old masks may remain there; this
    // staying 0 keeps the loop below from reading them.
    auto slowSeen = 0u;
    const PlateauBlock block {
        u, mid, out, n, cubic, straight, shapes, scratch.data(), stride, slowLanes.data(), &slowSeen, shortLanes.data()
    };
    const auto lanes = kernel (block, perSample);
    for (int group = 0; slowSeen != 0 && group * lanes < n; ++group)
        for (auto mask = slowLanes[(size_t)group]; mask != 0; mask &= mask - 1)
        {
            // With 4 lanes, bit 2 of group 3 is sample 14.
            const auto j = group * lanes + __builtin_ctz (mask);
            // The last vector can reach past the block: for n = 10, lanes 10 and 11 are dropped.
            if (j < n)
            {
                // A straight path never reads `mid`.
                const auto midBefore = straight ? 0.5f * (u[j - 2] + u[j - 1]) : mid[j - 1];
                const auto midAfter = straight ? 0.5f * (u[j - 1] + u[j]) : mid[j];
                out[j] =
                    (float)plateauAverage (u[j - 2], midBefore, u[j - 1], midAfter, u[j], splits[perSample ? j : 0]);
            }
        }
}
} // namespace velmik
