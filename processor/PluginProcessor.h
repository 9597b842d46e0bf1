#pragma once

#include "engine/CrossFade.h"
#include "engine/EngineSwitch.h"
#include "processor/ABCompare.h"
#include "processor/FactoryPresets.h"
#include "processor/LevelTaps.h"
#include "processor/MeterSource.h"
#include "processor/Parameters.h"
#include "processor/PresetSelection.h"
#include "processor/UserPresetStore.h"
#include <juce_audio_processors/juce_audio_processors.h>

class VelmikTapeAudioProcessor : public juce::AudioProcessor,
                                 public MeterSource,
                                 public juce::AsyncUpdater,
                                 public juce::ValueTree::Listener
{
public:
    VelmikTapeAudioProcessor();
    ~VelmikTapeAudioProcessor() override;

    const juce::String getName() const override;
    void prepareToPlay (double sampleRate, int maximumExpectedSamplesPerBlock) override;
    void releaseResources() override {}
    void processBlock (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    // The host's own bypass (its bypass button, an LV2 host's "enabled" port) takes the
    // same path as the "bypass" parameter: a cross-fade to the input delayed by the latency.
    void processBlockBypassed (juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;
    using juce::AudioProcessor::processBlockBypassed;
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

    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    float getLevel (bool output, int channel, Reader reader = Reader::meter) const override;

    EngineParams makeEngineParams() const noexcept;
    // The engine playing (or faded to): its read-outs are the graph's.
    const TapeEngine& getEngine() const noexcept { return signalPath.getEngine(); }

    // A/B: switch slots (one undoable "A/B" step) and copy the live settings over the other ("A>B").
    void toggleAB();
    void copyAB();
    // Loads a user preset (never "bypass") and records it as selected, in one "Preset" undo step.
    void loadUserPreset (const juce::String& name);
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

    void onPresetSelectionChanged();
    void process (juce::AudioBuffer<float>& buffer, bool hostBypassed) noexcept;
    bool isBypassOn() const noexcept;
    void crossFade (juce::AudioBuffer<float>& main) noexcept;
    static void measureLevels (const juce::AudioBuffer<float>& main, float (&peaks)[2]) noexcept;

    std::atomic<int> latencyToReport { 0 };
    int lastLatency = 0;
    std::atomic<int> pendingProgram { -1 };
    // A host saves, restores and unloads from a thread of its own while the message thread
    // may be writing a program's selection into the tree: the two take turns.
    juce::CriticalSection stateLock;
    bool restoringState = false;
    std::atomic<bool> audioSincePrepare { false }, restoredBeforeAudio { false };
    EngineSwitch signalPath;
    juce::AudioBuffer<float> dryCopy;
    // From the input delayed by the latency to the processed signal; bypass fades it back.
    CrossFade bypassFade;
    UserPresetStore userPresets;
    std::atomic<int> currentProgram { 0 };
    velmik::ABCompare abCompare;
    mutable LevelTaps levels;
    RawParameters raw;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmikTapeAudioProcessor)
};
