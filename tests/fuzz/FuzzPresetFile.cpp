// Fuzz target: arbitrary bytes as the user preset file.
#include "FuzzFixture.h"
#include "FuzzInputs.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown after main's statics have gone would free twice.
    static auto& processor = (new velmik::fuzz::Fixture)->processor;
    static const juce::TemporaryFile folder;
    static const auto file = folder.getFile().getChildFile ("UserPresets.xml");
    folder.getFile().createDirectory();

    if (velmik::fuzz::tryPresetFile (processor, file, data, size))
        __builtin_trap();
    return 0;
}
