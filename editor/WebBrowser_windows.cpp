#include "editor/WebBrowser.h"

namespace velmik
{
bool openInBrowser (const juce::String& address)
{
    // The shell opens the address in the default browser; no process of ours is left to wait for.
    // What the shell starts for it gets none of the host's handles, inheritable or not.
    return juce::URL (address).launchInDefaultBrowser();
}
} // namespace velmik
