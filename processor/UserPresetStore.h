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

    // What became of a change that names a preset, as the file stood when it was made.
    enum class Outcome
    {
        done,
        nameTaken,   // another preset has the name; nothing changed
        missing,     // the preset to change is no longer in the file
        blankName,   // no name, or nothing but white space
        writeFailed, // the change stays in this instance only
    };
    // Whether a change may replace another preset that has the name it gives.
    enum class IfNameTaken
    {
        keepOther,
        replaceOther,
    };

    juce::StringArray getUserPresetNames() const;
    // Stores the live settings under a name; an existing preset of that name is replaced.
    bool savePreset (const juce::String& name);
    Outcome savePreset (const juce::String& name, IfNameTaken ifTaken);
    // Gives a preset another name, in its place and with its settings.
    Outcome renamePreset (const juce::String& name, const juce::String& newName, IfNameTaken ifTaken);
    bool deletePreset (const juce::String& name);
    // A copy of the stored preset of a name, to put back after a deletion (invalid when there is none).
    juce::ValueTree findPreset (const juce::String& name) const;
    // Puts a stored preset back before the preset named `followingName`, or last when there is none.
    Outcome restorePreset (const juce::ValueTree& preset, const juce::String& followingName, IfNameTaken ifTaken);
    // Sets the live parameters from a preset; the processor makes the load one undo step.
    bool loadPreset (const juce::String& name, const juce::StringArray& excludedIds);

    const juce::File& getFile() const noexcept { return file; }
    const juce::ValueTree& getPresets() const noexcept { return presets; }

private:
    // Re-reads the file, applies `change` to it and, when `change` reports a change,
    // writes it back; the store's own tree follows the result. Returns false when the
    // file could not be written.
    bool changeFile (const std::function<bool (juce::ValueTree&)>& change);
    // The same for a change that decides its outcome on the file's tree: only a change that
    // is done gets written.
    Outcome changeNamed (const std::function<Outcome (juce::ValueTree&)>& change);
    bool writeTree (const juce::ValueTree& tree);
    void backUpUnreadableFile();

    juce::AudioProcessorValueTreeState& state;
    juce::ValueTree presets;
    juce::File file;
};
