#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <vector>

// The fourteen factory presets; their order is the host's program list.
struct FactoryPreset
{
    const char* name;
    const char* category;
    float drive;   // "drive", 0..100
    int character; // 0 Tape, 1 Tube, 2 Transformer
    float mix;     // "mix", 0..100
    bool autoGain;
};

const std::vector<FactoryPreset>& getFactoryPresets();
int getNumFactoryPresets();
juce::String getFactoryPresetName (int index);
juce::String getFactoryPresetCategory (int index);
// Distinct categories in order of first appearance.
juce::StringArray getFactoryCategories();

// Sets drive, auto gain, character and mix from the record; leaves every other parameter alone.
void applyFactoryPreset (juce::AudioProcessorValueTreeState& state, const FactoryPreset& preset);
