#include "engine/TapeTone.h"

namespace
{
velmik::BiquadCoefficients normalised (const std::array<float, 6>& coefficients) noexcept
{
    const auto a0Inverse = coefficients[3] != 0.0f ? 1.0f / coefficients[3] : 0.0f;
    return { coefficients[0] * a0Inverse, coefficients[1] * a0Inverse, coefficients[2] * a0Inverse,
             coefficients[4] * a0Inverse, coefficients[5] * a0Inverse };
}

velmik::FirstOrderCoefficients normalised (const std::array<float, 4>& coefficients) noexcept
{
    const auto a0Inverse = coefficients[2] != 0.0f ? 1.0f / coefficients[2] : 0.0f;
    return { coefficients[0] * a0Inverse, coefficients[1] * a0Inverse, coefficients[3] * a0Inverse };
}

double dcGain (const velmik::BiquadCoefficients& c) noexcept
{
    const auto denominator = 1.0 + (double)c.a1 + (double)c.a2;
    return std::abs (denominator) > 1.0e-12 ? ((double)c.b0 + (double)c.b1 + (double)c.b2) / denominator : 1.0;
}

double dcGain (const velmik::FirstOrderCoefficients& c) noexcept
{
    const auto denominator = 1.0 + (double)c.a1;
    return std::abs (denominator) > 1.0e-12 ? ((double)c.b0 + (double)c.b1) / denominator : 1.0;
}

// The memories that make a constant input x give a constant output at once.
void steadyState (const velmik::BiquadCoefficients& c, float x, float& s1, float& s2) noexcept
{
    const auto y = dcGain (c) * x;
    s2 = (float)((double)c.b2 * x - (double)c.a2 * y);
    s1 = (float)(((double)c.b1 + c.b2) * x - ((double)c.a1 + c.a2) * y);
}

void steadyState (const velmik::FirstOrderCoefficients& c, float x, float& s1) noexcept
{
    s1 = (float)((double)c.b1 * x - (double)c.a1 * dcGain (c) * x);
}
} // namespace

void TapeTone::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    states.assign (spec.numChannels, {});
    toneKey = -1;
    loops = &velmik::filterLoops();
}

void TapeTone::reset() noexcept
{
    std::fill (states.begin(), states.end(), ChannelState {});
    resumes = false;
}

// A filter that engages on a running signal starts as if it had always been
// filtering the present sample, not from silence: starting from zero memories
// would ring like a step the size of the signal.
void TapeTone::startFilters (Start which, float* const* channels, int numChannels, int firstSample) noexcept
{
    for (int c = 0; c < numChannels; ++c)
    {
        auto& st = states[(size_t)c];
        const auto x = channels[c][firstSample];
        const auto afterBump = (float)(dcGain (coefficients.bump) * x);
        const auto afterLowPass = (float)(dcGain (coefficients.lowPass) * afterBump);

        if (which == Start::allFilters)
        {
            steadyState (coefficients.bump, x, st.bump1, st.bump2);
            steadyState (coefficients.lowPass, afterBump, st.lowPass1);
        }
        steadyState (coefficients.shelf, afterLowPass, st.shelf1, st.shelf2);
    }
}

TapeTone::Start TapeTone::install (int key, float drive, int character, int speed) noexcept
{
    const auto set = velmik::makeToneSet (sampleRate, speed, drive, character);
    const auto wasActive = toneActive;
    const auto shelfWasActive = shelfActive;
    toneActive = set.active;

    if (! set.active)
    {
        toneKey = -1; // the next sub-block recomputes
        return Start::asBefore;
    }

    coefficients.bump = normalised (set.peak);
    coefficients.lowPass = normalised (set.lowPass);
    shelfActive = set.hasShelf;
    if (shelfActive)
        coefficients.shelf = normalised (set.shelf);

    toneKey = key;
    toneDrive = drive;

    // New coefficients keep the filters' memories, except where a filter starts anew.
    if (! wasActive)
        return Start::allFilters;
    if (shelfActive && ! shelfWasActive)
        return Start::shelfOnly;
    return Start::asBefore;
}

void TapeTone::process (juce::AudioBuffer<float>& buffer, int ch, int n, const velmik::DriveRamp& ramp, int character,
                        int tapeSpeed) noexcept
{
    // While the drive ramps the coefficients follow it in sub-blocks on a grid that starts
    // where the ramp started, so that where they change does not depend on the blocks.
    const auto driveMoved = ramp.m0 != ramp.m1;
    const auto length = driveMoved ? std::max (16, (int)std::lround (sampleRate * 0.0015)) : n;
    const auto position = driveMoved ? ramp.rootStepsDone : 0;
    const auto speed = std::clamp (tapeSpeed, 0, 2);
    const auto key = character * 1000 + speed;
    const auto channels = std::min (ch, (int)states.size());
    auto* const* data = buffer.getArrayOfWritePointers();

    for (int start = 0; start < n;)
    {
        // The sub-block's end on the grid, and the drive there (the block's own end value when
        // the drive stands still).
        const auto gridEnd = driveMoved ? ((position + start) / length + 1) * length - position : n;
        const auto end = std::min (n, gridEnd);
        const auto drive = std::clamp (driveMoved ? ramp.driveAfter (gridEnd, n) : ramp.endDrive, 0.0f, 1.0f);

        if (key != toneKey || drive != toneDrive)
        {
            const auto restart = install (key, drive, character, speed);
            if (restart != Start::asBefore)
                startFilters (restart, data, channels, start);
            resumes = false;
        }

        if (toneActive && loops != nullptr)
        {
            for (int c = 0; c < channels; c += 2)
            {
                // A lone last channel runs beside a spare state that nothing reads.
                auto* right = c + 1 < channels ? data[c + 1] : nullptr;
                auto& rightState = c + 1 < channels ? states[(size_t)c + 1] : spareState;
                loops->tone (coefficients, shelfActive, resumes, data[c], states[(size_t)c], right, rightState, start,
                             end);
            }
            resumes = true;
        }
        start = end;
    }
}
