#include "engine/PhaseMatchedDry.h"
#include "engine/AntiAliasedCurve.h"
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace
{
// JUCE's first 2x stage at its best quality: transition widths and stop-band
// attenuations of the half-band filters up and down.
constexpr float upTransition = 0.10f * 0.5f, upStopBandDb = -90.0f;
constexpr float downTransition = 0.12f * 0.5f, downStopBandDb = -75.0f;

// JUCE's sections for one filter: the direct path's, and the delayed path's after its
// first section (the delay itself, which the polyphase form takes care of).
void allPassSections (float transition, float stopBandDb, std::vector<float>& direct, std::vector<float>& delayed)
{
    const auto structure =
        juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, stopBandDb);
    direct.clear();
    delayed.clear();
    for (int i = 0; i < structure.directPath.size(); ++i)
        direct.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        delayed.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
}

// Four lanes of the same single-precision arithmetic as JUCE's scalar loops.
struct Quad
{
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
#endif
};

} // namespace

void PhaseMatchedDry::prepare (double newSampleRate, int numChannels, int maxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlock = juce::jmax (1, maxBlockSize);
    buffer.setSize (juce::jmax (1, numChannels), maxBlock);
    for (auto [sections, transition, stopBandDb] :
         { std::tuple { &up, upTransition, upStopBandDb }, std::tuple { &down, downTransition, downStopBandDb } })
    {
        std::vector<float> direct, delayed;
        allPassSections (transition, stopBandDb, direct, delayed);
        sections->count = (int)juce::jmax (direct.size(), delayed.size());
        sections->coefficients.clear();
        for (size_t k = 0; k < (size_t)sections->count; ++k)
        {
            // A section with alpha 1 passes its input: out = in + 0, and its memory stays 0.
            const auto d = k < direct.size() ? direct[k] : 1.0f;
            const auto l = k < delayed.size() ? delayed[k] : 1.0f;
            sections->coefficients.insert (sections->coefficients.end(), { d, l, d, l });
        }
    }
    PairState fresh;
    fresh.up.assign ((size_t)(lanes * up.count), 0.0f);
    fresh.down.assign ((size_t)(lanes * down.count), 0.0f);
    pairs.assign ((size_t)(buffer.getNumChannels() + 1) / 2, fresh);
    baseHistory.assign ((size_t)buffer.getNumChannels(), { 0.0f, 0.0f });
    droop.prepare (buffer.getNumChannels());
    // The higher factors run a JUCE oversampler; 1x and 2x need none.
    for (int c = 2; c <= maxChoice; ++c)
        oversamplers[(size_t)c] = velmik::makeOversampler (buffer.getNumChannels(), c, maxBlock);
    current = nullptr;
    inStep = false;
}

void PhaseMatchedDry::setChoice (int newChoice) noexcept
{
    choice = juce::jlimit (0, maxChoice, newChoice);
    current = oversamplers[(size_t)choice].get();
    droop.setOversampling (choice, sampleRate);
    reset();
}

void PhaseMatchedDry::reset() noexcept
{
    clear();
    inStep = true;
}

void PhaseMatchedDry::clear() noexcept
{
    if (current != nullptr)
        current->reset();
    droop.reset();
    for (auto& pair : pairs)
    {
        std::fill (pair.up.begin(), pair.up.end(), 0.0f);
        std::fill (pair.down.begin(), pair.down.end(), 0.0f);
        std::fill (std::begin (pair.previous), std::end (pair.previous), 0.0f);
        std::fill (std::begin (pair.delayed), std::end (pair.delayed), 0.0f);
    }
    std::fill (baseHistory.begin(), baseHistory.end(), std::array<float, 2> { 0.0f, 0.0f });
}

const juce::AudioBuffer<float>& PhaseMatchedDry::process (const juce::AudioBuffer<float>& dry, int ch, int n,
                                                          const AlignmentDelay& history) noexcept
{
    ch = juce::jmin (ch, buffer.getNumChannels());
    n = juce::jmin (n, maxBlock);

    if (! inStep)
    {
        clear();
        for (int done = 0; done < replaySamples;)
        {
            const auto length = juce::jmin (maxBlock, replaySamples - done);
            for (int c = 0; c < ch; ++c)
                history.copyPast (c, replaySamples - done, buffer.getWritePointer (c), length);
            run (ch, length);
            done += length;
        }
        inStep = true;
    }

    for (int c = 0; c < ch; ++c)
        buffer.copyFrom (c, 0, dry, c, 0, n);
    run (ch, n);
    return buffer;
}

void PhaseMatchedDry::run (int ch, int n) noexcept
{
    droop.process (buffer.getArrayOfWritePointers(), ch, n);
    if (choice == 0)
        runBaseRate (ch, n);
    else if (choice == 1)
        runTwoTimes (ch, n);
    else
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t)ch, (size_t)n);
        current->processSamplesUp (block);
        current->processSamplesDown (block);
    }
}

