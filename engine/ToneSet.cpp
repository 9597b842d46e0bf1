/*
 * Turns tape speed, drive and character into filter coefficients: a peak boost, a first-order
 * low-pass and at most one shelf. The boosts grow in decibels with sqrt (drive), which also sets
 * how far the cut-off falls. Nothing is kept between calls.
 */
#include "engine/ToneSet.h"
#include <algorithm>
#include <cmath>
#include <juce_dsp/juce_dsp.h>

namespace velmik
{
namespace
{
using Designs = juce::dsp::IIR::ArrayCoefficients<float>;

constexpr float shelfQ = 0.7f;
constexpr float tubeShelfDb = 1.6f;
constexpr float transformerShelfDb = 2.6f;
constexpr float transformerShelfHz = 130.0f;

// Speeds outside 0 to 2 take the nearest row, which keeps the index inside the table.
const TapeSpeedRow& rowFor (int speed) noexcept
{
    return tapeSpeedRows[std::clamp (speed, 0, 2)];
}

float gainFromDb (float decibels) noexcept
{
    return decibels > -100.0f ? std::pow (10.0f, decibels / 20.0f) : 0.0f;
}
} // namespace

float toneLowPassHz (double sampleRate, int speed, float drive) noexcept
{
    const auto amount = std::sqrt (std::clamp (drive, 0.0f, 1.0f));
    const auto top = (float)(0.45 * sampleRate);
    // Moves geometrically from top to the row's limit: at 48 kHz, speed 0 and drive 0.25, 21600 Hz
    // falls halfway to about 14697 Hz. The min stops a low sample rate from raising the cut-off
    // above top.
    return top * std::pow (std::min (top, rowFor (speed).highLimitHz) / top, amount);
}

ToneSet makeToneSet (double sampleRate, int speed, float drive, int character) noexcept
{
    ToneSet set;
    set.amount = std::sqrt (std::clamp (drive, 0.0f, 1.0f));
    // When inactive, the coefficients stay zero, a0 included, so they cannot be divided by a0.
    set.active = set.amount > 0.001f;
    if (! set.active)
        return set;

    const auto& row = rowFor (speed);
    set.peak = Designs::makePeakFilter (sampleRate, row.bumpHz, row.bumpQ, gainFromDb (row.bumpDb * set.amount));

    const auto w =
        std::tan (juce::MathConstants<float>::pi * toneLowPassHz (sampleRate, speed, drive) / (float)sampleRate);
    // Bilinear form with gain 2w / 2w = 1 at DC and 0 at Nyquist.
    set.lowPass = { w, w, w + 1.0f, w - 1.0f };

    const auto lowShelfDb = character == 2 ? transformerShelfDb : 0.0f;
    const auto highShelfDb = character == 1 ? tubeShelfDb : 0.0f;

    if (std::abs (lowShelfDb) > 0.05f)
    {
        set.shelf = Designs::makeLowShelf (sampleRate, std::max (transformerShelfHz, 20.0f), shelfQ,
                                           gainFromDb (set.amount * lowShelfDb));
        set.hasShelf = true;
    }
    else if (std::abs (highShelfDb) > 0.05f)
    {
        set.shelf = Designs::makeHighShelf (sampleRate, (float)std::min (0.4 * sampleRate, 7000.0), shelfQ,
                                            gainFromDb (set.amount * highShelfDb));
        set.hasShelf = true;
    }
    return set;
}
} // namespace velmik
