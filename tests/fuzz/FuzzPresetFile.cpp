// Fuzz target: arbitrary bytes as the user preset file. Loading every preset it lists
// must never crash or leave a parameter out of range.
#include "FuzzFixture.h"
#include <cstdint>

extern "C" int LLVMFuzzerTestOneInput (const uint8_t* data, size_t size)
{
    // Never destroyed: JUCE's shutdown after main's statics have gone would free twice.
    static auto& fixture = *new velmik::fuzz::Fixture;
    auto& processor = fixture.processor;
    static const juce::TemporaryFile folder;
    static const auto file = folder.getFile().getChildFile ("UserPresets.xml");
    folder.getFile().createDirectory();
    file.replaceWithData (data, size);

    UserPresetStore store (processor.apvts, file);
    for (const auto& name : store.getUserPresetNames())
        store.loadPreset (name, { "bypass" });

    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            __builtin_trap();
    }
    return 0;
}
