/*
 * Feeds arbitrary bytes to the processor's state restore, the user preset store or the update
 * document parser, and returns the first broken rule as text. The two checks that take a processor
 * look at its parameters after each step. They do not reset it, so settings carry over from one
 * input to the next.
 */
#include "FuzzInputs.h"
#include "update/UpdateChecker.h"

namespace velmik::fuzz
{
namespace
{
std::optional<std::string> parameterOutOfRange (VelmikTapeAudioProcessor& processor)
{
    for (auto* parameter : processor.getParameters())
    {
        const auto value = parameter->getValue();
        // NaN fails both comparisons, so only the finite test catches it.
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            return "parameter " + parameter->getName (64).toStdString() + " at " + std::to_string (value);
    }
    const auto engine = processor.makeEngineParams();
    // One sum tests all four: a NaN or infinity in any term leaves the sum not finite, and
    // opposite infinities add up to NaN.
    if (! std::isfinite (engine.drive + engine.inGainDb + engine.outGainDb + engine.mix))
        return "the engine record holds a value that is not finite";
    return std::nullopt;
}
} // namespace

std::optional<std::string> tryHostState (VelmikTapeAudioProcessor& processor, const void* data, size_t size)
{
    // The processor takes an int, so a larger size is cut to the highest int instead of turning
    // negative.
    processor.setStateInformation (data, (int)juce::jmin (size, (size_t)std::numeric_limits<int>::max()));
    if (auto fault = parameterOutOfRange (processor))
        return "after the restore: " + *fault;

    // The toggle brings in the other slot's values, which the check above could not see.
    processor.getABCompare().toggleNow();
    if (auto fault = parameterOutOfRange (processor))
        return "after switching A/B: " + *fault;

    juce::MemoryBlock saved;
    processor.getStateInformation (saved);
    return std::nullopt;
}

std::optional<std::string> tryPresetFile (VelmikTapeAudioProcessor& processor, const juce::File& presetFile,
                                          const void* data, size_t size)
{
    if (! presetFile.replaceWithData (data, size))
        return "cannot write " + presetFile.getFullPathName().toStdString();

    UserPresetStore store (processor.apvts, presetFile);
    // A file that yields no preset names passes without a parameter check.
    for (const auto& name : store.getUserPresetNames())
    {
        store.loadPreset (name, { "bypass" });
        if (auto fault = parameterOutOfRange (processor))
            return "after loading preset \"" + name.toStdString() + "\": " + *fault;
    }
    return std::nullopt;
}

std::optional<std::string> tryUpdateDocument (const void* data, size_t size)
{
    const auto result = parseUpdateDocument ({ static_cast<const char*> (data), size }, "tape", "1.0.1");
    if (result.url.isNotEmpty() && ! isWebAddress (result.url))
        return "an address that is no web address: " + result.url.toStdString();
    if (result.available && (result.latestVersion.isEmpty() || ! isNewerVersion (result.latestVersion, "1.0.1")))
        return "an update announced for version \"" + result.latestVersion.toStdString() + "\"";
    return std::nullopt;
}
} // namespace velmik::fuzz
