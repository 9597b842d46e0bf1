#pragma once

#include <algorithm>
#include <limits>
#include <memory>
#include <vector>

namespace velmik
{
class AntiAliasedCurve;

// The constant part of the transfer curve for one drive, character and bias.
struct CurveShape
{
    int character = 0; // 0 Tape, 1 Tube, 2 Transformer
    float drive = 0.0f;
    float k = 1.0f;     // gain in front of the curve
    float sPos = 1.0f;  // scale for non-negative arguments
    float sNeg = 1.0f;  // scale for negative arguments
    float tubeB = 0.0f; // weight of the tube's quadratic pre-shaping
    float norm = 1.0f;  // maps the louder full-scale peak to exactly 1
};

inline bool operator== (const CurveShape& a, const CurveShape& b) noexcept
{
    return a.character == b.character && a.drive == b.drive && a.k == b.k && a.sPos == b.sPos && a.sNeg == b.sNeg
           && a.tubeB == b.tubeB && a.norm == b.norm;
}

CurveShape makeCurveShape (float drive, int character, float bias) noexcept;

// The Tube's pre-shaping u = x + b x^2 (b = 0.25 drive), held at its lowest value
// -1 / (4 b) below x = -1 / (2 b), where the parabola turns back: so that the curve never
// folds, however loud the input. Full scale lies well within the rising part. At the top
// it stops at 2^16, where the curve stands still in single precision and the
// anti-aliasing's sums still keep theirs.
inline constexpr float largestTubeArgument = 65536.0f;
inline float tubePreShape (float x, float b) noexcept
{
    const auto rising = b > 0.0f ? std::max (x, -0.5f / b) : x;
    return std::min (rising + b * rising * rising, largestTubeArgument);
}

// The argument the curve takes for a sample: pre-shaped for the Tube, the sample itself otherwise.
inline float preShape (float x, const CurveShape& shape) noexcept
{
    return shape.character == 1 ? tubePreShape (x, shape.tubeB) : x;
}

// The transfer function: a memoryless curve, pure, shared by the engine and the graph.
float saturate (float x, float drive, int character, float bias) noexcept;
float applyCurve (float x, const CurveShape& shape) noexcept;

// The curve as the engine applies it: x itself at (almost) no drive, a blend towards
// the curve below 2 % drive, the curve itself above.
float applyDrive (float x, float drive, int character, float bias) noexcept;
inline constexpr float driveOffBelow = 1.0e-5f;
inline constexpr float fullCurveFrom = 0.02f;

inline float blendTowardsCurve (float x, float curved, float drive) noexcept
{
    if (drive <= driveOffBelow)
        return x;
    if (drive < fullCurveFrom)
        return x + (curved - x) * drive / fullCurveFrom;
    return curved;
}

// Gain that keeps a driven band at most +3 dB above its input at the test level; never a boost.
float computeBandCompensation (float drive, int character, float bias) noexcept;

// Drive and bias across one block, in the smoother's units (square root of drive).
struct DriveRamp
{
    float m0 = 0.0f, m1 = 0.0f; // sqrt (drive) at the block's start and end
    float b0 = 0.0f, b1 = 0.0f; // bias at the block's start and end
    float endDrive = 0.0f;      // the drive at the block's end
    // The samples from the block's start on that each ramp still moves in, on past the
    // block's end when it goes on there; after them it stands at its end value.
    int driveSteps = std::numeric_limits<int>::max(), biasSteps = std::numeric_limits<int>::max();
    float targetDrive = 0.0f; // where the drive's ramp ends
    // The drive's ramp as its smoother takes it: sqrt (drive) is rootStart + k rootStep
    // after k of its steps, rootStepsDone of them before the block. Without a step, the
    // ramp runs straight from m0 to m1 across the block.
    float rootStart = 0.0f, rootStep = 0.0f;
    int rootStepsDone = 0;
    bool isRamping() const noexcept { return m0 != m1 || b0 != b1; }

    // The drive `after` samples into the block of n samples, on past its end as the ramp
    // goes on; the same value for the same sample, whatever the blocks.
    float driveAfter (int after, int n) const noexcept
    {
        if (after >= driveSteps)
            return targetDrive;
        const auto m = rootStep != 0.0f ? rootStart + rootStep * (float)(rootStepsDone + after)
                                        : m0 + (float)after * (m1 - m0) / (float)n;
        return std::clamp (m * m, 0.0f, 1.0f);
    }
};

// Saturates the oversampled block in place. The drive and bias ramp from the
// block's start to its end values, or stay put when they do not move; every
// channel runs the same ramp. With `bandActive` the band compensation gain is
// applied too; returns the gain at the block's end (1 without a band).
// At 1x and 2x the curve is anti-aliased (AntiAliasedCurve); at the higher factors,
// where the oversampling itself keeps the aliases down, it is applied sample by sample.
class SaturationStage
{
public:
    SaturationStage();
    ~SaturationStage();

    void prepare (int maxOversampledSamples, int numChannels);
    // Picks the method for an oversampling choice and forgets the previous samples.
    void setOversampling (int choice) noexcept;
    void reset() noexcept;
    float process (float* const* channels, int numChannels, int numSamples, int character, const DriveRamp& ramp,
                   bool bandActive) noexcept;

private:
    // The curve of a block where drive and bias stand still; a host keeps its settings
    // for many blocks, so the last one is kept.
    const CurveShape& steadyShape (float drive, int character, float bias) noexcept;
    void saturateSteady (float* x, int n, const CurveShape& shape, float gain, bool withGain) noexcept;
    void prepareRamp (int n, int character, const DriveRamp& ramp, float gainStart, float gainEnd) noexcept;
    void saturateRamping (float* x, int n, int character, bool withGain) noexcept;

    // Per-sample curve parameters while drive or bias ramp, shared by all channels.
    struct RampArrays
    {
        std::vector<float> drive, k, sPos, sNeg, tubeB, norm, gain;
    } ramped;
    std::vector<float> argument, shaped;
    std::vector<CurveShape> rampShapes;
    struct SteadyCurve
    {
        float drive = 0.0f, bias = 0.0f;
        int character = -1; // none yet
        CurveShape shape;
    } steady;
    std::unique_ptr<AntiAliasedCurve> antiAliased;
    bool antiAliasing = false;
    int factor = 1; // oversampled samples per sample of the block
};
} // namespace velmik
