// The host's save and restore of the whole plug-in: the parameter tree with the
// preset selection, the current factory program and both A/B slots.
#include "processor/ParameterValues.h"
#include "processor/PluginProcessor.h"
#include "untrusted/XmlReader.h"

namespace
{
const juce::Identifier stateType { "VelmikState" };
const juce::Identifier currentProgramProperty { "currentProgram" };
} // namespace

void VelmikTapeAudioProcessor::getStateInformation (juce::MemoryBlock& destination)
{
    const juce::ScopedLock lock (stateLock);
    juce::ValueTree root (stateType);
    root.setProperty (currentProgramProperty, currentProgram.load(), nullptr);

    // A program chosen off the message thread has its values in place already but
    // its selection still on the way to the tree: the saved state carries it.
    auto parameters = apvts.copyState();
    if (const auto pending = pendingProgram.load(); pending >= 0)
        setPresetSelection ({ pending, {} }, parameters, nullptr);
    root.appendChild (parameters, nullptr);
    abCompare.writeToState (root);

    if (const auto xml = root.createXml())
        copyXmlToBinary (*xml, destination);
}

void VelmikTapeAudioProcessor::setStateInformation (const void* data, int sizeInBytes)
{
    const auto root = velmik::readXmlFromBinaryState (data, sizeInBytes);
    if (! root.isValid())
        return;

    const juce::ScopedLock lock (stateLock);
    const juce::ScopedValueSetter<bool> silence (restoringState, true);
    // The restored state supersedes a program selection still waiting for the message thread.
    pendingProgram = -1;
    const auto parameterType = apvts.state.getType();
    const auto lastProgram = juce::jmax (0, getNumPrograms() - 1);

    if (root.getType().toString().equalsIgnoreCase (stateType.toString()))
    {
        if (const auto parameters = root.getChildWithName (parameterType); parameters.isValid())
            apvts.replaceState (velmik::readParameterTree (parameters, apvts));

        currentProgram = velmik::storedInteger (root.getProperty (currentProgramProperty), 0, lastProgram, 0);
        if (! apvts.state.hasProperty (PresetSelectionIds::program))
            setPresetSelection ({ currentProgram.load(), {} }, apvts.state, nullptr);

        abCompare.readFromState (root);
    }
    else if (root.getType().toString().equalsIgnoreCase (parameterType.toString()))
    {
        // A bare parameter tree: the parameters, program 0, A live and B equal to it.
        apvts.replaceState (velmik::readParameterTree (root, apvts));

        currentProgram = 0;
        if (! apvts.state.hasProperty (PresetSelectionIds::program))
            setPresetSelection ({ 0, {} }, apvts.state, nullptr);

        abCompare.resetToCurrent();
    }

    onPresetSelectionChanged();
    if (! audioSincePrepare)
        restoredBeforeAudio = true;
}
