#pragma once

// What the anti-aliasing kernels share: the curve's rests and exponentials over a
// vector type, and the split curve as vectors. Included by the file of each vector
// width; everything here has internal linkage, so the widths cannot mix.

#include "engine/CurveKernels.h"
#include <cstddef>

namespace velmik
{
namespace
{
// Below this spread (normalised argument) the kernels' divided differences would lose
// too much in single precision: Taylor terms of the curve take over.
constexpr float taylorSpread = 0.25f;

// 2^f on [0, 1), within 3e-9, highest power first.
constexpr float exp2Coefficients[] = { 2.1877504753e-04f, 1.2387821484e-03f, 9.6845804516e-03f, 5.5480426326e-02f,
                                       2.4023050204e-01f, 6.9314692869e-01f, 1.0000000026e+00f };

template <typename V, size_t N>
inline V polynomial (V x, const float (&c)[N]) noexcept
{
    auto r = V::all (c[0]);
    for (size_t i = 1; i < N; ++i)
        r = mulAdd (r, x, V::all (c[i]));
    return r;
}

template <typename V>
inline V dilogRatio (V e) noexcept
{
    static constexpr float c[] = { (float)dilogRatioCoefficients[10], (float)dilogRatioCoefficients[9],
                                   (float)dilogRatioCoefficients[8],  (float)dilogRatioCoefficients[7],
                                   (float)dilogRatioCoefficients[6],  (float)dilogRatioCoefficients[5],
                                   (float)dilogRatioCoefficients[4],  (float)dilogRatioCoefficients[3],
                                   (float)dilogRatioCoefficients[2],  (float)dilogRatioCoefficients[1],
                                   (float)dilogRatioCoefficients[0] };
    return polynomial (e, c);
}

// -Li2 (-e) / e's slope, so that log (1 + e) = e (dilogRatio (e) + e dilogRatioSlope (e)).
template <typename V>
inline V dilogRatioSlope (V e) noexcept
{
    static constexpr float c[] = { (float)(10.0 * dilogRatioCoefficients[10]), (float)(9.0 * dilogRatioCoefficients[9]),
                                   (float)(8.0 * dilogRatioCoefficients[8]),   (float)(7.0 * dilogRatioCoefficients[7]),
                                   (float)(6.0 * dilogRatioCoefficients[6]),   (float)(5.0 * dilogRatioCoefficients[5]),
                                   (float)(4.0 * dilogRatioCoefficients[4]),   (float)(3.0 * dilogRatioCoefficients[3]),
                                   (float)(2.0 * dilogRatioCoefficients[2]),   (float)dilogRatioCoefficients[1] };
    return polynomial (e, c);
}

// e^(-2a) for 0 <= a <= 40: 2^(-2a / ln 2), 2 to the integer part times a
// polynomial in the fraction.
template <typename V>
inline V expMinusTwice (V a) noexcept
{
    V fraction;
    const auto whole = V::exp2Split (a * V::all (-2.8853900817779268f), fraction);
    return whole * polynomial (fraction, exp2Coefficients);
}

// The shape as vectors: the block's in every lane, or one sample's in each.
template <typename V>
struct ShapeLanes
{
    V lambdaPos, lambdaNeg, gammaPos, gammaNeg, scalePos, scaleNeg, twoAlphaPos, twoAlphaNeg, kink, steepest;

    static ShapeLanes of (const KernelShape& s) noexcept
    {
        return { V::all (s.lambdaPos), V::all (s.lambdaNeg), V::all (s.gammaPos),    V::all (s.gammaNeg),
                 V::all (s.scalePos),  V::all (s.scaleNeg),  V::all (s.twoAlphaPos), V::all (s.twoAlphaNeg),
                 V::all (s.kink),      V::all (s.steepest) };
    }

    static ShapeLanes of (const KernelShape* s) noexcept
    {
        return { V::gather (s, &KernelShape::lambdaPos),   V::gather (s, &KernelShape::lambdaNeg),
                 V::gather (s, &KernelShape::gammaPos),    V::gather (s, &KernelShape::gammaNeg),
                 V::gather (s, &KernelShape::scalePos),    V::gather (s, &KernelShape::scaleNeg),
                 V::gather (s, &KernelShape::twoAlphaPos), V::gather (s, &KernelShape::twoAlphaNeg),
                 V::gather (s, &KernelShape::kink),        V::gather (s, &KernelShape::steepest) };
    }
};
} // namespace
} // namespace velmik
