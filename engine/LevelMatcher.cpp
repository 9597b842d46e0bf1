#include "engine/LevelMatcher.h"
#include <algorithm>
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double powerFloor = 1.0e-24;
// The matcher never moves the level by more than 18 dB either way.
const float minGain = std::pow (10.0f, -18.0f * 0.05f);
const float maxGain = std::pow (10.0f, 18.0f * 0.05f);

// Each sample's sqrt (float (dry / out)) where both powers exceed the floor, else -1;
// returns whether every sample had its ratio. Several at a time: the divisions and roots
// need no sequence.
bool matchRatios (const double* dry, const double* out, float* ratios, int n) noexcept
{
    auto allUsable = true;
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    const auto floor = _mm_set1_pd (powerFloor), one = _mm_set1_pd (1.0);
    const auto none = _mm_set1_ps (-1.0f);
    auto usableLanes = _mm_castpd_ps (_mm_cmpeq_pd (one, one));
    for (; i + 4 <= n; i += 4)
    {
        const auto ratioOf = [&] (int at, __m128d& usable)
        {
            const auto d = _mm_loadu_pd (dry + at), o = _mm_loadu_pd (out + at);
            usable = _mm_and_pd (_mm_cmpgt_pd (d, floor), _mm_cmpgt_pd (o, floor));
            // An unusable pair divides 1 by 1 and is replaced below.
            const auto divisor = _mm_or_pd (_mm_and_pd (usable, o), _mm_andnot_pd (usable, one));
            return _mm_cvtpd_ps (_mm_div_pd (_mm_or_pd (_mm_and_pd (usable, d), _mm_andnot_pd (usable, one)), divisor));
        };
        __m128d usableLow, usableHigh;
        const auto low = ratioOf (i, usableLow), high = ratioOf (i + 2, usableHigh);
        const auto usable =
            _mm_shuffle_ps (_mm_castpd_ps (usableLow), _mm_castpd_ps (usableHigh), _MM_SHUFFLE (2, 0, 2, 0));
        const auto roots = _mm_sqrt_ps (_mm_movelh_ps (low, high));
        _mm_storeu_ps (ratios + i, _mm_or_ps (_mm_and_ps (usable, roots), _mm_andnot_ps (usable, none)));
        usableLanes = _mm_and_ps (usableLanes, usable);
    }
    allUsable = _mm_movemask_ps (usableLanes) == 0xf;
#endif
    for (; i < n; ++i)
    {
        const auto usable = dry[i] > powerFloor && out[i] > powerFloor;
        ratios[i] = usable ? std::sqrt ((float)(dry[i] / out[i])) : -1.0f;
        allUsable = allUsable && usable;
    }
    return allUsable;
}

double log2Ratio (float now, float before) noexcept
{
    return std::log2 (std::max ((double)now, 1.0) / std::max ((double)before, 1.0));
}

struct Squares
{
    bool anyZero = false;
    double largest = 0.0;
};

