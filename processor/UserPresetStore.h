#pragma once

#include "platform/SharedFile.h"
#include <juce_audio_processors/juce_audio_processors.h>

// The user's own presets, one XML file per user shared by every instance of the plug-in, in
// every process. A change is made under a lock beside the file that every instance takes:
// it re-reads the file, applies its one change to what is on disk now (so instances never wipe
// each other's presets) and writes a temporary file renamed over the old one in one step (so
// a reader or a failed write never meets a partial file). The version it replaces is kept as
// "UserPresets.xml.bak", the two before it as ".bak2" and ".bak3". A file that is there but
// cannot be read (held by another program, not permitted, no plain file) is never written
// over: the change is refused. A file that reads but is no preset file is moved aside as
// "UserPresets.xml.damaged" (".damaged2", ... never replaced) and a fresh file written.
// A store is used by one thread at a time, in the plug-in the message thread (stores of other
// instances may run on other threads meanwhile); the audio thread never touches it.
class UserPresetStore
{
public:
    explicit UserPresetStore (juce::AudioProcessorValueTreeState& parameterState,
                              juce::File presetFile = defaultFile());

    static juce::File defaultFile();

    // The "UserPresets" tree in a file, or nothing when it is missing, unreadable or not a preset file.
    static std::optional<juce::ValueTree> readPresetFile (const juce::File& file);
    // The earlier versions a change keeps: 1 the newest (".bak"), up to `backups`.
    static juce::File backupFile (const juce::File& presetFile, int generation);
    static constexpr int backups = 3;
    // The names in a "UserPresets" tree, in file order.
    static juce::StringArray presetNames (const juce::ValueTree& presets);
    // The stored parameter tree of the preset with this name (invalid when there is none).
    static juce::ValueTree findStoredParameters (const juce::ValueTree& presets, const juce::String& name);

    void loadFile();
    bool saveFile();
    // Takes up what other instances saved, renamed or deleted: re-reads the file when it is
    // another than the one this store last read or wrote (a look at its identity, size and
    // time tells). Returns whether the presets changed. An unreadable or damaged file leaves
    // them as they were.
    bool refresh();

    // What became of a change that names a preset, as the file stood when it was made.
    enum class Outcome
    {
        done,
        nameTaken,   // another preset has the name; nothing changed
        missing,     // the preset to change is no longer in the file
        blankName,   // no name, or nothing but white space
        unreadable,  // the file is there but could not be read (or stayed locked): nothing changed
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
    // The same, with why it failed; a preset another instance deleted first counts as deleted.
    Outcome removePreset (const juce::String& name);
    // A copy of the stored preset of a name, to put back after a deletion (invalid when there is none).
    juce::ValueTree findPreset (const juce::String& name) const;
    // Puts a stored preset back before the preset named `followingName`, or last when there is none.
    Outcome restorePreset (const juce::ValueTree& preset, const juce::String& followingName, IfNameTaken ifTaken);
    // Sets the live parameters from a preset; the processor makes the load one undo step.
    bool loadPreset (const juce::String& name, const juce::StringArray& excludedIds);

    const juce::File& getFile() const noexcept { return file; }
    const juce::ValueTree& getPresets() const noexcept { return presets; }

private:
    // Re-reads the file under the lock, applies `change` to it and, when `change` reports that
    // it is done, writes it back; the store's own tree follows the result.
    Outcome changeFile (const std::function<Outcome (juce::ValueTree&)>& change);
    struct OnDisk;
    bool writeVersion (const juce::ValueTree& tree, const OnDisk& replaced);
    bool keepBackup (const juce::MemoryBlock& replaced);
    bool moveAside();

    juce::AudioProcessorValueTreeState& state;
    juce::ValueTree presets;
    juce::File file;
    // The version of the file that `presets` comes from; nothing while there is no file, or
    // none could be read.
    std::optional<velmik::sharedfile::Stamp> seen;
};
