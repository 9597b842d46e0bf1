#pragma once

#include <juce_graphics/juce_graphics.h>

namespace velmik
{
// The typeface for the interface's texts. JUCE 7 draws every glyph of a text from one
// typeface, so texts that mix English and Japanese need a face with both; this is the
// first one installed of a short list (IPAexGothic from Debian's fonts-ipaexfont-gothic
// first), or JUCE's default sans-serif when none is.
juce::String interfaceTypefaceName();

// Makes that face JUCE's default sans-serif face. Fonts are resolved through the default
// look and feel, whatever look and feel a component uses, so this is where it must go.
void useInterfaceTypeface();
} // namespace velmik
