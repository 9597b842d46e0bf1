#pragma once

#include <juce_core/juce_core.h>
#include <optional>

namespace velmik
{
// The whole text (white space around it aside) read as a number in the C locale, as JUCE
// writes numbers; infinities and NaN included. Nothing when it is not one number. JUCE 7's
// own reader overflows an int on a long exponent.
std::optional<double> numberFromText (const juce::String& text);
} // namespace velmik
