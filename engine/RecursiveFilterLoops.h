#pragma once

// The loops of RecursiveFilters.h as code of internal linkage, included by the file of
// each build (with FMA or without): compiled there, the builds cannot mix. Beside the
// plain types of RecursiveFilters.h no header of ours comes in: an inline function of
// external linkage compiled here with FMA could stand in for the baseline's everywhere.

#include "engine/RecursiveFilters.h"
#include <type_traits>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define VELMIK_FILTER_LANES_X86 1
#endif

namespace velmik
{
namespace
{
// Two channels, side by side in the first two lanes of a vector.
struct Pair
{
#if VELMIK_FILTER_LANES_X86
    __m128 v;

    static Pair of (float left, float right) noexcept
    {
        return { _mm_setr_ps (left, right, 0.0f, 0.0f) };
    }
    static Pair all (float x) noexcept
    {
        return { _mm_set1_ps (x) };
    }
    void store (float& left, float* right) const noexcept
    {
        _mm_store_ss (&left, v);
        if (right != nullptr)
            _mm_store_ss (right, _mm_shuffle_ps (v, v, _MM_SHUFFLE (1, 1, 1, 1)));
    }
    // Each lane as juce::dsp::util::snapToZero leaves it: 0 within 1e-8 of 0.
    Pair snapped() const noexcept
    {
        const auto limit = _mm_set1_ps (1.0e-8f);
        return { _mm_and_ps (
            v, _mm_or_ps (_mm_cmplt_ps (v, _mm_sub_ps (_mm_setzero_ps(), limit)), _mm_cmpgt_ps (v, limit))) };
    }
    friend Pair operator+ (Pair a, Pair b) noexcept
    {
        return { _mm_add_ps (a.v, b.v) };
    }
    friend Pair operator* (Pair a, Pair b) noexcept
    {
        return { _mm_mul_ps (a.v, b.v) };
    }
    // c - a b: one instruction where the build has FMA.
    friend Pair minusProduct (Pair c, Pair a, Pair b) noexcept
    {
#if defined(__FMA__)
        return { _mm_fnmadd_ps (a.v, b.v, c.v) };
#else
        return { _mm_sub_ps (c.v, _mm_mul_ps (a.v, b.v)) };
#endif
    }
#else
    float l, r;

    static Pair of (float left, float right) noexcept
    {
        return { left, right };
    }
    static Pair all (float x) noexcept
    {
        return { x, x };
    }
    void store (float& left, float* right) const noexcept
    {
        left = l;
        if (right != nullptr)
            *right = r;
    }
    Pair snapped() const noexcept
    {
        const auto snap = [] (float x) { return x < -1.0e-8f || x > 1.0e-8f ? x : 0.0f; };
        return { snap (l), snap (r) };
    }
    friend Pair operator+ (Pair a, Pair b) noexcept
    {
        return { a.l + b.l, a.r + b.r };
    }
    friend Pair operator* (Pair a, Pair b) noexcept
    {
        return { a.l * b.l, a.r * b.r };
    }
    friend Pair minusProduct (Pair c, Pair a, Pair b) noexcept
    {
        return { c.l - a.l * b.l, c.r - a.r * b.r };
    }
#endif
};

template <typename Memory>
Pair pairOf (const Memory& left, const Memory& right, float Memory::*field) noexcept
{
    return Pair::of (left.*field, right.*field);
}

template <typename Memory>
void storePair (Pair p, Memory& left, Memory& right, float Memory::*field) noexcept
{
    float other = 0.0f;
    p.store (left.*field, &other);
    right.*field = other;
}

// Direct form I. The feed-forward and the older output come first, so that each sample
// waits on the output before it alone.
void droopLoop (const BiquadCoefficients& f, float* left, DirectFormMemory& a, float* right, DirectFormMemory& b,
                int start, int end) noexcept
{
    auto x1 = pairOf (a, b, &DirectFormMemory::x1), x2 = pairOf (a, b, &DirectFormMemory::x2);
    auto y1 = pairOf (a, b, &DirectFormMemory::y1), y2 = pairOf (a, b, &DirectFormMemory::y2);
    const auto b0 = Pair::all (f.b0), b1 = Pair::all (f.b1), b2 = Pair::all (f.b2);
    const auto a1 = Pair::all (f.a1), a2 = Pair::all (f.a2);
    for (int i = start; i < end; ++i)
    {
        const auto in = Pair::of (left[i], right != nullptr ? right[i] : 0.0f);
        const auto out = minusProduct (minusProduct (b0 * in + b1 * x1 + b2 * x2, a2, y2), a1, y1);
        x2 = x1;
        x1 = in;
        y2 = y1;
        y1 = out;
        out.store (left[i], right != nullptr ? right + i : nullptr);
    }
    for (auto [field, lanes] : { std::pair { &DirectFormMemory::x1, x1 }, std::pair { &DirectFormMemory::x2, x2 },
                                 std::pair { &DirectFormMemory::y1, y1 }, std::pair { &DirectFormMemory::y2, y2 } })
        storePair (lanes, a, b, field);
}

// A biquad of the tone in transposed direct form II, the output substituted into the
// memories: s1' = g1 x + s2 - a1 s1 and s2' = g2 x - a2 s1, with g1 = b1 - a1 b0 and
// g2 = b2 - a2 b0. Taken one step further, s1' = (g1 x + g2 x_) - a2 s1_ - a1 s1 (the
// underscore for the sample before), so s1 waits on itself alone; s2 is worked out for
// the memory when the block ends. A block that resumes where the last ended, with the
// same coefficients, takes its first step from the input and s1 kept a sample back,
// as every later step: where a block ends then changes nothing. After new coefficients
// (or memories set from outside) the first sample takes the s2 kept.
struct Section
{
    Pair b0, g1, g2, a1, a2;
    Pair s1, s2, s1Before, xBefore;
    bool resumes;

