#pragma once

namespace velmik
{
// out[i] = tanh (in[i]) in single precision for n values (in and out may alias).
// Uses glibc's vector maths library where available (within a few ulps of tanhf),
// else tanhf itself.
void tanhBlock (const float* in, float* out, int n) noexcept;
} // namespace velmik
