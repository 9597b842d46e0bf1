#pragma once

#include "engine/FloatCompare.h"
#include <algorithm>
#include <juce_audio_basics/juce_audio_basics.h>

namespace velmik
{
// A linear ramp with juce::SmoothedValue's linear steps, whose value after k steps is
// start + k * step however the steps were taken (one at a time or many at once): what
// the engine does along a ramp then does not depend on the blocks. It also tells where it
// will stand any number of samples ahead, for a ramp that ends inside a block or after it.
class LinearRamp
{
public:
    void reset (int steps) noexcept
    {
        stepsToTarget = steps;
        setCurrentAndTargetValue (target);
    }

    void setCurrentAndTargetValue (float value) noexcept
    {
        start = current = target = value;
        step = 0.0f;
        total = done = 0;
    }

    void setTargetValue (float value) noexcept
    {
        if (value == target)
            return;
        if (stepsToTarget <= 0)
        {
            setCurrentAndTargetValue (value);
            return;
        }
        target = value;
        start = current;
        total = stepsToTarget;
        done = 0;
        step = (target - start) / (float)total;
    }

    float getCurrentValue() const noexcept { return current; }
    float getTargetValue() const noexcept { return target; }
    bool isSmoothing() const noexcept { return done < total; }
    int getRemainingSteps() const noexcept { return total - done; }
    float getStart() const noexcept { return start; }
    float getStep() const noexcept { return step; }
    int getStepsDone() const noexcept { return done; }

    // The value `samples` samples ahead, as skip() would leave it.
    float valueAfter (int samples) const noexcept
    {
        return samples >= total - done ? target : start + step * (float)(done + samples);
    }

    float skip (int samples) noexcept
    {
        current = valueAfter (samples);
        done = std::min (done + samples, total);
        return current;
    }

private:
    float start = 0.0f, current = 0.0f, target = 0.0f, step = 0.0f;
    int total = 0, done = 0, stepsToTarget = 0;
};

// Starts a ramp towards a new target, ignoring targets within float tolerance of
// the present one so that a value read back from the host starts no new ramp.
template <typename Smoother>
void setSmoothedTarget (Smoother& smoother, float target) noexcept
{
    if (! approximatelyEqual (target, smoother.getTargetValue()))
        smoother.setTargetValue (target);
}

template <typename Smoother>
void snapToTarget (Smoother& smoother) noexcept
{
    smoother.setCurrentAndTargetValue (smoother.getTargetValue());
}

inline float decibelsToGainOrZero (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}
} // namespace velmik
