#pragma once

#include "engine/CrossFade.h"
#include "engine/InputHistory.h"
#include "engine/TapeEngine.h"
#include <array>
#include <atomic>

// The signal path as the processor runs it: two engines and a cross-fade between them.
// A change that no smoother can ramp (another character or oversampling, tape speed,
// Mid-Side) starts the engine that is not playing on the new settings, warmed on the
// recent input so that its filters hold what they would have held had it run all
// along, and fades to it; each engine keeps its own latency, its dry signal aligned
// with it. Switched back during the fade, the fade reverses; any other switch waits
// until the fade is done. The dry signal for a bypass fades the same way, from the old
// latency to the new.
class EngineSwitch
{
public:
    // The engines are prepared for blocks of this many samples at most; longer blocks run
    // in pieces (the engine sounds the same in any blocks).
    static constexpr int maxPiece = 512;
    static constexpr double fadeSeconds = 0.01, warmUpSeconds = 0.01;

    void prepare (const EngineParams& params, double sampleRate, int maximumBlockSize, int channelCount);
    // The engine playing on these settings, as if prepared with them, and alone.
    void restart (const EngineParams& params) noexcept;
    // See TapeEngine::reset: the engines that play.
    void reset (bool keepLevelMatch) noexcept;

    // One block: takes the settings, keeps the block's input, writes the wet signal over it
    // when `wet` and, when `dry` is given, the input aligned with the latency into `dry`,
    // both faded alike while a switch fades. The block has at most the prepared channels.
    void process (const EngineParams& params, juce::AudioBuffer<float>& buffer, bool wet,
                  juce::AudioBuffer<float>* dry) noexcept;

    // The engine playing, or faded to: its latency is the one to report, its read-outs the
    // ones to show.
    const TapeEngine& getEngine() const noexcept { return engines[(size_t)playing.load (std::memory_order_relaxed)]; }
    int getLatencySamples() const noexcept { return engines[(size_t)target()].getLatencySamples(); }
    bool isFading() const noexcept { return ! fade.isDone(); }

private:
    int target() const noexcept { return fade.isTowardsB() ? 1 : 0; }
    void follow (const EngineParams& params) noexcept;
    void start (int engine, const EngineParams& params) noexcept;
    void processWet (juce::AudioBuffer<float>& piece, int ch, int n) noexcept;
    void readDry (juce::AudioBuffer<float>& dry, int offset, int ch, int n) noexcept;

    std::array<TapeEngine, 2> engines;
    CrossFade fade; // from engines[0] to engines[1]
    std::atomic<int> playing { 0 };
    InputHistory history;
    juce::AudioBuffer<float> otherWet, otherDry; // engines[0]'s while both play
    int warmUpSamples = 256;
};
