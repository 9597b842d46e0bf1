#include "processor/UserPresetStore.h"
#include "ProductInfo.h"
#include "processor/ParameterValues.h"
#include "processor/Settings.h"
#include "untrusted/XmlReader.h"

namespace
{
const juce::Identifier presetsType { "UserPresets" };
const juce::Identifier presetType { "Preset" };
const juce::Identifier nameProperty { "name" };

// Far beyond any collection of presets (each is under a kilobyte): a larger file is none of ours.
constexpr size_t largestFile = 64 << 20;
// A change holds the lock for milliseconds; one that waits this long meets a stuck holder.
constexpr int lockTimeoutMs = 2000;
// A virus scanner or a sync client holds a file for a moment: reads and renames are retried.
constexpr int momentMs = 500;

template <typename Attempt>
bool retriedForAMoment (Attempt attempt)
{
    const auto until = juce::Time::getMillisecondCounter() + (juce::uint32)momentMs;
    while (! attempt())
    {
        if (juce::Time::getMillisecondCounter() >= until)
            return false;
        juce::Thread::sleep (20);
    }
    return true;
}

bool isPresetNamed (const juce::ValueTree& child, const juce::String& name)
{
    return child.hasType (presetType) && child.getProperty (nameProperty).toString() == name;
}

// The child index of the first preset with exactly this name, or -1.
int indexOfPreset (const juce::ValueTree& presets, const juce::String& name)
{
    for (auto i = 0; i < presets.getNumChildren(); ++i)
        if (isPresetNamed (presets.getChild (i), name))
            return i;
    return -1;
}

// Removes every preset with exactly this name; returns how many there were.
int removeNamed (juce::ValueTree& presets, const juce::String& name)
{
    auto removed = 0;
    for (auto i = presets.getNumChildren(); --i >= 0;)
        if (isPresetNamed (presets.getChild (i), name))
        {
            presets.removeChild (i, nullptr);
            ++removed;
        }
    return removed;
}

// Writes a temporary file beside its target, through to the disk.
bool writeTemporary (const juce::TemporaryFile& temporary, const std::function<void (juce::OutputStream&)>& write)
{
    juce::FileOutputStream stream (temporary.getFile());
    if (stream.failedToOpen())
        return false;
    write (stream);
    stream.flush();
    return stream.getStatus().wasOk();
}

// Makes a folder and its parents. Another instance making one of them at the same moment is no
// failure (JUCE's createDirectory gives up when a parent it meant to make is there meanwhile).
bool makeFolder (const juce::File& folder)
{
    if (folder.isDirectory())
        return true;
    const auto parent = folder.getParentDirectory();
    if (parent != folder && ! makeFolder (parent))
        return false;
    folder.createDirectory();
    return folder.isDirectory();
}

bool replaceForAMoment (const juce::File& source, const juce::File& target)
{
    return retriedForAMoment ([&] { return velmik::sharedfile::replace (source, target); });
}
} // namespace

// The preset file as it is on disk now.
struct UserPresetStore::OnDisk
{
    enum class State
    {
        missing,
        unreadable, // there, but it could not be read: never written over
        damaged,    // read, but no preset file: moved aside before a write
        presets,
    };

    static OnDisk read (const juce::File& file)
    {
        auto contents = velmik::sharedfile::read (file, largestFile);
        OnDisk onDisk;
        onDisk.bytes = std::move (contents.bytes);
        onDisk.stamp = contents.stamp;
        switch (contents.status)
        {
            case velmik::sharedfile::Contents::Status::missing:
                break;
            case velmik::sharedfile::Contents::Status::unreadable:
                onDisk.state = State::unreadable;
                break;
            case velmik::sharedfile::Contents::Status::tooLarge:
                onDisk.state = State::damaged;
                break;
            case velmik::sharedfile::Contents::Status::read:
                onDisk.tree = velmik::readXml (onDisk.bytes.getData(), onDisk.bytes.getSize());
                onDisk.state = onDisk.tree.hasType (presetsType) ? State::presets : State::damaged;
                break;
        }
        return onDisk;
    }

    // The stamp of the version the store takes its presets from, after reading this.
    std::optional<velmik::sharedfile::Stamp> versionSeen() const
    {
        return state == State::presets || state == State::damaged ? std::optional (stamp) : std::nullopt;
    }

    State state = State::missing;
    juce::ValueTree tree;
    juce::MemoryBlock bytes;
    velmik::sharedfile::Stamp stamp;
};

UserPresetStore::UserPresetStore (juce::AudioProcessorValueTreeState& parameterState, juce::File presetFile)
    : state (parameterState)
    , presets (presetsType)
    , file (std::move (presetFile))
{
    loadFile();
}

juce::File UserPresetStore::defaultFile()
{
    return velmik::settingsFolder (velmik::product::name).getChildFile ("UserPresets.xml");
}

juce::File UserPresetStore::backupFile (const juce::File& presetFile, int generation)
{
    return presetFile.getSiblingFile (presetFile.getFileName() + ".bak"
                                      + (generation > 1 ? juce::String (generation) : juce::String()));
}

