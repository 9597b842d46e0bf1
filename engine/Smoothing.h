#pragma once

#include "engine/FloatCompare.h"
#include <juce_audio_basics/juce_audio_basics.h>

namespace velmik
{
// Starts a ramp towards a new target, ignoring targets within float tolerance of
// the present one so that a value read back from the host starts no new ramp.
template <typename Smoothing>
void setSmoothedTarget (juce::SmoothedValue<float, Smoothing>& smoother, float target) noexcept
{
    if (! approximatelyEqual (target, smoother.getTargetValue()))
        smoother.setTargetValue (target);
}

template <typename Smoothing>
void snapToTarget (juce::SmoothedValue<float, Smoothing>& smoother) noexcept
{
    smoother.setCurrentAndTargetValue (smoother.getTargetValue());
}

inline float decibelsToGainOrZero (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}
} // namespace velmik
