/*
 * Picks the interface typeface from the installed fonts once and hands the same face to later
 * calls.
 */
#include "editor/InterfaceFont.h"

namespace velmik
{
juce::Typeface::Ptr interfaceTypeface()
{
    static const auto face = []
    {
        const auto installed = juce::Font::findAllTypefaceNames();
        // The order is the preference: the first name found wins.
        for (const auto* candidate : { "IPAexGothic", "IPAPGothic", "VL PGothic", "TakaoPGothic" })
            if (installed.contains (candidate))
                return juce::Typeface::createSystemTypefaceFor (juce::Font (candidate, 12.0f, juce::Font::plain));
        return juce::Font::getDefaultTypefaceForFont (juce::Font());
    }();
    return face;
}
} // namespace velmik