// powers[i] = the mean over the channels of x[i]^2 in double precision: each channel's
// square added in turn and the sum divided by the count at the last, several samples at
// a time and all channels in one pass. Tells whether any power is 0, and the largest.
Squares meanSquares (const float* const* channels, int ch, double* powers, int n, double invChannels) noexcept
{
    int i = 0;
    Squares squares;
#if defined(__x86_64__) || defined(__i386__)
    auto zeros = _mm_setzero_pd(), largest = _mm_setzero_pd();
    const auto scale = _mm_set1_pd (invChannels);
    for (; i + 4 <= n; i += 4)
    {
        auto sumLow = _mm_setzero_pd(), sumHigh = _mm_setzero_pd();
        for (int c = 0; c < ch; ++c)
        {
            const auto v = _mm_loadu_ps (channels[c] + i);
            const auto low = _mm_cvtps_pd (v), high = _mm_cvtps_pd (_mm_movehl_ps (v, v));
            sumLow = _mm_add_pd (sumLow, _mm_mul_pd (low, low));
            sumHigh = _mm_add_pd (sumHigh, _mm_mul_pd (high, high));
        }
        const auto powersLow = _mm_mul_pd (sumLow, scale), powersHigh = _mm_mul_pd (sumHigh, scale);
        zeros = _mm_or_pd (
            zeros, _mm_or_pd (_mm_cmpeq_pd (powersLow, _mm_setzero_pd()), _mm_cmpeq_pd (powersHigh, _mm_setzero_pd())));
        largest = _mm_max_pd (largest, _mm_max_pd (powersLow, powersHigh));
        _mm_storeu_pd (powers + i, powersLow);
        _mm_storeu_pd (powers + i + 2, powersHigh);
    }
    squares.anyZero = _mm_movemask_pd (zeros) != 0;
    squares.largest = std::max (_mm_cvtsd_f64 (largest), _mm_cvtsd_f64 (_mm_unpackhi_pd (largest, largest)));
#endif
    for (; i < n; ++i)
    {
        auto sum = 0.0;
        for (int c = 0; c < ch; ++c)
            sum += (double)channels[c][i] * (double)channels[c][i];
        powers[i] = sum * invChannels;
        squares.anyZero = squares.anyZero || powers[i] == 0.0;
        squares.largest = std::max (squares.largest, powers[i]);
    }
    return squares;
}

// Both averages through one pole, value = keep * value + (1 - keep) * power, in place of
// the powers. Four samples at a time: each is the value before them times a power of
// `keep` plus what the samples before it within the four add, so the value carried from
// one group to the next waits on one multiply and add, not four.
void onePole (double* dry, double* out, int n, double keep, double& dryValue, double& outValue) noexcept
{
    const auto take = 1.0 - keep;
    const double keeps[] = { keep, keep * keep, keep * keep * keep, keep * keep * keep * keep };
    auto dryCarried = dryValue, outCarried = outValue;
    int i = 0;
    for (; i + 4 <= n; i += 4)
    {
        double dryAdded[4], outAdded[4];
        dryAdded[0] = take * dry[i];
        outAdded[0] = take * out[i];
        for (int k = 1; k < 4; ++k)
        {
            dryAdded[k] = keep * dryAdded[k - 1] + take * dry[i + k];
            outAdded[k] = keep * outAdded[k - 1] + take * out[i + k];
        }
        for (int k = 0; k < 4; ++k)
        {
            dry[i + k] = keeps[k] * dryCarried + dryAdded[k];
            out[i + k] = keeps[k] * outCarried + outAdded[k];
        }
        dryCarried = dry[i + 3];
        outCarried = out[i + 3];
    }
    for (; i < n; ++i)
    {
        dryCarried = dry[i] = keep * dryCarried + take * dry[i];
        outCarried = out[i] = keep * outCarried + take * out[i];
    }
    dryValue = dryCarried;
    outValue = outCarried;
}
} // namespace

float ChangeDetector::measureChange (const EngineParams& p) noexcept
{
    auto amount = 0.0f;

    const auto changed = p.drive != last.drive || p.bias != last.bias || p.driveHpfHz != last.driveHpfHz
                         || p.driveLpfHz != last.driveLpfHz || p.mix != last.mix || p.inGainDb != last.inGainDb
                         || p.character != last.character || p.tapeSpeed != last.tapeSpeed || p.midSide != last.midSide;

    if (haveLast && changed)
    {
        const auto root = [] (float drive) { return std::sqrt (std::clamp (drive, 0.0f, 1.0f)); };
        const auto switched =
            p.character != last.character || p.tapeSpeed != last.tapeSpeed || p.midSide != last.midSide;
        amount = std::max ({ std::abs (root (p.drive) - root (last.drive)) / 0.3f, std::abs (p.bias - last.bias) / 0.6f,
                             std::abs (p.mix - last.mix) * 2.0f,
                             (float)std::abs (log2Ratio (p.driveHpfHz, last.driveHpfHz)) * 0.5f,
                             std::abs (p.inGainDb - last.inGainDb) / 6.0f, switched ? 1.0f : 0.0f,
                             (float)std::abs (log2Ratio (p.driveLpfHz, last.driveLpfHz)) * 0.5f });
        amount = std::clamp (amount, 0.001f, 1.0f);
    }

    // A host sends the same settings block after block: they are kept only when they change.
    if (changed || ! haveLast)
        last = p;
    haveLast = true;
    return amount;
}

