// Fuzz target: arbitrary bytes as the state a host hands the plug-in's LV2, through the
// wrapper code the plug-in module is built from (JUCE's, with our patch).
#include "WrapperInputs.h"
#include <cstdint>
#include <cstdio>

// JUCE's message loop for a plug-in on Linux, as the wrappers run it; it needs the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

namespace
{
struct Fixture
{
    juce::ScopedJuceInitialiser_GUI juce;
    // The fuzzer's thread runs the plug-in's messages, as a host's thread does, so that every
    // run of an input runs the same code.
    juce::HostDrivenEventLoop messages;
    velmik::fuzz::Lv2Plugin plugin { *lv2_descriptor (0), juce::File::getCurrentWorkingDirectory() };
};
} // namespace

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown after main's statics have gone would free twice.
    static auto& fixture = *new Fixture;
    const auto fault = velmik::fuzz::tryLv2State (fixture.plugin, data, size);
    fixture.messages.processPendingEvents();
    if (fault.has_value())
    {
        std::fprintf (stderr, "%s\n", fault->c_str());
        __builtin_trap();
    }
    return 0;
}
