#pragma once

// The block kernel of PlateauAverager as a template over a vector type, included by
// the file of each vector width (compiled with that width's instructions). Everything
// here has internal linkage, so the widths cannot mix.

#include "engine/KernelMath.h"

namespace velmik
{
namespace
{
// What the pieces of the path need of each knot: the rest gamma * rest (lambda u) and
// its slope, and for the Taylor terms t = tanh (lambda u) with g = 1 - t^2, or for the
// Transformer the argument c clamped to its knees with g = 1 - c^2.
template <typename V>
struct Knot
{
    V rest, slope, t, g;
};

template <typename V>
[[gnu::always_inline]] inline Knot<V> knotAt (V u, const ShapeLanes<V>& s, bool cubic) noexcept
{
    const auto zero = V::all (0.0f), one = V::all (1.0f);
    const auto positive = u >= zero;
    const auto lambda = select (positive, s.lambdaPos, s.lambdaNeg);
    const auto gamma = select (positive, s.gammaPos, s.gammaNeg);
    const auto x = lambda * u;
    if (cubic)
    {
        // Both forms hold beyond the knees too, where c is held at +-1.
        const auto c = min (max (x, zero - one), one);
        const auto c2 = c * c;
        const auto rest = c
                          * (V::all (0.25f) - abs (c) * V::all (1.0f / 3.0f)
                             + c2 * (V::all (1.0f / 6.0f) - c2 * V::all (1.0f / 60.0f)));
        const auto slope =
            V::all (0.25f) - abs (c) * V::all (2.0f / 3.0f) + c2 * (V::all (0.5f) - c2 * V::all (1.0f / 12.0f));
        return { gamma * rest, gamma * lambda * slope, c, one - c2 };
    }
    const auto e = expMinusTwice (min (abs (x), V::all (40.0f)));
    const auto ratio = dilogRatio (e);
    const auto r = one / (one + e);
    return { gamma * withSign (V::all ((float)piSquaredOver24) - V::all (0.5f) * e * ratio, signOf (x)),
             gamma * lambda * e * (ratio + e * dilogRatioSlope (e)), withSign ((one - e) * r, signOf (x)),
             V::all (4.0f) * e * r * r };
}

// int_0^1 (1 - t) f (p + t (q - p)) dt for a short piece: the sum of f's k-th
// derivative at p times (q - p)^k / (k + 2)!, to the fifth for tanh (within 1e-6
// of the curve's scale at the largest spread), exact for the cubic between its knees.
template <typename V>
[[gnu::always_inline]] inline V taylorPiece (V p, V q, const Knot<V>& at, const ShapeLanes<V>& s, bool cubic,
                                             bool symmetric) noexcept
{
    const auto zero = V::all (0.0f), half = V::all (0.5f);
    // At 0 the side is the one the piece runs into.
    const auto positive = symmetric ? zero >= zero : select ((p < zero) | (zero < p), p >= zero, q >= zero);
    const auto scale = symmetric ? s.scalePos : select (positive, s.scalePos, s.scaleNeg);
    const auto d = (symmetric ? s.lambdaPos : select (positive, s.lambdaPos, s.lambdaNeg)) * (q - p);
    const auto t = at.t, g = at.g;
    if (cubic)
    {
        const auto inside = abs (t) < V::all (1.0f);
        const auto bend = inside & (d * d * (t * V::all (1.0f / 12.0f) + d * V::all (1.0f / 60.0f)));
        return scale * (half * (t - t * t * t * V::all (1.0f / 3.0f)) + g * d * V::all (1.0f / 6.0f) - bend);
    }
    // tanh's derivatives are g times polynomials in t.
    const auto t2 = t * t;
    const auto c5 = V::all (1.0f / 315.0f) - t2 * (V::all (1.0f / 42.0f) - t2 * V::all (1.0f / 42.0f));
    const auto c4 = t * (V::all (1.0f / 45.0f) - t2 * V::all (1.0f / 30.0f));
    const auto c3 = t2 * V::all (1.0f / 20.0f) - V::all (1.0f / 60.0f);
    const auto c2 = t * V::all (-1.0f / 12.0f);
    const auto terms = d * (V::all (1.0f / 6.0f) + d * (c2 + d * (c3 + d * (c4 + d * c5))));
    return scale * (half * t + g * terms);
}

// Both ways along the piece from p to q: forward = int_0^1 (1 - t) f (p + t (q - p)) dt,
// backward the same from q to p. Returns the lanes that need double precision.
template <typename V>
[[gnu::always_inline]] inline V pieceBothWays (V p, V q, const Knot<V>& kp, const Knot<V>& kq, const ShapeLanes<V>& s,
                                               bool cubic, bool symmetric, V asymmetric, V& forward,
                                               V& backward) noexcept
{
    const auto zero = V::all (0.0f), one = V::all (1.0f), half = V::all (0.5f);
    const auto d = q - p;
    const auto longPiece = s.steepest * abs (d) >= V::all (taylorSpread);
    const auto shortPiece = andNot (longPiece, zero >= zero);
    const auto crossing = ((p < zero) & (zero < q)) | ((q < zero) & (zero < p));

    const auto anyLong = any (longPiece);
    if (anyLong)
    {
        // The growth terms' second derivative is 2 alpha sgn (u), with a kink at 0: over
        // the share t0 of the piece on p's side and the rest on q's.
        const auto inverse = one / select (longPiece, d, one);
        const auto sideOf = [&] (V v) { return select (v >= zero, s.twoAlphaPos, zero - s.twoAlphaNeg); };
        const auto onP = sideOf (select (crossing, p, p + q)), onQ = sideOf (q);
        const auto t0 = select (crossing, (zero - p) * inverse, one), t1 = one - t0;
        const auto ratio = (kq.rest - kp.rest) * inverse;
        forward = onP * (t0 - half * t0 * t0) + half * onQ * t1 * t1 + (ratio - kp.slope) * inverse;
        backward = onQ * (t1 - half * t1 * t1) + half * onP * t0 * t0 + (kq.slope - ratio) * inverse;
        if (! symmetric)
        {
            // With bias the rest's slope jumps at 0: a piece that starts there takes the
            // slope of the side it runs into, and one across it the jump itself.
            const auto kink = crossing & (s.kink * abs (inverse));
            forward = forward + kink * t1 - (andNot ((p < zero) | (zero < p), q < zero) & s.kink) * inverse;
            backward = backward + kink * t0 + (andNot ((q < zero) | (zero < q), p < zero) & s.kink) * inverse;
        }
        if (! any (shortPiece))
            return zero < zero;
    }
    const auto forwardShort = taylorPiece (p, q, kp, s, cubic, symmetric);
    const auto backwardShort = taylorPiece (q, p, kq, s, cubic, symmetric);
    forward = anyLong ? select (shortPiece, forwardShort, forward) : forwardShort;
    backward = anyLong ? select (shortPiece, backwardShort, backward) : backwardShort;
    // The Taylor terms cannot follow a kink inside the piece.
    auto kinked = symmetric ? zero < zero : asymmetric & crossing;
    if (cubic)
    {
        const auto insideP = abs (kp.t) < one, insideQ = abs (kq.t) < one;
        kinked = kinked | notEqual (insideP & one, insideQ & one);
    }
    return shortPiece & kinked;
}

template <typename V>
inline V asymmetricLanes (const ShapeLanes<V>& s) noexcept
{
    return notEqual (s.lambdaPos, s.lambdaNeg) | notEqual (s.kink, V::all (0.0f));
}

// The kernel: returns the lanes per group of slowLanes bits. The weights 0, 4, 5, 4, 0
// at the knots u[j - 2], mid[j - 1], u[j - 1], mid[j], u[j] split each half-sample
// piece into its two ends: 4 on the outer pieces' inner ends, 4 and 5 on the inner ones.
template <typename V, bool PerSample>
int runPlateauAverage (const PlateauBlock& b) noexcept
{
    constexpr int lanes = V::lanes;
    const auto* u = b.u;
    const auto* mid = b.mid;
    const auto n = b.n;
    const auto cubic = b.cubic;
    const auto zero = V::all (0.0f), one = V::all (1.0f), four = V::all (4.0f), five = V::all (5.0f);
    const auto thirteenth = V::all (1.0f / 13.0f);

    if constexpr (PerSample)
    {
        // Each sample's five knots with its own shape.
        for (int j = 0; j < n; j += lanes)
        {
            const auto s = ShapeLanes<V>::of (b.shapes + j);
            const auto asymmetric = asymmetricLanes (s);
            const V x[] = { V::load (u + j - 2), V::load (mid + j - 1), V::load (u + j - 1), V::load (mid + j),
                            V::load (u + j) };
            Knot<V> k[5];
            for (int i = 0; i < 5; ++i)
                k[i] = knotAt (x[i], s, cubic);
            V forward[4], backward[4];
            auto slow = zero < zero;
            for (int i = 0; i < 4; ++i)
                slow = slow
                       | pieceBothWays (x[i], x[i + 1], k[i], k[i + 1], s, cubic, false, asymmetric, forward[i],
                                        backward[i]);
            const auto value =
                four * (backward[0] + forward[1] + backward[2] + forward[3]) + five * (backward[1] + forward[2]);
            (value * thirteenth).store (b.out + j);
            b.slowLanes[j / lanes] = bits (slow);
        }
        return lanes;
    }

    // A steady block: each knot once, each piece once. Sample knot i holds u[i - 2],
    // midpoint knot i mid[i - 1]; interval i runs from u[i - 2] through mid[i - 1] to
    // u[i - 1], and sample j's average takes the intervals j and j + 1.
    const auto s = ShapeLanes<V>::of (b.shapes[0]);
    const auto asymmetric = asymmetricLanes (s);
    const auto symmetric = ! any (asymmetric);
    const auto array = [&] (int which) { return b.scratch + (size_t)which * (size_t)b.stride; };
    float* sampleKnot[] = { array (0), array (1), array (2), array (3) };
    float* midKnot[] = { array (4), array (5), array (6), array (7) };
    auto* early = array (8); // an interval's share of the average of its end's sample
    auto* late = array (9);  // and of its start's
    auto* slowInterval = array (10);
    const auto storeKnot = [] (const Knot<V>& k, float* const* to, int i)
    {
        k.rest.store (to[0] + i);
        k.slope.store (to[1] + i);
        k.t.store (to[2] + i);
        k.g.store (to[3] + i);
    };
    const auto loadKnot = [] (float* const* from, int i) -> Knot<V> {
        return { V::load (from[0] + i), V::load (from[1] + i), V::load (from[2] + i), V::load (from[3] + i) };
    };

    for (int i = 0; i < n + 2; i += lanes)
        storeKnot (knotAt (V::load (u + i - 2), s, cubic), sampleKnot, i);
    for (int i = 0; i < n + 1; i += lanes)
        storeKnot (knotAt (V::load (mid + i - 1), s, cubic), midKnot, i);

    for (int i = 0; i < n + 1; i += lanes)
    {
        const auto before = V::load (u + i - 2), middle = V::load (mid + i - 1), after = V::load (u + i - 1);
        const auto kBefore = loadKnot (sampleKnot, i), kMiddle = loadKnot (midKnot, i);
        const auto kAfter = loadKnot (sampleKnot, i + 1);
        V outward, inward, forward, backward;
        auto slow = pieceBothWays (before, middle, kBefore, kMiddle, s, cubic, symmetric, asymmetric, outward, inward);
        slow =
            slow | pieceBothWays (middle, after, kMiddle, kAfter, s, cubic, symmetric, asymmetric, forward, backward);
        const auto shoulders = four * (inward + forward);
        (shoulders + five * backward).store (early + i);
        (shoulders + five * outward).store (late + i);
        (slow & one).store (slowInterval + i);
    }

    for (int j = 0; j < n; j += lanes)
    {
        ((V::load (early + j) + V::load (late + j + 1)) * thirteenth).store (b.out + j);
        const auto slow = zero < V::load (slowInterval + j) + V::load (slowInterval + j + 1);
        b.slowLanes[j / lanes] = bits (slow);
    }
    return lanes;
}
} // namespace
} // namespace velmik
