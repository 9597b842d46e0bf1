/*
 * Passes block peaks from the audio thread to the readers through atomics. Each add raises a
 * separate set of held peaks per reader, and read takes a peak by exchanging it for zero, so one
 * reader never empties another's. Block and sample counts tell a read whether audio has come since
 * and how much it missed.
 */
#include "processor/LevelTaps.h"
#include <algorithm>
#include <juce_core/juce_core.h>

void LevelTaps::prepare (double sampleRate, int maximumBlockSize) noexcept
{
    // The lower bounds keep the division defined. For 480 samples at 48000 Hz a block lasts 10 ms,
    // so the pause limit is 70 ms and a reader counts as away after 24000 samples.
    const auto blockMs = 1000.0 * std::max (maximumBlockSize, 1) / std::max (sampleRate, 1.0);
    pauseMs.store (2.0 * blockMs + 50.0, std::memory_order_relaxed);
    awaySamples.store (0.5 * sampleRate, std::memory_order_relaxed);
}

void LevelTaps::add (const float (&input)[2], const float (&output)[2], int samples) noexcept
{
    const float levels[channels] = { input[0], input[1], output[0], output[1] };
    for (int k = 0; k < channels; ++k)
        lastBlock[(size_t)k].store (levels[k], std::memory_order_relaxed);
    for (auto& reader : peaks)
        for (int k = 0; k < channels; ++k)
        {
            auto& peak = reader[(size_t)k];
            auto current = peak.load (std::memory_order_relaxed);
            // A reader may swap the peak for zero in between; the failed exchange then reloads
            // current and the comparison runs again.
            while (levels[k] > current && ! peak.compare_exchange_weak (current, levels[k], std::memory_order_relaxed))
            {
            }
        }
    samplesAdded.store (samplesAdded.load (std::memory_order_relaxed) + (unsigned long long)std::max (samples, 0),
                        std::memory_order_relaxed);
    // Stored last, with release: a reader that acquires this count also sees the levels stored
    // before it.
    blocks.store (blocks.load (std::memory_order_relaxed) + 1, std::memory_order_release);
}

float LevelTaps::read (MeterSource::Reader reader, bool output, int channel) noexcept
{
    const auto r = (size_t)reader;
    const auto k = (size_t)((output ? 2 : 0) + std::clamp (channel, 0, 1));
    const auto now = juce::Time::getMillisecondCounterHiRes();
    const auto count = blocks.load (std::memory_order_acquire);

    auto& arrival = arrivals[r];
    // The arrival time is shared by the reader's four channels, while the block count in Taken is
    // per channel, so reading one channel does not use up the block for the others.
    if (count != arrival.blocks)
        arrival = { count, now };
    auto& last = taken[r][k];
    const auto audio = samplesAdded.load (std::memory_order_relaxed);
    const auto away = (double)(audio - last.readAt) > awaySamples.load (std::memory_order_relaxed);
    last.readAt = audio;
    if (count != last.blocks)
    {
        last.blocks = count;
        last.level = peaks[r][k].exchange (0.0f, std::memory_order_relaxed);
        if (away)
            last.level = lastBlock[k].load (std::memory_order_relaxed);
    }
    return now - arrival.atMs > pauseMs.load (std::memory_order_relaxed) ? 0.0f : last.level;
}
