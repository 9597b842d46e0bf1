#include "ProductInfo.h"
#include "processor/Settings.h"

namespace velmik
{
juce::File settingsFolder (const juce::String& productName)
{
    // JUCE 7 reads XDG folders from user-dirs.dirs only; the environment variable wins.
    const auto configured = juce::SystemStats::getEnvironmentVariable ("XDG_CONFIG_HOME", {});
    const auto base = juce::File::isAbsolutePath (configured)
                          ? juce::File (configured)
                          : juce::File::getSpecialLocation (juce::File::userApplicationDataDirectory);
    return base.getChildFile (product::company).getChildFile (productName);
}
} // namespace velmik
