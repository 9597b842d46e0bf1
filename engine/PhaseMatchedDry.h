#pragma once

#include "engine/AlignmentDelay.h"
#include "engine/DroopCompensation.h"
#include "engine/HalfBandSections.h"
#include "engine/Oversampling.h"
#include <array>
#include <juce_dsp/juce_dsp.h>
#include <memory>
#include <vector>

// The dry signal for the mix, through the linear part of the wet path with nothing
// else: the oversampling filters and, at 1x and 2x, the anti-aliasing kernel's
// average and its droop compensation. The dry then keeps its level and takes on the
// wet path's phase, whose delay grows towards the top octave: blending the two adds
// no comb. A dry signal only delayed by the rounded latency would cancel against the
// wet one up there.
//
// At 2x the filters up and down are JUCE's polyphase half-band all-passes, run here
// at the base rate with the kernel's average in between, in the same arithmetic as
// the wet path's. At the higher factors the dry passes an oversampler of its own.
//
// It runs only while the mix needs the dry signal. When it starts again it first
// replays the recent input, so that its filters hold what they would have held had
// they run all along, and the blend starts cleanly.
class PhaseMatchedDry
{
public:
    static constexpr int maxChoice = velmik::maxOversamplingChoice;
    // Enough input for the filters' memory to settle far below the noise floor.
    static constexpr int replaySamples = 512;
    static_assert (replaySamples <= AlignmentDelay::maxDelay);

    void prepare (double sampleRate, int numChannels, int maxBlockSize);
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
    void clear() noexcept;
    void run (int ch, int n) noexcept;
    void runBaseRate (int ch, int n) noexcept;
    void runTwoTimes (int ch, int n) noexcept;
    template <int UpCount, int DownCount>
    void runTwoTimes (int ch, int n) noexcept;

    // JUCE's 2x stage, up and down, for two channels at a time in four lanes.
    velmik::HalfBandSections up, down;
    struct PairState
    {
        velmik::Quad up[velmik::HalfBandSections::maxCount], down[velmik::HalfBandSections::maxCount];
        velmik::Quad previous; // the 2x signal's previous even and odd samples, per channel
        velmik::Quad delayed;  // the down-sampler's delayed path, previous output
    };
    std::vector<PairState> pairs;
    // The kernel's previous inputs at 1x, per channel.
    std::vector<std::array<float, 2>> baseHistory;

    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, maxChoice + 1> oversamplers;
    juce::dsp::Oversampling<float>* current = nullptr;
    velmik::DroopCompensation droop;
    juce::AudioBuffer<float> buffer;
    double sampleRate = 44100.0;
    int choice = 0;
    int maxBlock = 1;
    bool inStep = false;
};
