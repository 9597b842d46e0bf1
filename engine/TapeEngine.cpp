#include "engine/TapeEngine.h"
#include "engine/Smoothing.h"

using velmik::setSmoothedTarget;
using velmik::snapToTarget;

namespace
{
constexpr double smoothingSeconds = 0.02;

std::unique_ptr<juce::dsp::Oversampling<float>> makeOversampler (int channels, int choice, int maxBlock)
{
    auto os = std::make_unique<juce::dsp::Oversampling<float>> (
        (size_t)channels, (size_t)choice, juce::dsp::Oversampling<float>::filterHalfBandPolyphaseIIR, true, false);
    os->initProcessing ((size_t)maxBlock);
    return os;
}
} // namespace

TapeEngine::TapeEngine()
{
    driveSmoother.setCurrentAndTargetValue (0.0f);
    biasSmoother.setCurrentAndTargetValue (0.0f);
    mixSmoother.setCurrentAndTargetValue (1.0f);
    wowSmoother.setCurrentAndTargetValue (0.0f);
    autoGainMix.setCurrentAndTargetValue (1.0f);
    inGainSmoother.setCurrentAndTargetValue (1.0f);
    outGainSmoother.setCurrentAndTargetValue (1.0f);
    hpfSmoother.setCurrentAndTargetValue (20.0f);
    lpfSmoother.setCurrentAndTargetValue (20000.0f);
}

TapeEngine::~TapeEngine() = default;

void TapeEngine::prepare (double newSampleRate, int maximumBlockSize, int channelCount)
{
    sampleRate = newSampleRate;
    maxBlockSize = juce::jmax (maximumBlockSize, 1);
    numChannels = juce::jmax (channelCount, 1);

    if (dryBuffer.getNumChannels() != numChannels || dryBuffer.getNumSamples() != maxBlockSize)
        dryBuffer.setSize (numChannels, maxBlockSize);

    const juce::dsp::ProcessSpec spec{sampleRate, (juce::uint32)maxBlockSize, (juce::uint32)numChannels};
    bypassDelay.prepare (spec);
    dryDelay.prepare (spec);

    const auto rampSteps = (int)std::floor (sampleRate * smoothingSeconds);
    for (auto* s : {&driveSmoother, &biasSmoother, &mixSmoother, &wowSmoother, &autoGainMix})
        s->reset (rampSteps);
    for (auto* s : {&inGainSmoother, &outGainSmoother, &hpfSmoother, &lpfSmoother})
        s->reset (rampSteps);

    gainRamp.assign ((size_t)maxBlockSize, 1.0f);

    for (int choice = 0; choice <= maxOversamplingChoice; ++choice)
        oversamplers[(size_t)choice] = makeOversampler (numChannels, choice, maxBlockSize);

    oversampler = nullptr;
    currentOversampling = -1;
    reconfigureOversampling (params.oversampling);
    bypassDelay.reset();
    reset (false);
}

void TapeEngine::reconfigureOversampling (int choice)
{
    const auto c = juce::jlimit (0, maxOversamplingChoice, choice);

    if (c == currentOversampling && oversampler != nullptr)
        return;

    auto& slot = oversamplers[(size_t)c];
    if (slot == nullptr)
        slot = makeOversampler (numChannels, c, maxBlockSize);

    oversampler = slot.get();
    oversampler->reset();
    oversamplingFactor = 1 << c;
    latencySamples = (int)std::lround (oversampler->getLatencyInSamples());
    currentOversampling = c;

    const auto alignment = (float)juce::jlimit (0, maxAlignmentDelay, latencySamples);
    for (auto* delay : {&bypassDelay, &dryDelay})
    {
        delay->setDelay (alignment);
        delay->reset();
    }
}

void TapeEngine::reset (bool keepLevelMatch)
{
    juce::ignoreUnused (keepLevelMatch);

    if (oversampler != nullptr)
        oversampler->reset();

    dryDelay.reset();
    levelMatchDb = 0.0f;

    updateSmootherTargets();
    for (auto* s : {&driveSmoother, &biasSmoother, &mixSmoother, &wowSmoother, &autoGainMix})
        snapToTarget (*s);
    for (auto* s : {&inGainSmoother, &outGainSmoother, &hpfSmoother, &lpfSmoother})
        snapToTarget (*s);
}

