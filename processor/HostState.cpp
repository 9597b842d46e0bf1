// The host's save and restore of the whole plug-in: the parameter tree with the
// preset selection, the current factory program and both A/B slots, in a document that
// carries its format version and keeps what a later version wrote and this one does not know.
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"
#include "untrusted/XmlReader.h"

namespace
{
const juce::Identifier stateType { "VelmikState" };
const juce::Identifier currentProgramProperty { "currentProgram" };
const juce::Identifier formatVersionProperty { "formatVersion" };
// 1.0.1 wrote no version: its states are format 1. A later format keeps what this one reads.
constexpr int formatVersion = 2;

bool isNamed (const juce::ValueTree& tree, const juce::Identifier& name)
{
    return tree.getType().toString().equalsIgnoreCase (name.toString());
}

bool isKnownRootProperty (const juce::Identifier& name)
{
    return name == currentProgramProperty || name == formatVersionProperty || name == velmik::abSlotProperty;
}

// The children of a state document: the parameter tree, the A/B section, then what this
// version does not know.
constexpr int firstUnknownChild = 2;

// Reads a stored state, on any thread. `current` gives the parameters as they are, for a
// document that leaves them unchanged.
std::optional<velmik::HostStateExchange::HandedOver> readStoredState (const void* data, int sizeInBytes,
                                                                      const juce::AudioProcessorValueTreeState& state,
                                                                      int numPrograms,
                                                                      const std::function<juce::ValueTree()>& current)
{
    const auto stored = velmik::readXmlFromBinaryState (data, sizeInBytes);
    const auto lastProgram = juce::jmax (0, numPrograms - 1);
    const auto isState = isNamed (stored, stateType);
    // A bare parameter tree: the parameters, program 0, A live and B equal to it.
    if (! isState && ! isNamed (stored, velmik::parameterTreeType))
        return std::nullopt;

    const auto storedParameters = isState ? stored.getChildWithName (velmik::parameterTreeType) : stored;
    const auto program =
        isState ? velmik::storedInteger (stored.getProperty (currentProgramProperty), 0, lastProgram, 0) : 0;
    auto parameters = storedParameters.isValid() ? velmik::readParameterTree (storedParameters, state)
                                                 : current().getChildWithName (velmik::parameterTreeType).createCopy();
    // A parameter the document does not hold takes its default.
    for (auto* parameter : state.processor.getParameters())
        if (auto* ranged = dynamic_cast<juce::RangedAudioParameter*> (parameter);
            ranged != nullptr
            && ! parameters.getChildWithProperty (velmik::idProperty, ranged->getParameterID()).isValid())
        {
            juce::ValueTree entry (velmik::paramType);
            entry.setProperty (velmik::idProperty, ranged->getParameterID(), nullptr);
            entry.setProperty (velmik::valueProperty, (double)velmik::defaultPlainValue (*ranged), nullptr);
            parameters.appendChild (entry, nullptr);
        }
    // A tree from a version that did not record the selection: the program is the selection;
    // a factory program selected is the current one.
    if (! parameters.hasProperty (PresetSelectionIds::program))
        setPresetSelection ({ program, {} }, parameters, nullptr);
    const auto selected = getPresetSelection (parameters).program;

    juce::ValueTree document (stateType);
    document.setProperty (currentProgramProperty, selected >= 0 ? selected : program, nullptr);
    document.appendChild (parameters, nullptr);
    velmik::ABCompare::readStoredSlots (isState ? stored : juce::ValueTree(), parameters, state, document);
    document.setProperty (formatVersionProperty, formatVersion, nullptr);

    if (isState)
    {
        for (int i = 0; i < stored.getNumProperties(); ++i)
            if (const auto name = stored.getPropertyName (i); ! isKnownRootProperty (name))
                document.setProperty (name, stored.getProperty (name), nullptr);
        const auto storedSlots = stored.getChildWithName (velmik::abInactiveType);
        for (const auto& child : stored)
            if (child != storedParameters && child != storedSlots)
                document.appendChild (child.createCopy(), nullptr);
    }
    return velmik::HostStateExchange::HandedOver { document, storedParameters.isValid(), false };
}
} // namespace

juce::ValueTree VelmikTapeAudioProcessor::stateDocument() const
{
    juce::ValueTree root (stateType);
    root.setProperty (currentProgramProperty, currentProgram.load(), nullptr);
    auto parameters = apvts.state.createCopy();
    velmik::setLiveValues (parameters, apvts);
    root.appendChild (parameters, nullptr);
    abCompare.writeToState (root);
    root.setProperty (formatVersionProperty, formatVersion, nullptr);

    for (int i = 0; i < unknownParts.getNumProperties(); ++i)
        root.setProperty (unknownParts.getPropertyName (i), unknownParts.getProperty (unknownParts.getPropertyName (i)),
                          nullptr);
    for (const auto& child : unknownParts)
        root.appendChild (child.createCopy(), nullptr);
    return root;
}

