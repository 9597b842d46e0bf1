// The X11 declarations of JUCE's window system, which this file alone needs.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include "editor/XEventQueue.h"
#include <juce_gui_basics/juce_gui_basics.h>
// JUCE's own entry for running the handler of one of its file descriptors (the VST3 client
// uses it when a host's run loop reports the X connection readable).
#include <juce_events/native/juce_linux_EventLoopInternal.h>

void dispatchQueuedXEvents()
{
    auto* windowSystem = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = windowSystem != nullptr ? windowSystem->getDisplay() : nullptr;
    if (display == nullptr)
        return;

    auto& x11 = *juce::X11Symbols::getInstance();
    int queued = 0;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = x11.xEventsQueued (display, QueuedAlready);
    }
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd (x11.xConnectionNumber (display));
}
