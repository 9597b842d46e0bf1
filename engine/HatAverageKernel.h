#pragma once

// The block kernel of HatAverager as a template over a vector type, included by the
// file of each vector width (compiled with that width's instructions). Everything
// here has internal linkage, so the widths cannot mix.

#include "engine/KernelMath.h"

namespace velmik
{
namespace
{
// A close pair below this gap (normalised argument), with the third value far, goes
// to double precision.
constexpr float closeGap = 0.005f;

// A knot's rest gamma * rest (lambda u) and, for the Taylor terms, e^(-2|lambda u|)
// (tanh) or lambda u itself (Transformer).
template <typename V>
inline void knot (V u, const ShapeLanes<V>& s, bool cubic, V& rest, V& middle) noexcept
{
    const auto zero = V::all (0.0f), one = V::all (1.0f);
    const auto positive = u >= zero;
    const auto x = select (positive, s.lambdaPos, s.lambdaNeg) * u;
    const auto gamma = select (positive, s.gammaPos, s.gammaNeg);
    if (cubic)
    {
        const auto c = min (max (x, zero - one), one);
        const auto c2 = c * c;
        const auto inside = c
                            * (V::all (0.25f) - abs (c) * V::all (1.0f / 3.0f)
                               + c2 * (V::all (1.0f / 6.0f) - c2 * V::all (1.0f / 60.0f)));
        rest = gamma * select (abs (x) >= one, c * V::all (1.0f / 15.0f), inside);
        middle = x;
        return;
    }
    const auto e = expMinusTwice (min (abs (x), V::all (40.0f)));
    rest = gamma * withSign (V::all ((float)piSquaredOver24) - V::all (0.5f) * e * dilogRatio (e), signOf (x));
    middle = e;
}

// Taylor terms of the curve at the middle value u1 against the B-spline's moments
// about it, d0 = u0 - u1 and d2 = u2 - u1; `middle` is the knot's value from
// knot(). To fourth order for tanh; the cubic is exact to third inside its knees.
template <typename V>
inline V taylorValue (V d0, V d2, V u1, V middle, const ShapeLanes<V>& s, bool cubic) noexcept
{
    const auto zero = V::all (0.0f), one = V::all (1.0f);
    // At 0 itself the side is the one the other two values lie on.
    const auto positive = select ((u1 < zero) | (zero < u1), u1 >= zero, d0 + d2 >= zero);
    const auto lambda = select (positive, s.lambdaPos, s.lambdaNeg);
    const auto scale = select (positive, s.scalePos, s.scaleNeg);
    const auto d00 = d0 * d0, d22 = d2 * d2, d02 = d0 * d2;
    // lambda^k E[(x - u1)^k] of the B-spline with knots u1 + d0, u1, u1 + d2.
    const auto l1 = lambda * (d0 + d2) * V::all (1.0f / 3.0f);
    const auto lambda2 = lambda * lambda;
    const auto l2 = lambda2 * (d00 + d02 + d22) * V::all (1.0f / 6.0f);
    const auto l3 = lambda2 * lambda * (d0 + d2) * (d00 + d22) * V::all (1.0f / 10.0f);
    if (cubic)
    {
        const auto c = middle;
        const auto inside =
            c - c * c * c * V::all (1.0f / 3.0f) + (one - c * c) * l1 - c * l2 - l3 * V::all (1.0f / 3.0f);
        return scale * select (abs (c) < one, inside, withSign (V::all (2.0f / 3.0f), signOf (c)));
    }
    const auto l4 =
        lambda2 * lambda2 * (d00 * d00 + d00 * d02 + d00 * d22 + d02 * d22 + d22 * d22) * V::all (1.0f / 15.0f);
    const auto e = middle;
    const auto t = withSign ((one - e) / (one + e), signOf (u1));
    const auto t2 = t * t;
    const auto g = one - t2;
    const auto third = V::all (1.0f / 3.0f);
    return scale
           * (t
              + g
                    * (l1 - t * l2 - (one - V::all (3.0f) * t2) * l3 * third
                       + t * (V::all (2.0f) - V::all (3.0f) * t2) * l4 * third));
}

// The rest's slope at the middle of two close values p and q on one side of 0, from
// their knot values of knot(): log (1 + e) of the tanh rest at e = sqrt (e_p e_q), or
// the cubic rest's slope at the mean of the normalised arguments.
template <typename V>
inline V closeSlope (V p, V middleP, V middleQ, const ShapeLanes<V>& s, bool cubic) noexcept
{
    const auto positive = p >= V::all (0.0f);
    const auto gammaLambda = select (positive, s.gammaPos * s.lambdaPos, s.gammaNeg * s.lambdaNeg);
    if (cubic)
    {
        const auto w = (middleP + middleQ) * V::all (0.5f);
        const auto w2 = w * w;
        const auto inside =
            V::all (0.25f) - abs (w) * V::all (2.0f / 3.0f) + w2 * (V::all (0.5f) - w2 * V::all (1.0f / 12.0f));
        return gammaLambda * ((abs (w) < V::all (1.0f)) & inside);
    }
    const auto e = squareRoot (middleP * middleQ);
    return gammaLambda * e * (dilogRatio (e) + e * dilogRatioSlope (e));
}

// The kernel: returns the lanes per group of slowLanes bits.
template <typename V, bool PerSample>
int runHatAverage (const HatBlock& b) noexcept
{
    constexpr int lanes = V::lanes;
    const auto* u = b.u;
    const auto n = b.n;
    const auto cubic = b.cubic;
    const auto zero = V::all (0.0f), one = V::all (1.0f);

    // The knots' rests: in a steady block each knot once (index j + 2 holds knot j),
    // while the shape ramps each sample's three knots with its own shape.
    if constexpr (PerSample)
    {
        for (int j = 0; j < n; j += lanes)
        {
            const auto s = ShapeLanes<V>::of (b.shapes + j);
            V r, m;
            knot (V::load (u + j), s, cubic, r, m);
            r.store (b.rest0 + j);
            knot (V::load (u + j - 1), s, cubic, r, m);
            r.store (b.rest1 + j);
            m.store (b.middle + j);
            knot (V::load (u + j - 2), s, cubic, r, m);
            r.store (b.rest2 + j);
        }
    }
    else
    {
        const auto s = ShapeLanes<V>::of (b.shapes[0]);
        for (int j = -2; j < n; j += lanes)
        {
            V r, m;
            knot (V::load (u + j), s, cubic, r, m);
            r.store (b.rest0 + j + 2);
            m.store (b.middle + j + 2);
        }
    }

    const auto steady = ShapeLanes<V>::of (b.shapes[0]);
    auto seen = 0u;
    const auto symmetric = ! PerSample && b.shapes[0].lambdaPos == b.shapes[0].lambdaNeg && b.shapes[0].kink == 0.0f;
    for (int j = 0; j < n; j += lanes)
    {
        const auto s = PerSample ? ShapeLanes<V>::of (b.shapes + j) : steady;
        const auto u0 = V::load (u + j), u1 = V::load (u + j - 1), u2 = V::load (u + j - 2);
        const auto r0 = V::load (PerSample ? b.rest0 + j : b.rest0 + j + 2);
        const auto r1 = V::load (PerSample ? b.rest1 + j : b.rest0 + j + 1);
        const auto r2 = V::load (PerSample ? b.rest2 + j : b.rest0 + j);

        const auto lo = min (min (u0, u1), u2), hi = max (max (u0, u1), u2);
        const auto mid = max (min (u0, u1), min (max (u0, u1), u2));
        const auto range = hi - lo;
        const auto taylor = s.steepest * range < V::all (taylorSpread);
        const auto close = s.steepest * min (mid - lo, hi - mid) < V::all (closeGap);
        const auto special = taylor | close;

        // The growth terms: the B-spline's mass below 0 and its height at 0 where the
        // knots straddle 0, over one denominator with the rest's quotient.
        const auto lower = mid >= zero;
        const auto straddles = andNot (taylor, (lo < zero) & (zero < hi));
        const auto edge = select (lower, zero - lo, hi);
        const auto den = select (straddles, range * select (lower, mid - lo, hi - mid), one);
        const auto sum = s.twoAlphaPos + s.twoAlphaNeg;
        const auto belowBase = select (straddles, andNot (lower, one), andNot (zero < hi, one));
        auto crossing = select (lower, zero - sum * edge * edge, sum * edge * edge);
        if (! symmetric)
            crossing = crossing + V::all (2.0f) * s.kink * edge;
        crossing = straddles & crossing;
        const auto d01 = u0 - u1, d12 = u1 - u2, d02 = u0 - u2;
        const auto num = (r0 - r1) * d12 - (r1 - r2) * d01;
        const auto rden = select (special, one, d01 * d12 * d02);
        auto value = s.twoAlphaPos - sum * belowBase + (crossing * rden + (num + num) * den) / (den * rden);

        if (any (taylor))
        {
            const auto middle = V::load (PerSample ? b.middle + j : b.middle + j + 1);
            value = select (taylor, taylorValue (d01, zero - d12, u1, middle, s, cubic), value);
        }

        // A close pair beside a far value: the pair's divided difference is the rest's
        // slope at its middle (within its third derivative times the gap squared over
        // 24), the other pair's a plain quotient, both taken on the knots in order.
        auto toSlow = andNot (taylor, close);
        if (! PerSample && any (toSlow))
        {
            const auto e0 = V::load (b.middle + j + 2), e1 = V::load (b.middle + j + 1), e2 = V::load (b.middle + j);
            const auto yes = zero >= zero;
            const auto hiIs0 = (u0 >= u1) & (u0 >= u2);
            const auto hiIs1 = andNot (hiIs0, u1 >= u2);
            const auto loIs2 = andNot (andNot (hiIs0 | hiIs1, yes), (u0 >= u2) & (u1 >= u2));
            const auto loIs1 = andNot (hiIs1 | loIs2, u0 >= u1);
            const auto loIs0 = andNot (hiIs0 | loIs1 | loIs2, yes);
            const auto pick = [&] (V is0, V is1, V a0, V a1, V a2) { return select (is0, a0, select (is1, a1, a2)); };
            const auto isMid0 = andNot (hiIs0 | loIs0, yes), isMid1 = andNot (hiIs1 | loIs1, yes);
            const auto rLo = pick (loIs0, loIs1, r0, r1, r2), rMid = pick (isMid0, isMid1, r0, r1, r2);
            const auto rHi = pick (hiIs0, hiIs1, r0, r1, r2);
            const auto eLo = pick (loIs0, loIs1, e0, e1, e2), eMid = pick (isMid0, isMid1, e0, e1, e2);
            const auto eHi = pick (hiIs0, hiIs1, e0, e1, e2);
            const auto lowClose = s.steepest * (mid - lo) < V::all (closeGap);
            const auto lowSlope = select (lowClose, closeSlope (lo, eLo, eMid, s, cubic),
                                          (rMid - rLo) / select (lowClose, one, mid - lo));
            // A pair on 0 itself lies on the side of the third knot.
            const auto highSide = select ((mid < zero) | (zero < mid) | (zero < hi), mid, lo);
            const auto highSlope = select (lowClose, (rHi - rMid) / select (lowClose, hi - mid, one),
                                           closeSlope (highSide, eMid, eHi, s, cubic));
            const auto growth = s.twoAlphaPos - sum * belowBase + crossing / den;
            const auto corrected = growth + (highSlope - lowSlope) * V::all (2.0f) / range;
            // Across 0 the rest's slope has a kink: such pairs take the double precision.
            const auto pairStraddles = select (lowClose, (lo < zero) & (zero < mid), (mid < zero) & (zero < hi));
            value = select (andNot (pairStraddles, toSlow), corrected, value);
            toSlow = toSlow & pairStraddles;
        }
        value.store (b.out + j);

        // Double precision for the rest: close pairs across 0 (or while the shape
        // ramps), and Taylor terms across a kink of the curve: 0 with bias, the
        // Transformer's knees.
        if (any (taylor))
        {
            auto kinked = zero < zero;
            if (! symmetric)
                kinked = (notEqual (s.lambdaPos, s.lambdaNeg) | notEqual (s.kink, zero)) & (lo < zero) & (zero < hi);
            if (cubic)
            {
                const auto wLo = select (lo >= zero, s.lambdaPos, s.lambdaNeg) * lo;
                const auto wHi = select (hi >= zero, s.lambdaPos, s.lambdaNeg) * hi;
                kinked = kinked | ((wLo < zero - one) & (zero - one < wHi)) | ((wLo < one) & (one < wHi));
            }
            toSlow = toSlow | (taylor & kinked);
        }
        b.slowLanes[j / lanes] = bits (toSlow);
        seen |= bits (toSlow);
    }
    *b.slowSeen = seen;
    return lanes;
}
} // namespace
} // namespace velmik
