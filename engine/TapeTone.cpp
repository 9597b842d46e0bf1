#include "engine/TapeTone.h"

namespace
{
void snap (float& state) noexcept
{
    juce::dsp::util::snapToZero (state);
}
} // namespace

void TapeTone::Biquad::set (const std::array<float, 6>& c) noexcept
{
    const auto a0Inverse = c[3] != 0.0f ? 1.0f / c[3] : 0.0f;
    b0 = c[0] * a0Inverse;
    b1 = c[1] * a0Inverse;
    b2 = c[2] * a0Inverse;
    a1 = c[4] * a0Inverse;
    a2 = c[5] * a0Inverse;
}

void TapeTone::FirstOrder::set (const std::array<float, 4>& c) noexcept
{
    const auto a0Inverse = c[2] != 0.0f ? 1.0f / c[2] : 0.0f;
    b0 = c[0] * a0Inverse;
    b1 = c[1] * a0Inverse;
    a1 = c[3] * a0Inverse;
}

double TapeTone::Biquad::dcGain() const noexcept
{
    const auto denominator = 1.0 + (double)a1 + (double)a2;
    return std::abs (denominator) > 1.0e-12 ? ((double)b0 + (double)b1 + (double)b2) / denominator : 1.0;
}

void TapeTone::Biquad::steadyState (float x, float& s1, float& s2) const noexcept
{
    const auto y = dcGain() * x;
    s2 = (float)((double)b2 * x - (double)a2 * y);
    s1 = (float)(((double)b1 + b2) * x - ((double)a1 + a2) * y);
}

double TapeTone::FirstOrder::dcGain() const noexcept
{
    const auto denominator = 1.0 + (double)a1;
    return std::abs (denominator) > 1.0e-12 ? ((double)b0 + (double)b1) / denominator : 1.0;
}

void TapeTone::FirstOrder::steadyState (float x, float& s1) const noexcept
{
    s1 = (float)((double)b1 * x - (double)a1 * dcGain() * x);
}

void TapeTone::prepare (const juce::dsp::ProcessSpec& spec)
{
    sampleRate = spec.sampleRate;
    states.assign (spec.numChannels, {});
    toneKey = -1;
}

void TapeTone::reset() noexcept
{
    std::fill (states.begin(), states.end(), ChannelState {});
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
        const auto afterBump = (float)(headBump.dcGain() * x);
        const auto afterLowPass = (float)(tapeLowPass.dcGain() * afterBump);

        if (which == Start::allFilters)
        {
            headBump.steadyState (x, st.bump1, st.bump2);
            tapeLowPass.steadyState (afterBump, st.lowPass1);
        }
        characterShelf.steadyState (afterLowPass, st.shelf1, st.shelf2);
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

    headBump.set (set.peak);
    tapeLowPass.set (set.lowPass);
    shelfActive = set.hasShelf;
    if (shelfActive)
        characterShelf.set (set.shelf);

    toneKey = key;
    toneDrive = drive;

    // New coefficients keep the filters' memories, except where a filter starts anew.
    if (! wasActive)
        return Start::allFilters;
    if (shelfActive && ! shelfWasActive)
        return Start::shelfOnly;
    return Start::asBefore;
}

template <int Channels, bool WithShelf>
void TapeTone::filter (float* const* channels, int firstChannel, int start, int end) noexcept
{
    const auto bump = headBump;
    const auto lowPass = tapeLowPass;
    const auto shelf = characterShelf;
    constexpr auto count = (std::size_t)Channels;
    ChannelState s[count];
    float* x[count];
    for (int c = 0; c < Channels; ++c)
    {
        s[(size_t)c] = states[(size_t)(firstChannel + c)];
        x[(size_t)c] = channels[firstChannel + c];
    }

    for (int i = start; i < end; ++i)
    {
        for (int c = 0; c < Channels; ++c)
        {
            auto& st = s[c];
            const auto in = x[c][i];
            const auto bumped = (in * bump.b0) + st.bump1;
            st.bump1 = (in * bump.b1) - (bumped * bump.a1) + st.bump2;
            st.bump2 = (in * bump.b2) - (bumped * bump.a2);

            auto out = bumped * lowPass.b0 + st.lowPass1;
            st.lowPass1 = (bumped * lowPass.b1) - (out * lowPass.a1);

            if constexpr (WithShelf)
            {
                const auto shelved = (out * shelf.b0) + st.shelf1;
                st.shelf1 = (out * shelf.b1) - (shelved * shelf.a1) + st.shelf2;
                st.shelf2 = (out * shelf.b2) - (shelved * shelf.a2);
                out = shelved;
            }
            x[c][i] = out;
        }
    }

    for (int c = 0; c < Channels; ++c)
    {
        for (auto* state : { &s[c].bump1, &s[c].bump2, &s[c].lowPass1, &s[c].shelf1, &s[c].shelf2 })
            snap (*state);
        states[(size_t)(firstChannel + c)] = s[c];
    }
}

void TapeTone::process (juce::AudioBuffer<float>& buffer, int ch, int n, const velmik::DriveRamp& ramp, int character,
                        int tapeSpeed) noexcept
{
    const auto driveMoved = ramp.m0 != ramp.m1;
    const auto length = driveMoved ? std::max (16, (int)std::lround (sampleRate * 0.0015)) : n;
    const auto speed = std::clamp (tapeSpeed, 0, 2);
    const auto key = character * 1000 + speed;
    const auto channels = std::min (ch, (int)states.size());
    auto* const* data = buffer.getArrayOfWritePointers();

    for (int start = 0; start < n; start += length)
    {
        const auto end = start + std::min (length, n - start);
        // The drive at the sub-block's end; the block's own end value for the last one.
        auto drive = ramp.endDrive;
        if (end < n)
        {
            const auto m = ramp.m0 + (float)end * (ramp.m1 - ramp.m0) / (float)n;
            drive = m * m;
        }
        drive = std::clamp (drive, 0.0f, 1.0f);

        if (key != toneKey || drive != toneDrive)
        {
            const auto restart = install (key, drive, character, speed);
            if (restart != Start::asBefore)
                startFilters (restart, data, channels, start);
        }

        if (! toneActive)
            continue;

        int c = 0;
        for (; c + 2 <= channels; c += 2)
            shelfActive ? filter<2, true> (data, c, start, end) : filter<2, false> (data, c, start, end);
        for (; c < channels; ++c)
            shelfActive ? filter<1, true> (data, c, start, end) : filter<1, false> (data, c, start, end);
    }
}
