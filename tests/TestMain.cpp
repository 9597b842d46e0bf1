#include "tools/EditorWindow.h"
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>
#include <memory>
#if VELMIK_OWN_DISPLAY
#include "OwnDisplay.h"
#endif

// Every test runs with JUCE's message manager set up on the main thread, as in a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
#if VELMIK_OWN_DISPLAY
    // Tests that open windows run on a display of their own (not when only listing them).
    std::unique_ptr<OwnDisplay> display;
    if (! ::testing::GTEST_FLAG (list_tests))
    {
        display = std::make_unique<OwnDisplay>();
        if (! display->isRunning())
            return 1;
    }
#endif
    velmik::host::prepareWindowSystem();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
