/*
 * Turns a block of audio into its processed version in place, in pieces no longer than the
 * prepared block size. Each piece is cleaned of non-finite samples, gained and limited, then
 * copied as the dry signal before the band split, the oversampled saturation, the tone and the wow
 * stage. The wet result is mixed with the dry copy, level-matched against it and given the output
 * gain. Settings arrive through params and become smoother targets at the start of each piece, so
 * prepare() must have sized the buffers and built the oversamplers first. A second engine can be
 * warmed up from recorded input and then carry on from the smoothers and level match of the one
 * playing.
 */
#include "engine/TapeEngine.h"
#include "engine/Smoothing.h"
#include <optional>
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

using velmik::makeOversampler;
using velmik::setSmoothedTarget;
using velmik::snapToTarget;

namespace
{
// Length of each ramp; at 48000 Hz this makes 960 steps.
constexpr double smoothingSeconds = 0.02;
// Used both when the mix target is set and when mixUsesDry() tests it, so a target is either
// exactly 1 or below this limit.
constexpr float fullyWet = 0.999f;

// The largest magnitude of the samples, if every one is a finite number (x - x is 0 for
// those and NaN for the others); none otherwise.
std::optional<float> finitePeak (const float* samples, int n) noexcept
{
    // Shared by both loops: the vector loop takes whole groups of four and the scalar loop the
    // rest. With n = 10 on x86, samples 0 to 7 go through the first and 8 and 9 through the
    // second; elsewhere the scalar loop takes all ten.
    int i = 0;
    auto unordered = 0;
    auto peak = 0.0f;
#if defined(__x86_64__) || defined(__i386__)
    // Clearing the sign bit gives the absolute value of a float.
    const auto magnitude = _mm_castsi128_ps (_mm_set1_epi32 (0x7fffffff));
    auto nan = _mm_setzero_ps(), peaks = _mm_setzero_ps();
    for (; i + 4 <= n; i += 4)
    {
        const auto x = _mm_loadu_ps (samples + i);
        const auto zeroOrNan = _mm_sub_ps (x, x);
        // The mask only gathers bits, so one bad sample anywhere in a lane still shows after the
        // loop.
        nan = _mm_or_ps (nan, _mm_cmpunord_ps (zeroOrNan, zeroOrNan));
        // The order of the operands matters: when one is NaN, this instruction returns the second,
        // so the running peak survives a NaN sample.
        peaks = _mm_max_ps (_mm_and_ps (x, magnitude), peaks);
    }
    unordered = _mm_movemask_ps (nan);
    // Folds four lanes into one: the upper pair is compared with the lower, then lane 1 with lane
    // 0. Lanes 1, 4, 2, 3 become 2, 4 and then 4.
    peaks = _mm_max_ps (peaks, _mm_movehl_ps (peaks, peaks));
    peak = _mm_cvtss_f32 (_mm_max_ss (peaks, _mm_shuffle_ps (peaks, peaks, 1)));
#endif
    for (; i < n; ++i)
    {
        unordered |= std::isfinite (samples[i]) ? 0 : 1;
        peak = std::max (peak, std::abs (samples[i]));
    }
    return unordered == 0 ? std::optional<float> (peak) : std::nullopt;
}

// A NaN or infinity from upstream would stay in every filter's memory; such samples
// enter the engine as silence. Returns the largest magnitude left.
float silenceNonFinite (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept
{
    auto loudest = 0.0f;
    for (int c = 0; c < ch; ++c)
    {
        auto* samples = buffer.getWritePointer (c);
        // A channel of finite samples is only read; the slower rewriting pass below runs just for
        // a channel that holds a NaN or an infinity.
        if (const auto peak = finitePeak (samples, n))
        {
            loudest = std::max (loudest, *peak);
            continue;
        }
        for (int i = 0; i < n; ++i)
        {
            // Replaced before the peak is taken, so that an infinity cannot end up as the loudest
            // magnitude.
            if (! std::isfinite (samples[i]))
                samples[i] = 0.0f;
            loudest = std::max (loudest, std::abs (samples[i]));
        }
    }
    return loudest;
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
    // At least 1, because process() advances by this size and would never get past the first
    // sample with 0.
    maxBlockSize = juce::jmax (maximumBlockSize, 1);
    numChannels = juce::jmax (channelCount, 1);

    dryBuffer.setSize (numChannels, maxBlockSize);
    gainRamp.assign ((size_t)maxBlockSize, 1.0f);
    wowDelays.assign ((size_t)maxBlockSize, 0.0f);
    oversampledChannels.assign ((size_t)numChannels, nullptr);

    const juce::dsp::ProcessSpec spec { sampleRate, (juce::uint32)maxBlockSize, (juce::uint32)numChannels };
    dryDelay.prepare (numChannels);
    driveBand.prepare (spec);
    tone.prepare (spec);
    wow.prepare (spec);
    levelMatcher.prepare (sampleRate, maxBlockSize);
    // Choice c turns n samples into n << c, so the stage is sized for the highest choice: 512
    // samples at choice 2 are already 2048.
    saturation.prepare (maxBlockSize << maxOversamplingChoice, numChannels);
    droop.prepare (numChannels);
    matchedDry.prepare (sampleRate, numChannels, maxBlockSize);
    twoTimes.prepare (numChannels, maxBlockSize);

    const auto rampSteps = (int)std::floor (sampleRate * smoothingSeconds);
    forEachSmoother ([rampSteps] (auto& s) { s.reset (rampSteps); });

    for (int choice = 0; choice <= maxOversamplingChoice; ++choice)
        oversamplers[(size_t)choice] = makeOversampler (numChannels, choice, maxBlockSize);

    // The oversamplers were just rebuilt, so the old pointer no longer points at a live one.
    // Clearing it and the choice keeps reconfigureOversampling() from returning early when the
    // choice is the same as before.
    oversampler = nullptr;
    currentOversampling = -1;
    reconfigureOversampling (params.oversampling);
    reset (false);
}

void TapeEngine::reconfigureOversampling (int choice)
{
    const auto c = juce::jlimit (0, maxOversamplingChoice, choice);

    // An out-of-range choice in params differs from currentOversampling at every chunk and so
    // leads here each time; comparing the clamped value ends the call before it clears any filter.
    if (c == currentOversampling && oversampler != nullptr)
        return;

    auto& slot = oversamplers[(size_t)c];
    if (slot == nullptr)
        slot = makeOversampler (numChannels, c, maxBlockSize);

    oversampler = slot.get();
    oversampler->reset();
    twoTimes.reset();
    oversamplingFactor = 1 << c;
    saturation.setOversampling (c);
    droop.setOversampling (c, sampleRate);
    // The oversampler's delay and the anti-aliasing's, at low frequencies.
    latencySamples =
        (int)std::lround (oversampler->getLatencyInSamples() + velmik::DroopCompensation::delaySamples (c, sampleRate));
    currentOversampling = c;

    // The dry copy is held back by the same latency as the wet path, so that the mix and the level
    // match work on the same moment of the input.
    dryDelay.setDelay (latencySamples);
    dryDelay.reset();
    matchedDry.setChoice (c);
    driveBand.setLatency (latencySamples);
}

void TapeEngine::reset (bool keepLevelMatch)
{
    if (oversampler != nullptr)
        oversampler->reset();
    twoTimes.reset();
    saturation.reset();
    droop.reset();

    dryDelay.reset();
    matchedDry.reset();
    driveBand.reset();
    if (! keepLevelMatch)
        changeDetector.forget();
    levelMatcher.reset (keepLevelMatch);
    tone.reset();
    wow.reset();
    levelMatchRatio = 1.0f;

    // Targets first, then the snap: the other way round, the smoothers would snap to the old
    // targets and then ramp to the new ones.
    updateSmootherTargets();
    snapSmoothers();
}

void TapeEngine::startFrom (const TapeEngine& playing, const InputHistory& history, int samples,
                            juce::AudioBuffer<float>& scratch) noexcept
{
    reconfigureOversampling (params.oversampling);
    reset (false);

    // The warm-up plays at the values the smoothers stand at now, without ramps.
    takeOverFrom (playing);
    forEachSmoother ([] (auto& s) { s.setCurrentAndTargetValue (s.getCurrentValue()); });
    // Makes updateSmootherTargets() find nothing new during the warm-up; otherwise the first chunk
    // would start ramps towards this engine's own params.
    targetsFrom = params;

    const auto ch = juce::jmin (numChannels, scratch.getNumChannels());
    warmingUp = true;
    for (int done = 0; done < samples;)
    {
        // Pieces run from the oldest sample to the newest: 1000 samples with room for 512 are read
        // as 512 from position 1000, then 488 from position 488. The scratch buffer needs at least
        // one sample, or the loop would not advance.
        const auto n = juce::jmin (samples - done, maxBlockSize, scratch.getNumSamples());
        for (int c = 0; c < ch; ++c)
            history.read (c, samples - done, scratch.getWritePointer (c), n);
        juce::AudioBuffer<float> piece (scratch.getArrayOfWritePointers(), ch, n);
        processChunk (piece, ch, n);
        done += n;
    }
    warmingUp = false;
    // Taken over a second time because the warm-up has frozen the ramps and run the change
    // detection; this puts back the state of the playing engine, ramps under way included.
    takeOverFrom (playing);
}

// What goes on from one engine into another: the smoothers, the change detection and
// the level match. Both are prepared alike, so the copies allocate nothing.
void TapeEngine::takeOverFrom (const TapeEngine& playing) noexcept
{
    driveSmoother = playing.driveSmoother;
    biasSmoother = playing.biasSmoother;
    mixSmoother = playing.mixSmoother;
    wowSmoother = playing.wowSmoother;
    autoGainMix = playing.autoGainMix;
    inGainSmoother = playing.inGainSmoother;
    outGainSmoother = playing.outGainSmoother;
    hpfSmoother = playing.hpfSmoother;
    lpfSmoother = playing.lpfSmoother;
    // These are the params the playing engine's targets came from, not this engine's. Where the
    // two differ, the next updateSmootherTargets() notices and ramps on from where the smoothers
    // stand.
    targetsFrom = playing.targetsFrom;
    haveTargets = playing.haveTargets;
    changeDetector = playing.changeDetector;
    levelMatcher = playing.levelMatcher;
    levelMatchRatio.store (playing.levelMatchRatio.load (std::memory_order_relaxed), std::memory_order_relaxed);
}

void TapeEngine::updateSmootherTargets() noexcept
{
    const auto& p = params;
    const auto& t = targetsFrom;
    // Every parameter that sets a target below has to appear in this comparison; one left out
    // would change without its smoother being told.
    if (haveTargets && p.drive == t.drive && p.autoGain == t.autoGain && p.bias == t.bias && p.mix == t.mix
        && p.wowFlutter == t.wowFlutter && p.inGainDb == t.inGainDb && p.outGainDb == t.outGainDb
        && p.driveHpfHz == t.driveHpfHz && p.driveLpfHz == t.driveLpfHz)
        return;
    targetsFrom = params;
    haveTargets = true;

    // The ramp runs in the square root of the drive: on the way from 0 to a drive of 0.25 the root
    // goes from 0 to 0.5, and halfway the drive is 0.0625.
    setSmoothedTarget (driveSmoother, std::sqrt (juce::jlimit (0.0f, 1.0f, params.drive)));
    setSmoothedTarget (autoGainMix, params.autoGain ? 1.0f : 0.0f);
    setSmoothedTarget (biasSmoother, juce::jlimit (-1.0f, 1.0f, params.bias));
    // A mix of 0.999 or more counts as fully wet: its ramp ends at exactly 1.
    const auto mix = juce::jlimit (0.0f, 1.0f, params.mix);
    setSmoothedTarget (mixSmoother, mix >= fullyWet ? 1.0f : mix);
    setSmoothedTarget (wowSmoother, juce::jlimit (0.0f, 1.0f, params.wowFlutter));
    setSmoothedTarget (inGainSmoother, velmik::decibelsToGainOrZero (params.inGainDb));
    setSmoothedTarget (outGainSmoother, velmik::decibelsToGainOrZero (params.outGainDb));
    // The lower limit also keeps the cutoffs away from zero, which a multiplicative ramp cannot
    // reach or leave.
    setSmoothedTarget (hpfSmoother, juce::jlimit (20.0f, 20000.0f, params.driveHpfHz));
    setSmoothedTarget (lpfSmoother, juce::jlimit (20.0f, 20000.0f, params.driveLpfHz));
}

void TapeEngine::snapSmoothers() noexcept
{
    forEachSmoother ([] (auto& s) { snapToTarget (s); });
}

void TapeEngine::process (juce::AudioBuffer<float>& buffer)
{
    // Channels beyond the prepared count are left as they came.
    const auto ch = juce::jmin (numChannels, buffer.getNumChannels());
    const auto n = buffer.getNumSamples();

    if (ch < 1 || n < 1)
        return;

    if (n <= maxBlockSize)
    {
        processChunk (buffer, ch, n);
        return;
    }

    // The oversampler and the scratch buffers hold maxBlockSize samples: a host that
    // sends a larger block than it announced gets it processed in prepared-size pieces.
    for (int start = 0; start < n; start += maxBlockSize)
    {
        const auto length = juce::jmin (maxBlockSize, n - start);
        juce::AudioBuffer<float> piece (buffer.getArrayOfWritePointers(), ch, start, length);
        processChunk (piece, ch, length);
    }
}

// Expects n between 1 and maxBlockSize, which process() and startFrom() see to; the scratch
// buffers are indexed up to n without a further check.
void TapeEngine::processChunk (juce::AudioBuffer<float>& buffer, int ch, int n) noexcept
{
    if (params.oversampling != currentOversampling)
        reconfigureOversampling (params.oversampling);

    const auto loudest = silenceNonFinite (buffer, ch, n);
    updateSmootherTargets();
    levelMatcher.noteChange (changeDetector.measureChange (params));

    // The gain ramps from where it stands to its target: the larger of the two bounds it.
    const auto largestGain = std::max (inGainSmoother.getCurrentValue(), inGainSmoother.getTargetValue());
    applyGain (inGainSmoother, buffer, ch, n);
    // The bound only decides whether clipping is needed at all. A peak of 2 under a gain ramping
    // from 1 to 4 stays within 8 and skips it; a peak of 100 could reach 400, so every channel is
    // clipped.
    if (loudest * largestGain > inputLimit)
        for (int c = 0; c < ch; ++c)
            juce::FloatVectorOperations::clip (buffer.getWritePointer (c), buffer.getReadPointer (c), -inputLimit,
                                               inputLimit, n);

    // A fully wet mix reads no dry signal before it is aligned with the latency: it is
    // delayed on its way into the copy.
    const auto usesDry = mixUsesDry();
    const auto alignOnCopy = ! usesDry && latencySamples > 0;
    // The copy is taken after the input gain but before the mid-side encoding, so it is in the
    // same left and right form as the wet signal once that is decoded again.
    for (int c = 0; c < ch; ++c)
    {
        if (alignOnCopy)
            dryDelay.process (c, buffer.getReadPointer (c), dryBuffer.getWritePointer (c), n);
        else
            dryBuffer.copyFrom (c, 0, buffer, c, 0, n);
    }

    const auto midSide = params.midSide && ch > 1;
    if (midSide)
        midSideEncode (buffer, n);

    // skip() returns the value n samples on, so the whole chunk is split at the cutoffs its end
    // reaches.
    driveBand.split (buffer, ch, n, hpfSmoother.skip (n), lpfSmoother.skip (n));

    // Called once per chunk, since it moves the smoothers; the saturation and the tone share the
    // result.
    const auto ramp = advanceDriveRamp (n);
    saturateOversampled (buffer, ch, n, ramp);
    driveBand.addRest (buffer, ch, n);

    tone.process (buffer, ch, n, ramp, params.character, params.tapeSpeed);

    wow.process (buffer, ch, n, wowSmoother, wowDelays.data());
    wowLow.store (wow.getLow(), std::memory_order_relaxed);
    wowHigh.store (wow.getHigh(), std::memory_order_relaxed);

    if (midSide)
        midSideDecode (buffer, n);

    const auto* dry = dryForMix (ch, n, usesDry);
    // After this the dry copy is delayed by the latency on either path, and each channel's delay
    // has run once for this chunk.
    if (! alignOnCopy)
        alignDry (ch, n);
    if (dry != nullptr)
        mixDry (buffer, *dry, ch, n);

    // A warm-up only fills the filters: what follows the mix is taken over afterwards.
    if (warmingUp)
        return;

    // Runs ahead of the output gain, so the signal being matched does not contain that gain yet.
    levelMatcher.process (buffer, dryBuffer, ch, n, wow.isDelaying() ? wowDelays.data() : nullptr, autoGainMix);
    levelMatchRatio.store (levelMatcher.getLevelRatio(), std::memory_order_relaxed);

    applyGain (outGainSmoother, buffer, ch, n);
}

// Everything that describes the ramp at the start of the chunk is read before skip() moves the
// smoothers. With 960 steps and chunks of 512, driveSteps is 960 and then 448, so the ramp ends
// inside the second chunk.
velmik::DriveRamp TapeEngine::advanceDriveRamp (int n) noexcept
{
    velmik::DriveRamp ramp;
    ramp.m0 = driveSmoother.getCurrentValue();
    ramp.b0 = biasSmoother.getCurrentValue();
    ramp.driveSteps = driveSmoother.getRemainingSteps();
    ramp.biasSteps = biasSmoother.getRemainingSteps();
    ramp.rootStart = driveSmoother.getStart();
    ramp.rootStep = driveSmoother.getStep();
    ramp.rootStepsDone = driveSmoother.getStepsDone();
    ramp.m1 = driveSmoother.skip (n);
    ramp.b1 = biasSmoother.skip (n);
    ramp.targetDrive = juce::jlimit (0.0f, 1.0f, params.drive);
    // Once the ramp is over, the drive itself is used, because squaring its rounded root may miss
    // it by a little.
    ramp.endDrive = driveSmoother.isSmoothing() ? ramp.m1 * ramp.m1 : ramp.targetDrive;
    return ramp;
}

void TapeEngine::saturateOversampled (juce::AudioBuffer<float>& buffer, int ch, int n,
                                      const velmik::DriveRamp& ramp) noexcept
{
    // The anti-aliasing kernel's droop is made good ahead of the curve, so that the
    // harmonics it adds are not lifted with it.
    droop.process (buffer.getArrayOfWritePointers(), ch, n);
    if (currentOversampling == 1)
    {
        auto* const* oversampled = twoTimes.up (buffer.getArrayOfReadPointers(), ch, n);
        // The sample count is the oversampled one, while the ramp still counts samples of the
        // block; the stage knows the factor between them from setOversampling().
        const auto gain = saturation.process (oversampled, ch, 2 * n, params.character, ramp, driveBand.isActive());
        bandCompensationGain.store (gain, std::memory_order_relaxed);
        twoTimes.down (buffer.getArrayOfWritePointers(), ch, n);
        return;
    }

    juce::dsp::AudioBlock<float> block (buffer.getArrayOfWritePointers(), (size_t)ch, (size_t)n);
    auto oversampled = oversampler->processSamplesUp (block);

    for (int c = 0; c < ch; ++c)
        oversampledChannels[(size_t)c] = oversampled.getChannelPointer ((size_t)c);

    const auto gain = saturation.process (oversampledChannels.data(), ch, (int)oversampled.getNumSamples(),
                                          params.character, ramp, driveBand.isActive());
    bandCompensationGain.store (gain, std::memory_order_relaxed);

    // Reads back the oversampler's own buffer, which the saturation changed in place through the
    // channel pointers.
    oversampler->processSamplesDown (block);
}

void TapeEngine::applyGain (MultiplicativeSmoother& smoother, juce::AudioBuffer<float>& buffer, int ch, int n) noexcept
{
    if (! smoother.isSmoothing())
    {
        const auto g = smoother.getCurrentValue();
        // A gain this close to 1 leaves the samples untouched.
        if (std::abs (g - 1.0f) <= 1.0e-6f)
            return;

        for (int c = 0; c < ch; ++c)
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), g, n);
        return;
    }

