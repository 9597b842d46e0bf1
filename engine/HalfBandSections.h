#pragma once

// JUCE's 2x stage at its best quality (the first of its polyphase half-band IIR stages),
// up and down, as rows of four-lane all-pass sections: two channels at a time, each
// channel's direct and delayed path side by side, in the same single-precision
// arithmetic as JUCE's scalar loops, so that they give the same samples.

#include <juce_dsp/juce_dsp.h>
#include <vector>
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace velmik
{
// Four lanes of the same single-precision arithmetic as JUCE's scalar loops.
struct Quad
{
    static constexpr int lanes = 4;
#if defined(__x86_64__) || defined(__i386__)
    __m128 v;
    static Quad load (const float* p) noexcept
    {
        return { _mm_loadu_ps (p) };
    }
    static Quad all (float x) noexcept
    {
        return { _mm_set1_ps (x) };
    }
    static Quad of (float a, float b, float c, float d) noexcept
    {
        return { _mm_setr_ps (a, b, c, d) };
    }
    void store (float* p) const noexcept
    {
        _mm_storeu_ps (p, v);
    }
    friend Quad operator+ (Quad a, Quad b) noexcept
    {
        return { _mm_add_ps (a.v, b.v) };
    }
    friend Quad operator- (Quad a, Quad b) noexcept
    {
        return { _mm_sub_ps (a.v, b.v) };
    }
    friend Quad operator* (Quad a, Quad b) noexcept
    {
        return { _mm_mul_ps (a.v, b.v) };
    }
    // (a1, b0, a3, b2): each lane's partner in the kernel's average.
    static Quad oddThenEven (Quad a, Quad b) noexcept
    {
        const auto t = _mm_shuffle_ps (a.v, b.v, _MM_SHUFFLE (2, 0, 3, 1));
        return { _mm_shuffle_ps (t, t, _MM_SHUFFLE (3, 1, 2, 0)) };
    }
    // (a1, a1, a3, a3)
    static Quad oddLanes (Quad a) noexcept
    {
        return { _mm_shuffle_ps (a.v, a.v, _MM_SHUFFLE (3, 3, 1, 1)) };
    }
    // Each lane as juce::dsp::util::snapToZero leaves it: 0 within 1e-8 of 0 (and for NaN).
    Quad snappedToZero() const noexcept
    {
        const auto limit = _mm_set1_ps (1.0e-8f);
        const auto beyond = _mm_or_ps (_mm_cmplt_ps (v, _mm_sub_ps (_mm_setzero_ps(), limit)), _mm_cmpgt_ps (v, limit));
        return { _mm_and_ps (v, beyond) };
    }
#else
    float v[4];
    static Quad load (const float* p) noexcept
    {
        return { { p[0], p[1], p[2], p[3] } };
    }
    static Quad all (float x) noexcept
    {
        return { { x, x, x, x } };
    }
    static Quad of (float a, float b, float c, float d) noexcept
    {
        return { { a, b, c, d } };
    }
    void store (float* p) const noexcept
    {
        std::copy (v, v + 4, p);
    }
    friend Quad operator+ (Quad a, Quad b) noexcept
    {
        return { { a.v[0] + b.v[0], a.v[1] + b.v[1], a.v[2] + b.v[2], a.v[3] + b.v[3] } };
    }
    friend Quad operator- (Quad a, Quad b) noexcept
    {
        return { { a.v[0] - b.v[0], a.v[1] - b.v[1], a.v[2] - b.v[2], a.v[3] - b.v[3] } };
    }
    friend Quad operator* (Quad a, Quad b) noexcept
    {
        return { { a.v[0] * b.v[0], a.v[1] * b.v[1], a.v[2] * b.v[2], a.v[3] * b.v[3] } };
    }
    static Quad oddThenEven (Quad a, Quad b) noexcept
    {
        return { { a.v[1], b.v[0], a.v[3], b.v[2] } };
    }
    static Quad oddLanes (Quad a) noexcept
    {
        return { { a.v[1], a.v[1], a.v[3], a.v[3] } };
    }
    Quad snappedToZero() const noexcept
    {
        auto q = *this;
        for (auto& x : q.v)
            juce::dsp::util::snapToZero (x);
        return q;
    }
#endif
};

// Two channels side by side in the first two lanes: the lanes back into the channels'
// samples or states; a lone channel has no second.
inline void storeFirstTwo (Quad q, float& first, float* second) noexcept
{
    float values[Quad::lanes];
    q.store (values);
    first = values[0];
    if (second != nullptr)
        *second = values[1];
}

// The sections of one filter, up or down: per section the direct path's coefficient and
// the delayed path's, for each of two channels. A shorter path is padded with sections
// of alpha 1, which pass their input (out = in + 0) and keep their memory at 0.
struct HalfBandSections
{
    static constexpr int lanes = 4;
    static constexpr int maxCount = 8; // JUCE's design gives 4 up and 3 down
    float coefficients[maxCount * lanes] {};
    int count = 0;

    // JUCE's first 2x stage: the filter up, or the filter down.
    void design (bool upwards);

    // `input` through the row of sections with the memories of one pair of channels. Count,
    // when given, is the number of sections known at compile time.
    template <int Count = 0>
    Quad run (Quad input, const Quad* alpha, Quad* memory) const noexcept
    {
        const auto n = Count > 0 ? Count : count;
        for (int k = 0; k < n; ++k)
        {
            const auto output = alpha[k] * input + memory[k];
            memory[k] = input - alpha[k] * output;
            input = output;
        }
        return input;
    }
    void load (Quad* alpha) const noexcept
    {
        for (int k = 0; k < count; ++k)
            alpha[k] = Quad::load (coefficients + lanes * k);
    }
    void copy (const Quad* from, Quad* to) const noexcept
    {
        for (int k = 0; k < count; ++k)
            to[k] = from[k];
    }
};

// The down filter's last step: the direct path's output for this sample joins the delayed
// path's of the sample before, for each channel of the pair; `delayed` then holds this
// sample's. Writes the base-rate samples of both channels (right may be null).
inline void joinPaths (Quad output, Quad& delayed, float& left, float* right) noexcept
{
    float lanes[4];
    ((Quad::oddLanes (delayed) + output) * Quad::all (0.5f)).store (lanes);
    delayed = output;
    left = lanes[0];
    if (right != nullptr)
        *right = lanes[2];
}

// JUCE snaps its sections' memories to zero after each block.
inline void snapToZero (Quad* memory, int count) noexcept
{
    for (int k = 0; k < count; ++k)
        memory[k] = memory[k].snappedToZero();
}

// JUCE's 2x stage for the wet path: a block up into a buffer at twice the rate, and back
// down. Two channels at a time, so it costs a fraction of JUCE's own loops.
class TwoTimesPolyphase
{
public:
    void prepare (int numChannels, int maxBlock);
    void reset() noexcept;

    // The n samples of each of ch channels up to 2n at twice the rate; returns the channels.
    float* const* up (const float* const* in, int ch, int n) noexcept;
    // The channels that up() returned (processed in place) down into n samples of `out`.
    void down (float* const* out, int ch, int n) noexcept;

private:
    template <int UpCount>
    void upPair (const float* left, const float* right, float* left2, float* right2, int pair, int n) noexcept;
    template <int DownCount>
    void downPair (const float* left2, const float* right2, float* left, float* right, int pair, int n) noexcept;

    struct PairState
    {
        Quad up[HalfBandSections::maxCount], down[HalfBandSections::maxCount];
        Quad delayed; // the down filter's delayed path, previous output
    };
    HalfBandSections upSections, downSections;
    std::vector<PairState> pairs;
    juce::AudioBuffer<float> buffer;
    std::vector<float*> channels;
    int maxSamples = 0;
};
} // namespace velmik
