#pragma once

#include "processor/PluginProcessor.h"
#include <functional>
#include <vector>

// Drives a processor in-process the way a host does: parameters set through the
// parameter objects, blocks handed to processBlock on the calling thread.
struct ProcessorHarness
{
    VelmikTapeAudioProcessor processor;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> block;
    long long position = 0; // samples processed so far

    void set (const char* id, float value)
    {
        auto* parameter = processor.apvts.getParameter (id);
        parameter->setValueNotifyingHost (parameter->convertTo0to1 (value));
    }

    void prepare (double sampleRate, int maxBlock, int channels = 2)
    {
        const auto set = juce::AudioChannelSet::canonicalChannelSet (channels);
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add (set);
        layout.outputBuses.add (set);
        processor.setBusesLayout (layout);
        processor.prepareToPlay (sampleRate, maxBlock);
        block.setSize (channels, maxBlock);
        position = 0;
    }

    // Runs `samples` samples in blocks of `blockSize`; input(channel, absolute sample index).
    // Returns channel 0 of the output.
    std::vector<float> run (int samples, int blockSize, const std::function<float (int, long long)>& input)
    {
        std::vector<float> out;
        out.reserve ((size_t)samples);
        for (int done = 0; done < samples;)
        {
            const auto n = std::min (blockSize, samples - done);
            block.setSize (block.getNumChannels(), n, false, false, true);
            for (int ch = 0; ch < block.getNumChannels(); ++ch)
                for (int i = 0; i < n; ++i)
                    block.setSample (ch, i, input (ch, position + i));

            processor.processBlock (block, midi);

            for (int i = 0; i < n; ++i)
                out.push_back (block.getSample (0, i));
            position += n;
            done += n;
        }
        return out;
    }

    static float dc (int, long long) { return 1.0f; }
};