    // The ramp is worked out once and used for all channels; stepping the smoother per channel
    // would give each a different part of it. After the last step it goes on returning the target.
    for (int i = 0; i < n; ++i)
        gainRamp[(size_t)i] = smoother.getNextValue();

    for (int c = 0; c < ch; ++c)
        juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), gainRamp.data(), n);
}

bool TapeEngine::mixUsesDry() const noexcept
{
    // A ramp towards fully wet still needs the dry signal until its last step, even though its
    // target is already 1.
    return mixSmoother.isSmoothing() || mixSmoother.getTargetValue() < fullyWet;
}

// Called before alignDry: the phase-matched dry reads the undelayed input and, when it
// starts again, the alignment delay's history of it.
const juce::AudioBuffer<float>* TapeEngine::dryForMix (int ch, int n, bool usesDry) noexcept
{
    if (! usesDry)
    {
        matchedDry.pause();
        return nullptr;
    }
    return &matchedDry.process (dryBuffer, ch, n, dryDelay);
}

void TapeEngine::alignDry (int ch, int n) noexcept
{
    if (latencySamples <= 0)
        return;

    // Runs in place and on every chunk that was not aligned while copying, so the delay's history
    // has no gaps when the mix changes between the two paths.
    for (int c = 0; c < ch; ++c)
        dryDelay.process (c, dryBuffer.getWritePointer (c), n);
}