void TapeEngine::updateSmootherTargets() noexcept
{
    setSmoothedTarget (driveSmoother, std::sqrt (juce::jlimit (0.0f, 1.0f, params.drive)));
    setSmoothedTarget (autoGainMix, params.autoGain ? 1.0f : 0.0f);
    setSmoothedTarget (biasSmoother, juce::jlimit (-1.0f, 1.0f, params.bias));
    setSmoothedTarget (mixSmoother, juce::jlimit (0.0f, 1.0f, params.mix));
    setSmoothedTarget (wowSmoother, juce::jlimit (0.0f, 1.0f, params.wowFlutter));
    setSmoothedTarget (inGainSmoother, velmik::decibelsToGainOrZero (params.inGainDb));
    setSmoothedTarget (outGainSmoother, velmik::decibelsToGainOrZero (params.outGainDb));
    setSmoothedTarget (hpfSmoother, juce::jlimit (20.0f, 20000.0f, params.driveHpfHz));
    setSmoothedTarget (lpfSmoother, juce::jlimit (20.0f, 20000.0f, params.driveLpfHz));
}

void TapeEngine::ensureScratch (int ch, int n)
{
    if (dryBuffer.getNumChannels() < ch || dryBuffer.getNumSamples() < n)
        dryBuffer.setSize (ch, n);

    if ((int)gainRamp.size() < n)
        gainRamp.resize ((size_t)n, 1.0f);
}

void TapeEngine::process (juce::AudioBuffer<float>& buffer)
{
    const auto ch = juce::jmin (numChannels, buffer.getNumChannels());
    const auto n = buffer.getNumSamples();

    if (ch < 1 || n < 1)
        return;

    if (n <= maxBlockSize)
    {
        processChunk (buffer, ch, n);
        return;
    }

    // The oversampler only holds maxBlockSize samples: a host that sends a larger
    // block than it announced gets it processed in prepared-size pieces.
    for (int start = 0; start < n; start += maxBlockSize)
    {
        const auto length = juce::jmin (maxBlockSize, n - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), ch, start, length);
        processChunk (piece, ch, length);
    }
}

void TapeEngine::processChunk (juce::AudioBuffer<float>& buffer, int ch, int n)
{
    if (params.oversampling != currentOversampling)
        reconfigureOversampling (params.oversampling);

    ensureScratch (ch, n);
    updateSmootherTargets();

    applyGain (inGainSmoother, buffer, ch, n);

    for (int c = 0; c < ch; ++c)
        dryBuffer.copyFrom (c, 0, buffer, c, 0, n);

    driveSmoother.skip (n);
    biasSmoother.skip (n);
    hpfSmoother.skip (n);
    lpfSmoother.skip (n);

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t)ch, (size_t)n);
    oversampler->processSamplesUp (block);
    oversampler->processSamplesDown (block);

    delayDry (ch, n);

    applyGain (outGainSmoother, buffer, ch, n);
}

void TapeEngine::applyGain (MultiplicativeSmoother& smoother, juce::AudioBuffer<float>& buffer, int ch, int n) noexcept
{
    if (!smoother.isSmoothing())
    {
        const auto g = smoother.getCurrentValue();
        if (std::abs (g - 1.0f) <= 1.0e-6f)
            return;

        for (int c = 0; c < ch; ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), g, n);
        return;
    }

    for (int i = 0; i < n; ++i)
        gainRamp[(size_t)i] = smoother.getNextValue();

    for (int c = 0; c < ch; ++c)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), gainRamp.data(), n);
}

void TapeEngine::delayDry (int ch, int n) noexcept
{
    if (latencySamples <= 0)
        return;

    for (int c = 0; c < ch; ++c)
    {
        auto* samples = dryBuffer.getWritePointer (c);
        for (int i = 0; i < n; ++i)
        {
            dryDelay.pushSample (c, samples[i]);
            samples[i] = dryDelay.popSample (c);
        }
    }
}
