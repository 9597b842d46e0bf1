#pragma once

#include "processor/MeterSource.h"
#include <array>
#include <atomic>

// The levels behind MeterSource. The audio thread adds each block's peaks without a lock;
// each reader takes, per channel, the largest since its last read. A read that finds no
// block come since its last gives what that one gave, until none has come for longer than
// a host takes for two of the largest blocks and a little more: then silence. A reader
// back after more than half a second of audio (an editor opened again) starts from the
// last block's peak, not from the loudest of all it missed.
class LevelTaps
{
public:
    // Sets how long a pause in the audio reads as a stop.
    void prepare (double sampleRate, int maximumBlockSize) noexcept;

    // Audio thread: a block's peaks of channels 0 and 1, before processing and after, and its length.
    void add (const float (&input)[2], const float (&output)[2], int samples) noexcept;

    // One thread per reader.
    float read (MeterSource::Reader reader, bool output, int channel) noexcept;

private:
    static constexpr int channels = 4; // input left and right, output left and right

    std::array<std::array<std::atomic<float>, channels>, MeterSource::readers> peaks {};
    std::array<std::atomic<float>, channels> lastBlock {};
    std::atomic<unsigned> blocks { 0 };
    std::atomic<unsigned long long> samplesAdded { 0 };
    std::atomic<double> pauseMs { 100.0 }, awaySamples { 24000.0 };

    // Each reader's own: when it last found a block come, and per channel what it took last.
    struct Arrival
    {
        unsigned blocks = 0;
        double atMs = 0.0;
    };
    struct Taken
    {
        unsigned blocks = 0;
        float level = 0.0f;
        unsigned long long readAt = 0; // the audio's samples at the last read
    };
    std::array<Arrival, MeterSource::readers> arrivals {};
    std::array<std::array<Taken, channels>, MeterSource::readers> taken {};
};
