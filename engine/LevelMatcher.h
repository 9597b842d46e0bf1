#pragma once

#include "engine/EngineParams.h"
#include <juce_audio_basics/juce_audio_basics.h>
#include <vector>

// How much the sound-changing settings moved since the last block: 0 for no
// change, else 0.001 (tiny) to 1 (a full change, e.g. another character).
class ChangeDetector
{
public:
    float measureChange (const EngineParams& params) noexcept;
    void forget() noexcept { haveLast = false; }

private:
    EngineParams last;
    bool haveLast = false;
};

// Automatic level matching: compares the power of the processed signal with that
// of the aligned dry input and scales the result so both average the same. After
// a change it follows fast for 30 ms, otherwise it averages over up to a second.
class LevelMatcher
{
public:
    using Smoother = juce::SmoothedValue<float, juce::ValueSmoothingTypes::Linear>;

    // The largest power a sample may have to count (+42 dBFS, half the engine's input
    // limit); each louder one sets the next samples aside too, for the filters' ringing.
    static constexpr double largestPower = 128.0 * 128.0;
    static constexpr int setAsideSamples = 256;

    void prepare (double newSampleRate, int maxBlockSize);
    void reset (bool keepLevelMatch) noexcept;
    void noteChange (float amount) noexcept;

    // Scales `out` (ch channels, n samples) towards the level of `dry`; `wowDelays` holds
    // the wow delay of each sample (0 while wow is off), or is null when no sample is
    // delayed; `autoGainMix` fades the correction.
    void process (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& dry, int ch, int n,
                  const float* wowDelays, Smoother& autoGainMix) noexcept;

    float getMatchGain() const noexcept { return matchGain; }
    // The level change the engine makes before matching, in dB (positive: louder).
    float getLevelMatchDb() const noexcept { return powerRatioToDb (levelRatio); }
    // The ratio of the processed power to the dry power after the last block, or 1 while
    // either is under the floor; the audio thread keeps the ratio, a reader takes its log.
    float getLevelRatio() const noexcept { return levelRatio; }
    static float powerRatioToDb (float ratio) noexcept { return 10.0f * std::log10 (ratio); }

private:
    double readHistory (double delay) const noexcept;
    // Returns whether any sample is silent on both sides (or set aside, which counts as silent).
    bool measurePowers (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& dry, int ch,
                        int n) noexcept;
    bool setAsideOutOfRange (int n) noexcept;
    // Nothing on either side: such a sample leaves the averages alone.
    bool isSilentAt (int i) const noexcept;
    bool hasSilence (int n) const noexcept;
    bool isSilent (int n) const noexcept;
    void holdThroughSilence (int n, Smoother& autoGainMix) noexcept;
    // Returns whether any power was read back from the history.
    bool delayDryPowers (const float* wowDelays, int n) noexcept;
    // These replace the block's powers with the averages after each sample.
    void average (int n, bool anySilent) noexcept;
    void averageRun (int start, int end) noexcept;
    void followGrowingMean (int start, int end) noexcept;
    void noteSettledAt (int sample) noexcept;
    // The match gain after each sample, into gains.
    void followMatchGain (int n) noexcept;
    void setFastTimeConstant (double seconds) noexcept;
    void applyMatchGains (juce::AudioBuffer<float>& out, int ch, int n, Smoother& autoGainMix) noexcept;
    bool canRunSettled (int n, const Smoother& autoGainMix) const noexcept;
    void runSettled (juce::AudioBuffer<float>& out, int ch, int n, float autoGainShare) noexcept;
    double settleLength() const noexcept { return sampleRate * 0.005; }

    double sampleRate = 44100.0;
    double avgDryPower = 0.0, avgOutPower = 0.0;
    double averagedSamples = 0.0;
    double fastTimeConstant = 0.002;
    double fastLength = 1.0, fastKeep = 0.0; // in samples, and the fast average's pole
    int holdSamples = 0;
    int setAsideFor = 0; // samples still to set aside after one out of range
    float matchGain = 1.0f;
    bool settled = false;
    int settledFrom = 0; // the block's first sample after the matcher settled
    float levelRatio = 1.0f;
    std::vector<double> dryPowerHistory;
    int historyMask = 63, historyWrite = 0;

    // Per-sample powers (mean over the channels), then the averages after each sample,
    // and the gains of the current block.
    std::vector<double> outPowers, dryPowers;
    std::vector<float> gains;
};
