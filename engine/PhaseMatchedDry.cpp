#include "engine/PhaseMatchedDry.h"
#include "engine/AntiAliasedCurve.h"

namespace
{
// JUCE's first 2x stage at its best quality: transition widths and stop-band
// attenuations of the half-band filters up and down.
constexpr float upTransition = 0.10f * 0.5f, upStopBandDb = -90.0f;
constexpr float downTransition = 0.12f * 0.5f, downStopBandDb = -75.0f;

// The coefficients in JUCE's order; returns the number of direct-path sections.
int allPassCoefficients (float transition, float stopBandDb, std::vector<float>& coefficients)
{
    const auto structure =
        juce::dsp::FilterDesign<float>::designIIRLowpassHalfBandPolyphaseAllpassMethod (transition, stopBandDb);
    coefficients.clear();
    for (int i = 0; i < structure.directPath.size(); ++i)
        coefficients.push_back (structure.directPath.getObjectPointer (i)->coefficients[0]);
    // The delayed path's first section is the delay itself.
    for (int i = 1; i < structure.delayedPath.size(); ++i)
        coefficients.push_back (structure.delayedPath.getObjectPointer (i)->coefficients[0]);
    return structure.directPath.size();
}

// A row of first-order all-pass sections, as JUCE's polyphase stages run them.
inline float allPass (const float* coefficients, float* memories, int from, int to, float input) noexcept
{
    for (int k = from; k < to; ++k)
    {
        const auto alpha = coefficients[k];
        const auto output = alpha * input + memories[k];
        memories[k] = input - alpha * output;
        input = output;
    }
    return input;
}
} // namespace

void PhaseMatchedDry::prepare (double newSampleRate, int numChannels, int maxBlockSize)
{
    sampleRate = newSampleRate;
    maxBlock = juce::jmax (1, maxBlockSize);
    buffer.setSize (juce::jmax (1, numChannels), maxBlock);
    upDirect = allPassCoefficients (upTransition, upStopBandDb, upCoefficients);
    downDirect = allPassCoefficients (downTransition, downStopBandDb, downCoefficients);
    ChannelState fresh;
    fresh.up.assign (upCoefficients.size(), 0.0f);
    fresh.down.assign (downCoefficients.size(), 0.0f);
    channels.assign ((size_t)buffer.getNumChannels(), fresh);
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
    for (auto& state : channels)
    {
        std::fill (state.up.begin(), state.up.end(), 0.0f);
        std::fill (state.down.begin(), state.down.end(), 0.0f);
        state.downDelay = state.x1 = state.x2 = 0.0f;
    }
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
        auto& state = channels[(size_t)c];
        auto* x = buffer.getWritePointer (c);
        auto x1 = state.x1, x2 = state.x2;
        for (int i = 0; i < n; ++i)
        {
            const auto x0 = x[i];
            x[i] = velmik::kernelAverage (x0, x1, x2, velmik::CurveKernel::triangle);
            x2 = x1;
            x1 = x0;
        }
        state.x1 = x1;
        state.x2 = x2;
    }
}

void PhaseMatchedDry::runTwoTimes (int ch, int n) noexcept
{
    const auto* cu = upCoefficients.data();
    const auto* cd = downCoefficients.data();
    const auto upCount = (int)upCoefficients.size(), downCount = (int)downCoefficients.size();
    for (int c = 0; c < ch; ++c)
    {
        auto& state = channels[(size_t)c];
        auto* x = buffer.getWritePointer (c);
        auto* up = state.up.data();
        auto* down = state.down.data();
        auto delay = state.downDelay, x1 = state.x1, x2 = state.x2;
        for (int i = 0; i < n; ++i)
        {
            // Up: the two phases of the 2x signal.
            const auto even = allPass (cu, up, 0, upDirect, x[i]);
            const auto odd = allPass (cu, up, upDirect, upCount, x[i]);
            // The kernel's average along the 2x signal.
            const auto averagedEven = velmik::kernelAverage (even, x1, x2, velmik::CurveKernel::hat);
            const auto averagedOdd = velmik::kernelAverage (odd, even, x1, velmik::CurveKernel::hat);
            x2 = even;
            x1 = odd;
            // Down.
            const auto direct = allPass (cd, down, 0, downDirect, averagedEven);
            x[i] = (delay + direct) * 0.5f;
            delay = allPass (cd, down, downDirect, downCount, averagedOdd);
        }
        state.downDelay = delay;
        state.x1 = x1;
        state.x2 = x2;
        // JUCE snaps its sections' memories to zero after each block.
        for (auto& m : state.up)
            juce::dsp::util::snapToZero (m);
        for (auto& m : state.down)
            juce::dsp::util::snapToZero (m);
    }
}
