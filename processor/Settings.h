#pragma once

#include <juce_core/juce_core.h>

namespace velmik
{
// The folder of the per-user files (presets, window settings): Garvo / the product's name in
// the user's settings folder, on Linux $XDG_CONFIG_HOME (or ~/.config), on Windows the roaming
// application data (%APPDATA%).
juce::File settingsFolder (const juce::String& productName);
} // namespace velmik
