#pragma once

#include "engine/TapeEngine.h"
#include <functional>
#include <vector>

// Runs a signal through a TapeEngine in blocks; every channel gets the same input.
// Returns channel 0 of the output.
inline std::vector<float> runEngine (TapeEngine& engine, const std::vector<float>& input, int blockSize,
                                     int channels = 1, const std::function<void (long long position)>& beforeBlock = {})
{
    std::vector<float> output (input.size());
    juce::AudioBuffer<float> buffer (channels, blockSize);
    for (size_t start = 0; start < input.size(); start += (size_t)blockSize)
    {
        const auto n = (int)std::min ((size_t)blockSize, input.size() - start);
        if (beforeBlock)
            beforeBlock ((long long)start);
        juce::AudioBuffer<float> view (buffer.getArrayOfWritePointers(), channels, 0, n);
        for (int ch = 0; ch < channels; ++ch)
            for (int i = 0; i < n; ++i)
                view.setSample (ch, i, input[start + (size_t)i]);
        engine.process (view);
        for (int i = 0; i < n; ++i)
            output[start + (size_t)i] = view.getSample (0, i);
    }
    return output;
}

// The engine with the parameters that isolate one stage: no level matching unless asked.
inline EngineParams quietParams (float drive, int character, int oversampling, bool autoGain = false)
{
    EngineParams p;
    p.drive = drive;
    p.character = character;
    p.oversampling = oversampling;
    p.autoGain = autoGain;
    return p;
}
