/*
 * Looks the name up with getenv, whose null result means not set.
 */
#include "platform/Environment.h"
#include <cstdlib>

namespace velmik
{
std::optional<juce::String> environmentVariable (const char* name)
{
    if (const auto* value = std::getenv (name))
        return juce::String::fromUTF8 (value);
    return std::nullopt;
}
} // namespace velmik
