#pragma once

#include "engine/AlignmentDelay.h"
#include "engine/Oversampling.h"
#include <array>
#include <juce_dsp/juce_dsp.h>
#include <memory>

// The dry signal for the mix, passed through oversampling filters identical to the wet
// path's with nothing in between. The half-band IIR filters are nearly all-pass in the
// pass band, so the dry keeps its level and takes on the wet path's phase, whose delay
// grows towards the top octave: blending the two then adds no comb. A dry signal only
// delayed by the rounded latency would cancel against the wet one up there.
//
// It costs as much as the oversampler, so it runs only while the mix needs the dry
// signal. When it starts again it first replays the recent input, so that its filters
// hold what they would have held had they run all along, and the blend starts cleanly.
class PhaseMatchedDry
{
public:
    static constexpr int maxChoice = velmik::maxOversamplingChoice;
    // Enough input for the filters' memory to settle far below the noise floor.
    static constexpr int replaySamples = 512;
    static_assert (replaySamples <= AlignmentDelay::maxDelay);

    void prepare (int numChannels, int maxBlockSize);
    // Switches to the filters of the oversampling choice, cleared (as the wet path's are).
    void setChoice (int choice) noexcept;
    // Clears the filters: they then match an input history of silence.
    void reset() noexcept;
    // While the mix uses no dry signal, nothing runs; the next process() replays first.
    void pause() noexcept { inStep = false; }

    // The ch channels of `dry` (n samples, not delayed) through the filters. `history`
    // holds the input before this block, newest last (the engine's alignment delay).
    const juce::AudioBuffer<float>& process (const juce::AudioBuffer<float>& dry, int ch, int n,
                                             const AlignmentDelay& history) noexcept;

private:
    void run (int ch, int n) noexcept;

    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, maxChoice + 1> oversamplers;
    juce::dsp::Oversampling<float>* current = nullptr;
    juce::AudioBuffer<float> buffer;
    int maxBlock = 1;
    bool inStep = false;
};
