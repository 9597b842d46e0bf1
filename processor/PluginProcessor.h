#pragma once

#include "engine/TapeEngine.h"
#include "processor/MeterSource.h"
#include "processor/Parameters.h"
#include "processor/PresetSelection.h"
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
    using juce::AudioProcessor::processBlock;
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return false; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override;
    bool hasEditor() const override { return true; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return currentProgram.load(); }
    void setCurrentProgram (int) override {}
    const juce::String getProgramName (int index) override { return index == 0 ? "Init" : ""; }
    void changeProgramName (int, const juce::String&) override {}
    void getStateInformation (juce::MemoryBlock&) override {}
    void setStateInformation (const void*, int) override {}
    bool isBusesLayoutSupported (const BusesLayout& layouts) const override;

    void handleAsyncUpdate() override;
    void valueTreePropertyChanged (juce::ValueTree& tree, const juce::Identifier& property) override;
    void valueTreeRedirected (juce::ValueTree& tree) override;

    float getLevel (bool output, int channel) const override;

    EngineParams makeEngineParams() const noexcept;
    const TapeEngine& getEngine() const noexcept { return engine; }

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
    bool isBypassOn() const noexcept;
    void alignDryCopy (int numChannels, int numSamples) noexcept;
    void crossFade (juce::AudioBuffer<float>& main, bool bypassed) noexcept;
    static void measureLevels (const juce::AudioBuffer<float>& main, std::atomic<float> (&levels)[2]) noexcept;

    std::atomic<int> latencyToReport{0};
    int lastLatency = 0;
    std::atomic<int> pendingProgram{-1};
    bool restoringState = false;
    TapeEngine engine;
    juce::AudioBuffer<float> dryCopy;
    bool wasBypassed = false;
    int fadeRemaining = 0;
    int fadeLength = 480;
    std::atomic<int> currentProgram{0};
    std::atomic<float> inputLevels[2]{{0.0f}, {0.0f}};
    std::atomic<float> outputLevels[2]{{0.0f}, {0.0f}};
    RawParameters raw;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (VelmikTapeAudioProcessor)
};
