#include "engine/Antiderivatives.h"
#include <algorithm>
#include <cmath>
#include <iterator>

namespace velmik
{
namespace
{
// Spreads (in the normalised argument lambda * u) below which divided differences
// would lose more to rounding than Taylor terms of f leave out.
constexpr double taylorSpread = 0.01;
constexpr double closePair = 1.0e-4;

double sign (double x) noexcept
{
    return x < 0.0 ? -1.0 : 1.0;
}

double rest (double u, const CurveSplit& split) noexcept
{
    const auto& s = split.side (u);
    const auto x = s.lambda * u;
    return s.gamma * (split.cubic ? cubicRest (x) : tanhRest (x));
}

// The rest's slope at u, taken on the side towards which a segment from u runs.
double restSlope (double u, double towards, const CurveSplit& split) noexcept
{
    const auto& s = split.side (u != 0.0 ? u : towards);
    const auto x = s.lambda * u;
    return s.gamma * s.lambda * (split.cubic ? cubicRestSlope (x) : tanhRestSlope (x));
}

// The rest's mean slope between two close values. With bias its slope jumps at 0:
// across 0 the one-sided slopes are weighted by the lengths on either side, and a
// pair on 0 itself takes the side of `other`, the knot the B-spline reaches from it.
double restMeanSlope (double p, double q, double other, const CurveSplit& split) noexcept
{
    const auto below = std::min (p, q), above = std::max (p, q);
    if (below < 0.0 && above > 0.0)
        return (restSlope (0.0, -1.0, split) * -below + restSlope (0.0, 1.0, split) * above) / (above - below);
    const auto mid = 0.5 * (p + q);
    return restSlope (mid, mid != 0.0 ? mid : other, split);
}

// The B-spline's mean of the growth terms' second derivative, 2 alpha sgn(u) plus a
// kink of (beta- - beta+) at 0, for sorted knots a <= b <= c.
double hatMeanOfGrowth (double a, double b, double c, const CurveSplit& split) noexcept
{
    const auto& p = split.positive;
    const auto& n = split.negative;
    if (a >= 0.0)
        return 2.0 * p.alpha;
    if (c <= 0.0)
        return -2.0 * n.alpha;

    // The B-spline's mass below 0 and its height at 0.
    double below, height;
    if (b >= 0.0)
    {
        below = a * a / ((c - a) * (b - a));
        height = -2.0 * a / ((c - a) * (b - a));
    }
    else
    {
        below = 1.0 - c * c / ((c - a) * (c - b));
        height = 2.0 * c / ((c - a) * (c - b));
    }
    return 2.0 * p.alpha * (1.0 - below) - 2.0 * n.alpha * below + (n.beta - p.beta) * height;
}

// The same for the weight (1 - t) along the path p + t (q - p), 0 <= t <= 1.
double triangleMeanOfGrowth (double p, double q, const CurveSplit& split) noexcept
{
    if ((p < 0.0 && q > 0.0) || (p > 0.0 && q < 0.0))
    {
        const auto t0 = -p / (q - p);
        return 2.0 * split.side (p).alpha * sign (p) * (t0 - 0.5 * t0 * t0)
               + split.side (q).alpha * sign (q) * (1.0 - t0) * (1.0 - t0)
               + (split.negative.beta - split.positive.beta) * (1.0 - t0) / std::abs (q - p);
    }
    const auto towards = p != 0.0 ? p : q;
    return split.side (towards).alpha * sign (towards);
}

// int_0^1 (1 - t) f(p + t (q - p)) dt.
double halfTriangle (double p, double q, const CurveSplit& split) noexcept
{
    const auto d = q - p;
    if (split.steepest() * std::abs (d) < taylorSpread)
    {
        const auto m = p + d / 3.0;
        return 0.5 * (curveValue (m, split) + curveBend (m, split) * d * d / 36.0);
    }
    const auto restPart = ((rest (q, split) - rest (p, split)) / d - restSlope (p, q, split)) / d;
    return triangleMeanOfGrowth (p, q, split) + restPart;
}
} // namespace

CurveSplit splitCurve (const CurveShape& shape) noexcept
{
    CurveSplit split;
    split.cubic = shape.character == 2;
    const double k = shape.k, norm = shape.norm;
    const auto fill = [&] (CurveSide& side, double s)
    {
        side.scale = s / norm;
        if (split.cubic)
        {
            side.lambda = 0.35 * k / s;
            side.alpha = s / (3.0 * norm);
            side.gamma = s / (norm * side.lambda * side.lambda);
            side.beta = side.gamma * side.lambda * cubicRestSlope (0.0);
        }
        else
        {
            side.lambda = k / s;
            side.alpha = s / (2.0 * norm);
            side.gamma = s * s * s / (norm * k * k);
            // ln 2 as the fitted rest has it, so that F1(0) = 0 on both sides.
            side.beta = side.gamma * side.lambda * (dilogRatio (1.0) + dilogRatioSlope (1.0));
        }
    };
    fill (split.positive, shape.sPos);
    fill (split.negative, shape.sNeg);
    return split;
}

double dilogRatio (double e) noexcept
{
    auto r = 0.0;
    for (auto i = std::size (dilogRatioCoefficients); i-- > 0;)
        r = r * e + dilogRatioCoefficients[i];
    return r;
}

double dilogRatioSlope (double e) noexcept
{
    auto r = 0.0;
    for (auto i = std::size (dilogRatioCoefficients); i-- > 1;)
        r = r * e + (double)i * dilogRatioCoefficients[i];
    return r;
}

double tanhRest (double v) noexcept
{
    // Beyond |v| = 40 the exponential is far below double precision.
    const auto e = std::exp (-2.0 * std::min (std::abs (v), 40.0));
    return sign (v) * (piSquaredOver24 - 0.5 * e * dilogRatio (e));
}

// log (1 + e^-2|v|), as the derivative of the fitted rest.
double tanhRestSlope (double v) noexcept
{
    const auto e = std::exp (-2.0 * std::min (std::abs (v), 40.0));
    return e * (dilogRatio (e) + e * dilogRatioSlope (e));
}

// F2 of c - c^3/3 less (c|c|/3 - c/4) on |c| <= 1; constant beyond.
double cubicRest (double w) noexcept
{
    if (std::abs (w) >= 1.0)
        return sign (w) / 15.0;
    const auto w2 = w * w;
    return w * (0.25 - std::abs (w) / 3.0 + w2 / 6.0 - w2 * w2 / 60.0);
}

double cubicRestSlope (double w) noexcept
{
    if (std::abs (w) >= 1.0)
        return 0.0;
    const auto w2 = w * w;
    return 0.25 - 2.0 * std::abs (w) / 3.0 + w2 / 2.0 - w2 * w2 / 12.0;
}

double curveValue (double u, const CurveSplit& split) noexcept
{
    const auto& s = split.side (u);
    if (split.cubic)
    {
        const auto c = std::clamp (s.lambda * u, -1.0, 1.0);
        return s.scale * (c - c * c * c / 3.0);
    }
    return s.scale * std::tanh (s.lambda * u);
}

double curveBend (double u, const CurveSplit& split) noexcept
{
    const auto& s = split.side (u);
    const auto x = s.lambda * u;
    if (split.cubic)
        return std::abs (x) < 1.0 ? -2.0 * s.scale * s.lambda * s.lambda * x : 0.0;
    const auto t = std::tanh (x);
    return -2.0 * s.scale * s.lambda * s.lambda * t * (1.0 - t * t);
}

double firstAntiderivative (double u, const CurveSplit& split) noexcept
{
    const auto& s = split.side (u);
    return 2.0 * s.alpha * std::abs (u) - s.beta + restSlope (u, u, split);
}

double secondAntiderivative (double u, const CurveSplit& split) noexcept
{
    const auto& s = split.side (u);
    return s.alpha * u * std::abs (u) - s.beta * u + rest (u, split);
}

double hatAverage (double a, double b, double c, const CurveSplit& split) noexcept
{
    if (a > b)
        std::swap (a, b);
    if (b > c)
        std::swap (b, c);
    if (a > b)
        std::swap (a, b);

    const auto lambda = split.steepest();
    if (lambda * (c - a) < taylorSpread)
    {
        // The B-spline's mean and variance; b + ... keeps equal knots exact.
        const auto mean = b + ((a - b) + (c - b)) / 3.0;
        const auto variance = ((a - b) * (a - b) + (c - b) * (c - b) + (c - a) * (c - a)) / 36.0;
        return curveValue (mean, split) + 0.5 * curveBend (mean, split) * variance;
    }
    const auto slope = [&] (double p, double q, double other)
    {
        return lambda * (q - p) < closePair ? restMeanSlope (p, q, other, split)
                                            : (rest (q, split) - rest (p, split)) / (q - p);
    };
    return hatMeanOfGrowth (a, b, c, split) + 2.0 * (slope (b, c, a) - slope (a, b, c)) / (c - a);
}

double plateauAverage (double before, double midBefore, double centre, double midAfter, double after,
                       const CurveSplit& split) noexcept
{
    // The weights 0, 4, 5, 4, 0 at the knots, linear between them, over four pieces of
    // half a sample each; each piece splits into its two end weights.
    const auto shoulders = halfTriangle (midBefore, before, split) + halfTriangle (midBefore, centre, split)
                           + halfTriangle (midAfter, centre, split) + halfTriangle (midAfter, after, split);
    const auto top = halfTriangle (centre, midBefore, split) + halfTriangle (centre, midAfter, split);
    return (4.0 * shoulders + 5.0 * top) / 13.0;
}
} // namespace velmik
