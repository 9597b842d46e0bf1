#include "platform/Environment.h"
#include <windows.h>

namespace velmik
{
std::optional<juce::String> environmentVariable (const char* name)
{
    const auto wideName = juce::String (name).toWideCharPointer();
    // The size with the terminating null; 0 when the variable is not set (an empty one needs 1).
    const auto size = GetEnvironmentVariableW (wideName, nullptr, 0);
    if (size == 0)
        return std::nullopt;

    std::vector<wchar_t> value (size);
    const auto length = GetEnvironmentVariableW (wideName, value.data(), size);
    if (length >= size) // changed in between: not worth a second try
        return std::nullopt;
    return juce::String (
        juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (value.data())),
        juce::CharPointer_UTF16 (reinterpret_cast<const juce::CharPointer_UTF16::CharType*> (value.data() + length)));
}
} // namespace velmik
