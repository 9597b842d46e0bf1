#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Calls onTick every intervalMs while its component is on screen, from the display's
// vertical blank that JUCE runs for every window anyway: an editor's periodic work then
// wakes nothing of its own, and what a tick repaints is drawn in the same frame.
class FrameClock
{
public:
    FrameClock (juce::Component& component, double intervalMs, std::function<void()> onTick);

private:
    void frame();

    const double intervalMs;
    const std::function<void()> onTick;
    double due;
    juce::VBlankAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (FrameClock)
};
