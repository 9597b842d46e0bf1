#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace velmik
{
// The value of an environment variable of this process, also when it is set but empty;
// nothing when it is not set. Read through the system's own call (GetEnvironmentVariableW on
// Windows), so that values set since the start and any Unicode text arrive as they are.
std::optional<juce::String> environmentVariable (const char* name);
} // namespace velmik
