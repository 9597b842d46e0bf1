// The anti-aliasing kernels eight lanes wide, compiled with AVX2 and FMA; the
// averagers run them only where the processor has both.
#include "engine/HatAverageKernel.h"
#include "engine/PlateauAverageKernel.h"
#include <immintrin.h>

namespace velmik
{
namespace
{
// The vector type the hat and plateau kernel templates are instantiated with. A comparison yields
// a mask per lane, all bits set where true and all clear where false, and select, andNot, any and
// bits take such masks.
struct Avx2
{
    __m256 v;

    static constexpr int lanes = 8;
    static Avx2 all (float x) noexcept { return { _mm256_set1_ps (x) }; }
    static Avx2 load (const float* p) noexcept { return { _mm256_loadu_ps (p) }; }
    // Picks one field out of eight consecutive shapes, s[0] to s[7], whatever is left of the
    // block. Near its end this reads beyond the last sample's shape, which is why the shapes array
    // carries kernelPadding repeated entries.
    static Avx2 gather (const KernelShape* s, float KernelShape::*field) noexcept
    {
        return { _mm256_setr_ps (s[0].*field, s[1].*field, s[2].*field, s[3].*field, s[4].*field, s[5].*field,
                                 s[6].*field, s[7].*field) };
    }
    void store (float* p) const noexcept { _mm256_storeu_ps (p, v); }

    // 2^floor(y) and y - floor(y), for -127 < y <= 0.
    static Avx2 exp2Split (Avx2 y, Avx2& fraction) noexcept
    {
        // For y = -2.25 the floor is -3 and the fraction 0.75; -3 + 127 = 124, moved into the
        // exponent bits, is 2^-3 = 0.125. A floor of -127 gives exponent bits of 0 and so the
        // value 0; anything lower would turn negative and spill into the sign bit.
        const auto whole = _mm256_floor_ps (y.v);
        fraction = { _mm256_sub_ps (y.v, whole) };
        const auto n = _mm256_cvtps_epi32 (whole);
        return { _mm256_castsi256_ps (_mm256_slli_epi32 (_mm256_add_epi32 (n, _mm256_set1_epi32 (127)), 23)) };
    }

    friend Avx2 operator+ (Avx2 a, Avx2 b) noexcept { return { _mm256_add_ps (a.v, b.v) }; }
    friend Avx2 operator- (Avx2 a, Avx2 b) noexcept { return { _mm256_sub_ps (a.v, b.v) }; }
    friend Avx2 operator* (Avx2 a, Avx2 b) noexcept { return { _mm256_mul_ps (a.v, b.v) }; }
    friend Avx2 operator/ (Avx2 a, Avx2 b) noexcept { return { _mm256_div_ps (a.v, b.v) }; }
    friend Avx2 operator& (Avx2 a, Avx2 b) noexcept { return { _mm256_and_ps (a.v, b.v) }; }
    friend Avx2 operator| (Avx2 a, Avx2 b) noexcept { return { _mm256_or_ps (a.v, b.v) }; }
    friend Avx2 operator<(Avx2 a, Avx2 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_LT_OQ) }; }
    friend Avx2 operator>= (Avx2 a, Avx2 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_GE_OQ) }; }
    // Unordered, so a NaN lane counts as different, while the ordered < and >= above are false for
    // NaN.
    friend Avx2 notEqual (Avx2 a, Avx2 b) noexcept { return { _mm256_cmp_ps (a.v, b.v, _CMP_NEQ_UQ) }; }
    // The mask is the operand that gets inverted: a is kept where m is clear.
    friend Avx2 andNot (Avx2 m, Avx2 a) noexcept { return { _mm256_andnot_ps (m.v, a.v) }; }
    friend Avx2 mulAdd (Avx2 a, Avx2 b, Avx2 c) noexcept { return { _mm256_fmadd_ps (a.v, b.v, c.v) }; }
    friend Avx2 min (Avx2 a, Avx2 b) noexcept { return { _mm256_min_ps (a.v, b.v) }; }
    friend Avx2 max (Avx2 a, Avx2 b) noexcept { return { _mm256_max_ps (a.v, b.v) }; }
    // -0.0f has only its sign bit set, so clearing that bit leaves the magnitude.
    friend Avx2 abs (Avx2 a) noexcept { return andNot (all (-0.0f), a); }
    friend Avx2 squareRoot (Avx2 a) noexcept { return { _mm256_sqrt_ps (a.v) }; }
    friend Avx2 signOf (Avx2 a) noexcept { return a & all (-0.0f); }
    // A plain OR: the magnitude must have its sign bit clear, or a negative one would stay
    // negative.
    friend Avx2 withSign (Avx2 magnitude, Avx2 sign) noexcept { return magnitude | sign; }
    // The blend takes its second operand where the mask is set, hence b before a.
    friend Avx2 select (Avx2 m, Avx2 a, Avx2 b) noexcept { return { _mm256_blendv_ps (b.v, a.v, m.v) }; }
    friend bool any (Avx2 m) noexcept { return _mm256_movemask_ps (m.v) != 0; }
    friend unsigned bits (Avx2 m) noexcept { return (unsigned)_mm256_movemask_ps (m.v); }
};
} // namespace

int hatAverageAvx2 (const HatBlock& block, bool perSample) noexcept
{
    return perSample ? runHatAverage<Avx2, true> (block) : runHatAverage<Avx2, false> (block);
}

int plateauAverageAvx2 (const PlateauBlock& block, bool perSample) noexcept
{
    return perSample ? runPlateauAverage<Avx2, true> (block) : runPlateauAverage<Avx2, false> (block);
}
} // namespace velmik
