#include "editor/FrameClock.h"

FrameClock::FrameClock (juce::Component& component, double interval, std::function<void()> tick)
    : intervalMs (interval)
    , onTick (std::move (tick))
    , due (juce::Time::getMillisecondCounterHiRes() + interval)
    , attachment (&component, [this] { frame(); })
{
}

void FrameClock::frame()
{
    const auto now = juce::Time::getMillisecondCounterHiRes();
    if (now < due)
        return;
    // Ticks keep their interval on average over frames of any rate; like a timer, a late
    // tick does not make up for the ones it missed.
    due = now - due < intervalMs ? due + intervalMs : now + intervalMs;
    onTick();
}