std::optional<juce::ValueTree> UserPresetStore::readPresetFile (const juce::File& presetFile)
{
    auto onDisk = OnDisk::read (presetFile);
    return onDisk.state == OnDisk::State::presets ? std::optional (onDisk.tree) : std::nullopt;
}

void UserPresetStore::loadFile()
{
    // Nothing is written here: a damaged file stays where it is until a change moves it aside.
    const auto onDisk = OnDisk::read (file);
    presets = onDisk.state == OnDisk::State::presets ? onDisk.tree : juce::ValueTree (presetsType);
    seen = onDisk.versionSeen();
}

bool UserPresetStore::refresh()
{
    if (velmik::sharedfile::stampOf (file) == seen)
        return false;

    const auto onDisk = OnDisk::read (file);
    // An unreadable file is tried again at the next look; what a damaged one held is unknown,
    // so this instance's presets stay the best copy there is.
    if (onDisk.state == OnDisk::State::unreadable || onDisk.state == OnDisk::State::damaged)
    {
        if (onDisk.state == OnDisk::State::damaged)
            seen = onDisk.stamp;
        return false;
    }

    seen = onDisk.versionSeen();
    const auto now = onDisk.state == OnDisk::State::presets ? onDisk.tree : juce::ValueTree (presetsType);
    if (now.isEquivalentTo (presets))
        return false;
    presets = now;
    return true;
}

bool UserPresetStore::saveFile()
{
    return changeFile (
               [this] (juce::ValueTree& tree)
               {
                   tree = presets.createCopy();
                   return Outcome::done;
               })
           == Outcome::done;
}

UserPresetStore::Outcome UserPresetStore::changeFile (const std::function<Outcome (juce::ValueTree&)>& change)
{
    // The folder first: the lock file lives in it.
    const auto folderMade = makeFolder (file.getParentDirectory());
    const velmik::sharedfile::Lock lock (file.getSiblingFile (file.getFileName() + ".lock"), lockTimeoutMs);
    if (lock.getState() == velmik::sharedfile::Lock::State::busy)
        return Outcome::unreadable;
    // Without a lock file (a folder nobody may write into) nothing can be written either: the
    // change is made in this instance alone, as when any other part of the write fails.
    const auto canWrite = folderMade && lock.getState() == velmik::sharedfile::Lock::State::held;

    OnDisk onDisk;
    retriedForAMoment (
        [&]
        {
            onDisk = OnDisk::read (file);
            return onDisk.state != OnDisk::State::unreadable;
        });
    if (onDisk.state == OnDisk::State::unreadable)
        return Outcome::unreadable;

    auto tree = onDisk.state == OnDisk::State::presets   ? onDisk.tree
                : onDisk.state == OnDisk::State::damaged ? presets.createCopy() // the best copy there is
                                                         : juce::ValueTree (presetsType);
    const auto outcome = change (tree);
    presets = tree;
    seen = onDisk.versionSeen();
    if (outcome != Outcome::done)
        return outcome;
    const auto written = canWrite && writeVersion (tree, onDisk);
    // Also after a failed write: what is there now (nothing, when the damaged file was moved
    // aside before the rename failed) is no news that would replace this instance's presets.
    seen = velmik::sharedfile::stampOf (file);
    return written ? Outcome::done : Outcome::writeFailed;
}

bool UserPresetStore::writeVersion (const juce::ValueTree& tree, const OnDisk& replaced)
{
    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;

    const juce::TemporaryFile next (file);
    if (! writeTemporary (next, [&] (juce::OutputStream& out) { xml->writeTo (out, juce::XmlElement::TextFormat()); }))
        return false;
    if (replaced.state == OnDisk::State::presets && ! keepBackup (replaced.bytes))
        return false;
    if (replaced.state == OnDisk::State::damaged && ! moveAside())
        return false;
    return replaceForAMoment (next.getFile(), file);
}

bool UserPresetStore::keepBackup (const juce::MemoryBlock& replaced)
{
    // Each backup moves one place down; the oldest goes.
    for (auto generation = backups - 1; generation >= 1; --generation)
        if (const auto older = backupFile (file, generation);
            older.existsAsFile() && ! replaceForAMoment (older, backupFile (file, generation + 1)))
            return false;

    // The replaced version byte for byte, as it was read: the file itself stays in place
    // until the new version is renamed over it.
    const auto newest = backupFile (file, 1);
    const juce::TemporaryFile copy (newest);
    return writeTemporary (copy, [&] (juce::OutputStream& out) { out.write (replaced.getData(), replaced.getSize()); })
           && replaceForAMoment (copy.getFile(), newest);
}

bool UserPresetStore::moveAside()
{
    // Renamed, never copied: what the file holds stays as it was, under a name nothing replaces.
    const auto aside = file.getParentDirectory().getNonexistentChildFile (file.getFileName() + ".damaged", {}, false);
    return file.moveFileTo (aside);
}

