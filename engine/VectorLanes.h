/*
 * Gives scalar and SSE2 code the same set of operations, so one expression can be written for
 * either type. Comparisons return masks with all bits of a lane set or clear; the bitwise
 * operators, andNot and select combine them with values, and any and bits turn them into ordinary
 * control flow. A new operation has to behave alike in both types for code that is shared between
 * them.
 */
#pragma once

// The vector types the anti-aliasing kernels run on: one lane, and four lanes of
// SSE2 (the baseline of x86-64). The eight lanes of AVX2 live in the one file compiled
// with AVX2. Everything here has internal linkage, so the widths cannot mix.

#include "engine/CurveKernels.h"
#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
// Where this stays undefined, the #if below reads it as 0 and Sse2 is not declared.
#define VELMIK_LANES_X86 1
#endif

namespace velmik
{
namespace
{
// One lane; masks are floats with all bits set or none, as in the vector types.
struct Lane
{
    float v;

    static constexpr int lanes = 1;
    static Lane all (float x) noexcept { return { x }; }
    static Lane load (const float* p) noexcept { return { *p }; }
    static Lane gather (const KernelShape* s, float KernelShape::*field) noexcept { return { s->*field }; }
    void store (float* p) const noexcept { *p = v; }

    // Splits 2^y into an exact power of two and a remainder in 0 to 1: y = -1.25 gives fraction
    // 0.75 and returns 2^-2 = 0.25.
    static Lane exp2Split (Lane y, Lane& fraction) noexcept
    {
        const auto whole = std::floor (y.v);
        fraction = { y.v - whole };
        return { std::ldexp (1.0f, (int)whole) };
    }

    // Copying the bytes reads the float's representation without breaking the aliasing rules; it
    // relies on unsigned being as wide as float.
    static unsigned bitsOf (Lane a) noexcept
    {
        unsigned b;
        std::memcpy (&b, &a.v, sizeof b);
        return b;
    }
    static Lane fromBits (unsigned b) noexcept
    {
        Lane a;
        std::memcpy (&a.v, &b, sizeof b);
        return a;
    }
    // A set mask is a NaN when read as a float, so masks are tested through their bits, not with
    // float comparisons.
    static Lane mask (bool m) noexcept { return fromBits (m ? ~0u : 0u); }

    friend Lane operator+ (Lane a, Lane b) noexcept { return { a.v + b.v }; }
    friend Lane operator- (Lane a, Lane b) noexcept { return { a.v - b.v }; }
    friend Lane operator* (Lane a, Lane b) noexcept { return { a.v * b.v }; }
    friend Lane operator/ (Lane a, Lane b) noexcept { return { a.v / b.v }; }
    friend Lane operator& (Lane a, Lane b) noexcept { return fromBits (bitsOf (a) & bitsOf (b)); }
    friend Lane operator| (Lane a, Lane b) noexcept { return fromBits (bitsOf (a) | bitsOf (b)); }
    friend Lane operator<(Lane a, Lane b) noexcept { return mask (a.v < b.v); }
    friend Lane operator>= (Lane a, Lane b) noexcept { return mask (a.v >= b.v); }
    // True when either operand is NaN, so comparing a value with itself finds NaNs.
    friend Lane notEqual (Lane a, Lane b) noexcept { return mask (a.v != b.v); }
    friend Lane andNot (Lane m, Lane a) noexcept { return fromBits (~bitsOf (m) & bitsOf (a)); }
    friend Lane mulAdd (Lane a, Lane b, Lane c) noexcept { return { a.v * b.v + c.v }; }
    friend Lane min (Lane a, Lane b) noexcept { return { std::min (a.v, b.v) }; }
    friend Lane max (Lane a, Lane b) noexcept { return { std::max (a.v, b.v) }; }
    friend Lane abs (Lane a) noexcept { return { std::abs (a.v) }; }
    friend Lane squareRoot (Lane a) noexcept { return { std::sqrt (a.v) }; }
    friend Lane signOf (Lane a) noexcept { return fromBits (bitsOf (a) & 0x80000000u); }
    // Only ORs the sign in, so magnitude must have its sign bit clear: -2 combined with a positive
    // sign would stay -2.
    friend Lane withSign (Lane magnitude, Lane sign) noexcept { return magnitude | sign; }
    // Any set bit picks the whole of a, whereas Sse2 blends bit by bit; the two agree only for
    // full masks.
    friend Lane select (Lane m, Lane a, Lane b) noexcept { return bitsOf (m) != 0 ? a : b; }
    friend bool any (Lane m) noexcept { return bitsOf (m) != 0; }
    // Lane k maps to bit k, so a single lane can yield only 0 or 1.
    friend unsigned bits (Lane m) noexcept { return bitsOf (m) != 0 ? 1u : 0u; }
};

#if VELMIK_LANES_X86
// Four lanes of SSE2, the baseline of x86-64.
struct Sse2
{
    __m128 v;

