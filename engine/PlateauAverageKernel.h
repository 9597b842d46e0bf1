#pragma once

// The block kernel of PlateauAverager as a template over a vector type, included by
// the file of each vector width (compiled with that width's instructions). Everything
// here has internal linkage, so the widths cannot mix.

#include "engine/KernelMath.h"
#include <iterator>

namespace velmik
{
namespace
{
// What the long pieces of the path need of each knot: the rest gamma * rest (lambda u)
// and its slope.
template <typename V>
struct Knot
{
    V rest, slope;
};

// A midpoint knot also carries, for the Taylor terms of the short pieces on either side
// of it, t = tanh (lambda u) with g = 1 - t^2, or for the Transformer the argument c
// clamped to its knees with g = 1 - c^2.
template <typename V>
struct MidKnot
{
    Knot<V> knot;
    V t, g;
};

// The knot at u; `middle` receives e^(-2 |lambda u|) (tanh) or c (Transformer). With
// `equalSides` the shape is the same on both sides of 0.
template <typename V>
[[gnu::always_inline]] inline Knot<V> knotAt (V u, const ShapeLanes<V>& s, bool cubic, V& middle,
                                              bool equalSides = false) noexcept
{
    const auto zero = V::all (0.0f), one = V::all (1.0f);
    const auto positive = u >= zero;
    const auto lambda = equalSides ? s.lambdaPos : select (positive, s.lambdaPos, s.lambdaNeg);
    const auto gamma = equalSides ? s.gammaPos : select (positive, s.gammaPos, s.gammaNeg);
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
        middle = c;
        return { gamma * rest, gamma * lambda * slope };
    }
    const auto e = expMinusTwice (min (abs (x), V::all (40.0f)));
    const auto ratio = dilogRatio (e);
    middle = e;
    return { gamma * withSign (V::all ((float)piSquaredOver24) - V::all (0.5f) * e * ratio, signOf (x)),
             gamma * lambda * e * (ratio + e * dilogRatioSlope (e)) };
}

template <typename V>
[[gnu::always_inline]] inline MidKnot<V> midKnotAt (V u, const ShapeLanes<V>& s, bool cubic) noexcept
{
    const auto one = V::all (1.0f);
    V middle;
    const auto knot = knotAt (u, s, cubic, middle);
    if (cubic)
        return { knot, middle, one - middle * middle };
    const auto e = middle;
    const auto r = one / (one + e);
    const auto positive = u >= V::all (0.0f);
    const auto x = select (positive, s.lambdaPos, s.lambdaNeg) * u;
    return { knot, withSign ((one - e) * r, signOf (x)), V::all (4.0f) * e * r * r };
}

// Both ways along a long piece from p to q: forward = int_0^1 (1 - t) f (p + t (q - p)) dt,
// backward the same from q to p, by divided differences of the rests.
template <typename V>
[[gnu::always_inline]] inline void longPiece (V p, V q, const Knot<V>& kp, const Knot<V>& kq, const ShapeLanes<V>& s,
                                              bool symmetric, V isLong, V& forward, V& backward) noexcept
{
    const auto zero = V::all (0.0f), one = V::all (1.0f), half = V::all (0.5f);
    const auto d = q - p;
    const auto crossing = ((p < zero) & (zero < q)) | ((q < zero) & (zero < p));
    // The growth terms' second derivative is 2 alpha sgn (u), with a kink at 0: over
    // the share t0 of the piece on p's side and the rest on q's.
    const auto inverse = one / select (isLong, d, one);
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
}

// The short pieces on either side of a midpoint m, by Taylor terms of the curve at m:
// with T_k its k-th derivative over k! in the normalised argument and delta a piece's
// far end from m (normalised), the weight that is 1 at the far end gives
// sum T_k delta^k / (k + 2), the weight that is 1 at m sum T_k delta^k / ((k + 1)(k + 2)).
// To the sixth order for tanh (within 4e-7 of the curve's scale at the largest spread),
// exact for the cubic between its knees.
template <typename V, bool Symmetric>
struct TaylorAtMid
{
    static constexpr int order = 6;
    V terms[order + 1], scale, lambda;