juce::StringArray UserPresetStore::presetNames (const juce::ValueTree& presetTree)
{
    juce::StringArray names;
    for (const auto& child : presetTree)
        if (child.hasType (presetType))
            names.add (child.getProperty (nameProperty).toString());
    return names;
}

juce::ValueTree UserPresetStore::findStoredParameters (const juce::ValueTree& presetTree, const juce::String& name)
{
    // The first preset of that name decides; one without a parameter child gives an invalid tree,
    // just as an unknown name does.
    for (const auto& child : presetTree)
        if (isPresetNamed (child, name))
            return child.getChildWithName (velmik::parameterTreeType);
    return {};
}

juce::StringArray UserPresetStore::getUserPresetNames() const
{
    return presetNames (presets);
}

bool UserPresetStore::savePreset (const juce::String& name)
{
    return savePreset (name, IfNameTaken::replaceOther) == Outcome::done;
}

UserPresetStore::Outcome UserPresetStore::savePreset (const juce::String& name, IfNameTaken ifTaken)
{
    const auto trimmed = name.trim();
    if (trimmed.isEmpty())
        return Outcome::blankName;

    auto parameters = state.copyState();
    // The preset selection and the editor's settings belong to the session, not the preset.
    parameters.removeAllProperties (nullptr);

    juce::ValueTree preset (presetType);
    preset.setProperty (nameProperty, trimmed, nullptr);
    preset.appendChild (parameters, nullptr);

    return changeFile (
        [&] (juce::ValueTree& tree)
        {
            if (ifTaken == IfNameTaken::keepOther && indexOfPreset (tree, trimmed) >= 0)
                return Outcome::nameTaken;
            removeNamed (tree, trimmed);
            tree.appendChild (preset, nullptr);
            return Outcome::done;
        });
}

UserPresetStore::Outcome UserPresetStore::renamePreset (const juce::String& name, const juce::String& newName,
                                                        IfNameTaken ifTaken)
{
    const auto trimmed = newName.trim();
    if (trimmed.isEmpty())
        return Outcome::blankName;

    return changeFile (
        [&] (juce::ValueTree& tree)
        {
            if (indexOfPreset (tree, name) < 0)
                return Outcome::missing;
            if (trimmed != name && indexOfPreset (tree, trimmed) >= 0)
            {
                if (ifTaken == IfNameTaken::keepOther)
                    return Outcome::nameTaken;
                removeNamed (tree, trimmed);
            }
            for (auto child : tree)
                if (isPresetNamed (child, name))
                    child.setProperty (nameProperty, trimmed, nullptr);
            return Outcome::done;
        });
}

bool UserPresetStore::deletePreset (const juce::String& name)
{
    return removePreset (name) == Outcome::done;
}

UserPresetStore::Outcome UserPresetStore::removePreset (const juce::String& name)
{
    const auto listed = getUserPresetNames().contains (name);
    const auto outcome = changeFile ([&] (juce::ValueTree& tree)
                                     { return removeNamed (tree, name) > 0 ? Outcome::done : Outcome::missing; });
    // Already gone from the file (another instance deleted it): it is gone, as asked.
    return outcome == Outcome::missing && listed ? Outcome::done : outcome;
}

juce::ValueTree UserPresetStore::findPreset (const juce::String& name) const
{
    const auto index = indexOfPreset (presets, name);
    // The copy has no parent, and deletions in the store do not touch it.
    return index >= 0 ? presets.getChild (index).createCopy() : juce::ValueTree();
}

UserPresetStore::Outcome UserPresetStore::restorePreset (const juce::ValueTree& preset,
                                                         const juce::String& followingName, IfNameTaken ifTaken)
{
    const auto name = preset.getProperty (nameProperty).toString();
    if (! preset.hasType (presetType) || name.trim().isEmpty())
        return Outcome::blankName;

    return changeFile (
        [&] (juce::ValueTree& tree)
        {
            if (indexOfPreset (tree, name) >= 0)
            {
                if (ifTaken == IfNameTaken::keepOther)
                    return Outcome::nameTaken;
                removeNamed (tree, name);
            }
            // At the end when the following preset has gone too.
            tree.addChild (preset.createCopy(), indexOfPreset (tree, followingName), nullptr);
            return Outcome::done;
        });
}

bool UserPresetStore::loadPreset (const juce::String& name, const juce::StringArray& excludedIds)
{
    const auto found = findStoredParameters (presets, name);
    if (! found.isValid())
        return false;
    const auto stored = velmik::readParameterTree (found, state);

    for (auto* parameter : state.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
        if (ranged == nullptr || excludedIds.contains (ranged->getParameterID()))
            continue;

        const auto id = ranged->getParameterID();
        const auto child = stored.getChildWithProperty (velmik::idProperty, id);
        // A parameter the preset does not hold takes its default.
        const auto value =
            child.isValid() ? (float)child.getProperty (velmik::valueProperty) : velmik::defaultPlainValue (*ranged);
        velmik::setPlainValue (state, *ranged, value);
    }
    return true;
}
