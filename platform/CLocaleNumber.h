#pragma once

namespace velmik
{
// strtod in the C locale, whatever locale the host has set (its decimal mark may not be a
// point): newlocale and strtod_l on Linux, _create_locale and _strtod_l on Windows.
double strtodInCLocale (const char* text, char** end);
} // namespace velmik
