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
} // namespace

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

std::optional<juce::ValueTree> UserPresetStore::readPresetFile (const juce::File& presetFile)
{
    if (! presetFile.existsAsFile())
        return std::nullopt;

    if (auto tree = velmik::readXmlFile (presetFile); tree.hasType (presetsType))
        return tree;
    return std::nullopt;
}

void UserPresetStore::backUpUnreadableFile()
{
    const juce::File backup (file.getFullPathName() + ".bak");
    backup.deleteFile();
    file.copyFileTo (backup);
}

void UserPresetStore::loadFile()
{
    if (file.existsAsFile())
    {
        if (auto tree = readPresetFile (file))
        {
            presets = *tree;
            return;
        }
        // Kept for the user; the next save replaces the unreadable file.
        backUpUnreadableFile();
    }

    if (! presets.isValid() || ! presets.hasType (presetsType))
        presets = juce::ValueTree (presetsType);
}

bool UserPresetStore::writeTree (const juce::ValueTree& tree)
{
    if (! file.getParentDirectory().createDirectory().wasOk())
        return false;

    const auto xml = tree.createXml();
    if (xml == nullptr)
        return false;

    juce::TemporaryFile temporary (file);
    {
        auto stream = temporary.getFile().createOutputStream();
        if (stream == nullptr)
            return false;
        xml->writeTo (*stream, juce::XmlElement::TextFormat());
        stream->flush();
        if (stream->getStatus().failed())
            return false;
    }
    return temporary.overwriteTargetFileWithTemporary();
}

bool UserPresetStore::saveFile()
{
    return writeTree (presets);
}

bool UserPresetStore::changeFile (const std::function<bool (juce::ValueTree&)>& change)
{
    // Two processes writing at once must not both start from the same old file.
    juce::InterProcessLock lock ("velmik-presets-" + juce::String::toHexString (file.getFullPathName().hashCode64()));
    const juce::InterProcessLock::ScopedLockType scoped (lock);

    juce::ValueTree current;
    if (file.existsAsFile())
    {
        if (auto onDisk = readPresetFile (file))
            current = *onDisk;
        else
        {
            backUpUnreadableFile();
            current = presets.createCopy(); // the best copy there is
        }
    }
    if (! current.isValid())
        current = juce::ValueTree (presetsType);

    const auto changed = change (current);
    presets = current;
    return changed ? writeTree (current) : true;
}

UserPresetStore::Outcome UserPresetStore::changeNamed (const std::function<Outcome (juce::ValueTree&)>& change)
{
    auto outcome = Outcome::done;
    const auto written = changeFile (
        [&] (juce::ValueTree& tree)
        {
            outcome = change (tree);
            return outcome == Outcome::done;
        });
    return written ? outcome : Outcome::writeFailed;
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

    return changeNamed (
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

    return changeNamed (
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
    const auto listed = getUserPresetNames().contains (name);
    auto removedFromFile = false;
    const auto written = changeFile (
        [&] (juce::ValueTree& tree)
        {
            removedFromFile = removeNamed (tree, name) > 0;
            return removedFromFile;
        });
    // Already gone from the file (another instance deleted it): it is gone, as asked.
    return removedFromFile ? written : listed;
}

juce::ValueTree UserPresetStore::findPreset (const juce::String& name) const
{
    const auto index = indexOfPreset (presets, name);
    return index >= 0 ? presets.getChild (index).createCopy() : juce::ValueTree();
}

UserPresetStore::Outcome UserPresetStore::restorePreset (const juce::ValueTree& preset,
                                                         const juce::String& followingName, IfNameTaken ifTaken)
{
    const auto name = preset.getProperty (nameProperty).toString();
    if (! preset.hasType (presetType) || name.trim().isEmpty())
        return Outcome::blankName;

    return changeNamed (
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
