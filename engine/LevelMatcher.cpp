#include "engine/LevelMatcher.h"
#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#endif

namespace
{
constexpr double powerFloor = 1.0e-24;
// The matcher never moves the level by more than 18 dB either way.
const float minGain = std::pow (10.0f, -18.0f * 0.05f);
const float maxGain = std::pow (10.0f, 18.0f * 0.05f);

// sqrt (float (a / b)) for each pair, as the scalar expression rounds it.
void squareRootsOfRatios (const double* a, const double* b, float* out, int n) noexcept
{
    int i = 0;
#if defined(__x86_64__) || defined(__i386__)
    for (; i + 4 <= n; i += 4)
    {
        const auto low = _mm_cvtpd_ps (_mm_div_pd (_mm_loadu_pd (a + i), _mm_loadu_pd (b + i)));
        const auto high = _mm_cvtpd_ps (_mm_div_pd (_mm_loadu_pd (a + i + 2), _mm_loadu_pd (b + i + 2)));
        _mm_storeu_ps (out + i, _mm_sqrt_ps (_mm_movelh_ps (low, high)));
    }
#endif
    for (; i < n; ++i)
        out[i] = std::sqrt ((float)(a[i] / b[i]));
}

double log2Ratio (float now, float before) noexcept
{
    return std::log2 (std::max ((double)now, 1.0) / std::max ((double)before, 1.0));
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
    ratioKind.assign ((size_t)maxBlockSize, 0);
    const auto wanted = (int)std::ceil (sampleRate * 0.009199999809265136) + 8;
    auto size = 64;
    while (size < wanted)
        size *= 2;
    dryPowerHistory.assign ((size_t)size, 0.0);
    historyMask = size - 1;
    historyWrite = 0;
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
    std::fill (dryPowerHistory.begin(), dryPowerHistory.end(), 0.0);
    historyWrite = 0;
    levelMatchDb = 0.0f;
}

void LevelMatcher::noteChange (float amount) noexcept
{
    if (amount <= 0.0f)
        return;
    fastTimeConstant = 0.015 * std::pow (2.0 / 15.0, (double)amount);
    holdSamples = (int)std::lround (sampleRate * 0.03);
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

void LevelMatcher::measurePowers (const juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& dry, int ch,
                                  int n) noexcept
{
    const auto invChannels = 1.0 / std::max (ch, 1);
    std::fill (outPowers.begin(), outPowers.begin() + n, 0.0);
    std::fill (dryPowers.begin(), dryPowers.begin() + n, 0.0);

    for (int c = 0; c < ch; ++c)
    {
        const auto* o = out.getReadPointer (c);
        const auto* d = dry.getReadPointer (c);
        for (int i = 0; i < n; ++i)
        {
            outPowers[(size_t)i] += (double)o[i] * (double)o[i];
            dryPowers[(size_t)i] += (double)d[i] * (double)d[i];
        }
    }

    for (int i = 0; i < n; ++i)
    {
        outPowers[(size_t)i] *= invChannels;
        dryPowers[(size_t)i] *= invChannels;
    }
}

void LevelMatcher::process (juce::AudioBuffer<float>& out, const juce::AudioBuffer<float>& dry, int ch, int n,
                            const float* wowDelays, Smoother& autoGainMix) noexcept
{
    n = std::min (n, (int)gains.size());
    measurePowers (out, dry, ch, n);

    const auto fastLength = std::max (sampleRate * fastTimeConstant, 1.0);
    const auto fastKeep = std::exp (-1.0 / fastLength);
    const auto fullLength = std::max (sampleRate, 1.0);
    const auto settleLength = sampleRate * 0.005;

    // The averages after each sample, in place of its powers; whether they give a ratio
    // (1 settled, -1 not yet, 0 none).
    for (int i = 0; i < n; ++i)
    {
        const auto pOut = outPowers[(size_t)i];
        auto pDry = dryPowers[(size_t)i];

        dryPowerHistory[(size_t)historyWrite] = pDry;
        if (wowDelays[i] > 0.0f)
            pDry = readHistory (wowDelays[i]);
        historyWrite = (historyWrite + 1) & historyMask;

        if (pDry > 0.0 || pOut > 0.0)
        {
            if (holdSamples < 1)
            {
                // A running mean over up to one second of samples.
                averagedSamples = std::min (fullLength, averagedSamples + 1.0);
                if (averagedSamples != reciprocalOf)
                {
                    reciprocalOf = averagedSamples;
                    reciprocal = 1.0 / averagedSamples;
                }
                avgDryPower += (pDry - avgDryPower) * reciprocal;
                avgOutPower += (pOut - avgOutPower) * reciprocal;
                if (! settled && averagedSamples >= settleLength)
                    settled = true;
            }
            else
            {
                averagedSamples = fastLength;
                avgDryPower = (1.0 - fastKeep) * pDry + fastKeep * avgDryPower;
                avgOutPower = (1.0 - fastKeep) * pOut + fastKeep * avgOutPower;
            }
        }

        if (holdSamples > 0)
            --holdSamples;

        const auto usable = avgDryPower > powerFloor && avgOutPower > powerFloor;
        dryPowers[(size_t)i] = usable ? avgDryPower : 1.0;
        outPowers[(size_t)i] = usable ? avgOutPower : 1.0;
        ratioKind[(size_t)i] = usable ? (settled ? 1 : -1) : 0;
    }

    // The ratios, several at a time: the divisions and roots need no sequence.
    squareRootsOfRatios (dryPowers.data(), outPowers.data(), gains.data(), n);

    auto anyGain = false;
    for (int i = 0; i < n; ++i)
    {
        const auto kind = ratioKind[(size_t)i];
        if (kind != 0)
        {
            const auto ratio = std::clamp (gains[(size_t)i], minGain, maxGain);
            matchGain = kind > 0 ? ratio : std::min (ratio, 1.0f);
        }
        const auto gain = (matchGain - 1.0f) * autoGainMix.getNextValue() + 1.0f;
        gains[(size_t)i] = gain;
        anyGain = anyGain || gain != 1.0f;
    }

    if (anyGain)
        for (int c = 0; c < ch; ++c)
            juce::FloatVectorOperations::multiply (out.getWritePointer (c), gains.data(), n);

    levelMatchDb = (avgDryPower > powerFloor && avgOutPower > powerFloor)
                       ? (float)(10.0 * std::log10 (avgOutPower / avgDryPower))
                       : 0.0f;
}
