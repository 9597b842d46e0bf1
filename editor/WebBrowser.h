#pragma once

#include <juce_core/juce_core.h>

namespace velmik
{
// Opens a web address in the user's default browser and leaves nothing of its own behind:
// every process started for it is waited for. What it starts gets none of the host's
// descriptors or handles but the standard streams. Returns false when no launcher could start.
bool openInBrowser (const juce::String& address);
} // namespace velmik
