#include "tools/EditorWindow.h"
#include <gtest/gtest.h>
#include <juce_events/juce_events.h>

// Every test runs with JUCE's message manager set up on the main thread, as in a host.
int main (int argc, char** argv)
{
    ::testing::InitGoogleTest (&argc, argv);
    velmik::host::prepareX11();
    juce::ScopedJuceInitialiser_GUI juce;
    return RUN_ALL_TESTS();
}