//==============================================================================
void LevelMatcher::prepare (double newSampleRate, int maxBlockSize)
{
    sampleRate = newSampleRate;
    outPowers.assign ((size_t)maxBlockSize, 0.0);
    dryPowers.assign ((size_t)maxBlockSize, 0.0);
    gains.assign ((size_t)maxBlockSize, 1.0f);
    const auto wanted = (int)std::ceil (sampleRate * 0.009199999809265136) + 8;
    auto size = 64;
    while (size < wanted)
        size *= 2;
    dryPowerHistory.assign ((size_t)size, 0.0);
    historyMask = size - 1;
    historyWrite = 0;
    setFastTimeConstant (fastTimeConstant);
}

void LevelMatcher::reset (bool keepLevelMatch) noexcept
{
    if (! keepLevelMatch)
    {
        avgDryPower = avgOutPower = averagedSamples = 0.0;
        matchGain = 1.0f;
        settled = false;
    }
    holdSamples = 0;
    setAsideFor = 0;
    std::fill (dryPowerHistory.begin(), dryPowerHistory.end(), 0.0);
    historyWrite = 0;
    levelRatio = 1.0f;
}

void LevelMatcher::noteChange (float amount) noexcept
{
    if (amount <= 0.0f)
        return;
    setFastTimeConstant (0.015 * std::pow (2.0 / 15.0, (double)amount));
    holdSamples = (int)std::lround (sampleRate * 0.03);
}

void LevelMatcher::setFastTimeConstant (double seconds) noexcept
{
    fastTimeConstant = seconds;
    fastLength = std::max (sampleRate * fastTimeConstant, 1.0);
    fastKeep = std::exp (-1.0 / fastLength);
}

double LevelMatcher::readHistory (double delay) const noexcept
{
    const auto position = (double)historyWrite - delay;
    const auto k = (int)std::floor (position);
    const auto frac = position - k;
    const auto a = dryPowerHistory[(size_t)(k & historyMask)];
    const auto b = dryPowerHistory[(size_t)(((k & historyMask) + 1) & historyMask)];
    return a + (b - a) * frac;
}

bool LevelMatcher::measurePowers (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& dry, int ch,
                                  int n) noexcept
{
    const auto invChannels = 1.0 / std::max (ch, 1);
    // The powers are squares, never negative: a sample is silent where both are 0.
    const auto outSquares = meanSquares (out.getArrayOfReadPointers(), ch, outPowers.data(), n, invChannels);
    const auto drySquares = meanSquares (dry.getArrayOfReadPointers(), ch, dryPowers.data(), n, invChannels);
    if (std::max (outSquares.largest, drySquares.largest) > largestPower || setAsideFor > 0)
        return setAsideOutOfRange (n) || hasSilence (n);
    return outSquares.anyZero && drySquares.anyZero && hasSilence (n);
}

// Samples louder than any signal (a path upstream that blew up, held at the engine's
// input limit) and the filters' ringing after them leave the averages alone, as silence
// does: when the signal is back, so is the match it had.
bool LevelMatcher::setAsideOutOfRange (int n) noexcept
{
    auto any = false;
    for (int i = 0; i < n; ++i)
    {
        if (dryPowers[(size_t)i] > largestPower || outPowers[(size_t)i] > largestPower)
            setAsideFor = setAsideSamples;
        if (setAsideFor > 0)
        {
            dryPowers[(size_t)i] = outPowers[(size_t)i] = 0.0;
            --setAsideFor;
            any = true;
        }
    }
    return any;
}

bool LevelMatcher::isSilentAt (int i) const noexcept
{
    return ! (dryPowers[(size_t)i] > 0.0 || outPowers[(size_t)i] > 0.0);
}