// Any thread: what changes without the message thread goes into a document it published.
void VelmikTapeAudioProcessor::fillLive (juce::ValueTree& document) const
{
    document.setProperty (currentProgramProperty, currentProgram.load(), nullptr);
    auto parameters = document.getChildWithName (velmik::parameterTreeType);
    velmik::setLiveValues (parameters, apvts);
    // A program chosen off the message thread has its values in place already but its
    // selection still on the way to the tree: the saved state carries it.
    if (const auto pending = pendingProgram.load(); pending >= 0)
        setPresetSelection ({ pending, {} }, parameters, nullptr);
}

void VelmikTapeAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    juce::ValueTree document;
    if (juce::MessageManager::existsAndIsCurrentThread() && changeDepth > 0)
    {
        // A host calling back in the middle of a change: the state as it was before it.
        document = hostState.documentAsPublished();
    }
    else
    {
        if (juce::MessageManager::existsAndIsCurrentThread())
        {
            const MessageThreadChange settle (*this); // what a host's thread left comes first
        }
        document = hostState.documentToSave ([this] (juce::ValueTree& saved) { fillLive (saved); });
    }

    if (const auto xml = document.createXml())
        copyXmlToBinary (*xml, destination);
}

void VelmikTapeAudioProcessor::setValuesFrom (const juce::ValueTree& document)
{
    for (const auto& entry : document.getChildWithName (velmik::parameterTreeType))
        if (auto* parameter = apvts.getParameter (entry.getProperty (velmik::idProperty).toString()))
            if (const auto value = parameter->convertTo0to1 ((float)entry.getProperty (velmik::valueProperty));
                parameter->getValue() != value)
                parameter->setValueNotifyingHost (value);
}

void VelmikTapeAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto onMessageThread = juce::MessageManager::existsAndIsCurrentThread();
    if (onMessageThread && changeDepth == 0)
    {
        const MessageThreadChange change (*this);
        if (auto restore =
                readStoredState (data, sizeInBytes, apvts, getNumPrograms(), [this] { return stateDocument(); }))
        {
            pendingProgram = -1;
            applyRestore (*restore);
            noteRestoreBeforeAudio();
        }
        return;
    }

    auto restore = readStoredState (data, sizeInBytes, apvts, getNumPrograms(),
                                    [this] { return hostState.documentToSave ([this] (auto& d) { fillLive (d); }); });
    if (! restore.has_value())
        return;

    // A host's thread: the values now, so that audio and the host see them at once; the
    // tree, the slots and the undo history on the message thread.
    if (! onMessageThread && hostState.tryAcquireOnHostThread())
    {
        {
            const velmik::HostStateExchange::Change change (hostState);
            pendingProgram = -1;
            if (restore->replacesParameters)
                setValuesFrom (restore->document);
            currentProgram = (int)restore->document.getProperty (currentProgramProperty);
            restore->valuesSet = true;
            hostState.handOver (*restore);
        }
        hostState.release();
        noteRestoreBeforeAudio();
        return;
    }

    // The message thread is inside a change: a host calling back from there, or one holding
    // it (waiting, perhaps, for the host that is restoring). The message thread sets the values
    // too once it goes on; saves meanwhile give the restored state.
    const velmik::HostStateExchange::Change change (hostState);
    pendingProgram = -1;
    hostState.handOver (*restore);
}

void VelmikTapeAudioProcessor::noteRestoreBeforeAudio()
{
    if (! audioSincePrepare)
        restoredBeforeAudio = true;
}

// Message thread, inside a change.
void VelmikTapeAudioProcessor::applyRestore (const velmik::HostStateExchange::HandedOver& restore)
{
    const juce::ScopedValueSetter<bool> silence (restoringState, true);
    const auto& document = restore.document;

    if (restore.replacesParameters)
    {
        auto parameters = document.getChildWithName (velmik::parameterTreeType).createCopy();
        // Values set on the host's thread stay as they are now: the host may have moved one since.
        if (restore.valuesSet)
            velmik::setLiveValues (parameters, apvts);
        apvts.replaceState (parameters);
        undoManager.clearUndoHistory();
    }

    currentProgram = (int)document.getProperty (currentProgramProperty);
    abCompare.restore (document);

    unknownParts = juce::ValueTree (stateType);
    for (int i = 0; i < document.getNumProperties(); ++i)
        if (const auto name = document.getPropertyName (i); ! isKnownRootProperty (name))
            unknownParts.setProperty (name, document.getProperty (name), nullptr);
    for (int i = firstUnknownChild; i < document.getNumChildren(); ++i)
        unknownParts.appendChild (document.getChild (i).createCopy(), nullptr);

    onPresetSelectionChanged();
}
