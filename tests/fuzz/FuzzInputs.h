#pragma once

#include "processor/PluginProcessor.h"
#include <optional>
#include <string>

// What any input from outside must leave behind, checked by the fuzz targets on every
// input they make up and by the unit tests on every input a fuzzer ever stopped on:
// nothing crashes (the sanitizers watch), every parameter stays finite and in range,
// and an update is only ever announced for a newer version with a web address or none.
// Each check returns what went wrong, or nothing.
namespace velmik::fuzz
{
// The bytes as a host's saved state: restored, the A/B slots switched, saved again.
std::optional<std::string> tryHostState (VelmikTapeAudioProcessor& processor, const void* data, size_t size);

// The bytes as the user preset file (written to presetFile), every preset it lists loaded.
std::optional<std::string> tryPresetFile (VelmikTapeAudioProcessor& processor, const juce::File& presetFile,
                                          const void* data, size_t size);

// The bytes as the user preset file (written to presetFile, alone in its folder) and a preset
// saved into it: the new file lists every preset the old one did and the new one, and the old
// file is kept byte for byte, as the backup or, when it was no preset file, moved aside.
std::optional<std::string> trySavingIntoPresetFile (VelmikTapeAudioProcessor& processor, const juce::File& presetFile,
                                                    const void* data, size_t size);

// The bytes as a downloaded update document.
std::optional<std::string> tryUpdateDocument (const void* data, size_t size);
} // namespace velmik::fuzz