    static constexpr int lanes = 4;
    static Sse2 all (float x) noexcept { return { _mm_set1_ps (x) }; }
    // The unaligned load puts no alignment demand on p, but four floats must be readable there.
    static Sse2 load (const float* p) noexcept { return { _mm_loadu_ps (p) }; }
    static Sse2 gather (const KernelShape* s, float KernelShape::*field) noexcept
    {
        // Reads the same field from four consecutive shapes; setr puts s[0] in the lowest lane,
        // the order that load and store use.
        return { _mm_setr_ps (s[0].*field, s[1].*field, s[2].*field, s[3].*field) };
    }
    void store (float* p) const noexcept { _mm_storeu_ps (p, v); }

    // 2^floor(y) and y - floor(y), for -127 < y <= 0.
    static Sse2 exp2Split (Sse2 y, Sse2& fraction) noexcept
    {
        // For y = -1.25, truncation gives -1. As y is below that, the comparison yields all ones,
        // which is -1 as an integer, and adding it gives the floor, -2.
        auto n = _mm_cvttps_epi32 (y.v);
        // Truncation rounds negative values up: one less where it did.
        n = _mm_add_epi32 (n, _mm_castps_si128 (_mm_cmplt_ps (y.v, _mm_cvtepi32_ps (n))));
        fraction = { _mm_sub_ps (y.v, _mm_cvtepi32_ps (n)) };
        // Builds the float from its exponent field: n = -2 gives 125 in bits 23 to 30, which is
        // 0.25. At n = -127 the field is zero and the result is 0, not a subnormal.
        return { _mm_castsi128_ps (_mm_slli_epi32 (_mm_add_epi32 (n, _mm_set1_epi32 (127)), 23)) };
    }

    friend Sse2 operator+ (Sse2 a, Sse2 b) noexcept { return { _mm_add_ps (a.v, b.v) }; }
    friend Sse2 operator- (Sse2 a, Sse2 b) noexcept { return { _mm_sub_ps (a.v, b.v) }; }
    friend Sse2 operator* (Sse2 a, Sse2 b) noexcept { return { _mm_mul_ps (a.v, b.v) }; }
    friend Sse2 operator/ (Sse2 a, Sse2 b) noexcept { return { _mm_div_ps (a.v, b.v) }; }
    friend Sse2 operator& (Sse2 a, Sse2 b) noexcept { return { _mm_and_ps (a.v, b.v) }; }
    friend Sse2 operator| (Sse2 a, Sse2 b) noexcept { return { _mm_or_ps (a.v, b.v) }; }
    friend Sse2 operator<(Sse2 a, Sse2 b) noexcept { return { _mm_cmplt_ps (a.v, b.v) }; }
    friend Sse2 operator>= (Sse2 a, Sse2 b) noexcept { return { _mm_cmpge_ps (a.v, b.v) }; }
    friend Sse2 notEqual (Sse2 a, Sse2 b) noexcept { return { _mm_cmpneq_ps (a.v, b.v) }; }
    // The intrinsic inverts its first operand, so the mask must come first; swapping the arguments
    // changes the result.
    friend Sse2 andNot (Sse2 m, Sse2 a) noexcept { return { _mm_andnot_ps (m.v, a.v) }; }
    friend Sse2 mulAdd (Sse2 a, Sse2 b, Sse2 c) noexcept { return a * b + c; }
    // With a NaN in either operand, the SSE minimum and maximum return b, while the one-lane
    // versions return a.
    friend Sse2 min (Sse2 a, Sse2 b) noexcept { return { _mm_min_ps (a.v, b.v) }; }
    friend Sse2 max (Sse2 a, Sse2 b) noexcept { return { _mm_max_ps (a.v, b.v) }; }
    // -0.0f has only the sign bit set, so clearing that bit gives the magnitude without a branch.
    friend Sse2 abs (Sse2 a) noexcept { return andNot (all (-0.0f), a); }
    friend Sse2 squareRoot (Sse2 a) noexcept { return { _mm_sqrt_ps (a.v) }; }
    friend Sse2 signOf (Sse2 a) noexcept { return a & all (-0.0f); }
    friend Sse2 withSign (Sse2 magnitude, Sse2 sign) noexcept { return magnitude | sign; }
    friend Sse2 select (Sse2 m, Sse2 a, Sse2 b) noexcept { return (m & a) | andNot (m, b); }
    // movemask collects only the lanes' sign bits, which is enough because a full mask sets them.
    friend bool any (Sse2 m) noexcept { return _mm_movemask_ps (m.v) != 0; }
    friend unsigned bits (Sse2 m) noexcept { return (unsigned)_mm_movemask_ps (m.v); }
};
#endif
} // namespace
} // namespace velmik
