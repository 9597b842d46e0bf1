#include "ProductInfo.h"
#include "processor/Settings.h"
#include <shlobj.h>
#include <windows.h>

namespace velmik
{
juce::File settingsFolder (const juce::String& productName)
{
    // The user's roaming application data (%APPDATA%), from the shell; should the shell have
    // none, the path is built on an empty base.
    WCHAR path[MAX_PATH + 1] = {};
    const auto base =
        SHGetSpecialFolderPathW (nullptr, path, CSIDL_APPDATA, FALSE) ? juce::File (juce::String (path)) : juce::File();
    return base.getChildFile (product::company).getChildFile (productName);
}
} // namespace velmik
