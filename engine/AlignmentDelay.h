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
    void process (int channel, float* samples, int n) noexcept { process (channel, samples, samples, n); }

    // Delays n samples of one channel from `in` into `out` (the same or apart): a stretch
    // at a time, each first written into the ring and then read back from `delay` samples
    // earlier.
    void process (int channel, const float* in, float* out, int n) noexcept
    {
        if ((std::size_t)channel >= rings.size())
            return;

        auto* ring = rings[(std::size_t)channel].data();
        auto write = writePositions[(std::size_t)channel];
        for (int done = 0; done < n;)
        {
            // The stretch may not overwrite what it still has to read.
            const auto length = std::min (n - done, size - delay);
            const auto head = std::min (length, size - write);
            std::copy (in + done, in + done + head, ring + write);
            std::copy (in + done + head, in + done + length, ring);
            const auto read = (write - delay) & mask;
            const auto tail = std::min (length, size - read);
            std::copy (ring + read, ring + read + tail, out + done);
            std::copy (ring, ring + (length - tail), out + done + tail);
            write = (write + length) & mask;
            done += length;
        }
        writePositions[(std::size_t)channel] = write;
    }

    // Takes n samples of one channel into the history without reading any back, for a
    // block whose delayed signal nobody hears; what comes out later is as after process().
    void push (int channel, const float* in, int n) noexcept
    {
        if ((std::size_t)channel >= rings.size())
            return;

        // Of a longer stretch only the last ring's worth stays.
        if (n > size)
        {
            in += n - size;
            n = size;
        }
        auto* ring = rings[(std::size_t)channel].data();
        const auto write = writePositions[(std::size_t)channel];
        const auto head = std::min (n, size - write);
        std::copy (in, in + head, ring + write);
        std::copy (in + head, in + n, ring);
        writePositions[(std::size_t)channel] = (write + n) & mask;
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
