// Fuzz target: arbitrary bytes as a host's saved state.
#include "FuzzFixture.h"
#include "FuzzInputs.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown after main's statics have gone would free twice.
    static auto& processor = (new velmik::fuzz::Fixture)->processor;
    if (velmik::fuzz::tryHostState (processor, data, size))
        __builtin_trap();
    return 0;
}