    [[gnu::always_inline]] TaylorAtMid (V a, V m, V b, const MidKnot<V>& km, const ShapeLanes<V>& s,
                                        bool cubic) noexcept
    {
        const auto zero = V::all (0.0f), one = V::all (1.0f);
        scale = s.scalePos;
        lambda = s.lambdaPos;
        if constexpr (! Symmetric)
        {
            // At 0 the side is the one the pieces lie on.
            const auto positive = select ((m < zero) | (zero < m), m >= zero, a + b >= zero);
            scale = select (positive, s.scalePos, s.scaleNeg);
            lambda = select (positive, s.lambdaPos, s.lambdaNeg);
        }
        const auto t = km.t, g = km.g;
        if (cubic)
        {
            const auto inside = abs (t) < one;
            terms[0] =
                select (inside, t - t * t * t * V::all (1.0f / 3.0f), withSign (V::all (2.0f / 3.0f), signOf (t)));
            terms[1] = g;
            terms[2] = inside & (zero - t);
            terms[3] = inside & V::all (-1.0f / 3.0f);
            for (int k = 4; k <= order; ++k)
                terms[k] = zero;
            return;
        }
        // tanh's derivatives are g times polynomials in t.
        const auto w = t * t, tg = t * g;
        terms[0] = t;
        terms[1] = g;
        terms[2] = zero - tg;
        terms[3] = g * (w - V::all (1.0f / 3.0f));
        terms[4] = tg * (V::all (2.0f / 3.0f) - w);
        terms[5] = g * (V::all (2.0f / 15.0f) - w + w * w);
        terms[6] = tg * (V::all (-17.0f / 45.0f) + w * (V::all (4.0f / 3.0f) - w));
    }

    // The piece from m to `end`: the weights 1 at its far end and 1 at m.
    [[gnu::always_inline]] void piece (V m, V end, V& atFar, V& atMid) const noexcept
    {
        const auto delta = lambda * (end - m);
        atFar = terms[order] * V::all (1.0f / (order + 2));
        atMid = terms[order] * V::all (1.0f / ((order + 1) * (order + 2)));
        for (int k = order - 1; k >= 0; --k)
        {
            atFar = mulAdd (atFar, delta, terms[k] * V::all (1.0f / (float)(k + 2)));
            atMid = mulAdd (atMid, delta, terms[k] * V::all (1.0f / (float)((k + 1) * (k + 2))));
        }
        atFar = scale * atFar;
        atMid = scale * atMid;
    }

