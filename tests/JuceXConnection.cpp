// The X11 declarations of JUCE's window system; this file includes nothing that their macros
// (None, Bool) would break.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "JuceXConnection.h"
#include <juce_gui_basics/juce_gui_basics.h>

namespace juceconnection
{
int readEverythingIntoXlibsQueue()
{
    auto* display = juce::XWindowSystem::getInstance()->getDisplay();
    if (display == nullptr)
        return 0;
    juce::XWindowSystemUtilities::ScopedXLock lock;
    auto& x11 = *juce::X11Symbols::getInstance();
    x11.xSync (display, False);
    return x11.xEventsQueued (display, QueuedAfterReading);
}
} // namespace juceconnection
