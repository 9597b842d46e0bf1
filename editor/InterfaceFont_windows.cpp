#include "VelmikFonts.h"
#include "editor/InterfaceFont.h"

namespace velmik
{
juce::Typeface::Ptr interfaceTypeface()
{
    // IPAexGothic, built into the plug-in from Debian's fonts-ipaexfont-gothic.
    static const auto face =
        juce::Typeface::createSystemTypefaceFor (VelmikFonts::ipaexg_ttf, (size_t)VelmikFonts::ipaexg_ttfSize);
    return face;
}
} // namespace velmik