    Section (const BiquadCoefficients& c, Pair memory1, Pair memory2, Pair inputBefore, Pair memory1Before,
             bool resumed) noexcept
        : b0 (Pair::all (c.b0))
        , g1 (Pair::all (c.b1 - c.a1 * c.b0))
        , g2 (Pair::all (c.b2 - c.a2 * c.b0))
        , a1 (Pair::all (c.a1))
        , a2 (Pair::all (c.a2))
        , s1 (memory1)
        , s2 (memory2)
        , s1Before (memory1Before)
        , xBefore (inputBefore)
        , resumes (resumed)
    {
    }

    template <bool First>
    [[gnu::always_inline]] Pair step (Pair x) noexcept
    {
        const auto y = b0 * x + s1;
        const auto r = First && ! resumes ? g1 * x + s2 : minusProduct (g1 * x + g2 * xBefore, a2, s1Before);
        s1Before = s1;
        s1 = minusProduct (r, a1, s1);
        xBefore = x;
        return y;
    }

    Pair lastSecondMemory() const noexcept { return minusProduct (g2 * xBefore, a2, s1Before); }
};

template <bool WithShelf>
void toneLoopWith (const ToneCoefficients& c, bool resumed, float* left, ToneMemory& a, float* right, ToneMemory& b,
                   int start, int end) noexcept
{
    if (start >= end)
        return;
    Section bump (c.bump, pairOf (a, b, &ToneMemory::bump1), pairOf (a, b, &ToneMemory::bump2),
                  pairOf (a, b, &ToneMemory::bumpInput), pairOf (a, b, &ToneMemory::bump1Before), resumed);
    Section shelf (c.shelf, pairOf (a, b, &ToneMemory::shelf1), pairOf (a, b, &ToneMemory::shelf2),
                   pairOf (a, b, &ToneMemory::shelfInput), pairOf (a, b, &ToneMemory::shelf1Before), resumed);
    auto lowPass1 = pairOf (a, b, &ToneMemory::lowPass1);
    const auto lowB0 = Pair::all (c.lowPass.b0), lowA1 = Pair::all (c.lowPass.a1);
    const auto lowG1 = Pair::all (c.lowPass.b1 - c.lowPass.a1 * c.lowPass.b0);

    const auto sample = [&] (int i, auto first)
    {
        constexpr bool isFirst = decltype (first)::value;
        const auto in = Pair::of (left[i], right != nullptr ? right[i] : 0.0f);
        const auto bumped = bump.step<isFirst> (in);
        auto out = lowB0 * bumped + lowPass1;
        lowPass1 = minusProduct (lowG1 * bumped, lowA1, lowPass1);
        if constexpr (WithShelf)
            out = shelf.step<isFirst> (out);
        out.store (left[i], right != nullptr ? right + i : nullptr);
    };
    sample (start, std::true_type {});
    for (int i = start + 1; i < end; ++i)
        sample (i, std::false_type {});

    // The tone's memories snap to zero as its tail dies away (JUCE's filters do the same).
    storePair (bump.s1.snapped(), a, b, &ToneMemory::bump1);
    storePair (bump.lastSecondMemory().snapped(), a, b, &ToneMemory::bump2);
    storePair (bump.xBefore.snapped(), a, b, &ToneMemory::bumpInput);
    storePair (bump.s1Before.snapped(), a, b, &ToneMemory::bump1Before);
    storePair (lowPass1.snapped(), a, b, &ToneMemory::lowPass1);
    if constexpr (WithShelf)
    {
        storePair (shelf.s1.snapped(), a, b, &ToneMemory::shelf1);
        storePair (shelf.lastSecondMemory().snapped(), a, b, &ToneMemory::shelf2);
        storePair (shelf.xBefore.snapped(), a, b, &ToneMemory::shelfInput);
        storePair (shelf.s1Before.snapped(), a, b, &ToneMemory::shelf1Before);
    }
}

void toneLoop (const ToneCoefficients& c, bool withShelf, bool resumed, float* left, ToneMemory& a, float* right,
               ToneMemory& b, int start, int end) noexcept
{
    withShelf ? toneLoopWith<true> (c, resumed, left, a, right, b, start, end)
              : toneLoopWith<false> (c, resumed, left, a, right, b, start, end);
}
} // namespace
} // namespace velmik
