/*
 * Shapes audio in place with a normalised tanh or cubic soft-clipping curve, blended with the dry
 * input by drive and levelled by an optional gain. After prepare(), process() takes a steady path
 * with one cached shape for the block, or a ramping path where prepareRamp() fills per-sample
 * coefficients before a channel is touched. Either ends in the anti-aliased curve or the direct
 * loops, as setOversampling() chose. The direct loops share the scratch arrays argument and
 * shaped, so channels go one after another.
 */
#include "engine/Saturation.h"
#include "engine/AntiAliasedCurve.h"
#include "engine/VectorMath.h"
#include <algorithm>
#include <cmath>

namespace velmik
{
namespace
{
// Least normaliser, so that norm is never 0 as a divisor.
constexpr float normFloor = 1.0e-6f;

float scaleFor (float u, const CurveShape& shape) noexcept
{
    return u >= 0.0f ? shape.sPos : shape.sNeg;
}

// The transformer's cubic soft clipper, unnormalised.
float cubic (float u, float s, float k) noexcept
{
    // Past c = 1 or -1 the output holds at two thirds of s. The slope has fallen to 0 there, so
    // the clamp leaves no corner.
    const auto c = std::clamp (0.35f * k * u / s, -1.0f, 1.0f);
    return s * (c - c * c * c / 3.0f);
}

// The unnormalised curve g(u) for a pre-shaped argument.
float unnormalised (float u, const CurveShape& shape) noexcept
{
    const auto s = scaleFor (u, shape);
    if (shape.character == 2)
        return cubic (u, s, shape.k);
    return s * std::tanh (shape.k * u / s);
}

// The curve's arguments for one channel: the tanh input, and the pre-shaped value
// whose sign picks the scale.
void tanhArguments (const float* x, int n, const CurveShape& shape, float* argument, float* shaped) noexcept
{
    for (int j = 0; j < n; ++j)
    {
        const auto u = preShape (x[j], shape);
        shaped[j] = u;
        argument[j] = shape.k * u / scaleFor (u, shape);
    }
}

// Everything of the curve's shape but its normaliser. Only the tube pre-shapes.
CurveShape curveCoefficients (float drive, int character, float bias) noexcept
{
    CurveShape shape;
    shape.character = (character == 1 || character == 2) ? character : 0;
    shape.drive = drive;

    // The clamp keeps both scales within 0.7 to 1.3, so neither reaches 0 as a divisor. Bias 1
    // with drive 1 gives k = 0.75 * 12 = 9, sPos = 1.3 and sNeg = 0.7.
    const auto d = std::clamp (bias, -1.0f, 1.0f);
    shape.k = (1.0f - 0.25f * d) * (1.0f + 11.0f * drive);
    shape.sPos = 1.0f + 0.3f * d;
    shape.sNeg = 1.0f - 0.3f * d;
    shape.tubeB = shape.character == 1 ? 0.25f * drive : 0.0f;
    return shape;
}
} // namespace

CurveShape makeCurveShape (float drive, int character, float bias) noexcept
{
    auto shape = curveCoefficients (drive, character, bias);

    // The full-scale inputs x = -1 and x = +1, pre-shaped.
    const auto low = shape.tubeB - 1.0f;
    const auto high = shape.tubeB + 1.0f;
    // The larger magnitude becomes the divisor, so the stronger end comes out at 1. With character
    // 0 and both drive and bias at 0, each end gives tanh(1), about 0.76.
    shape.norm = std::max ({ std::abs (unnormalised (low, shape)), std::abs (unnormalised (high, shape)), normFloor });
    return shape;
}

float applyCurve (float x, const CurveShape& shape) noexcept
{
    return unnormalised (preShape (x, shape), shape) / shape.norm;
}

float saturate (float x, float drive, int character, float bias) noexcept
{
    return applyCurve (x, makeCurveShape (drive, character, bias));
}

float applyDrive (float x, float drive, int character, float bias) noexcept
{
    if (drive <= driveOffBelow)
        return x;
    return blendTowardsCurve (x, saturate (x, drive, character, bias), drive);
}

// Holds the boost of a 0.18 input to a factor of 10^0.15, about 1.41 or 3 dB. A ratio of 2 gives a
// gain of about 0.71; any ratio below 1.41 gives 1, so the gain never amplifies.
float computeBandCompensation (float drive, int character, float bias) noexcept
{
    const auto testLevel = std::clamp (0.18f, 1.0e-4f, 1.0f);
    const auto ratio = std::max (applyDrive (testLevel, drive, character, bias) / testLevel, 1.0e-6f);
    return std::min (std::pow (10.0f, 0.15f) / ratio, 1.0f);
}

//==============================================================================
SaturationStage::SaturationStage()
    : antiAliased (std::make_unique<AntiAliasedCurve>())
{
}

SaturationStage::~SaturationStage() = default;

// Sizes the scratch and ramp arrays, at least one sample each, so that process() need not grow
// them. The count is in oversampled samples, and process() handles no more than that per block.
void SaturationStage::prepare (int maxOversampledSamples, int numChannels)
{
    const auto size = (size_t)std::max (1, maxOversampledSamples);
    for (auto* values : { &ramped.drive, &ramped.k, &ramped.sPos, &ramped.sNeg, &ramped.tubeB, &ramped.norm,
                          &ramped.gain, &argument, &shaped })
        values->resize (size);
    rampShapes.resize (size);
    antiAliased->prepare (maxOversampledSamples, numChannels);
}

void SaturationStage::setOversampling (int choice) noexcept
{
    // The choice is an exponent: 0, 1 and 2 give factors 1, 2 and 4. From factor 4 on the direct
    // loops run instead of the anti-aliased curve.
    factor = 1 << choice;
    antiAliasing = choice == 0 || choice == 1;
    if (antiAliasing)
        antiAliased->setKernel (choice == 0 ? CurveKernel::plateau : CurveKernel::hat);
}

void SaturationStage::reset() noexcept
{
    // The cached steady shape may stay, as it depends on its settings alone.
    antiAliased->reset();
}

float SaturationStage::process (float* const* channels, int numChannels, int numSamples, int character,
                                const DriveRamp& ramp, bool bandActive) noexcept
{
    const auto n = std::min (numSamples, (int)argument.size());

    if (! ramp.isRamping())
    {
        const auto gain = bandActive ? computeBandCompensation (ramp.endDrive, character, ramp.b1) : 1.0f;

        // The anti-aliased curve runs at any drive; the direct path leaves the samples untouched
        // when drive is off and the band inactive.
        if (antiAliasing)
            antiAliased->processSteady (channels, numChannels, n, steadyShape (ramp.endDrive, character, ramp.b1), gain,
                                        bandActive);
        else if (ramp.endDrive > driveOffBelow || bandActive)
        {
            const auto& shape = steadyShape (ramp.endDrive, character, ramp.b1);
            for (int ch = 0; ch < numChannels; ++ch)
                saturateSteady (channels[ch], n, shape, gain, bandActive);
        }
        return gain;
    }

    // m is the square root of drive, hence the squaring. The gain is worked out at the two ends
    // only, and prepareRamp() draws a straight line between them.
    const auto gainStart = bandActive ? computeBandCompensation (ramp.m0 * ramp.m0, character, ramp.b0) : 1.0f;
    const auto gainEnd = bandActive ? computeBandCompensation (ramp.m1 * ramp.m1, character, ramp.b1) : 1.0f;
    prepareRamp (n, character, ramp, gainStart, gainEnd);

    if (antiAliasing)
    {
        for (size_t i = 0; i < (size_t)n; ++i)
        {
            auto& shape = rampShapes[i];
            shape.character = character == 1 || character == 2 ? character : 0;
            shape.drive = ramped.drive[i];
            shape.k = ramped.k[i];
            shape.sPos = ramped.sPos[i];
            shape.sNeg = ramped.sNeg[i];
            shape.tubeB = ramped.tubeB[i];
            shape.norm = ramped.norm[i];
        }
        antiAliased->processRamping (channels, numChannels, n, rampShapes.data(), ramped.gain.data(), bandActive);
        return gainEnd;
    }

    for (int ch = 0; ch < numChannels; ++ch)
        saturateRamping (channels[ch], n, character, bandActive);

    return gainEnd;
}

const CurveShape& SaturationStage::steadyShape (float drive, int character, float bias) noexcept
{
    // The returned reference is to the cache, so a later call with other settings changes what it
    // shows.
    if (character != steady.character || drive != steady.drive || bias != steady.bias)
        steady = { drive, bias, character, makeCurveShape (drive, character, bias) };
    return steady.shape;
}

void SaturationStage::prepareRamp (int n, int character, const DriveRamp& ramp, float gainStart, float gainEnd) noexcept
{
    // Each increment is added before its sample, so that the sample where a ramp ends (and
    // every one after it) sees exactly its end value. A ramp that ends inside the block
    // ends at the oversampled sample of its last step.
    const auto blockSamples = std::max (n / factor, 1);
    // Steps count samples before oversampling. With factor 4, n = 512 and driveSteps = 100,
    // driveEnd is 400 and m1 holds from the 400th sample on. Steps beyond the block's 128 are cut,
    // so m1 is reached at its last sample; 0 steps give m1 from the first.
    const auto driveEnd = std::min (ramp.driveSteps, blockSamples) * factor;
    const auto biasEnd = std::min (ramp.biasSteps, blockSamples) * factor;
    const auto dm = (ramp.m1 - ramp.m0) / (float)std::max (driveEnd, 1);
    const auto db = (ramp.b1 - ramp.b0) / (float)std::max (biasEnd, 1);
    const auto dg = (gainEnd - gainStart) / (float)n;

    for (int j = 1; j <= n; ++j)
    {
        const auto i = (size_t)j - 1;
        // The ramp is linear in m, not in drive: halfway from m = 0 to 1 the drive is 0.25.
        const auto m = j >= driveEnd ? ramp.m1 : ramp.m0 + (float)j * dm;
        const auto shape = curveCoefficients (m * m, character, j >= biasEnd ? ramp.b1 : ramp.b0 + (float)j * db);
        ramped.drive[i] = shape.drive;
        ramped.k[i] = shape.k;
        ramped.sPos[i] = shape.sPos;
        ramped.sNeg[i] = shape.sNeg;
        ramped.tubeB[i] = shape.tubeB;
        ramped.gain[i] = gainStart + (float)j * dg;
    }

    // The normaliser at x = -1 and x = +1 for every sample, with the tanh in blocks.
    const auto count = (size_t)n;
    if (character == 2)
    {
        for (size_t i = 0; i < count; ++i)
            ramped.norm[i] = std::max ({ std::abs (cubic (-1.0f, ramped.sNeg[i], ramped.k[i])),
                                         std::abs (cubic (1.0f, ramped.sPos[i], ramped.k[i])), normFloor });
        return;
    }

    // Here argument and shaped are borrowed for the ends x = -1 and x = +1, and are free again
    // once norm is filled. For drive below 4, tubeB - 1 stays negative, so the low end takes sNeg.
    for (size_t i = 0; i < count; ++i)
    {
        argument[i] = ramped.k[i] * (ramped.tubeB[i] - 1.0f) / ramped.sNeg[i];
        shaped[i] = ramped.k[i] * (ramped.tubeB[i] + 1.0f) / ramped.sPos[i];
    }
    tanhBlock (argument.data(), argument.data(), n);
    tanhBlock (shaped.data(), shaped.data(), n);
    for (size_t i = 0; i < count; ++i)
        ramped.norm[i] =
            std::max ({ std::abs (ramped.sNeg[i] * argument[i]), std::abs (ramped.sPos[i] * shaped[i]), normFloor });
}

void SaturationStage::saturateSteady (float* x, int n, const CurveShape& shape, float gain, bool withGain) noexcept
{
    if (shape.character == 2)
    {
        for (int j = 0; j < n; ++j)
            shaped[(size_t)j] = applyCurve (x[j], shape);
    }
    else
    {
        tanhArguments (x, n, shape, argument.data(), shaped.data());
        tanhBlock (argument.data(), argument.data(), n);
        // On the right, shaped is still the pre-shaped value whose sign picks the scale; the
        // curve's output then replaces it.
        for (int j = 0; j < n; ++j)
            shaped[(size_t)j] = scaleFor (shaped[(size_t)j], shape) * argument[(size_t)j] / shape.norm;
    }

    // The blend needs the dry input, which x still holds because the results so far went to
    // shaped.
    if (shape.drive < fullCurveFrom)
        for (int j = 0; j < n; ++j)
            shaped[(size_t)j] = blendTowardsCurve (x[j], shaped[(size_t)j], shape.drive);

    if (withGain)
        for (int j = 0; j < n; ++j)
            x[j] = shaped[(size_t)j] * gain;
    else
        std::copy (shaped.begin(), shaped.begin() + n, x);
}

void SaturationStage::saturateRamping (float* x, int n, int character, bool withGain) noexcept
{
    const auto count = (size_t)n;
    // The ramp is only read here, so each channel follows the same one, while argument and shaped
    // are overwritten.
    for (size_t j = 0; j < count; ++j)
    {
        const auto u = character == 1 ? tubePreShape (x[j], ramped.tubeB[j]) : x[j];
        shaped[j] = u;
        argument[j] = ramped.k[j] * u / (u >= 0.0f ? ramped.sPos[j] : ramped.sNeg[j]);
    }
    if (character != 2)
        tanhBlock (argument.data(), argument.data(), n);

    for (size_t j = 0; j < count; ++j)
    {
        const auto u = shaped[j];
        // The same sign test as for argument, so that s matches the scale divided by there.
        const auto s = u >= 0.0f ? ramped.sPos[j] : ramped.sNeg[j];
        const auto curved = (character == 2 ? cubic (u, s, ramped.k[j]) : s * argument[j]) / ramped.norm[j];
        const auto y = blendTowardsCurve (x[j], curved, ramped.drive[j]);
        x[j] = withGain ? y * ramped.gain[j] : y;
    }
}
} // namespace velmik
