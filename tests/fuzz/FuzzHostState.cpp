// Fuzz target: arbitrary bytes as a host's saved state. The plug-in must never crash
// and every parameter must stay finite and in range, whatever the project file holds.
#include "FuzzFixture.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown after main's statics have gone would free twice.
    static auto& processor = (new velmik::fuzz::Fixture)->processor;

    processor.setStateInformation (data, (int)size);
    processor.getABCompare().toggleNow();

    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            __builtin_trap();
    }
    const auto engine = processor.makeEngineParams();
    if (! std::isfinite (engine.drive + engine.inGainDb + engine.outGainDb + engine.mix))
        __builtin_trap();

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return 0;
}
