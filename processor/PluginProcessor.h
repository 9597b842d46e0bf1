#pragma once

#include "engine/CrossFade.h"
#include "engine/EngineSwitch.h"
#include "processor/ABCompare.h"
#include "processor/AudioThreadLatency.h"
#include "processor/FactoryPresets.h"
#include "processor/HostStateExchange.h"
#include "processor/LevelTaps.h"
#include "processor/MeterSource.h"
#include "processor/ParameterUndo.h"
#include "processor/Parameters.h"
#include "processor/PresetSelection.h"
#include "processor/UserPresetStore.h"
#include <juce_audio_processors/juce_audio_processors.h>

// The parameter tree, the A/B slots and the undo history belong to the message thread. A
// host saves and restores on any thread (HostStateExchange); what the audio thread or a
// host's thread leaves for the message thread (a new latency, a program's selection, the
// rest of a restore) its timer picks up.
class VelmikTapeAudioProcessor : public juce::AudioProcessor,
                                 public MeterSource,
                                 public velmik::AudioThreadLatency,
                                 public juce::ValueTree::Listener,
                                 private juce::Timer
{
public:
    VelmikTapeAudioProcessor();
    ~VelmikTapeAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    // The host's own bypass (its bypass button, an LV2 host's "enabled" port) is our
    // "bypass" parameter: one cross-fade to the input delayed by the latency, one entry
    // in the host's list.
    juce::AudioProcessorParameter* getBypassParameter() const override;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return getNumFactoryPresets(); }
    int getCurrentProgram() override { return currentProgram.load(); }
    void setCurrentProgram (int index) override;
    const juce::String getProgramName (int index) override { return getFactoryPresetName (index); }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock& destination) override;
    void setStateInformation (const void* data, int sizeInBytes) override;
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    float getLevel (bool output, int channel, Reader reader = Reader::meter) const override;
    int getAudioThreadLatency() const noexcept override { return latencyToReport.load(); }

    EngineParams makeEngineParams() const noexcept;
    // The engine playing (or faded to): its read-outs are the graph's.
    const TapeEngine& getEngine() const noexcept { return signalPath.getEngine(); }

    // A/B: switch slots (one undoable "A/B" step) and copy the live settings over the other ("A>B").
    void toggleAB();
    void copyAB();
    // Loads a user preset (never "bypass") and records it as selected, in one "Preset" undo step.
    void loadUserPreset (const juce::String& name);
    // The editor's UNDO and REDO.
    void undo();
    void redo();
    UserPresetStore& getUserPresets() noexcept { return userPresets; }
    velmik::ABCompare& getABCompare() noexcept { return abCompare; }

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;

private:
    struct RawParameters
    {
        std::atomic<float>* drive = nullptr;
        std::atomic<float>* inGain = nullptr;
        std::atomic<float>* outGain = nullptr;
        std::atomic<float>* autoGain = nullptr;
        std::atomic<float>* bypass = nullptr;
        std::atomic<float>* oversample = nullptr;
        std::atomic<float>* mix = nullptr;
        std::atomic<float>* character = nullptr;
    };

    // A change of the parameter tree, the A/B slots or the undo history on the message
    // thread, which may take more than one step: first what a host's thread left for it,
    // then the change; a save meanwhile waits for its end. Nested changes are one.
    class MessageThreadChange
    {
    public:
        explicit MessageThreadChange (VelmikTapeAudioProcessor& processorToChange);
        ~MessageThreadChange();

    private:
        VelmikTapeAudioProcessor& processor;
        std::optional<velmik::HostStateExchange::Change> change;
    };

    void timerCallback() override;
    void onPresetSelectionChanged();
    void setProgramFromHostThread (int index);
    // Records the parameters' change since `before` (and whatever else changed in the tree
    // meanwhile) as one undo step.
    void recordStep (const juce::String& name, const std::vector<float>& before);

    // Host state (HostState.cpp).
    juce::ValueTree stateDocument() const;
    void fillLive (juce::ValueTree& document) const;
    void setValuesFrom (const juce::ValueTree& document);
    void applyRestore (const velmik::HostStateExchange::HandedOver& restore);
    void noteRestoreBeforeAudio();

    void process (juce::AudioBuffer<float>& buffer) noexcept;
    bool isBypassOn() const noexcept;
    void crossFade (juce::AudioBuffer<float>& main) noexcept;
    static void measureLevels (const juce::AudioBuffer<float>& main, float (&peaks)[2]) noexcept;

    std::atomic<int> latencyToReport { 0 };
    int lastLatency = 0;
    std::atomic<int> pendingProgram { -1 };
    bool restoringState = false;
    velmik::HostStateExchange hostState;
    int changeDepth = 0; // message thread only
    // What the last restored state held that this version does not know, written back as it was.
    juce::ValueTree unknownParts;
    std::atomic<bool> audioSincePrepare { false }, restoredBeforeAudio { false };
    EngineSwitch signalPath;
    juce::AudioBuffer<float> dryCopy;
    // From the input delayed by the latency to the processed signal; bypass fades it back.
    CrossFade bypassFade;
    UserPresetStore userPresets;
    std::atomic<int> currentProgram { 0 };
    velmik::ABCompare abCompare;
    velmik::GestureUndo gestureUndo { *this, undoManager };
    mutable LevelTaps levels;
    RawParameters raw;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmikTapeAudioProcessor)
};
