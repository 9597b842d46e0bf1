#pragma once

#include "engine/AlignmentDelay.h"
#include "engine/DriveBand.h"
#include "engine/DroopCompensation.h"
#include "engine/EngineParams.h"
#include "engine/HalfBandSections.h"
#include "engine/InputHistory.h"
#include "engine/LevelMatcher.h"
#include "engine/Oversampling.h"
#include "engine/PhaseMatchedDry.h"
#include "engine/Saturation.h"
#include "engine/Smoothing.h"
#include "engine/TapeTone.h"
#include "engine/WowFlutter.h"
#include <array>
#include <atomic>
#include <juce_dsp/juce_dsp.h>
#include <vector>

// The signal path: one object that turns a block into its tape-coloured version
// in place. It knows nothing of the host or the parameter tree; everything it
// needs arrives through `params`. process() reads as the ordered list of stages.
class TapeEngine
{
public:
    using LinearSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;
    using MultiplicativeSmoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Multiplicative>;

    static constexpr int maxOversamplingChoice = velmik::maxOversamplingChoice;
    // The largest magnitude that enters the signal path after the input gain (+48 dBFS):
    // louder samples, which only a path that blew up upstream sends, are held there, so
    // that no stage can overflow.
    static constexpr float inputLimit = 256.0f;
    // A held sample counts for the level match as out of range even on one channel of two.
    static_assert (LevelMatcher::largestPower < 0.5 * (double)inputLimit * (double)inputLimit);

    TapeEngine();
    ~TapeEngine();

    // Not called concurrently with process(); the caller copies fresh params first.
    void prepare (double newSampleRate, int maximumBlockSize, int channelCount);
    // Clears the audio history and snaps the smoothers; keepLevelMatch keeps the matcher's averages.
    void reset (bool keepLevelMatch);
    void reconfigureOversampling (int choice);
    void process (juce::AudioBuffer<float>& buffer);
    // Starts the engine on its params from the last `samples` samples of the input, taking
    // over from `playing` what runs on: the smoothers where they stand, the change
    // detection and the level match. The input plays through it first (without matching),
    // so that its filters hold what they would have held had it run all along. `scratch`
    // has the engine's channels and holds a block.
    void startFrom (const TapeEngine& playing, const InputHistory& history, int samples,
                    juce::AudioBuffer<float>& scratch) noexcept;

    EngineParams params;

    int getLatencySamples() const noexcept { return latencySamples; }
    int getNumChannels() const noexcept { return numChannels; }
    int getCurrentOversampling() const noexcept { return currentOversampling; }
    int getMaxBlockSize() const noexcept { return maxBlockSize; }
    double getSampleRate() const noexcept { return sampleRate; }

    const LevelMatcher& getLevelMatcher() const noexcept { return levelMatcher; }
    const TapeTone& getTone() const noexcept { return tone; }
    const DriveBand& getDriveBand() const noexcept { return driveBand; }
    // The wow delay of each sample of the last block, in samples (0 while wow is off).
    const std::vector<float>& getWowDelays() const noexcept { return wowDelays; }

    // Read-outs for the graph view, written once per block on the audio thread.
    std::atomic<float> bandCompensationGain { 1.0f };
    std::atomic<float> levelMatchRatio { 1.0f }; // see LevelMatcher::getLevelRatio
    std::atomic<float> wowLow { 0.0f };
    std::atomic<float> wowHigh { 0.0f };
    float getLevelMatchDb() const noexcept
    {
        return LevelMatcher::powerRatioToDb (levelMatchRatio.load (std::memory_order_relaxed));
    }

private:
    void processChunk (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept;
    void updateSmootherTargets() noexcept;
    void snapSmoothers() noexcept;
    // Every smoother, of each of their three kinds.
    template <typename Use>
    void forEachSmoother (Use&& use) noexcept
    {
        for (auto* s : { &driveSmoother, &biasSmoother })
            use (*s);
        for (auto* s : { &mixSmoother, &wowSmoother, &autoGainMix })
            use (*s);
        for (auto* s : { &inGainSmoother, &outGainSmoother, &hpfSmoother, &lpfSmoother })
            use (*s);
    }
    void takeOverFrom (const TapeEngine& playing) noexcept;
    velmik::DriveRamp advanceDriveRamp (int n) noexcept;
    void saturateOversampled (juce::AudioBuffer<float>& buffer, int ch, int n, const velmik::DriveRamp& ramp) noexcept;
    void applyGain (MultiplicativeSmoother& smoother, juce::AudioBuffer<float>& buffer, int ch, int n) noexcept;
    bool mixUsesDry() const noexcept;
    const juce::AudioBuffer<float>* dryForMix (int ch, int n, bool usesDry) noexcept;
    void alignDry (int ch, int n) noexcept;
    void mixDry (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& dry, int ch, int n) noexcept;

    double sampleRate = 44100.0;
    int maxBlockSize = 512;
    int numChannels = 2;
    // Every factor the engine can switch to is built in prepare(), so a change of
    // the oversampling choice on the audio thread only switches and resets.
    std::array<std::unique_ptr<juce::dsp::Oversampling<float>>, maxOversamplingChoice + 1> oversamplers;
    juce::dsp::Oversampling<float>* oversampler = nullptr;
    // At 2x JUCE's stage runs as the same arithmetic two channels at a time; JUCE's own
    // oversampler still tells its latency.
    velmik::TwoTimesPolyphase twoTimes;
    int oversamplingFactor = 2;
    int currentOversampling = -1;
    int latencySamples = 0;

    juce::AudioBuffer<float> dryBuffer;
    std::vector<float> gainRamp;
    std::vector<float> wowDelays;
    std::vector<float*> oversampledChannels;
    AlignmentDelay dryDelay;
    PhaseMatchedDry matchedDry;

    // Drive and bias ramp across a block from where they stand at its start, and their
    // ramps may end inside it.
    velmik::LinearRamp driveSmoother, biasSmoother;
    LinearSmoother mixSmoother, wowSmoother, autoGainMix;
    MultiplicativeSmoother inGainSmoother, outGainSmoother, hpfSmoother, lpfSmoother;
    // The parameters the targets were last set from: a host sends the same ones block
    // after block, and the gains' targets cost a power each.
    EngineParams targetsFrom;
    bool haveTargets = false;
    bool warmingUp = false;

    ChangeDetector changeDetector;
    DriveBand driveBand;
    velmik::SaturationStage saturation;
    velmik::DroopCompensation droop;
    TapeTone tone;
    WowFlutter wow;
    LevelMatcher levelMatcher;
};
