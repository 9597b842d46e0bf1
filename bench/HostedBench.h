#pragma once

#include <benchmark/benchmark.h>
#include <juce_core/juce_core.h>
#include <string>

// A VST3 bundle and an empty JUCE plug-in through JUCE's VST3 host at these block sizes
// (needs JUCE's message thread, the caller's). Each case's name is hostedCaseName.
inline constexpr int hostedSmallBlock = 32;
inline constexpr int hostedLargeBlock = 512;
void registerHostedBenchmarks (const juce::File& bundle);
std::string hostedCaseName (const char* what, int block);
