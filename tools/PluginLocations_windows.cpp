/*
 * Asks the Windows shell for the shared program folder and builds a module's path from its
 * bundle's own name.
 */
#include "tools/PluginLocations.h"
#include <shlobj.h>
#include <windows.h>

namespace velmik::host
{
juce::Array<juce::File> installedVst3Folders()
{
    // C:\Program Files\Common Files\VST3, where installers put plug-ins for every host.
    WCHAR commonFiles[MAX_PATH + 1] = {};
    // A failed query gives an empty list, not a path made from an empty string.
    if (! SHGetSpecialFolderPathW (nullptr, commonFiles, CSIDL_PROGRAM_FILES_COMMON, FALSE))
        return {};
    return { juce::File (juce::String (commonFiles)).getChildFile ("VST3") };
}

juce::String vst3HostPath (const juce::File& bundle)
{
    const auto module =
        bundle.getChildFile ("Contents").getChildFile ("x86_64-win").getChildFile (bundle.getFileName());
    // Foo.vst3 as a folder gives Foo.vst3/Contents/x86_64-win/Foo.vst3; a plain file goes through
    // unchanged.
    return (bundle.isDirectory() ? module : bundle).getFullPathName();
}
} // namespace velmik::host
