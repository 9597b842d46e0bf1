#pragma once

#include <juce_core/juce_core.h>

// Where VST3 bundles live on this system, and how JUCE's VST3 host takes one.
// PluginLocations_linux.cpp and PluginLocations_windows.cpp.
namespace velmik::host
{
// The folders that this system's hosts search for installed VST3 bundles, the user's first.
juce::Array<juce::File> installedVst3Folders();

// What JUCE's VST3 host loads for a bundle folder: the folder itself on Linux; on Windows
// JUCE 7.0.5 finds a plug-in only by the module inside it (Contents/x86_64-win/NAME.vst3).
juce::String vst3HostPath (const juce::File& bundle);
} // namespace velmik::host
