#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

namespace velmik
{
// A few seconds of music-like stereo material: a kick and snare pulse, hi-hats,
// a bass line, a chord pad and a little noise. Deterministic, peaks near -3 dBFS.
juce::AudioBuffer<float> makeDemoSignal (double sampleRate, double seconds);
} // namespace velmik
