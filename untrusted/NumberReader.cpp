#include "untrusted/NumberReader.h"
#include <clocale>
#include <cstdlib>

namespace velmik
{
std::optional<double> numberFromText (const juce::String& text)
{
    // The host may have set a locale whose decimal mark is not a point.
    static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    const auto trimmed = text.trim();
    const auto* start = trimmed.toRawUTF8();
    char* end = nullptr;
    const auto number = strtod_l (start, &end, cLocale);
    if (trimmed.isEmpty() || end == start || *end != 0)
        return std::nullopt;
    return number;
}
} // namespace velmik
