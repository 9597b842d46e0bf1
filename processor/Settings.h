#pragma once

#include <juce_core/juce_core.h>

namespace velmik
{
// The folder of the per-user files (presets, window settings):
// $XDG_CONFIG_HOME (or ~/.config) / Garvo / VELMIK TAPE Free.
juce::File settingsFolder();
} // namespace velmik
