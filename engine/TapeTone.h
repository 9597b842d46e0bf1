#pragma once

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
    // JUCE's IIR filters (transposed direct form II, coefficients divided by a0), run
    // for every channel and filter in one pass so that the recursions of the channels
    // and filters overlap.
    struct Biquad
    {
        float b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
        // The input's share of each memory once the output is substituted: g1 = b1 - a1 b0, g2 = b2 - a2 b0.
        struct FeedForward
        {
            float b0, g1, g2, a1, a2;
        };
        FeedForward feedForward() const noexcept;
        void set (const std::array<float, 6>& c) noexcept;
        double dcGain() const noexcept;
        // The memories that make a constant input x give a constant output at once.
        void steadyState (float x, float& s1, float& s2) const noexcept;
    };
    struct FirstOrder
    {
        float b0 = 1, b1 = 0, a1 = 0;
        struct FeedForward
        {
            float b0, g1, a1;
        };
        FeedForward feedForward() const noexcept;
        void set (const std::array<float, 4>& c) noexcept;
        double dcGain() const noexcept;
        void steadyState (float x, float& s1) const noexcept;
    };
    struct ChannelState
    {
        float bump1 = 0, bump2 = 0, lowPass1 = 0, shelf1 = 0, shelf2 = 0;
    };

    enum class Start
    {
        asBefore,
        allFilters,
        shelfOnly
    };
    Start install (int key, float drive, int character, int speed) noexcept;
    void startFilters (Start which, float* const* channels, int numChannels, int firstSample) noexcept;
    template <bool WithShelf>
    void filterPair (float* left, float* right, ChannelState& leftState, ChannelState& rightState, int start,
                     int end) noexcept;

    Biquad headBump, characterShelf;
    FirstOrder tapeLowPass;
    std::vector<ChannelState> states;
    ChannelState spareState;
    double sampleRate = 44100.0;
    bool shelfActive = false;
    int toneKey = -1;
    float toneDrive = -1.0f;
    bool toneActive = false;
};
