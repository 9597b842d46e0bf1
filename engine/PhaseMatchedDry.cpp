#include "engine/PhaseMatchedDry.h"
#include "engine/AntiAliasedCurve.h"

using velmik::Quad;

void PhaseMatchedDry::prepare (double newSampleRate, int numChannels, int maxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlock = juce::jmax (1, maxBlockSize);
    buffer.setSize (juce::jmax (1, numChannels), maxBlock);
    up.design (true);
    down.design (false);
    pairs.assign ((size_t)(buffer.getNumChannels() + 1) / 2, PairState {});
    baseHistory.assign ((size_t)buffer.getNumChannels(), { 0.0f, 0.0f });
    droop.prepare (buffer.getNumChannels());
    // The higher factors run a JUCE oversampler; 1x and 2x need none.
    for (int c = 2; c <= maxChoice; ++c)
        oversamplers[(size_t)c] = velmik::makeOversampler (buffer.getNumChannels(), c, maxBlock);
    current = nullptr;
    inStep = false;
}

void PhaseMatchedDry::setChoice (int newChoice) noexcept
{
    choice = juce::jlimit (0, maxChoice, newChoice);
    current = oversamplers[(size_t)choice].get();
    droop.setOversampling (choice, sampleRate);
    reset();
}

void PhaseMatchedDry::reset() noexcept
{
    clear();
    inStep = true;
}

void PhaseMatchedDry::clear() noexcept
{
    if (current != nullptr)
        current->reset();
    droop.reset();
    std::fill (pairs.begin(), pairs.end(), PairState {});
    std::fill (baseHistory.begin(), baseHistory.end(), std::array<float, 2> { 0.0f, 0.0f });
}

const juce::AudioBuffer<float>& PhaseMatchedDry::process (const juce::AudioBuffer<float>& dry, int ch, int n,
                                                          const AlignmentDelay& history) noexcept
{
    ch = juce::jmin (ch, buffer.getNumChannels());
    n = juce::jmin (n, maxBlock);

    if (! inStep)
    {
        clear();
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
    droop.process (buffer.getArrayOfWritePointers(), ch, n);
    if (choice == 0)
        runBaseRate (ch, n);
    else if (choice == 1)
        runTwoTimes (ch, n);
    else
    {
        juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t)ch, (size_t)n);
        current->processSamplesUp (block);
        current->processSamplesDown (block);
    }
}

void PhaseMatchedDry::runBaseRate (int ch, int n) noexcept
{
    for (int c = 0; c < ch; ++c)
    {
        auto* x = buffer.getWritePointer (c);
        auto [x1, x2] = baseHistory[(size_t)c];
        for (int i = 0; i < n; ++i)
        {
            const auto x0 = x[i];
            x[i] = velmik::kernelAverage (x0, x1, x2, velmik::CurveKernel::plateau);
            x2 = x1;
            x1 = x0;
        }
        baseHistory[(size_t)c] = { x1, x2 };
    }
}

void PhaseMatchedDry::runTwoTimes (int ch, int n) noexcept
{
    // JUCE's 2x design has four sections up and three down in each path; those counts
    // get a loop whose memories stay in registers.
    if (up.count == 4 && down.count == 3)
        runTwoTimes<4, 3> (ch, n);
    else
        runTwoTimes<0, 0> (ch, n);
}

template <int UpCount, int DownCount>
void PhaseMatchedDry::runTwoTimes (int ch, int n) noexcept
{
    const auto third = Quad::all (1.0f / 3.0f);
    for (int c = 0; c < ch; c += 2)
    {
        auto& pair = pairs[(size_t)c / 2];
        auto* left = buffer.getWritePointer (c);
        auto* right = c + 1 < ch ? buffer.getWritePointer (c + 1) : nullptr;
        auto previous = pair.previous;
        auto delayed = pair.delayed;
        // Coefficients and memories of both rows, held for the block.
        Quad upAlpha[velmik::HalfBandSections::maxCount], upMemory[velmik::HalfBandSections::maxCount];
        Quad downAlpha[velmik::HalfBandSections::maxCount], downMemory[velmik::HalfBandSections::maxCount];
        up.load (upAlpha);
        down.load (downAlpha);
        up.copy (pair.up, upMemory);
        down.copy (pair.down, downMemory);
        for (int i = 0; i < n; ++i)
        {
            const auto l = left[i], r = right != nullptr ? right[i] : 0.0f;
            // Up: the 2x signal's even and odd samples of both channels.
            const auto upsampled = up.run<UpCount> (Quad::of (l, l, r, r), upAlpha, upMemory);
            // The kernel's average along the 2x signal, as velmik::kernelAverage computes it:
            // even: (even, previous odd, previous even); odd: (odd, even, previous odd).
            const auto x1 = Quad::oddThenEven (previous, upsampled);
            const auto averaged = x1 + ((upsampled - x1) + (previous - x1)) * third;
            previous = upsampled;
            // Down: the even samples through the direct path, the odd ones through the
            // delayed path, whose output joins the next sample's.
            velmik::joinPaths (down.run<DownCount> (averaged, downAlpha, downMemory), delayed, left[i],
                               right != nullptr ? right + i : nullptr);
        }
        pair.previous = previous;
        pair.delayed = delayed;
        velmik::snapToZero (upMemory, up.count);
        velmik::snapToZero (downMemory, down.count);
        up.copy (upMemory, pair.up);
        down.copy (downMemory, pair.down);
    }
}
