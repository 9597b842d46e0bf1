#pragma once

#include "engine/AlignmentDelay.h"
#include <juce_dsp/juce_dsp.h>

// Sends only the part of the spectrum between two edges through the saturation;
// the rest bypasses it and is added back, delayed by the oversampler's latency.
class DriveBand
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    void reset() noexcept;
    void setLatency (int samples) noexcept;

    // Leaves the band in the buffer and keeps the rest; returns whether the band is active.
    bool split (juce::AudioBuffer<float>& buffer, int ch, int n, float lowHz, float highHz) noexcept;
    // Adds the delayed rest back after the saturated band has left the oversampler.
    void addRest (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept;

    bool isActive() const noexcept { return bandActive; }

    // Below and above these the edges count as open.
    static constexpr float openLowHz = 20.5f;
    static constexpr float openHighHz = 19900.0f;

private:
    juce::dsp::LinkwitzRileyFilter<float> driveHighPass, driveLowPass;
    bool hpfActive = false, lpfActive = false, bandActive = false;
    juce::AudioBuffer<float> bandRestBuffer;
    AlignmentDelay bandRestDelay;
};

// Mid-Side on the first two channels: encode before the drive, decode after.
void midSideEncode (juce::AudioBuffer<float>& buffer, int n) noexcept;
void midSideDecode (juce::AudioBuffer<float>& buffer, int n) noexcept;
