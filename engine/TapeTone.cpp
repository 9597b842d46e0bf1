#include "engine/TapeTone.h"
#include "engine/HalfBandSections.h"

void TapeTone::Biquad::set (const std::array<float, 6>& c) noexcept
{
    const auto a0Inverse = c[3] != 0.0f ? 1.0f / c[3] : 0.0f;
    b0 = c[0] * a0Inverse;
    b1 = c[1] * a0Inverse;
    b2 = c[2] * a0Inverse;
    a1 = c[4] * a0Inverse;
    a2 = c[5] * a0Inverse;
}

TapeTone::Biquad::FeedForward TapeTone::Biquad::feedForward() const noexcept
{
    return { b0, b1 - a1 * b0, b2 - a2 * b0, a1, a2 };
}

TapeTone::FirstOrder::FeedForward TapeTone::FirstOrder::feedForward() const noexcept
{
    return { b0, b1 - a1 * b0, a1 };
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

template <bool WithShelf>
void TapeTone::filterPair (float* left, float* right, ChannelState& leftState, ChannelState& rightState, int start,
                           int end) noexcept
{
    using velmik::Quad;
    // The same difference equations with each output substituted into the memories that
    // follow it, so that a memory waits on one multiply and one subtraction per sample and
    // not on the output as well; both channels side by side in the lanes of one vector.
    const auto bump = headBump.feedForward();
    const auto lowPass = tapeLowPass.feedForward();
    const auto shelf = characterShelf.feedForward();
    const auto pair = [&] (float ChannelState::*memory)
    { return Quad::of (leftState.*memory, rightState.*memory, 0.0f, 0.0f); };
    auto bump1 = pair (&ChannelState::bump1), bump2 = pair (&ChannelState::bump2);
    auto lowPass1 = pair (&ChannelState::lowPass1);
    auto shelf1 = pair (&ChannelState::shelf1), shelf2 = pair (&ChannelState::shelf2);

    for (int i = start; i < end; ++i)
    {
        const auto in = Quad::of (left[i], right != nullptr ? right[i] : 0.0f, 0.0f, 0.0f);
        const auto bumped = in * Quad::all (bump.b0) + bump1;
        const auto nextBump1 = (in * Quad::all (bump.g1) + bump2) - bump1 * Quad::all (bump.a1);
        bump2 = in * Quad::all (bump.g2) - bump1 * Quad::all (bump.a2);
        bump1 = nextBump1;

        auto out = bumped * Quad::all (lowPass.b0) + lowPass1;
        lowPass1 = bumped * Quad::all (lowPass.g1) - lowPass1 * Quad::all (lowPass.a1);

        if constexpr (WithShelf)
        {
            const auto shelved = out * Quad::all (shelf.b0) + shelf1;
            const auto nextShelf1 = (out * Quad::all (shelf.g1) + shelf2) - shelf1 * Quad::all (shelf.a1);
            shelf2 = out * Quad::all (shelf.g2) - shelf1 * Quad::all (shelf.a2);
            shelf1 = nextShelf1;
            out = shelved;
        }
        velmik::storeFirstTwo (out, left[i], right != nullptr ? right + i : nullptr);
    }

    for (auto [memory, lanes] :
         { std::pair { &ChannelState::bump1, bump1 }, std::pair { &ChannelState::bump2, bump2 },
           std::pair { &ChannelState::lowPass1, lowPass1 }, std::pair { &ChannelState::shelf1, shelf1 },
           std::pair { &ChannelState::shelf2, shelf2 } })
        velmik::storeFirstTwo (lanes.snappedToZero(), leftState.*memory, &(rightState.*memory));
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

        for (int c = 0; c < channels; c += 2)
        {
            // A lone last channel runs beside a spare state that nothing reads.
            auto* right = c + 1 < channels ? data[c + 1] : nullptr;
            auto& rightState = c + 1 < channels ? states[(size_t)c + 1] : spareState;
            shelfActive ? filterPair<true> (data[c], right, states[(size_t)c], rightState, start, end)
                        : filterPair<false> (data[c], right, states[(size_t)c], rightState, start, end);
        }
    }
}
