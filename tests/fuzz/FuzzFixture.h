#pragma once

#include "processor/PluginProcessor.h"

namespace velmik::fuzz
{
// JUCE and one processor, shared by every input of a fuzzing run.
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    VelmikTapeAudioProcessor processor;
};
} // namespace velmik::fuzz
