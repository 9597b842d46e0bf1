// The block kernels of the anti-aliased curve, at every vector width, against the
// double-precision averages they stand for.
#include "engine/CurveKernels.h"
#include <algorithm>
#include <cmath>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

namespace
{
using namespace velmik;

// Signals that reach every branch: equal and nearly equal neighbours, exact zeros,
// slow and fast swings across 0 and across the Transformer's knees, full-scale noise.
std::vector<float> testSignal (int n)
{
    std::mt19937 random (7);
    std::uniform_real_distribution<float> uniform (-1.0f, 1.0f);
    std::vector<float> x ((size_t)n);
    for (int j = 0; j < n; ++j)
    {
        const auto phase = (float)j / (float)n;
        switch ((j / 64) % 7)
        {
            case 0:
                x[(size_t)j] = 0.9f * std::sin (40.0f * phase);
                break; // slow
            case 1:
                x[(size_t)j] = 0.8f * std::sin (2400.0f * phase);
                break; // fast
            case 2:
                x[(size_t)j] = uniform (random);
                break; // noise
            case 3:
                x[(size_t)j] = (j / 3) % 2 == 0 ? 0.25f : 0.0f;
                break; // steps and zeros
            case 4:
                x[(size_t)j] = 0.02f * std::sin (300.0f * phase) + 1.0e-7f * uniform (random);
                break;
            case 5:
                x[(size_t)j] = -1.0f + 0.125f * (float)((j / 5) % 17);
                break;
            default:
                x[(size_t)j] = uniform (random) * std::abs (std::sin (90.0f * phase)) * 0.1f;
                break;
        }
    }
    return x;
}

struct Run
{
    std::vector<float> out;  // the kernel's
    std::vector<double> ref; // the double-precision average's
};

// Runs one kernel over the signal in blocks, as the engine calls it: steady, or with
// the drive ramping along every sample.
Run runKernel (bool plateau, KernelWidth width, int character, float bias, bool ramping)
{
    constexpr int block = 93, blocks = 12, padding = kernelPadding;
    const auto x = testSignal (block * blocks);
    HatAverager hat;
    PlateauAverager plateauAverager;
    hat.prepare (block, width);
    plateauAverager.prepare (block, width);

    Run run;
    std::vector<float> u ((size_t)(block + 2 + padding)), mid ((size_t)(block + 1 + padding));
    std::vector<float> out ((size_t)(block + padding));
    std::vector<CurveSplit> splits ((size_t)block);
    std::vector<KernelShape> shapes ((size_t)(block + padding));
    float x1 = 0, x2 = 0;
    for (int b = 0; b < blocks; ++b)
    {
        for (int j = 0; j < block; ++j)
        {
            const auto drive = ramping ? 0.05f + 0.95f * (float)(b * block + j) / (float)(block * blocks)
                                       : 0.05f + 0.95f * (float)(b % 3) / 2.0f;
            const auto shape = makeCurveShape (drive, character, bias);
            splits[(size_t)j] = splitCurve (shape);
            shapes[(size_t)j] = makeKernelShape (splits[(size_t)j]);
            const auto xj = x[(size_t)(b * block + j)];
            const auto before = j == 0 ? x1 : x[(size_t)(b * block + j - 1)];
            if (j == 0)
            {
                u[0] = preShape (x2, shape);
                u[1] = preShape (x1, shape);
                mid[0] = preShape (0.5f * (x1 + x2), shape);
            }
            u[(size_t)j + 2] = preShape (xj, shape);
            mid[(size_t)j + 1] = preShape (0.5f * (xj + before), shape);
        }
        std::fill (u.begin() + block + 2, u.end(), u[(size_t)block + 1]);
        std::fill (mid.begin() + block + 1, mid.end(), mid[(size_t)block]);
        std::fill (shapes.begin() + block, shapes.end(), shapes[(size_t)block - 1]);
        const auto cubic = character == 2;
        if (plateau)
            plateauAverager.process (u.data() + 2, mid.data() + 1, out.data(), block, cubic, character != 1,
                                     shapes.data(), splits.data(), ramping);
        else
            hat.process (u.data() + 2, out.data(), block, cubic, shapes.data(), splits.data(), ramping);
        for (int j = 0; j < block; ++j)
        {
            const auto& split = splits[ramping ? (size_t)j : 0];
            const auto* uj = u.data() + 2 + j;
            const auto* mj = mid.data() + 1 + j;
            run.out.push_back (out[(size_t)j]);
            run.ref.push_back (plateau ? plateauAverage (uj[-2], mj[-1], uj[-1], mj[0], uj[0], split)
                                       : hatAverage (uj[-2], uj[-1], uj[0], split));
        }
        x2 = x[(size_t)(b * block + block - 2)];
        x1 = x[(size_t)(b * block + block - 1)];
    }
    return run;
}
} // namespace

// Single precision keeps every value close to the double-precision average, relative to
// the curve's full scale (1), at every width, steady and ramping, with and without bias:
// the plateau within 2e-6 (-114 dB), the hat, whose Taylor terms stop at the fourth
// order, within 5e-5 (-86 dB).
TEST (CurveKernels, EveryWidthMatchesTheDoublePrecisionAverages)
{
    for (const auto plateau : { true, false })
        for (const auto width : { KernelWidth::widest, KernelWidth::sse2, KernelWidth::scalar })
            for (int character = 0; character < 3; ++character)
                for (const auto bias : { 0.0f, 0.6f })
                    for (const auto ramping : { false, true })
                    {
                        const auto run = runKernel (plateau, width, character, bias, ramping);
                        auto worst = 0.0;
                        size_t at = 0;
                        for (size_t j = 0; j < run.out.size(); ++j)
                            if (const auto error = std::abs ((double)run.out[j] - run.ref[j]); ! (error <= worst))
                            {
                                worst = error;
                                at = j;
                            }
                        EXPECT_LT (worst, plateau ? 2.0e-6 : 5.0e-5)
                            << (plateau ? "plateau" : "hat") << " width " << (int)width << " character " << character
                            << " bias " << bias << (ramping ? " ramping" : " steady") << ": sample " << at;
                    }
}
