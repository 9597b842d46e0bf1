#pragma once

#include "engine/Saturation.h"

namespace velmik
{
// The curve applied to a pre-shaped value u (the Tube's quadratic comes first), split
// for anti-aliasing. On each side of u = 0, where the scale switches with bias:
//   f(u)  = scale * g (lambda * u)        g is tanh, or the cubic held at |w| >= 1
//   F2(u) = alpha * u|u| - beta * u + gamma * rest (lambda * u)
// F2 is the second antiderivative of f. Its first two terms grow without bound but
// their divided differences have closed forms; the rest is bounded, so differences
// of it keep their precision even in single precision.
struct CurveSide
{
    double scale = 1.0, lambda = 1.0, alpha = 0.0, beta = 0.0, gamma = 0.0;
};

struct CurveSplit
{
    bool cubic = false; // Transformer; otherwise tanh (Tape and Tube)
    CurveSide positive, negative;

    const CurveSide& side (double u) const noexcept { return u >= 0.0 ? positive : negative; }
    double steepest() const noexcept { return positive.lambda > negative.lambda ? positive.lambda : negative.lambda; }
};

CurveSplit splitCurve (const CurveShape& shape) noexcept;

// -Li2 (-e) / e on [0, 1] (Li2 the dilogarithm), a polynomial within 6e-11.
inline constexpr double dilogRatioCoefficients[] = {
    9.99999999919792717e-01, -2.49999979941370670e-01, 1.11110275594788126e-01, -6.24862830844529617e-02,
    3.98827617114483438e-02, -2.71800090704741931e-02, 1.84406180882902612e-02, -1.12198401901303160e-02,
    5.33985256277660914e-03, -1.66741110044354990e-03, 2.47048993523346638e-04
};
inline constexpr double piSquaredOver24 = 0.41123351671205660911;
double dilogRatio (double e) noexcept;
double dilogRatioSlope (double e) noexcept;

// The bounded rests in the normalised argument and their slopes. For tanh,
// int_0^v log cosh = v|v|/2 - v ln 2 + tanhRest (v), tanhRest (v) = sgn(v) (pi^2/24 + Li2 (-e^-2|v|) / 2).
double tanhRest (double v) noexcept;
double tanhRestSlope (double v) noexcept;
double cubicRest (double w) noexcept;
double cubicRestSlope (double w) noexcept;

double curveValue (double u, const CurveSplit& split) noexcept;
double curveBend (double u, const CurveSplit& split) noexcept; // f''
double firstAntiderivative (double u, const CurveSplit& split) noexcept;
double secondAntiderivative (double u, const CurveSplit& split) noexcept;

// Second-order anti-aliased values of the curve.
// hatAverage: the mean of f under the linear B-spline with knots a, b, c (in any
//   order), 2 F2[a, b, c]: the second-order method of Bilbao, Esqueda, Parker and
//   Valimaki. Along consecutive samples it acts like the average (x0 + x1 + x2) / 3.
// plateauAverage: the mean of f along the straight path through three consecutive
//   samples (with the path's midpoints between them as knots, pre-shaped like the
//   samples) under a weight two samples wide centred on the middle sample: 0, 4, 5,
//   4, 0 at the five knots, linear between them. It acts like (29 x0 + 98 x1 + 29 x2) / 156.
// Near-equal arguments fall back to Taylor terms of f, so equal neighbours give f.
double hatAverage (double a, double b, double c, const CurveSplit& split) noexcept;
double plateauAverage (double before, double midBefore, double centre, double midAfter, double after,
                       const CurveSplit& split) noexcept;
} // namespace velmik
