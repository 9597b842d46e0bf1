/*
 * Feeds arbitrary bytes to the processor's state, the user preset file and the update document
 * parser, and checks what each leaves behind. Each check stops at its first broken rule and
 * returns it as text; an empty optional means the input passed. The processor belongs to the
 * caller and is not reset here, so an input starts from the parameters the one before it left. The
 * preset checks go through a real file, which they overwrite.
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
        // NaN compares false with both bounds, so the range tests alone would let it through.
        if (! std::isfinite (value) || value < 0.0f || value > 1.0f)
            return "parameter " + parameter->getName (64).toStdString() + " at " + std::to_string (value);
    }
    const auto engine = processor.makeEngineParams();
    // One test covers all four values: a NaN or an infinity survives the addition, and opposite
    // infinities add up to NaN.
    if (! std::isfinite (engine.drive + engine.inGainDb + engine.outGainDb + engine.mix))
        return "the engine record holds a value that is not finite";
    return std::nullopt;
}
} // namespace

std::optional<std::string> tryHostState (VelmikTapeAudioProcessor& processor, const void* data, size_t size)
{
    // The size is capped before the cast to int: 3000000000 bytes would otherwise arrive as
    // -1294967296.
    processor.setStateInformation (data, (int)juce::jmin (size, (size_t)std::numeric_limits<int>::max()));
    if (auto fault = parameterOutOfRange (processor))
        return "after the restore: " + *fault;

    // The check above saw only the values then in the parameters; the switch brings in the other
    // slot's.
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
    for (const auto& name : store.getUserPresetNames())
    {
        store.loadPreset (name, { "bypass" });
        if (auto fault = parameterOutOfRange (processor))
            return "after loading preset \"" + name.toStdString() + "\": " + *fault;
    }
    return std::nullopt;
}

std::optional<std::string> trySavingIntoPresetFile (VelmikTapeAudioProcessor& processor, const juce::File& presetFile,
                                                    const void* data, size_t size)
{
    const auto folder = presetFile.getParentDirectory();
    // Deletes everything beside presetFile, so its folder must hold nothing else of value. A
    // backup left by an earlier input could otherwise be taken for this one's.
    if (! folder.deleteRecursively() || ! folder.createDirectory() || ! presetFile.replaceWithData (data, size))
        return "cannot write " + presetFile.getFullPathName().toStdString();
    // Read before the save, which replaces the file's contents.
    const auto presetsBefore = UserPresetStore::readPresetFile (presetFile);
    UserPresetStore store (processor.apvts, presetFile);

    const juce::String name ("Saved by the fuzzer");
    if (! store.savePreset (name))
        return "the save failed";
    const auto presetsAfter = UserPresetStore::readPresetFile (presetFile);
    if (! presetsAfter.has_value())
        return "the file written is no preset file";
    // The order counts: a preset already under this name moves to the end, so A, "Saved by the
    // fuzzer", B becomes A, B, "Saved by the fuzzer".
    auto expected = presetsBefore.has_value() ? UserPresetStore::presetNames (*presetsBefore) : juce::StringArray();
    expected.removeString (name);
    expected.add (name);
    if (UserPresetStore::presetNames (*presetsAfter) != expected)
        return "the file holds " + UserPresetStore::presetNames (*presetsAfter).joinIntoString (", ").toStdString();

    // An empty input is no file at all (replaceWithData deletes it): nothing to keep.
    if (size == 0)
        return std::nullopt;
    const auto kept = presetsBefore.has_value() ? UserPresetStore::backupFile (presetFile, 1)
                                                : presetFile.getSiblingFile (presetFile.getFileName() + ".damaged");
    juce::MemoryBlock keptBytes;
    if (! kept.loadFileAsData (keptBytes) || keptBytes != juce::MemoryBlock (data, size))
        return "the file before is not kept byte for byte as " + kept.getFileName().toStdString();
    return std::nullopt;
}

std::optional<std::string> tryUpdateDocument (const void* data, size_t size)
{
    const auto result = parseUpdateDocument ({ static_cast<const char*> (data), size }, "tape", "1.0.1");
    if (result.url.isNotEmpty() && ! isWebAddress (result.url))
        return "an address that is no web address: " + result.url.toStdString();
    // The version compared with must be the one handed to the parser above.
    if (result.available && (result.latestVersion.isEmpty() || ! isNewerVersion (result.latestVersion, "1.0.1")))
        return "an update announced for version \"" + result.latestVersion.toStdString() + "\"";
    return std::nullopt;
}
} // namespace velmik::fuzz
