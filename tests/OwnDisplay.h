#pragma once

#include <sys/types.h>

// An X server (Xvfb) for this test process alone, started before JUCE connects to a display:
// tests that open windows then never see another test's windows, pointer or focus, however
// many run at once, and what they read back from the screen is only their own.
class OwnDisplay
{
public:
    OwnDisplay();
    ~OwnDisplay();

    // False when Xvfb could not be started (the reason went to stderr); DISPLAY is unchanged then.
    bool isRunning() const noexcept { return server > 0; }

private:
    pid_t server = -1;
};
