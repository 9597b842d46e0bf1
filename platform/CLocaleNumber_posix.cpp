/*
 * Parses with one C locale object, created on the first call and then reused.
 */
#include "platform/CLocaleNumber.h"
#include <clocale>
#include <cstdlib>

namespace velmik
{
double strtodInCLocale (const char* text, char** end)
{
    static const auto cLocale = newlocale (LC_ALL_MASK, "C", nullptr);
    return strtod_l (text, end, cLocale);
}
} // namespace velmik