bool LevelMatcher::hasSilence (int n) const noexcept
{
    for (int i = 0; i < n; ++i)
        if (isSilentAt (i))
            return true;
    return false;
}

bool LevelMatcher::isSilent (int n) const noexcept
{
    for (int i = 0; i < n; ++i)
        if (! isSilentAt (i))
            return false;
    return true;
}

// What the passes of a block of digital silence come to: the averages stay, the hold runs
// on, the gain is their ratio and the output stays silent.
void LevelMatcher::holdThroughSilence (int n, Smoother& autoGainMix) noexcept
{
    holdSamples = std::max (holdSamples - n, 0);
    if (avgDryPower > powerFloor && avgOutPower > powerFloor)
    {
        const auto ratio = std::clamp (std::sqrt ((float)(avgDryPower / avgOutPower)), minGain, maxGain);
        matchGain = settled ? ratio : std::min (ratio, 1.0f);
    }
    autoGainMix.skip (n);
}

// The dry powers go into the history; while wow delays the wet signal, each sample's
// dry power is read back as far as the wow delayed it.
bool LevelMatcher::delayDryPowers (const float* wowDelays, int n) noexcept
{
    if (wowDelays == nullptr || std::all_of (wowDelays, wowDelays + n, [] (float delay) { return delay <= 0.0f; }))
    {
        for (int done = 0; done < n;)
        {
            const auto length = std::min (n - done, historyMask + 1 - historyWrite);
            std::copy (dryPowers.begin() + done, dryPowers.begin() + done + length,
                       dryPowerHistory.begin() + historyWrite);
            historyWrite = (historyWrite + length) & historyMask;
            done += length;
        }
        return false;
    }

    for (int i = 0; i < n; ++i)
    {
        dryPowerHistory[(size_t)historyWrite] = dryPowers[(size_t)i];
        if (wowDelays[i] > 0.0f)
            dryPowers[(size_t)i] = readHistory (wowDelays[i]);
        historyWrite = (historyWrite + 1) & historyMask;
    }
    return true;
}

// Between silent samples (nothing on either side, which leaves the averages alone) the
// averages follow in runs: the fast one-pole average while a change is held, then a
// running mean that grows a sample at a time, and from the full length on a one-pole
// average of that length.
void LevelMatcher::average (int n, bool anySilent) noexcept
{
    settledFrom = settled ? 0 : n;
    if (! anySilent)
    {
        averageRun (0, n);
        return;
    }

    for (int i = 0; i < n;)
    {
        if (isSilentAt (i))
        {
            dryPowers[(size_t)i] = avgDryPower;
            outPowers[(size_t)i] = avgOutPower;
            holdSamples = std::max (holdSamples - 1, 0);
            ++i;
            continue;
        }
        auto end = i + 1;
        while (end < n && ! isSilentAt (end))
            ++end;
        averageRun (i, end);
        i = end;
    }
}

void LevelMatcher::averageRun (int start, int end) noexcept
{
    auto i = start;
    if (holdSamples > 0)
    {
        const auto stop = std::min (end, i + holdSamples);
        averagedSamples = fastLength;
        onePole (dryPowers.data() + i, outPowers.data() + i, stop - i, fastKeep, avgDryPower, avgOutPower);
        holdSamples -= stop - i;
        i = stop;
    }

    const auto fullLength = std::max (sampleRate, 1.0);
    if (i < end && averagedSamples + 1.0 <= fullLength)
    {
        const auto steps = (int)std::min ((double)(end - i), std::floor (fullLength - averagedSamples));
        followGrowingMean (i, i + steps);
        i += steps;
    }

    if (i < end)
    {
        averagedSamples = fullLength;
        noteSettledAt (i);
        onePole (dryPowers.data() + i, outPowers.data() + i, end - i, 1.0 - 1.0 / fullLength, avgDryPower, avgOutPower);
    }
}

