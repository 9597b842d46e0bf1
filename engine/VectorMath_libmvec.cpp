#include "engine/VectorMath.h"
#include <immintrin.h>

// glibc's 4-lane single-precision tanh (x86-64 vector ABI, SSE registers); it
// picks the best implementation for the CPU at load time.
extern "C" __m128 _ZGVbN4v_tanhf (__m128);

namespace velmik
{
void tanhBlock (const float* in, float* out, int n) noexcept
{
    int i = 0;
    for (; i + 4 <= n; i += 4)
        _mm_storeu_ps (out + i, _ZGVbN4v_tanhf (_mm_loadu_ps (in + i)));

    if (i < n)
    {
        // The tail goes through the same function, so every sample sees the same tanh.
        alignas (16) float lanes[4] = {};
        for (int k = 0; k < n - i; ++k)
            lanes[k] = in[i + k];
        _mm_store_ps (lanes, _ZGVbN4v_tanhf (_mm_load_ps (lanes)));
        for (int k = 0; k < n - i; ++k)
            out[i + k] = lanes[k];
    }
}
} // namespace velmik
