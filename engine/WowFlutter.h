#pragma once

#include <juce_dsp/juce_dsp.h>

// Pitch wobble of a tape transport: every channel runs through a delay swung by a
// slow (wow) and a faster (flutter) sine around 4 ms.
class WowFlutter
{
public:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;

    // Writes each sample's delay (in samples, 0 while off) into delays; depth ramps per sample.
    void process (juce::AudioBuffer<float>& buffer, int ch, int n, Smoother& depth, float* delays) noexcept;

    float getLow() const noexcept { return low; }
    float getHigh() const noexcept { return high; }
    // Whether the last block delayed any sample.
    bool isDelaying() const noexcept { return delaying; }

private:
    juce::dsp::DelayLine<float, juce::dsp::DelayLineInterpolationTypes::Lagrange3rd> wowDelayLine { 8192 };
    double sampleRate = 44100.0;
    double wowPhase = 0.0, flutterPhase = 0.0;
    float low = 0.0f, high = 0.0f;
    bool delaying = false;
};