// The mean of everything since the length was last set: totals over a length that
// grows by one with each sample.
void LevelMatcher::followGrowingMean (int start, int end) noexcept
{
    const auto first = averagedSamples;
    auto dryTotal = avgDryPower * first, outTotal = avgOutPower * first;
    for (int i = start; i < end; ++i)
    {
        dryTotal += dryPowers[(size_t)i];
        outTotal += outPowers[(size_t)i];
        dryPowers[(size_t)i] = dryTotal;
        outPowers[(size_t)i] = outTotal;
    }
    for (int i = start; i < end; ++i)
    {
        const auto length = first + (double)(i - start + 1);
        dryPowers[(size_t)i] /= length;
        outPowers[(size_t)i] /= length;
    }
    if (start < end)
    {
        avgDryPower = dryPowers[(size_t)end - 1];
        avgOutPower = outPowers[(size_t)end - 1];
    }
    averagedSamples = first + (double)(end - start);

    // The first sample whose length reaches the settling length.
    if (averagedSamples >= settleLength())
        noteSettledAt (start + (int)std::max (0.0, std::ceil (settleLength() - first) - 1.0));
}

void LevelMatcher::noteSettledAt (int sample) noexcept
{
    if (! settled)
        settledFrom = sample;
    settled = true;
}

// The match gain after each sample: the ratio of the averages where both exceed the
// floor (at most 1 before the matcher has settled), else the gain before it.
void LevelMatcher::followMatchGain (int n) noexcept
{
    const auto allUsable = matchRatios (dryPowers.data(), outPowers.data(), gains.data(), n);
    if (allUsable && settledFrom == 0)
    {
        for (int i = 0; i < n; ++i)
            gains[(size_t)i] = std::clamp (gains[(size_t)i], minGain, maxGain);
        matchGain = n > 0 ? gains[(size_t)n - 1] : matchGain;
        return;
    }

    for (int i = 0; i < n; ++i)
    {
        if (gains[(size_t)i] >= 0.0f)
        {
            const auto ratio = std::clamp (gains[(size_t)i], minGain, maxGain);
            matchGain = i >= settledFrom ? ratio : std::min (ratio, 1.0f);
        }
        gains[(size_t)i] = matchGain;
    }
}

void LevelMatcher::process (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& dry, int ch, int n,
                            const float* wowDelays, Smoother& autoGainMix) noexcept
{
    n = std::min (n, (int)gains.size());
    auto anySilent = measurePowers (out, dry, ch, n);
    if (delayDryPowers (wowDelays, n))
        anySilent = hasSilence (n);

    if (! anySilent && canRunSettled (n, autoGainMix))
        runSettled (out, ch, n, autoGainMix.getTargetValue());
    else if (anySilent && isSilent (n))
        holdThroughSilence (n, autoGainMix);
    else
    {
        average (n, anySilent);
        followMatchGain (n);

        // With auto gain off and not fading, the output stays as it is.
        if (autoGainMix.isSmoothing() || autoGainMix.getTargetValue() != 0.0f)
            applyMatchGains (out, ch, n, autoGainMix);
    }

    levelRatio = (avgDryPower > powerFloor && avgOutPower > powerFloor) ? (float)(avgOutPower / avgDryPower) : 1.0f;
}

// The match gains of the block, faded in by the auto gain's share.
void LevelMatcher::applyMatchGains (juce::AudioBuffer<float>& out, int ch, int n, Smoother& autoGainMix) noexcept
{
    if (autoGainMix.isSmoothing())
        for (int i = 0; i < n; ++i)
            gains[(size_t)i] = (gains[(size_t)i] - 1.0f) * autoGainMix.getNextValue() + 1.0f;
    else
    {
        const auto share = autoGainMix.getTargetValue();
        for (int i = 0; i < n; ++i)
            gains[(size_t)i] = (gains[(size_t)i] - 1.0f) * share + 1.0f;
    }
    for (int c = 0; c < ch; ++c)
        juce::FloatVectorOperations::multiply (out.getWritePointer (c), gains.data(), n);
}

