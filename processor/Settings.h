#pragma once

#include <juce_core/juce_core.h>

namespace velmik
{
// The folder of the per-user files (presets, window settings):
// $XDG_CONFIG_HOME (or ~/.config) / Garvo / the product's name.
juce::File settingsFolder (const juce::String& productName);
} // namespace velmik
