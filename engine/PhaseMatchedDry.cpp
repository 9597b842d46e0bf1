#include "engine/PhaseMatchedDry.h"

void PhaseMatchedDry::prepare (int numChannels, int maxBlockSize)
{
    maxBlock = juce::jmax (1, maxBlockSize);
    buffer.setSize (juce::jmax (1, numChannels), maxBlock);
    for (int choice = 0; choice <= maxChoice; ++choice)
        oversamplers[(size_t)choice] = velmik::makeOversampler (buffer.getNumChannels(), choice, maxBlock);
    current = nullptr;
    inStep = false;
}

void PhaseMatchedDry::setChoice (int choice) noexcept
{
    current = oversamplers[(size_t)juce::jlimit (0, maxChoice, choice)].get();
    reset();
}

void PhaseMatchedDry::reset() noexcept
{
    if (current != nullptr)
        current->reset();
    inStep = true;
}

const juce::AudioBuffer<float>& PhaseMatchedDry::process (const juce::AudioBuffer<float>& dry, int ch, int n,
                                                          const AlignmentDelay& history) noexcept
{
    ch = juce::jmin (ch, buffer.getNumChannels());
    n = juce::jmin (n, maxBlock);

    if (! inStep)
    {
        current->reset();
        for (int done = 0; done < replaySamples;)
        {
            const auto length = juce::jmin (maxBlock, replaySamples - done);
            for (int c = 0; c < ch; ++c)
                history.copyPast (c, replaySamples - done, buffer.getWritePointer (c), length);
            run (ch, length);
            done += length;
        }
        inStep = true;
    }

    for (int c = 0; c < ch; ++c)
        buffer.copyFrom (c, 0, dry, c, 0, n);
    run (ch, n);
    return buffer;
}

void PhaseMatchedDry::run (int ch, int n) noexcept
{
    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t)ch, (size_t)n);
    current->processSamplesUp (block);
    current->processSamplesDown (block);
}