// Settled (no hold after a change, the full averaging length reached) and fading nothing,
// with every average of the block above the floor: they decay at most by keep^n, and
// the check leaves them a factor of 2 for it.
bool LevelMatcher::canRunSettled (int n, const Smoother& autoGainMix) const noexcept
{
    const auto fullLength = std::max (sampleRate, 1.0);
    return settled && holdSamples <= 0 && averagedSamples >= fullLength && ! autoGainMix.isSmoothing()
           && 2.0 * n <= fullLength && avgDryPower > 4.0 * powerFloor && avgOutPower > 4.0 * powerFloor;
}

// The passes of average(), followMatchGain() and applyMatchGains() for a settled block in
// one, with the same arithmetic in the same order: the one-pole averages four samples at a
// time (see onePole()), each sample's ratio of the averages, its clamped root and the
// faded gain on every channel.
void LevelMatcher::runSettled (juce::AudioBuffer<float>& out, int ch, int n, float autoGainShare) noexcept
{
    const auto keep = 1.0 - 1.0 / std::max (sampleRate, 1.0), take = 1.0 - keep;
    auto* const* channels = out.getArrayOfWritePointers();
    const auto* dry = dryPowers.data();
    const auto* processed = outPowers.data();
    const auto applied = autoGainShare != 0.0f;
    auto dryCarried = avgDryPower, outCarried = avgOutPower;
    auto gain = matchGain;
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    // Lane 0 the dry average, lane 1 the processed one.
    const auto keepBoth = _mm_set1_pd (keep), takeBoth = _mm_set1_pd (take);
    const __m128d keeps[] = { keepBoth, _mm_set1_pd (keep * keep), _mm_set1_pd (keep * keep * keep),
                              _mm_set1_pd (keep * keep * keep * keep) };
    const auto lowest = _mm_set1_ps (minGain), highest = _mm_set1_ps (maxGain);
    const auto one = _mm_set1_ps (1.0f), share = _mm_set1_ps (autoGainShare);
    for (; i + 4 <= n; i += 4)
    {
        __m128d averages[4];
        auto added = _mm_mul_pd (takeBoth, _mm_setr_pd (dry[i], processed[i]));
        const auto carried = _mm_setr_pd (dryCarried, outCarried);
        for (int k = 0; k < 4; ++k)
        {
            if (k > 0)
                added = _mm_add_pd (_mm_mul_pd (keepBoth, added),
                                    _mm_mul_pd (takeBoth, _mm_setr_pd (dry[i + k], processed[i + k])));
            averages[k] = _mm_add_pd (_mm_mul_pd (keeps[k], carried), added);
        }
        dryCarried = _mm_cvtsd_f64 (averages[3]);
        outCarried = _mm_cvtsd_f64 (_mm_unpackhi_pd (averages[3], averages[3]));

        const auto ratios = [&] (int k)
        {
            return _mm_cvtpd_ps (_mm_div_pd (_mm_unpacklo_pd (averages[k], averages[k + 1]),
                                             _mm_unpackhi_pd (averages[k], averages[k + 1])));
        };
        const auto gains4 =
            _mm_min_ps (_mm_max_ps (_mm_sqrt_ps (_mm_movelh_ps (ratios (0), ratios (2))), lowest), highest);
        gain = _mm_cvtss_f32 (_mm_shuffle_ps (gains4, gains4, _MM_SHUFFLE (3, 3, 3, 3)));
        if (applied)
        {
            const auto faded = _mm_add_ps (_mm_mul_ps (_mm_sub_ps (gains4, one), share), one);
            for (int c = 0; c < ch; ++c)
                _mm_storeu_ps (channels[c] + i, _mm_mul_ps (_mm_loadu_ps (channels[c] + i), faded));
        }
    }
#endif
    for (; i < n; ++i)
    {
        dryCarried = keep * dryCarried + take * dry[i];
        outCarried = keep * outCarried + take * processed[i];
        gain = std::clamp (std::sqrt ((float)(dryCarried / outCarried)), minGain, maxGain);
        if (applied)
        {
            const auto faded = (gain - 1.0f) * autoGainShare + 1.0f;
            for (int c = 0; c < ch; ++c)
                channels[c][i] *= faded;
        }
    }
    avgDryPower = dryCarried;
    avgOutPower = outCarried;
    matchGain = gain;
}
