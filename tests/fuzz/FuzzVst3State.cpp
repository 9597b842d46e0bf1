// Fuzz target: arbitrary bytes as the state a host hands the plug-in's VST3, through the
// wrapper code the plug-in module is built from (JUCE's, with our patch).
#include "WrapperFuzzTarget.h"

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown after main's statics have gone would free twice.
    static auto& target = *new velmik::fuzz::WrapperFuzzTarget<velmik::fuzz::Vst3Plugin> (GetPluginFactory());
    target.run (velmik::fuzz::tryVst3State, data, size);
    return 0;
}