void TapeEngine::mixDry (juce::AudioBuffer<float>& buffer, const juce::AudioBuffer<float>& dry, int ch, int n) noexcept
{
    if (! mixSmoother.isSmoothing())
    {
        // A linear crossfade: a mix of 0.25 gives 0.25 of the wet signal plus 0.75 of the dry. The
        // wet is scaled first, as the dry is then added on top.
        const auto m = mixSmoother.getCurrentValue();
        for (int c = 0; c < ch; ++c)
        {
            juce::FloatVectorOperations::multiply (buffer.getWritePointer (c), m, n);
            juce::FloatVectorOperations::addWithMultiply (buffer.getWritePointer (c), dry.getReadPointer (c), 1.0f - m,
                                                          n);
        }
        return;
    }

    // Reuses the gain buffer: the input gain is done with it by now, and the output gain fills it
    // anew if it ramps.
    for (int i = 0; i < n; ++i)
        gainRamp[(size_t)i] = mixSmoother.getNextValue();

    for (int c = 0; c < ch; ++c)
    {
        auto* wet = buffer.getWritePointer (c);
        const auto* drySamples = dry.getReadPointer (c);
        for (int i = 0; i < n; ++i)
            wet[i] = (1.0f - gainRamp[(size_t)i]) * drySamples[i] + gainRamp[(size_t)i] * wet[i];
    }
}
