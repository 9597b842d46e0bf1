#pragma once

#include <algorithm>

// A linear cross-fade from a signal `a` to a signal `b` over a number of samples, that
// reverses from where it stands: switched back half way, it returns over half the length,
// so the mix of the two never jumps. A block is blended first and the fade moved on after.
class CrossFade
{
public:
    // Also ends a fade under way, at the end it heads for.
    void setLength (int samples) noexcept
    {
        length = std::max (samples, 1);
        jumpTo (towardsB);
    }

    // Rests at b (or at a) at once.
    void jumpTo (bool toB) noexcept
    {
        towardsB = toB;
        position = toB ? length : 0;
    }
    // Heads for b (or a) from where the fade stands.
    void fadeTo (bool toB) noexcept { towardsB = toB; }

    bool isTowardsB() const noexcept { return towardsB; }
    // Whether the fade rests at the end it heads for.
    bool isDone() const noexcept { return position == (towardsB ? length : 0); }
    // Whether b has no weight anywhere in the next block (of any length).
    bool isAtA() const noexcept { return position == 0 && ! towardsB; }

    // b's weight at sample i of the next block: the first sample takes the weight where the
    // fade stands.
    float weightAt (int i) const noexcept
    {
        const auto at = towardsB ? std::min (position + i, length) : std::max (position - i, 0);
        return (float)at / (float)length;
    }

    // bInOut[i] = a[i] + (bInOut[i] - a[i]) * weight, for the next n samples.
    void blend (const float* a, float* bInOut, int n) const noexcept
    {
        for (int i = 0; i < n; ++i)
            bInOut[i] = a[i] + (bInOut[i] - a[i]) * weightAt (i);
    }

    void advance (int n) noexcept
    {
        position = towardsB ? std::min (position + n, length) : std::max (position - n, 0);
    }

private:
    int length = 1, position = 0;
    bool towardsB = false;
};
