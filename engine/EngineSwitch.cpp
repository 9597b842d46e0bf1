/*
 * Runs each block through one engine, or through both while a cross-fade lasts. process() first
 * has follow() compare the new settings with those of the engine playing or faded to, which may
 * start the other engine or turn the fade round. The block then runs in pieces: each goes into the
 * history before its dry signal is read and before the wet signal overwrites it. The fade advances
 * last, so wet and dry of a piece blend at the same position. prepare() must come first, as it
 * sizes the buffers.
 */
#include "engine/EngineSwitch.h"

namespace
{
// The settings no smoother can ramp: a change of any of them switches engines.
bool sameSwitches (const EngineParams& a, const EngineParams& b) noexcept
{
    return a.character == b.character && a.oversampling == b.oversampling && a.tapeSpeed == b.tapeSpeed
           && a.midSide == b.midSide;
}

// The block's settings with the switches an engine runs on.
EngineParams withSwitchesOf (EngineParams params, const EngineParams& engine) noexcept
{
    params.character = engine.character;
    params.oversampling = engine.oversampling;
    params.tapeSpeed = engine.tapeSpeed;
    params.midSide = engine.midSide;
    return params;
}
} // namespace

void EngineSwitch::prepare (const EngineParams& params, double sampleRate, int maximumBlockSize, int channelCount)
{
    // At least 1, because this length is also the step of the loop in process().
    const auto piece = juce::jlimit (1, maxPiece, maximumBlockSize);
    const auto channels = juce::jmax (channelCount, 1);
    for (auto& engine : engines)
    {
        engine.params = params;
        engine.prepare (sampleRate, piece, channels);
    }
    fade.setLength ((int)std::lround (sampleRate * fadeSeconds));
    fade.jumpTo (false);
    playing = 0;

    // At 48 kHz this gives 480 samples, at 16 kHz the floor of 256 rather than 160.
    warmUpSamples = juce::jmax (256, (int)std::lround (sampleRate * warmUpSeconds));
    // readDry() reaches back a whole piece plus the latency, which can exceed the warm-up.
    history.prepare (channels, juce::jmax (warmUpSamples, maxPiece + AlignmentDelay::maxDelay));
    otherWet.setSize (channels, piece);
    otherDry.setSize (channels, piece);
}

void EngineSwitch::restart (const EngineParams& params) noexcept
{
    auto& engine = engines[(size_t)target()];
    engine.params = params;
    engine.reconfigureOversampling (params.oversampling);
    engine.reset (false);
    // Ends a running fade at the side it was heading for, so target() stays the engine just reset.
    fade.jumpTo (fade.isTowardsB());
}

void EngineSwitch::reset (bool keepLevelMatch) noexcept
{
    engines[(size_t)target()].reset (keepLevelMatch);
    if (isFading())
        engines[(size_t)(1 - target())].reset (keepLevelMatch);
}

void EngineSwitch::follow (const EngineParams& params) noexcept
{
    const auto other = 1 - target();
    if (! sameSwitches (engines[(size_t)target()].params, params))
    {
        // Mid-fade, the other engine still runs on its old switches, so a return to them only
        // reverses the fade. A third choice matches neither engine and is tried again at each
        // block until the fade is done.
        if (isFading() && sameSwitches (engines[(size_t)other].params, params))
            fade.fadeTo (other == 1);
        else if (! isFading())
        {
            start (other, params);
            fade.fadeTo (other == 1);
        }
    }
    // Each engine keeps its own switches, so a waiting change still shows as a difference at the
    // next block.
    for (auto& engine : engines)
        engine.params = withSwitchesOf (params, engine.params);
    playing.store (target(), std::memory_order_relaxed);
}

void EngineSwitch::start (int engine, const EngineParams& params) noexcept
{
    auto& starting = engines[(size_t)engine];
    starting.params = params;
    // The history ends with the previous block here, since process() pushes the new input only
    // after follow(). otherWet is free until processWet().
    starting.startFrom (engines[(size_t)(1 - engine)], history, warmUpSamples, otherWet);
}

void EngineSwitch::process (const EngineParams& params, juce::AudioBuffer<float>& buffer, bool wet,
                            juce::AudioBuffer<float>* dry) noexcept
{
    follow (params);

    const auto ch = juce::jmin (buffer.getNumChannels(), engines[0].getNumChannels());
    const auto n = buffer.getNumSamples();
    if (ch < 1)
        return;

    for (int start = 0; start < n; start += otherWet.getNumSamples())
    {
        const auto length = juce::jmin (otherWet.getNumSamples(), n - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), ch, start, length);
        history.push (piece.getArrayOfReadPointers(), ch, length);
        if (dry != nullptr)
            readDry (*dry, start, juce::jmin (ch, dry->getNumChannels()), length);
        if (wet)
            processWet (piece, ch, length);
        // Advances without `wet` too, so that a fade also ends during a bypass.
        fade.advance (length);
    }
}

void EngineSwitch::processWet (juce::AudioBuffer<float>& piece, int ch, int n) noexcept
{
    if (! isFading())
    {
        engines[(size_t)target()].process (piece);
        return;
    }

    // The engines work in place, so engines[0] needs its own copy of the input before engines[1]
    // overwrites the piece.
    juce::AudioBuffer<float> first (otherWet.getArrayOfWritePointers(), ch, n);
    for (int c = 0; c < ch; ++c)
        first.copyFrom (c, 0, piece, c, 0, n);
    engines[0].process (first);
    engines[1].process (piece);
    for (int c = 0; c < ch; ++c)
        fade.blend (first.getReadPointer (c), piece.getWritePointer (c), n);
}

// The dry sample i of the piece is the input `latency` samples before it: after the
// piece went into the history, n + latency - i samples back.
void EngineSwitch::readDry (juce::AudioBuffer<float>& dry, int offset, int ch, int n) noexcept
{
    const auto latency0 = engines[0].getLatencySamples(), latency1 = engines[1].getLatencySamples();
    // With equal latencies both reads would give the same samples, so one without a blend is
    // enough.
    if (! isFading() || latency0 == latency1)
    {
        const auto latency = engines[(size_t)target()].getLatencySamples();
        for (int c = 0; c < ch; ++c)
            history.read (c, n + latency, dry.getWritePointer (c, offset), n);
        return;
    }

    for (int c = 0; c < ch; ++c)
    {
        history.read (c, n + latency0, otherDry.getWritePointer (c), n);
        history.read (c, n + latency1, dry.getWritePointer (c, offset), n);
        fade.blend (otherDry.getReadPointer (c), dry.getWritePointer (c, offset), n);
    }
}
