#pragma once

#include <array>

namespace velmik
{
// Filter settings of the tape tone for one speed, drive and character.
struct ToneSet
{
    std::array<float, 6> peak {};    // head bump biquad (b0, b1, b2, a0, a1, a2)
    std::array<float, 6> shelf {};   // character shelf biquad
    std::array<float, 4> lowPass {}; // high-frequency loss, first order (b0, b1, a0, a1)
    bool active = false;             // the stage filters at all
    bool hasShelf = false;
    float amount = 0.0f; // sqrt (drive), the scale of every boost
};

struct TapeSpeedRow
{
    float bumpHz, bumpDb, bumpQ, highLimitHz;
};
inline constexpr TapeSpeedRow tapeSpeedRows[] = {
    { 55.0f, 2.6f, 0.7f, 10000.0f },  // 7.5 ips
    { 100.0f, 1.5f, 0.7f, 16000.0f }, // 15 ips
    { 180.0f, 0.7f, 0.7f, 20000.0f }, // 30 ips
};

// Pure: the graph draws the same curves the engine filters with.
ToneSet makeToneSet (double sampleRate, int speed, float drive, int character) noexcept;

// The low-pass cut-off that makeToneSet uses, in Hz.
float toneLowPassHz (double sampleRate, int speed, float drive) noexcept;
} // namespace velmik
