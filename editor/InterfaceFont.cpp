#include "editor/InterfaceFont.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace velmik
{
juce::String interfaceTypefaceName()
{
    static const auto name = []
    {
        const auto installed = juce::Font::findAllTypefaceNames();
        for (const auto* candidate : { "IPAexGothic", "IPAPGothic", "VL PGothic", "TakaoPGothic" })
            if (installed.contains (candidate))
                return juce::String (candidate);
        return juce::Font::getDefaultSansSerifFontName();
    }();
    return name;
}

void useInterfaceTypeface()
{
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypefaceName (interfaceTypefaceName());
}
} // namespace velmik
