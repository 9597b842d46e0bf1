/*
 * Pins down the saturation curve at two levels. The pure functions are held to worked values,
 * exact identities and an upper limit on the compensation gain. The block-processing stage is then
 * held to applyDrive, so a change to the curve has to be made in both places to pass. Each stage
 * test prepares a stage, fills a DriveRamp and lets process overwrite the buffer in place. The
 * last two tests cover what only blocks can get wrong: state carried over a block boundary, and a
 * drive that moves within a block.
 */
#include "SignalTools.h"
#include "engine/Saturation.h"
#include <cmath>
#include <gtest/gtest.h>

using velmik::applyDrive;
using velmik::computeBandCompensation;
using velmik::saturate;

TEST (Saturation, TransferFunctionEdgeCases)
{
    // The tolerance belongs to the row because some expected values are formulas and others are
    // constants rounded to four digits, which can't be held to 1e-6.
    struct Case
    {
        const char* what;
        float x, drive;
        int character;
        float bias, expected, tolerance;
    };
    const auto tape = 0, tube = 1, transformer = 2;
    // The biased Tape row at -1 works out to about -0.7 / 1.3 = -0.538, as both tanh terms are
    // almost 1 there. The Transformer row at 1/4.2 adds 1e-6 so that float rounding can't leave
    // the input just below the ceiling.
    const Case cases[] = {
        { "Tape drive 1: +1 maps to +1", 1.0f, 1.0f, tape, 0.0f, 1.0f, 1.0e-6f },
        { "Tape drive 1: -1 maps to -1", -1.0f, 1.0f, tape, 0.0f, -1.0f, 1.0e-6f },
        { "Tape drive 1: 0.5", 0.5f, 1.0f, tape, 0.0f, std::tanh (6.0f) / std::tanh (12.0f), 1.0e-6f },
        { "Tape bias 1: +1", 1.0f, 1.0f, tape, 1.0f, 1.0f, 1.0e-6f },
        { "Tape bias 1: -1 saturates earlier", -1.0f, 1.0f, tape, 1.0f,
          -0.7f / 1.3f * std::tanh (9.0f / 0.7f) / std::tanh (9.0f / 1.3f), 1.0e-5f },
        { "Tube drive 1: +0.1", 0.1f, 1.0f, tube, 0.0f, 0.8426f, 1.0e-4f },
        { "Tube drive 1: -0.1", -0.1f, 1.0f, tube, 0.0f, -0.8243f, 1.0e-4f },
        { "Transformer drive 1: +1 on the ceiling", 1.0f, 1.0f, transformer, 0.0f, 1.0f, 1.0e-6f },
        { "Transformer drive 1: -1 on the ceiling", -1.0f, 1.0f, transformer, 0.0f, -1.0f, 1.0e-6f },
        { "Transformer drive 1: 1/4.2 already on the ceiling", 1.0f / 4.2f + 1.0e-6f, 1.0f, transformer, 0.0f, 1.0f,
          1.0e-6f },
        { "Transformer holds its ceiling beyond full scale", 3.0f, 1.0f, transformer, 0.0f, 1.0f, 1.0e-6f },
        { "an unknown character is Tape", 0.5f, 1.0f, 7, 0.0f, std::tanh (6.0f) / std::tanh (12.0f), 1.0e-6f },
    };
    for (const auto& c : cases)
        EXPECT_NEAR (saturate (c.x, c.drive, c.character, c.bias), c.expected, c.tolerance) << c.what;

    // The curve passes through zero for every character and bias; drive 0 is exactly the input.
    for (int character = 0; character < 3; ++character)
        for (const auto bias : { -1.0f, -0.3f, 0.0f, 0.6f, 1.0f })
        {
            EXPECT_EQ (saturate (0.0f, 0.7f, character, bias), 0.0f) << character << " " << bias;
            for (const auto x : { -1.5f, -0.3f, 0.001f, 0.8f })
                EXPECT_EQ (applyDrive (x, 0.0f, character, bias), x) << character << " " << x;
        }

    // At drive 0.01 the output is the input plus half the way to the curve.
    for (int character = 0; character < 3; ++character)
        for (const auto x : { -0.9f, -0.2f, 0.4f, 1.0f })
        {
            const auto curve = saturate (x, 0.01f, character, 0.0f);
            // The curve value comes from saturate itself, so this checks only the blend; the table
            // above pins the curve.
            EXPECT_NEAR (applyDrive (x, 0.01f, character, 0.0f), x + 0.5f * (curve - x), 1.0e-6f);
        }
}

