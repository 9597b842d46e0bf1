/*
 * Doubles a block's sample rate and halves it again with two-path all-pass filters, handling
 * channels in pairs so that one four-lane vector carries both paths of two channels. prepare()
 * designs the two filters and sizes the working buffer and the pair states; up() then fills that
 * buffer, the caller works on it in place, and down() reads it back. Both directions keep their
 * memories in the same PairState, so consecutive blocks join without a seam until reset() or
 * prepare() clears them.
 */
#include "engine/HalfBandSections.h"

namespace velmik
{
void HalfBandSections::design (bool upwards)
{
    // JUCE's first 2x stage at its best quality: transition widths and stop-band
    // attenuations of the half-band filters up and down.
    const auto transition = upwards ? 0.10f * 0.5f : 0.12f * 0.5f;
    const auto stopBandDb = upwards ? -90.0f : -75.0f;
    const auto structure =
        juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, stopBandDb);
    // The direct path's sections, and the delayed path's after its first (the delay
    // itself, which the polyphase form takes care of).
    const auto direct = structure.directPath.size(), delayed = structure.delayedPath.size() - 1;
    // The longer path sets the number of rows, capped because the coefficient array has a fixed
    // size.
    count = juce::jmin (maxCount, juce::jmax (direct, delayed));
    for (int k = 0; k < count; ++k)
    {
        const auto d = k < direct ? structure.directPath.getObjectPointer (k)->coefficients[0] : 1.0f;
        // Index k + 1 steps over the delay at the head of this path: row 0 takes element 1.
        const auto l = k < delayed ? structure.delayedPath.getObjectPointer (k + 1)->coefficients[0] : 1.0f;
        // The order matches the lanes the pair loops feed: left direct, left delayed, right
        // direct, right delayed.
        const float row[lanes] = { d, l, d, l };
        std::copy (row, row + lanes, coefficients + lanes * k);
    }
}

void TwoTimesPolyphase::prepare (int numChannels, int maxBlock)
{
    upSections.design (true);
    downSections.design (false);
    numChannels = juce::jmax (1, numChannels);
    maxSamples = juce::jmax (1, maxBlock);
    buffer.setSize (numChannels, 2 * maxSamples);
    channels.assign ((size_t)numChannels, nullptr);
    // The pointers are taken after setSize(), which may move the storage; resizing the buffer
    // elsewhere would leave them dangling.
    for (int c = 0; c < numChannels; ++c)
        channels[(size_t)c] = buffer.getWritePointer (c);
    // Rounded up so that a lone last channel gets a state too: 3 channels need (3 + 1) / 2 = 2
    // pairs.
    pairs.assign ((size_t)(numChannels + 1) / 2, PairState {});
}

void TwoTimesPolyphase::reset() noexcept
{
    std::fill (pairs.begin(), pairs.end(), PairState {});
}

float* const* TwoTimesPolyphase::up (const float* const* in, int ch, int n) noexcept
{
    ch = juce::jmin (ch, (int)channels.size());
    // The buffer holds 2 * maxSamples per channel, so samples beyond the prepared block size are
    // left out rather than written past its end.
    n = juce::jmin (n, maxSamples);
    for (int c = 0; c < ch; c += 2)
    {
        const auto* right = c + 1 < ch ? in[c + 1] : nullptr;
        auto* right2 = c + 1 < ch ? channels[(size_t)c + 1] : nullptr;
        // The expected section count is fixed at compile time for a tighter loop; with 0, run()
        // falls back to the count found by design().
        if (upSections.count == 4)
            upPair<4> (in[c], right, channels[(size_t)c], right2, c / 2, n);
        else
            upPair<0> (in[c], right, channels[(size_t)c], right2, c / 2, n);
    }
    // The pointers lead into the internal buffer, which the next up() overwrites; channels beyond
    // ch keep their earlier contents.
    return channels.data();
}

void TwoTimesPolyphase::down (float* const* out, int ch, int n) noexcept
{
    ch = juce::jmin (ch, (int)channels.size());
    // Here n counts base-rate samples, and 2n are read from the buffer, so it should match the n
    // given to up().
    n = juce::jmin (n, maxSamples);
    for (int c = 0; c < ch; c += 2)
    {
        const auto* right2 = c + 1 < ch ? channels[(size_t)c + 1] : nullptr;
        auto* right = c + 1 < ch ? out[c + 1] : nullptr;
        if (downSections.count == 3)
            downPair<3> (channels[(size_t)c], right2, out[c], right, c / 2, n);
        else
            downPair<0> (channels[(size_t)c], right2, out[c], right, c / 2, n);
    }
}

// Each channel's sample into both paths; the direct path gives the even sample at
// twice the rate, the delayed path the odd one.
template <int UpCount>
void TwoTimesPolyphase::upPair (const float* left, const float* right, float* left2, float* right2, int pair,
                                int n) noexcept
{
    auto& state = pairs[(size_t)pair];
    Quad alpha[HalfBandSections::maxCount], memory[HalfBandSections::maxCount];
    upSections.load (alpha);
    upSections.copy (state.up, memory);
    for (int i = 0; i < n; ++i)
    {
        const auto l = left[i], r = right != nullptr ? right[i] : 0.0f;
        float lanes[HalfBandSections::lanes];
        upSections.run<UpCount> (Quad::of (l, l, r, r), alpha, memory).store (lanes);
        left2[2 * i] = lanes[0];
        left2[2 * i + 1] = lanes[1];
        if (right2 != nullptr)
        {
            right2[2 * i] = lanes[2];
            right2[2 * i + 1] = lanes[3];
        }
    }
    // Recursive memories fade towards denormals after the signal stops, which can slow the
    // arithmetic badly; clearing tiny values once per block avoids that.
    snapToZero (memory, upSections.count);
    upSections.copy (memory, state.up);
}

// The even samples through the direct path, the odd ones through the delayed path,
// whose output joins the next sample's.
template <int DownCount>
void TwoTimesPolyphase::downPair (const float* left2, const float* right2, float* left, float* right, int pair,
                                  int n) noexcept
{
    auto& state = pairs[(size_t)pair];
    Quad alpha[HalfBandSections::maxCount], memory[HalfBandSections::maxCount];
    downSections.load (alpha);
    downSections.copy (state.down, memory);
    auto delayed = state.delayed;
    for (int i = 0; i < n; ++i)
    {
        const auto input = right2 != nullptr
                               ? Quad::of (left2[2 * i], left2[2 * i + 1], right2[2 * i], right2[2 * i + 1])
                               : Quad::of (left2[2 * i], left2[2 * i + 1], 0.0f, 0.0f);
        // For i = 1 the left output is half the sum of the direct path's result for sample 2 and
        // the delayed path's for sample 1.
        joinPaths (downSections.run<DownCount> (input, alpha, memory), delayed, left[i],
                   right != nullptr ? right + i : nullptr);
    }
    // Carried over so that the next block's first sample finds its partner; it feeds no recursion.
    state.delayed = delayed;
    snapToZero (memory, downSections.count);
    downSections.copy (memory, state.down);
}
} // namespace velmik
