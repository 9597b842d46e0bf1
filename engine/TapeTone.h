#pragma once

#include "engine/RecursiveFilters.h"
#include "engine/Saturation.h"
#include "engine/ToneSet.h"
#include <juce_dsp/juce_dsp.h>
#include <vector>

// The tone of the tape machine after the saturation: head bump, high-frequency
// loss and the character's shelf, recomputed only when speed, character or drive
// change, in short sub-blocks while the drive ramps.
class TapeTone
{
public:
    void prepare (const juce::dsp::ProcessSpec& spec);
    // Clears the filters' memories; the installed settings stay.
    void reset() noexcept;
    void process (juce::AudioBuffer<float>& buffer, int ch, int n, const velmik::DriveRamp& ramp, int character,
                  int tapeSpeed) noexcept;

    bool isActive() const noexcept { return toneActive; }
    bool isShelfActive() const noexcept { return shelfActive; }

private:
    using ChannelState = velmik::ToneMemory;

    enum class Start
    {
        asBefore,
        allFilters,
        shelfOnly
    };
    Start install (int key, float drive, int character, int speed) noexcept;
    void startFilters (Start which, float* const* channels, int numChannels, int firstSample) noexcept;

    // JUCE's IIR filters (transposed direct form II, coefficients divided by a0), run for
    // both channels of a pair and every filter in one pass (RecursiveFilters.h).
    velmik::ToneCoefficients coefficients;
    const velmik::FilterLoops* loops = nullptr;
    std::vector<ChannelState> states;
    ChannelState spareState;
    double sampleRate = 44100.0;
    bool shelfActive = false;
    int toneKey = -1;
    float toneDrive = -1.0f;
    bool toneActive = false;
    // The memories are as the filters left them, with the coefficients in place (see FilterLoops).
    bool resumes = false;
};
