#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// Calls onTick every intervalMs while its component is on screen, from the display's
// vertical blank that JUCE runs for every window anyway: an editor's periodic work then
// wakes nothing of its own, and what a tick repaints is drawn in the same frame.
// Where no vertical blank comes (Wine, a remote desktop, a display that sleeps), a timer
// of its own takes over after a while, puts on screen what waits to be repainted, and hands
// back when the blanks return.
class FrameClock : private juce::Timer
{
public:
    FrameClock (juce::Component& component, double intervalMs, std::function<void()> onTick);
    ~FrameClock() override;

    // How long without a vertical blank before the timer takes over; also how often it looks.
    static constexpr int watchMs = 500;

    bool isRunningWithoutVBlank() const noexcept { return withoutVBlank; }

private:
    void vblank();
    void timerCallback() override;
    void frame();

    juce::Component& component;
    const double intervalMs;
    const std::function<void()> onTick;
    double due, lastVBlank;
    bool withoutVBlank = false;
    juce::VBlankAttachment attachment;

    JUCE_DECLARE_NON_COPYABLE (FrameClock)
};