TEST (Saturation, BandCompensation)
{
    EXPECT_EQ (computeBandCompensation (0.0f, 0, 0.0f), 1.0f);
    // 10^0.15 is about 1.413 and the Tape curve's gain at an input of 0.18 is about 0.974 / 0.18 =
    // 5.41, which gives 0.261.
    const auto expected = std::pow (10.0f, 0.15f) / (std::tanh (12.0f * 0.18f) / std::tanh (12.0f) / 0.18f);
    EXPECT_NEAR (computeBandCompensation (1.0f, 0, 0.0f), expected, 1.0e-5f);
    // Guards the formula above rather than the function, so a slip in the reference value shows up
    // separately.
    EXPECT_NEAR (expected, 0.26f, 0.005f);
    for (int character = 0; character < 3; ++character)
        for (const auto drive : { 0.0f, 0.1f, 0.5f, 1.0f })
            EXPECT_LE (computeBandCompensation (drive, character, 0.0f), 1.0f);
}

// The engine's block processing evaluates the same curve as the pure function,
// up to the few ulps of its vectorised tanh.
TEST (Saturation, StageMatchesThePureCurve)
{
    // One stage serves all nine runs without being prepared again, so nothing left from the
    // previous character or drive may show in the output.
    velmik::SaturationStage stage;
    stage.prepare (256, 1);

    for (int character = 0; character < 3; ++character)
        for (const auto drive : { 0.005f, 0.3f, 1.0f })
        {
            std::vector<float> x (256);
            // Sweeps evenly from -1.4 to 1.4, so both signs are also tested beyond full scale.
            for (size_t j = 0; j < x.size(); ++j)
                x[j] = -1.4f + 2.8f * (float)j / 255.0f;
            // process overwrites its buffer, so x keeps the input for the comparison.
            auto y = x;
            float* channels[] = { y.data() };

            velmik::DriveRamp steady;
            steady.m0 = steady.m1 = std::sqrt (drive);
            steady.endDrive = drive;
            stage.process (channels, 1, 256, character, steady, false);

            for (size_t j = 0; j < x.size(); ++j)
                ASSERT_NEAR (y[j], applyDrive (x[j], drive, character, 0.0f), 2.0e-6f)
                    << "character " << character << " drive " << drive << " x " << x[j];
        }
}

// The anti-aliased curve carries its last samples from block to block: cut into blocks of
// one sample, of two or of any length, the same signal comes out sample for sample, for both
// kernels, every character, and a drive on the curve's own path and one blended towards it.
TEST (Saturation, BlockLengthsDoNotChangeTheOutput)
{
    const auto in = probe::whiteNoise (600, 1.2f, 3);
    for (const auto choice : { 0, 1 })
        for (int character = 0; character < 3; ++character)
            for (const auto drive : { 0.01f, 0.6f })
            {
                const auto render = [&] (int block)
                {
                    // Each render needs a fresh stage, otherwise samples carried over from the
                    // previous render would alter the start of this one.
                    velmik::SaturationStage stage;
                    stage.prepare (512, 1);
                    stage.setOversampling (choice);
                    velmik::DriveRamp steady;
                    steady.m0 = steady.m1 = std::sqrt (drive);
                    steady.endDrive = drive;
                    auto y = in;
                    for (int start = 0; start < (int)y.size(); start += block)
                    {
                        float* channels[] = { y.data() + start };
                        // The last block is shortened to what is left: 600 samples in blocks of 37
                        // make 16 full blocks and one of 8.
                        stage.process (channels, 1, std::min (block, (int)y.size() - start), character, steady, false);
                    }
                    return y;
                };
                // The reference is itself cut once, into 512 and 88 samples, because the stage is
                // prepared for 512.
                const auto whole = render (512);
                for (const auto block : { 1, 2, 37 })
                {
                    const auto cut = render (block);
                    for (size_t j = 0; j < whole.size(); ++j)
                        ASSERT_EQ (cut[j], whole[j]) << "choice " << choice << " character " << character << " drive "
                                                     << drive << " block " << block << " sample " << j;
                }
            }
}

TEST (Saturation, RampEndsExactlyOnTheBlocksEndValues)
{
    velmik::SaturationStage stage;
    stage.prepare (64, 1);

    velmik::DriveRamp ramp;
    ramp.m0 = 0.3f;
    ramp.m1 = 0.8f;
    ramp.b0 = 0.0f;
    ramp.b1 = 0.0f;
    ramp.endDrive = ramp.m1 * ramp.m1;

    // With a constant input, any change in the output comes from the ramp, which the monotonic
    // check below relies on.
    std::vector<float> y (64, 0.5f);
    float* channels[] = { y.data() };
    stage.process (channels, 1, 64, 1, ramp, false);

    EXPECT_NEAR (y.back(), applyDrive (0.5f, 0.64f, 1, 0.0f), 2.0e-6f);
    // The first sample is already one step of 0.5 / 64 past 0.3, so the second is at 0.315625, a
    // drive of about 0.0996, and the 64th lands on 0.8, a drive of 0.64.
    const auto second = 0.3f + 2.0f * (0.5f / 64.0f);
    EXPECT_NEAR (y[1], applyDrive (0.5f, second * second, 1, 0.0f), 2.0e-6f);
    // Rising drive, rising output: the ramp moves monotonically.
    for (size_t j = 1; j < y.size(); ++j)
        ASSERT_GE (y[j], y[j - 1]);
}
