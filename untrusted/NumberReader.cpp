/*
 * Reads text as a double, accepted only when the number fills the whole trimmed text: " 1.5 "
 * gives 1.5, "1.5x" nothing.
 */
#include "untrusted/NumberReader.h"
#include "platform/CLocaleNumber.h"

namespace velmik
{
std::optional<double> numberFromText (const juce::String& text)
{
    const auto trimmed = text.trim();
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const auto number = strtodInCLocale (start, &end);
    if (trimmed.isEmpty() || end == start || *end != 0)
        return std::nullopt;
    return number;
}
} // namespace velmik
