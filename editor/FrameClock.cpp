#include "editor/FrameClock.h"

FrameClock::FrameClock (juce::Component& owner, double interval, std::function<void()> tick)
    : component (owner)
    , intervalMs (interval)
    , onTick (std::move (tick))
    , due (juce::Time::getMillisecondCounterHiRes() + interval)
    , lastVBlank (juce::Time::getMillisecondCounterHiRes())
    , attachment (&owner, [this] { vblank(); })
{
    startTimer (watchMs);
}

FrameClock::~FrameClock()
{
    stopTimer();
}

void FrameClock::vblank()
{
    lastVBlank = juce::Time::getMillisecondCounterHiRes();
    if (withoutVBlank)
    {
        withoutVBlank = false;
        startTimer (watchMs);
    }
    frame();
}

void FrameClock::timerCallback()
{
    if (! withoutVBlank)
    {
        if (juce::Time::getMillisecondCounterHiRes() - lastVBlank < watchMs || ! component.isShowing())
            return;
        withoutVBlank = true;
        startTimer (juce::jmax (1, juce::roundToInt (intervalMs)));
    }
    if (! component.isShowing())
        return;
    frame();
    // JUCE's Windows windows hold back what was asked to be repainted until the next vertical
    // blank: without one nothing would reach the screen, in the editor or in a menu over it.
    for (int i = juce::ComponentPeer::getNumPeers(); --i >= 0;)
        if (auto* peer = juce::ComponentPeer::getPeer (i))
            peer->performAnyPendingRepaintsNow();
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
