#include "engine/VectorMath.h"
#include <cmath>

namespace velmik
{
// Where there is no vector maths library (Windows, other processors): the C library's tanhf.
void tanhBlock (const float* in, float* out, int n) noexcept
{
    for (int i = 0; i < n; ++i)
        out[i] = std::tanh (in[i]);
}
} // namespace velmik
