#pragma once

#include <algorithm>
#include <cmath>
#include <juce_core/juce_core.h>
#include <vector>

// The recent input of every channel: where a signal path that starts anew warms its
// filters, and where the dry signal is read with a latency. It is kept as it came and
// read with silence in place of samples that are no numbers.
class InputHistory
{
public:
    void prepare (int numChannels, int samples)
    {
        size = juce::nextPowerOfTwo (std::max (samples, 2));
        rings.assign ((size_t)std::max (numChannels, 1), std::vector<float> ((size_t)size, 0.0f));
        write = 0;
    }

    // Appends n samples of each of ch channels (at most the prepared ones); of more than
    // the history holds, the last.
    void push (const float* const* channels, int ch, int n) noexcept
    {
        const auto skipped = std::max (n - size, 0);
        n -= skipped;
        const auto head = std::min (n, size - write);
        for (int c = 0; c < std::min (ch, (int)rings.size()); ++c)
        {
            const auto* in = channels[c] + skipped;
            auto* ring = rings[(size_t)c].data();
            std::copy (in, in + head, ring + write);
            std::copy (in + head, in + n, ring);
        }
        write = (write + n) & (size - 1);
    }

    // Copies n samples of one channel that began `samplesBack` samples before the next one
    // to come, oldest first.
    void read (int channel, int samplesBack, float* destination, int n) const noexcept
    {
        const auto* ring = rings[(size_t)std::min (channel, (int)rings.size() - 1)].data();
        const auto start = write - samplesBack;
        for (int i = 0; i < n; ++i)
        {
            const auto x = ring[(start + i) & (size - 1)];
            destination[i] = std::isfinite (x) ? x : 0.0f;
        }
    }

private:
    std::vector<std::vector<float>> rings;
    int size = 2, write = 0;
};
