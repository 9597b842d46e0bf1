#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace velmik
{
// The typeface for the interface's texts. JUCE 7 draws every glyph of a text from one
// typeface, so texts that mix English and Japanese need a face with both: IPAexGothic, on
// Linux the one installed from Debian's fonts-ipaexfont-gothic (or the first installed of a
// few like it, else JUCE's default sans-serif), on Windows a copy built into the plug-in
// (Windows has no face that every installation holds and that draws like this one).
juce::Typeface::Ptr interfaceTypeface();

// Makes that face the default sans-serif face of `lookAndFeel`, and of JUCE's default look
// and feel: fonts are resolved through the latter, whatever look and feel a component uses.
void useInterfaceTypeface (juce::LookAndFeel& lookAndFeel);
} // namespace velmik
