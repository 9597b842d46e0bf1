/*
 * Sets one shared face on two look and feels: the caller's and JUCE's default.
 */
#include "editor/InterfaceFont.h"

namespace velmik
{
void useInterfaceTypeface (juce::LookAndFeel& lookAndFeel)
{
    const auto face = interfaceTypeface();
    lookAndFeel.setDefaultSansSerifTypeface (face);
    juce::LookAndFeel::getDefaultLookAndFeel().setDefaultSansSerifTypeface (face);
}
} // namespace velmik
