/*
 * Answers both queries for Linux from fixed paths, without checking that any of these folders or
 * the bundle exists.
 */
#include "tools/PluginLocations.h"

namespace velmik::host
{
juce::Array<juce::File> installedVst3Folders()
{
    return { juce::File::getSpecialLocation (juce::File::userHomeDirectory).getChildFile (".vst3"),
             juce::File ("/usr/lib/vst3"), juce::File ("/usr/local/lib/vst3") };
}

juce::String vst3HostPath (const juce::File& bundle)
{
    return bundle.getFullPathName();
}
} // namespace velmik::host
