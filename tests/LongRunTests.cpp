/*
 * Plays looped noise through one processor that is never reset, switching programs as it goes, and
 * compares input and output power second by second. Keeping the same instance means that whatever
 * builds up in its state carries into the later programs.
 */
#include "PresetFixtures.h"
#include "SignalTools.h"
#include <gtest/gtest.h>

// Ten minutes of steady pink noise through every factory program in turn, with the
// level matcher on: the output level stays within half a dB of the input.
TEST (LongRun, TenMinutesThroughEveryProgramWithoutLevelDrift)
{
    constexpr double rate = 48000.0;
    constexpr int block = 512;
    // Integer division gives 42, plus 1 is 43 seconds, so 14 programs take 602 seconds.
    const auto secondsPerProgram = 600 / 14 + 1;
    const auto noise = probe::pinkNoise ((int)rate * 4, 0.3f, 77); // looped
    const auto noiseLength = (long long)noise.size();

    VelmikTapeAudioProcessor p;
    p.prepareToPlay (rate, block);
    juce::AudioBuffer<float> buffer (2, block);
    juce::MidiBuffer midi;
    long long position = 0;
    double worstDb = 0.0;
    int checkedSeconds = 0;

    for (int program = 0; program < p.getNumPrograms(); ++program)
    {
        p.setCurrentProgram (program);
        for (int second = 0; second < secondsPerProgram; ++second)
        {
            double inPower = 0.0, outPower = 0.0;
            // 48000 is not a multiple of 512, so a "second" is 94 blocks or 48128 samples. Both
            // sums cover the same blocks.
            for (int done = 0; done < (int)rate; done += block)
            {
                for (int i = 0; i < block; ++i)
                {
                    const auto x = noise[(size_t)((position + i) % noiseLength)];
                    buffer.setSample (0, i, x);
                    buffer.setSample (1, i, x);
                    // Summed before `processBlock` overwrites the buffer with its output.
                    inPower += (double)x * x;
                }
                position += block;
                p.processBlock (buffer, midi);
                for (int i = 0; i < block; ++i)
                    outPower += (double)buffer.getSample (0, i) * buffer.getSample (0, i);
                ASSERT_TRUE (std::isfinite (buffer.getSample (0, block - 1))) << getFactoryPresetName (program);
            }
            if (second == 0)
                continue; // the matcher settles after a program change
            // A factor of 10, not 20, because these are powers.
            const auto db = 10.0 * std::log10 (outPower / inPower);
            worstDb = std::max (worstDb, std::abs (db));
            ++checkedSeconds;
            EXPECT_NEAR (db, 0.0, 0.5) << getFactoryPresetName (program) << ", second " << second;
        }
    }
    // Guards against a loop that checked too little: 14 programs with 42 checked seconds each make
    // 588, above the 560 required.
    EXPECT_GE (checkedSeconds, 14 * 40);
    std::cout << "largest level deviation over " << checkedSeconds << " seconds: " << worstDb << " dB\n";
}