    // Both pieces of a straight path through m, from a to b: m lies half way, so the
    // odd terms cancel where the weights are alike on both sides.
    [[gnu::always_inline]] void straightPieces (V a, V b, V& outward, V& backward, V& sides) const noexcept
    {
        const auto delta = lambda * V::all (0.5f) * (b - a), square = delta * delta;
        const auto evenFar =
            mulAdd (mulAdd (mulAdd (terms[6] * V::all (1.0f / 8.0f), square, terms[4] * V::all (1.0f / 6.0f)), square,
                            terms[2] * V::all (1.0f / 4.0f)),
                    square, terms[0] * V::all (1.0f / 2.0f));
        const auto oddFar = delta
                            * mulAdd (mulAdd (terms[5] * V::all (1.0f / 7.0f), square, terms[3] * V::all (1.0f / 5.0f)),
                                      square, terms[1] * V::all (1.0f / 3.0f));
        const auto evenNear =
            mulAdd (mulAdd (mulAdd (terms[6] * V::all (1.0f / 28.0f), square, terms[4] * V::all (1.0f / 15.0f)), square,
                            terms[2] * V::all (1.0f / 6.0f)),
                    square, terms[0]);
        outward = scale * (evenFar - oddFar);
        backward = scale * (evenFar + oddFar);
        sides = scale * evenNear;
    }
};

// Where the Transformer's argument lies strictly between its knees.
template <typename V>
inline V insideKnees (V u, const ShapeLanes<V>& s) noexcept
{
    return abs (select (u >= V::all (0.0f), s.lambdaPos, s.lambdaNeg) * u) < V::all (1.0f);
}

template <typename V>
inline V asymmetricLanes (const ShapeLanes<V>& s) noexcept
{
    return notEqual (s.lambdaPos, s.lambdaNeg) | notEqual (s.kink, V::all (0.0f));
}

// The interval from the sample a through the midpoint m to the sample b, as two pieces
// of half a sample: outward and inward along the first (weights 1 at a and at m),
// forward and backward along the second (1 at m and at b). Its shares of the averages
// of the samples at its ends follow from the weights 0, 4, 5, 4, 0: `early`, of b's
// neighbour's average, where the interval is the first half of the path, and `late`,
// of a's neighbour's, where it is the second. A straight path (no pre-shaping) has its
// midpoint half way. Returns the lanes that need double precision.
template <typename V, bool Straight, bool Symmetric>
[[gnu::always_inline]] inline V interval (V a, V m, V b, const Knot<V>& ka, const MidKnot<V>& km, const Knot<V>& kb,
                                          const ShapeLanes<V>& s, bool cubic, V asymmetric, V& early, V& late) noexcept
{
    const auto zero = V::all (0.0f), one = V::all (1.0f), yes = zero >= zero;
    const auto threshold = V::all (taylorSpread);
    // A straight path's pieces are equally long; one test keeps them alike.
    const auto firstLong = s.steepest * abs (Straight ? V::all (0.5f) * (b - a) : m - a) >= threshold;
    const auto secondLong = Straight ? firstLong : s.steepest * abs (b - m) >= threshold;
    const auto anyLong = any (firstLong | secondLong);
    auto outward = zero, inward = zero, forward = zero, backward = zero;
    if (anyLong)
    {
        longPiece (a, m, ka, km.knot, s, Symmetric, firstLong, outward, inward);
        longPiece (m, b, km.knot, kb, s, Symmetric, secondLong, forward, backward);
    }

    auto slow = zero < zero;
    const auto anyShort = andNot (firstLong & secondLong, yes);
    if (! anyLong || any (anyShort))
    {
        const TaylorAtMid<V, Symmetric> taylor (a, m, b, km, s, cubic);
        if constexpr (Straight)
        {
            V shortOutward, shortBackward, sides;
            taylor.straightPieces (a, b, shortOutward, shortBackward, sides);
            outward = select (firstLong, outward, shortOutward);
            backward = select (firstLong, backward, shortBackward);
            // Only the sum of inward and forward counts.
            inward = select (firstLong, inward, sides);
            forward = firstLong & forward;
        }
        else
        {
            V shortOutward, shortInward, shortForward, shortBackward;
            taylor.piece (m, a, shortOutward, shortInward);
            taylor.piece (m, b, shortBackward, shortForward);
            outward = select (firstLong, outward, shortOutward);
            inward = select (firstLong, inward, shortInward);
            forward = select (secondLong, forward, shortForward);
            backward = select (secondLong, backward, shortBackward);
        }

        // The Taylor terms cannot follow a kink of the curve: 0 with bias, the
        // Transformer's knees.
        auto kinked = zero < zero;
        if constexpr (! Symmetric)
        {
            const auto crossing = [&] (V p, V q) { return ((p < zero) & (zero < q)) | ((q < zero) & (zero < p)); };
            kinked = asymmetric & (crossing (a, m) | crossing (m, b));
        }
        if (cubic)
        {
            const auto insideM = insideKnees (m, s) & one;
            kinked =
                kinked | notEqual (insideKnees (a, s) & one, insideM) | notEqual (insideKnees (b, s) & one, insideM);
        }
        slow = anyShort & kinked;
    }

    const auto four = V::all (4.0f), five = V::all (5.0f);
    const auto shoulders = four * (inward + forward);
    early = shoulders + five * backward;
    late = shoulders + five * outward;
    return slow;
}

// The steady kernels' scratch arrays, each of the block's stride.
struct PlateauScratch
{
    float *rests, *slopes;
    float* early; // an interval's share of the average of its end's sample
    float* late;  // and of its start's
    float* slowInterval;
    float* middles; // e^(-2 |lambda u|), or the cubic's clamped argument
    float *midRests, *midSlopes, *midMiddles;

