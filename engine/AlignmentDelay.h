#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

// An integer delay of up to 1023 samples per channel that lines a signal up with
// the oversampler's latency: each sample comes out `delay` samples later.
class AlignmentDelay
{
public:
    static constexpr int maxDelay = 1023;

    void prepare (int numChannels)
    {
        rings.assign ((std::size_t)numChannels, std::vector<float> (size, 0.0f));
        writePositions.assign ((std::size_t)numChannels, 0);
    }

    void setDelay (int samples) noexcept { delay = samples < 0 ? 0 : (samples > maxDelay ? maxDelay : samples); }
    int getDelay() const noexcept { return delay; }

    void reset() noexcept
    {
        for (auto& ring : rings)
            std::fill (ring.begin(), ring.end(), 0.0f);
    }

    // Delays n samples of one channel in place.
    void process (int channel, float* samples, int n) noexcept
    {
        if ((std::size_t)channel >= rings.size())
            return;

        auto* ring = rings[(std::size_t)channel].data();
        auto write = writePositions[(std::size_t)channel];
        for (int i = 0; i < n; ++i)
        {
            ring[write] = samples[i];
            samples[i] = ring[(write - delay) & mask];
            write = (write + 1) & mask;
        }
        writePositions[(std::size_t)channel] = write;
    }

    // Copies `count` samples of one channel's past input, oldest first, starting
    // `samplesBack` (at most the ring's size) samples before the next one to come.
    void copyPast (int channel, int samplesBack, float* destination, int count) const noexcept
    {
        if ((std::size_t)channel >= rings.size())
            return;

        const auto* ring = rings[(std::size_t)channel].data();
        const auto start = writePositions[(std::size_t)channel] - samplesBack;
        for (int i = 0; i < count; ++i)
            destination[i] = ring[(start + i) & mask];
    }

private:
    static constexpr int size = 1024;
    static constexpr int mask = size - 1;

    std::vector<std::vector<float>> rings;
    std::vector<int> writePositions;
    int delay = 0;
};
