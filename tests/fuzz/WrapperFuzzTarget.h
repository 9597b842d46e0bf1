#pragma once

#include "WrapperInputs.h"
#include <cstdint>
#include <cstdio>
#include <utility>

// JUCE's message loop for a plug-in on Linux, as the wrappers run it; it needs the X headers.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/utility/juce_LinuxMessageThread.h>

namespace velmik::fuzz
{
// One plug-in for a whole fuzzing run. The fuzzer's thread runs the plug-in's messages, as a
// host's thread does, so that every run of an input runs the same code.
template <typename Plugin>
struct WrapperFuzzTarget
{
    template <typename... Arguments>
    explicit WrapperFuzzTarget (Arguments&&... arguments)
        : plugin (std::forward<Arguments> (arguments)...)
    {
    }

    // Tries one input; a check that fails stops the fuzzer.
    template <typename Check>
    void run (Check check, const uint8_t* data, size_t size)
    {
        const auto fault = check (plugin, data, size);
        messages.processPendingEvents();
        if (fault.has_value())
        {
            std::fprintf (stderr, "%s\n", fault->c_str());
            __builtin_trap();
        }
    }

    juce::ScopedJuceInitialiser_GUI juce;
    juce::HostDrivenEventLoop messages;
    Plugin plugin;
};
} // namespace velmik::fuzz