    explicit PlateauScratch (const PlateauBlock& b) noexcept
    {
        float** arrays[] = {
            &rests, &slopes, &early, &late, &slowInterval, &middles, &midRests, &midSlopes, &midMiddles
        };
        static_assert (std::size (arrays) == PlateauBlock::scratchArrays);
        for (size_t which = 0; which < std::size (arrays); ++which)
            *arrays[which] = b.scratch + which * (size_t)b.stride;
    }
};

// The midpoint of interval i, which runs from u[i - 2] to u[i - 1]: half way on a straight
// path, as computed from the samples, else as given.
template <typename V, bool Straight>
[[gnu::always_inline]] inline V midpointOf (const PlateauBlock& b, int i) noexcept
{
    if constexpr (Straight)
        return V::all (0.5f) * (V::load (b.u + i - 2) + V::load (b.u + i - 1));
    else
        return V::load (b.mid + i - 1);
}

// Each sample's two intervals with its own shape.
template <typename V, bool Straight>
void plateauPerSample (const PlateauBlock& b) noexcept
{
    constexpr int lanes = V::lanes;
    const auto* u = b.u;
    const auto cubic = b.cubic;
    V unused;
    for (int j = 0; j < b.n; j += lanes)
    {
        const auto s = ShapeLanes<V>::of (b.shapes + j);
        const auto asymmetric = asymmetricLanes (s);
        const auto before = V::load (u + j - 2), centre = V::load (u + j - 1), after = V::load (u + j);
        const auto midBefore = midpointOf<V, Straight> (b, j), midAfter = midpointOf<V, Straight> (b, j + 1);
        const auto kBefore = knotAt (before, s, cubic, unused), kCentre = knotAt (centre, s, cubic, unused);
        const auto kAfter = knotAt (after, s, cubic, unused);
        V early, late, ignored;
        auto slow = interval<V, Straight, false> (before, midBefore, centre, kBefore, midKnotAt (midBefore, s, cubic),
                                                  kCentre, s, cubic, asymmetric, early, ignored);
        slow = slow
               | interval<V, Straight, false> (centre, midAfter, after, kCentre, midKnotAt (midAfter, s, cubic), kAfter,
                                               s, cubic, asymmetric, ignored, late);
        ((early + late) * V::all (1.0f / 13.0f)).store (b.out + j);
        b.slowLanes[j / lanes] = bits (slow);
        *b.slowSeen |= bits (slow);
    }
}

// A steady block of a curve with bias: each knot once, each interval once. Sample knot
// i holds u[i - 2]; interval i runs from u[i - 2] through mid[i - 1] to u[i - 1], and
// sample j's average takes the intervals j and j + 1.
template <typename V, bool Straight>
void plateauSteady (const PlateauBlock& b) noexcept
{
    constexpr int lanes = V::lanes;
    const auto* u = b.u;
    const auto n = b.n;
    const auto cubic = b.cubic;
    const auto zero = V::all (0.0f), one = V::all (1.0f);
    const auto s = ShapeLanes<V>::of (b.shapes[0]);
    const auto asymmetric = asymmetricLanes (s);
    const PlateauScratch arrays (b);

    V unused;
    for (int i = 0; i < n + 2; i += lanes)
    {
        const auto knot = knotAt (V::load (u + i - 2), s, cubic, unused);
        knot.rest.store (arrays.rests + i);
        knot.slope.store (arrays.slopes + i);
    }

    for (int i = 0; i < n + 1; i += lanes)
    {
        const auto before = V::load (u + i - 2), middle = midpointOf<V, Straight> (b, i), after = V::load (u + i - 1);
        const Knot<V> kBefore { V::load (arrays.rests + i), V::load (arrays.slopes + i) };
        const Knot<V> kAfter { V::load (arrays.rests + i + 1), V::load (arrays.slopes + i + 1) };
        V e, l;
        const auto slow = interval<V, Straight, false> (before, middle, after, kBefore, midKnotAt (middle, s, cubic),
                                                        kAfter, s, cubic, asymmetric, e, l);
        e.store (arrays.early + i);
        l.store (arrays.late + i);
        (slow & one).store (arrays.slowInterval + i);
    }

    for (int j = 0; j < n; j += lanes)
    {
        ((V::load (arrays.early + j) + V::load (arrays.late + j + 1)) * V::all (1.0f / 13.0f)).store (b.out + j);
        const auto slow = zero < V::load (arrays.slowInterval + j) + V::load (arrays.slowInterval + j + 1);
        b.slowLanes[j / lanes] = bits (slow);
        *b.slowSeen |= bits (slow);
    }
}

// A steady block of a curve whose sides are equal (no bias, as in the plug-in), in
// short passes whose constants stay in registers: the sample knots, the midpoint knots,
// the long pieces, Taylor terms where a vector holds short pieces, the averages. On a
// straight path a midpoint's argument is the mean of its samples', so its exponential
// follows from theirs; its rest's slope enters only by how far rounding put the midpoint
// off the middle (as 4 (1/d1 - 1/d2)), so the mean of the samples' slopes serves there.
template <typename V, bool Straight, bool Cubic>
void plateauSteadySymmetric (const PlateauBlock& b) noexcept
{
    constexpr int lanes = V::lanes;
    const auto* u = b.u;
    const auto n = b.n;
    const auto zero = V::all (0.0f), one = V::all (1.0f), half = V::all (0.5f), yes = zero >= zero;
    const auto four = V::all (4.0f), five = V::all (5.0f), threshold = V::all (taylorSpread);
    const auto s = ShapeLanes<V>::of (b.shapes[0]);
    const PlateauScratch arrays (b);

    for (int i = 0; i < n + 2; i += lanes)
    {
        V middle;
        const auto knot = knotAt (V::load (u + i - 2), s, Cubic, middle, true);
        knot.rest.store (arrays.rests + i);
        knot.slope.store (arrays.slopes + i);
        middle.store (arrays.middles + i);
    }

    for (int i = 0; i < n + 1; i += lanes)
    {
        const auto m = midpointOf<V, Straight> (b, i);
        if constexpr (Straight && ! Cubic)
        {
            const auto a = V::load (u + i - 2), c = V::load (u + i - 1);
            const auto ea = V::load (arrays.middles + i), ec = V::load (arrays.middles + i + 1);
            // On one side of 0 the arguments' magnitudes add, across it they subtract;
            // past the exponential's clamp only its own evaluation will do.
            const auto across = ((a < zero) & (zero < c)) | ((c < zero) & (zero < a));
            auto e = squareRoot (select (across, min (ea, ec) / max (ea, ec), ea * ec));
            if (const auto clamped = across & (s.lambdaPos * max (abs (a), abs (c)) >= V::all (40.0f)); any (clamped))
                e = select (clamped, expMinusTwice (min (abs (s.lambdaPos * m), V::all (40.0f))), e);
            const auto rest = V::all ((float)piSquaredOver24) - half * e * dilogRatio (e);
            (s.gammaPos * withSign (rest, signOf (m))).store (arrays.midRests + i);
            (half * (V::load (arrays.slopes + i) + V::load (arrays.slopes + i + 1))).store (arrays.midSlopes + i);
            e.store (arrays.midMiddles + i);
        }
        else
        {
            V middle;
            const auto knot = knotAt (m, s, Cubic, middle, true);
            knot.rest.store (arrays.midRests + i);
            knot.slope.store (arrays.midSlopes + i);
            middle.store (arrays.midMiddles + i);
        }
    }

    const auto longPieces = [&] (V a, V m, V c, V& firstLong, V& secondLong)
    {
        firstLong = s.steepest * abs (Straight ? half * (c - a) : m - a) >= threshold;
        secondLong = Straight ? firstLong : s.steepest * abs (c - m) >= threshold;
    };

    // The long pieces; a short piece's share is left to the Taylor terms. The growth
    // terms' curve is 2 alpha sgn (u): a piece that crosses 0 at s0 gives the far side's
    // value times its weights' mass less twice their mass before s0.
    const auto twoAlpha = s.twoAlphaPos;
    const auto side = [&] (V v) { return select (v >= zero, twoAlpha, zero - twoAlpha); };
    for (int i = 0; i < n + 1; i += lanes)
    {
        const auto a = V::load (u + i - 2), m = midpointOf<V, Straight> (b, i), c = V::load (u + i - 1);
        V firstLong, secondLong;
        longPieces (a, m, c, firstLong, secondLong);
        b.shortLanes[i / lanes] = bits (andNot (firstLong & secondLong, yes));
        auto e = zero, l = zero;
        if (any (firstLong | secondLong))
        {
            const auto d1 = m - a, d2 = c - m;
            const auto inv1 = one / select (firstLong, d1, one), inv2 = one / select (secondLong, d2, one);
            const auto ra = V::load (arrays.rests + i), rm = V::load (arrays.midRests + i),
                       rc = V::load (arrays.rests + i + 1);
            const auto sa = V::load (arrays.slopes + i), sm = V::load (arrays.midSlopes + i),
                       sc = V::load (arrays.slopes + i + 1);
            const auto ratio1 = (rm - ra) * inv1, ratio2 = (rc - rm) * inv2;
            const auto outward = (ratio1 - sa) * inv1, inward = (sm - ratio1) * inv1;
            const auto forward = (ratio2 - sm) * inv2, backward = (sc - ratio2) * inv2;

            const auto cross1 = a * m < zero, cross2 = m * c < zero;
            const auto s0 = cross1 & (zero - a * inv1), s1 = cross2 & (zero - m * inv2);
            const auto far1 = side (select (cross1, m, a + m)), far2 = side (select (cross2, c, m + c));
            const auto s00 = s0 * s0, s11 = s1 * s1;
            const auto early1 = far1 * (V::all (2.0f) - four * s00);
            const auto late1 = far1 * (mulAdd (V::all (-10.0f), s0, V::all (4.5f)) + s00);
            const auto early2 = far2 * (mulAdd (V::all (-8.0f), s1, V::all (4.5f)) - s11);
            const auto late2 = far2 * (mulAdd (V::all (-8.0f), s1, V::all (2.0f)) + four * s11);

            const auto first = four * inward, second = four * forward;
            if constexpr (Straight)
            {
                e = firstLong & (first + early1 + second + five * backward + early2);
                l = firstLong & (first + five * outward + late1 + second + late2);
            }
            else
            {
                e = (firstLong & (first + early1)) + (secondLong & (second + five * backward + early2));
                l = (firstLong & (first + five * outward + late1)) + (secondLong & (second + late2));
            }
        }
        e.store (arrays.early + i);
        l.store (arrays.late + i);
    }

    // The short pieces by Taylor terms at the midpoint; across one of the Transformer's
    // knees they go to double precision.
    for (int i = 0; i < n + 1; i += lanes)
    {
        if (Cubic)
            zero.store (arrays.slowInterval + i);
        if (b.shortLanes[i / lanes] == 0u)
            continue;
        const auto a = V::load (u + i - 2), m = midpointOf<V, Straight> (b, i), c = V::load (u + i - 1);
        const auto middle = V::load (arrays.midMiddles + i);
        V firstLong, secondLong;
        longPieces (a, m, c, firstLong, secondLong);
        const auto firstShort = andNot (firstLong, yes), secondShort = andNot (secondLong, yes);
        V addedEarly, addedLate;
        if constexpr (Straight)
        {
            // Both pieces at once: about the midpoint the odd terms differ between the
            // two halves only in sign. With T_k the curve's k-th derivative over k! at
            // the midpoint and q the square of half the interval (normalised), the far
            // ends' weights take T_k / (k + 2), the midpoint's T_k / ((k + 1)(k + 2)).
            const auto delta = s.lambdaPos * half * (c - a), q = delta * delta;
            V evenFar, oddFar, evenNear;
            if constexpr (Cubic)
            {
                const auto inside = abs (middle) < one;
                const auto t0 = select (inside, middle - middle * middle * middle * V::all (1.0f / 3.0f),
                                        withSign (V::all (2.0f / 3.0f), signOf (middle)));
                const auto t2 = inside & (zero - middle);
                const auto t1 = one - middle * middle;
                evenFar = mulAdd (q * V::all (0.25f), t2, half * t0);
                evenNear = mulAdd (q * V::all (1.0f / 6.0f), t2, t0);
                oddFar = delta * mulAdd (q, inside & V::all (-1.0f / 15.0f), t1 * V::all (1.0f / 3.0f));
            }
            else
            {
                const auto r = one / (one + middle);
                const auto t = withSign ((one - middle) * r, signOf (m));
                const auto g = four * middle * r * r;
                // tanh's derivatives are g times polynomials in w = t^2.
                const auto w = t * t, tg = t * g;
                const auto p4 = V::all (2.0f / 3.0f) - w;
                const auto p6 = mulAdd (w, V::all (4.0f / 3.0f) - w, V::all (-17.0f / 45.0f));
                const auto p3 = w - V::all (1.0f / 3.0f);
                const auto p5 = mulAdd (w, w - one, V::all (2.0f / 15.0f));
                const auto tgq = tg * q;
                evenFar = mulAdd (
                    tgq, mulAdd (q, mulAdd (q, p6 * V::all (1.0f / 8.0f), p4 * V::all (1.0f / 6.0f)), V::all (-0.25f)),
                    half * t);
                evenNear = mulAdd (tgq,
                                   mulAdd (q, mulAdd (q, p6 * V::all (1.0f / 28.0f), p4 * V::all (1.0f / 15.0f)),
                                           V::all (-1.0f / 6.0f)),
                                   t);
                oddFar = delta * g
                         * mulAdd (q, mulAdd (q, p5 * V::all (1.0f / 7.0f), p3 * V::all (0.2f)), V::all (1.0f / 3.0f));
            }
            const auto shoulders = four * evenNear, far = five * evenFar, odd = five * oddFar;
            addedEarly = firstShort & (s.scalePos * (shoulders + far + odd));
            addedLate = firstShort & (s.scalePos * (shoulders + far - odd));
        }
        else
        {
            MidKnot<V> km;
            if constexpr (Cubic)
            {
                km.t = middle;
                km.g = one - middle * middle;
            }
            else
            {
                const auto r = one / (one + middle);
                km.t = withSign ((one - middle) * r, signOf (m));
                km.g = four * middle * r * r;
            }
            const TaylorAtMid<V, true> taylor (a, m, c, km, s, Cubic);
            V outward, inward, forward, backward;
            taylor.piece (m, a, outward, inward);
            taylor.piece (m, c, backward, forward);
            const auto first = firstShort & (four * inward), second = secondShort & (four * forward);
            addedEarly = first + second + (secondShort & (five * backward));
            addedLate = first + second + (firstShort & (five * outward));
        }
        (V::load (arrays.early + i) + addedEarly).store (arrays.early + i);
        (V::load (arrays.late + i) + addedLate).store (arrays.late + i);
        if constexpr (Cubic)
        {
            const auto insideM = insideKnees (m, s) & one;
            const auto kinked =
                notEqual (insideKnees (a, s) & one, insideM) | notEqual (insideKnees (c, s) & one, insideM);
            ((firstShort | secondShort) & kinked & one).store (arrays.slowInterval + i);
        }
    }

    for (int j = 0; j < n; j += lanes)
    {
        ((V::load (arrays.early + j) + V::load (arrays.late + j + 1)) * V::all (1.0f / 13.0f)).store (b.out + j);
        if constexpr (Cubic)
        {
            b.slowLanes[j / lanes] =
                bits (zero < V::load (arrays.slowInterval + j) + V::load (arrays.slowInterval + j + 1));
            *b.slowSeen |= b.slowLanes[j / lanes];
        }
    }
}

// The kernel: returns the lanes per group of slowLanes bits.
template <typename V, bool PerSample>
int runPlateauAverage (const PlateauBlock& b) noexcept
{
    if constexpr (PerSample)
        b.straight ? plateauPerSample<V, true> (b) : plateauPerSample<V, false> (b);
    else
    {
        const auto& shape = b.shapes[0];
        const auto symmetric = shape.lambdaPos == shape.lambdaNeg && shape.kink == 0.0f;
        if (symmetric)
        {
            if (b.straight)
                b.cubic ? plateauSteadySymmetric<V, true, true> (b) : plateauSteadySymmetric<V, true, false> (b);
            else
                b.cubic ? plateauSteadySymmetric<V, false, true> (b) : plateauSteadySymmetric<V, false, false> (b);
        }
        else
            b.straight ? plateauSteady<V, true> (b) : plateauSteady<V, false> (b);
    }
    return V::lanes;
}
} // namespace
} // namespace velmik
