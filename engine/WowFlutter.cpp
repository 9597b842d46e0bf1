/*
 * Delays the channels by a time that two summed sines swing, which bends their pitch. prepare
 * sizes the delay line before process runs. The phases carry over between blocks, and a negligible
 * settled depth leaves the audio untouched.
 */
#include "engine/WowFlutter.h"

namespace
{
constexpr double wowHz = 0.83, flutterHz = 7.3;
// The weights sum to 1, so the combined swing stays within -1 to 1.
constexpr double wowWeight = 0.65, flutterWeight = 0.35;
constexpr float offBelowSamples = 0.01f;
} // namespace

void WowFlutter::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    wowDelayLine.prepare (spec);
    // At depth 1 the longest delay is 4 + 3.2 = 7.2 ms, 345.6 samples at 48 kHz, where this allows
    // 402.
    wowDelayLine.setMaximumDelayInSamples ((int)std::ceil (sampleRate * 0.008199999809265137) + 8);
}

void WowFlutter::reset() noexcept
{
    wowDelayLine.reset();
    wowPhase = flutterPhase = 0.0;
}

void WowFlutter::process (juce::AudioBuffer<float>& buffer, int ch, int n, Smoother& depth, float* delays) noexcept
{
    const auto rate = (float)sampleRate;
    const auto depthSpan = rate * 0.0032f;
    const auto baseDelay = rate * 0.004f;

    // A depth still ramping to zero keeps the delay running until the ramp ends.
    if (! depth.isSmoothing() && depth.getTargetValue() * depthSpan <= offBelowSamples)
    {
        depth.setCurrentAndTargetValue (depth.getTargetValue());
        wowPhase = flutterPhase = 0.0;
        low = high = 0.0f;
        std::fill (delays, delays + n, 0.0f);
        delaying = false;
        return;
    }
    delaying = true;

    auto lo = 2.0f, hi = -2.0f;
    for (int i = 0; i < n; ++i)
    {
        const auto o = (float)(flutterWeight * std::sin (juce::MathConstants<double>::twoPi * flutterPhase)
                               + wowWeight * std::sin (juce::MathConstants<double>::twoPi * wowPhase));
        lo = std::min (lo, o);
        hi = std::max (hi, o);

        // Depth advances once per sample, outside the channel loop, so all channels share one
        // delay.
        const auto delay = std::max (depth.getNextValue() * depthSpan * o + baseDelay, 1.0f);
        wowDelayLine.setDelay (delay);
        delays[i] = delay;

        for (int c = 0; c < ch; ++c)
        {
            auto* samples = buffer.getWritePointer (c);
            wowDelayLine.pushSample (c, samples[i]);
            samples[i] = wowDelayLine.popSample (c);
        }

        wowPhase += wowHz / sampleRate;
        flutterPhase += flutterHz / sampleRate;
        if (wowPhase >= 1.0)
            wowPhase -= 1.0;
        if (flutterPhase >= 1.0)
            flutterPhase -= 1.0;
    }

    low = lo * depth.getCurrentValue();
    high = hi * depth.getCurrentValue();
}
