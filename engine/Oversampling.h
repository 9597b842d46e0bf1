#pragma once

#include <juce_dsp/juce_dsp.h>
#include <memory>

namespace velmik
{
// Oversampling choices 0..3: 1x, 2x, 4x, 8x.
inline constexpr int maxOversamplingChoice = 3;

// The wet path's oversampler for a choice: polyphase half-band IIR filters at their best
// quality. The phase-matched dry signal runs through one made here too, so that the two
// share the filters exactly.
inline std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int channels, int choice, int maxBlock)
{
    auto oversampler = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t)channels, (size_t)choice, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    oversampler->initProcessing ((size_t)maxBlock);
    return oversampler;
}
} // namespace velmik