void PhaseMatchedDry::runBaseRate (int ch, int n) noexcept
{
    for (int c = 0; c < ch; ++c)
    {
        auto* x = buffer.getWritePointer (c);
        auto [x1, x2] = baseHistory[(size_t)c];
        for (int i = 0; i < n; ++i)
        {
            const auto x0 = x[i];
            x[i] = velmik::kernelAverage (x0, x1, x2, velmik::CurveKernel::plateau);
            x2 = x1;
            x1 = x0;
        }
        baseHistory[(size_t)c] = { x1, x2 };
    }
}

void PhaseMatchedDry::runTwoTimes (int ch, int n) noexcept
{
    // JUCE's 2x design has four sections up and three down in each path; those counts
    // get a loop whose memories stay in registers.
    if (up.count == 4 && down.count == 3)
        runTwoTimes<4, 3> (ch, n);
    else
        runTwoTimes<0, 0> (ch, n);
}

template <int UpCount, int DownCount>
void PhaseMatchedDry::runTwoTimes (int ch, int n) noexcept
{
    constexpr auto fixed = UpCount > 0;
    const auto upCount = fixed ? UpCount : up.count, downCount = fixed ? DownCount : down.count;
    const auto third = Quad::all (1.0f / 3.0f), half = Quad::all (0.5f);
    for (int c = 0; c < ch; c += 2)
    {
        auto& pair = pairs[(size_t)c / 2];
        auto* left = buffer.getWritePointer (c);
        auto* right = c + 1 < ch ? buffer.getWritePointer (c + 1) : nullptr;
        auto previous = Quad::load (pair.previous);
        auto delayed = Quad::load (pair.delayed);
        // Coefficients and memories of both rows, held for the block.
        constexpr size_t upRow = fixed ? (size_t)UpCount : 1, downRow = fixed ? (size_t)DownCount : 1;
        Quad upAlpha[upRow], upMemory[upRow], downAlpha[downRow], downMemory[downRow];
        if constexpr (fixed)
        {
            for (int k = 0; k < UpCount; ++k)
            {
                upAlpha[k] = Quad::load (up.coefficients.data() + lanes * k);
                upMemory[k] = Quad::load (pair.up.data() + lanes * k);
            }
            for (int k = 0; k < DownCount; ++k)
            {
                downAlpha[k] = Quad::load (down.coefficients.data() + lanes * k);
                downMemory[k] = Quad::load (pair.down.data() + lanes * k);
            }
        }
        const auto row = [] (const Quad* alpha, Quad* memory, const float* coefficients, float* memories, int count,
                             Quad input) noexcept
        {
            for (int k = 0; k < count; ++k)
            {
                const auto a = fixed ? alpha[k] : Quad::load (coefficients + lanes * k);
                const auto m = fixed ? memory[k] : Quad::load (memories + lanes * k);
                const auto output = a * input + m;
                const auto next = input - a * output;
                if constexpr (fixed)
                    memory[k] = next;
                else
                    next.store (memories + lanes * k);
                input = output;
            }
            return input;
        };
        for (int i = 0; i < n; ++i)
        {
            const auto l = left[i], r = right != nullptr ? right[i] : 0.0f;
            // Up: the 2x signal's even and odd samples of both channels.
            const auto upsampled =
                row (upAlpha, upMemory, up.coefficients.data(), pair.up.data(), upCount, Quad::of (l, l, r, r));
            // The kernel's average along the 2x signal, as velmik::kernelAverage computes it:
            // even: (even, previous odd, previous even); odd: (odd, even, previous odd).
            const auto x1 = Quad::oddThenEven (previous, upsampled);
            const auto averaged = x1 + ((upsampled - x1) + (previous - x1)) * third;
            previous = upsampled;
            // Down: the even samples through the direct path, the odd ones through the
            // delayed path, whose output joins the next sample's.
            const auto out =
                row (downAlpha, downMemory, down.coefficients.data(), pair.down.data(), downCount, averaged);
            float lanesOut[lanes];
            ((Quad::oddLanes (delayed) + out) * half).store (lanesOut);
            delayed = out;
            left[i] = lanesOut[0];
            if (right != nullptr)
                right[i] = lanesOut[2];
        }
        previous.store (pair.previous);
        delayed.store (pair.delayed);
        if constexpr (fixed)
        {
            for (int k = 0; k < UpCount; ++k)
                upMemory[k].store (pair.up.data() + lanes * k);
            for (int k = 0; k < DownCount; ++k)
                downMemory[k].store (pair.down.data() + lanes * k);
        }
        // JUCE snaps its sections' memories to zero after each block.
        for (auto* memories : { &pair.up, &pair.down })
            for (auto& m : *memories)
                juce::dsp::util::snapToZero (m);
    }
}
