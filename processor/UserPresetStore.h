#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The user's own presets, one XML file per user shared by every instance of the
// plug-in. Each write re-reads the file and applies its one change to what is on
// disk now, so instances never wipe each other's presets, and goes through a
// temporary file renamed over the old one, so a failed write leaves it intact.
class UserPresetStore
{
public:
    explicit UserPresetStore (juce::AudioProcessorValueTreeState& parameterState,
                              juce::File presetFile = defaultFile());

    static juce::File defaultFile();

    // The "UserPresets" tree in a file, or nothing when it is missing or not a preset file.
    static std::optional<juce::ValueTree> readPresetFile (const juce::File& file);
    // The names in a "UserPresets" tree, in file order.
    static juce::StringArray presetNames (const juce::ValueTree& presets);
    // The stored parameter tree of the preset with this name (invalid when there is none).
    static juce::ValueTree findStoredParameters (const juce::ValueTree& presets, const juce::String& name);

    void loadFile();
    bool saveFile();

    juce::StringArray getUserPresetNames() const;
    bool savePreset (const juce::String& name);
    bool deletePreset (const juce::String& name);
    bool loadPreset (const juce::String& name, const juce::StringArray& excludedIds);

    const juce::File& getFile() const noexcept { return file; }
    const juce::ValueTree& getPresets() const noexcept { return presets; }

private:
    // Re-reads the file, applies `change` to it and, when `change` reports a change,
    // writes it back; the store's own tree follows the result. Returns false when the
    // file could not be written.
    bool changeFile (const std::function<bool (juce::ValueTree&)>& change);
    bool writeTree (const juce::ValueTree& tree);
    void backUpUnreadableFile();

    juce::AudioProcessorValueTreeState& state;
    juce::ValueTree presets;
    juce::File file;
};
