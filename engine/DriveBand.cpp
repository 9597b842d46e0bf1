/*
 * Splits a block into a filtered band, left in the buffer for further processing, and the rest,
 * kept aside until addRest delays it and adds it back. split must come before addRest for each
 * block, and bandActive tells addRest whether there is a rest to add. prepare sizes the rest
 * buffer, so later channel and sample counts must stay within its spec. The mid/side pair at the
 * end is independent of this and works in place on the first two channels.
 */
#include "engine/DriveBand.h"

void DriveBand::prepare (const juce::dsp::ProcessSpec& spec)
{
    driveHighPass.prepare (spec);
    driveLowPass.prepare (spec);
    driveHighPass.setType (juce::dsp::LinkwitzRileyFilterType::highpass);
    driveLowPass.setType (juce::dsp::LinkwitzRileyFilterType::lowpass);
    bandRestBuffer.setSize ((int)spec.numChannels, (int)spec.maximumBlockSize);
    bandRestDelay.prepare ((int)spec.numChannels);
}

void DriveBand::reset() noexcept
{
    driveHighPass.reset();
    driveLowPass.reset();
    bandRestDelay.reset();
    // Makes addRest do nothing until the next successful split, which then starts from cleared
    // filters.
    bandActive = false;
}

void DriveBand::setLatency (int samples) noexcept
{
    bandRestDelay.setDelay (samples);
    bandRestDelay.reset();
}

// Returns true when the buffer now holds only the band, false when both edges are open and it was
// left untouched.
bool DriveBand::split (juce::AudioBuffer<float>& buffer, int ch, int n, float lowHz, float highHz) noexcept
{
    hpfActive = lowHz > openLowHz;
    lpfActive = highHz < openHighHz;

    if (! hpfActive && ! lpfActive)
    {
        bandActive = false;
        return false;
    }

    // While the band was off the filters and the delay saw no input, so what they still hold
    // belongs to older audio and would sound as a click.
    if (! bandActive)
    {
        driveHighPass.reset();
        driveLowPass.reset();
        bandRestDelay.reset();
    }

    if (hpfActive)
        driveHighPass.setCutoffFrequency (lowHz);
    if (lpfActive)
        driveLowPass.setCutoffFrequency (highHz);

    // Taken before the filters run, since they overwrite the buffer in place.
    for (int c = 0; c < ch; ++c)
        bandRestBuffer.copyFrom (c, 0, buffer, c, 0, n);

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t)ch, (size_t)n);
    juce::dsp::ProcessContextReplacing<float> context (block);
    if (hpfActive)
        driveHighPass.process (context);
    if (lpfActive)
        driveLowPass.process (context);

    // The rest is exactly the input minus the band, so band plus rest is the input.
    for (int c = 0; c < ch; ++c)
        juce::FloatVectorOperations::subtract (bandRestBuffer.getWritePointer (c), buffer.getReadPointer (c), n);

    bandActive = true;
    return true;
}

void DriveBand::addRest (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept
{
    // Without a split the rest buffer still holds an older block, which must not be mixed in.
    if (! bandActive)
        return;

    for (int c = 0; c < ch; ++c)
    {
        bandRestDelay.process (c, bandRestBuffer.getWritePointer (c), n);
        buffer.addFrom (c, 0, bandRestBuffer, c, 0, n);
    }
}

void midSideEncode (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    auto* left = buffer.getWritePointer (0);
    auto* right = buffer.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        // Both inputs are read before either is overwritten. With 0.8 and 0.2, mid becomes 0.5 and
        // side 0.3.
        const auto l = left[i], r = right[i];
        left[i] = (l + r) * 0.5f;
        right[i] = (l - r) * 0.5f;
    }
}

void midSideDecode (juce::AudioBuffer<float>& buffer, int n) noexcept
{
    auto* mid = buffer.getWritePointer (0);
    auto* side = buffer.getWritePointer (1);
    for (int i = 0; i < n; ++i)
    {
        const auto m = mid[i], s = side[i];
        // No factor here, as encoding already halved: 0.5 + 0.3 = 0.8 and 0.5 - 0.3 = 0.2.
        mid[i] = m + s;
        side[i] = m - s;
    }
}
