/*
 * Builds the crossfade tables the block loop reads and defines its out-of-line kernels: unit-rate
 * playback runs, a short segment's picture and sum of squares, and the vectorised quantiser. The
 * rotation table is built first, and the curve table is built from it with the same rotate() the
 * per-sample step uses, so a curve point has the bits a running crossfade reaches. The start table
 * then points into the curves. Each vector loop applies the scalar rules lane by lane and leaves
 * the remainder to the scalar form.
 */
#include "engine/ChopperKernels.h"

#include "engine/Chopper.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if VORTREL_AVX2
#include <immintrin.h>
#endif
#if VORTREL_SSE2
#include <emmintrin.h>
#endif
#if VORTREL_NEON
#include <arm_neon.h>
#endif

namespace ChopperKernels
{
// Entry n is the per-sample step of an n-sample crossfade, a quarter turn split into n equal
// angles: for n = 2, cos and sin of pi/4, both about 0.7071. Entry 0 stays {0, 0}.
const std::array<Rotation, crossfadeLengths> crossfadeRotations = []
{
    constexpr double pi = 3.14159265358979323846;
    std::array<Rotation, crossfadeLengths> t{};
    for (int n = 1; n < crossfadeLengths; ++n)
        t[(size_t)n] = {std::cos(0.5 * pi / n), std::sin(0.5 * pi / n)};
    return t;
}();

namespace
{
// Each length's curve, one length after another.
constexpr int curveStart(int length)
{
    // Lengths 1 to length - 1 take k + 1 points each, which sum to (length - 1)(length + 2) / 2:
    // length 1 starts at 0, length 2 at 2, length 3 at 5, and crossfadeLengths (129) gives the
    // table's size of 8384 points.
    return (length - 1) * (length + 2) / 2;
}
const auto crossfadeCurves = []
{
    std::array<CrossfadePoint, (size_t)curveStart(crossfadeLengths)> t{};
    for (int length = 1; length < crossfadeLengths; ++length)
    {
        // Reads crossfadeRotations, which is defined above in this file and so is initialised
        // before this table.
        const double sc = crossfadeRotations[(size_t)length].c, ss = crossfadeRotations[(size_t)length].s;
        double c = 1.0, sn = 0.0;
        // Each point is stored before its rotation, so length + 1 points run from (1, 0) to the
        // angle after length steps, close to (0, 1).
        for (int i = 0; i <= length; ++i)
        {
            // The float gains are the same rounding of the angle that step() passes to
            // crossfade().
            t[(size_t)(curveStart(length) + i)] = {c, sn, (float)c, (float)sn};
            ChopperDetail::rotate(c, sn, sc, ss);
        }
    }
    return t;
}();
} // namespace

const std::array<const CrossfadePoint*, crossfadeLengths> crossfadeCurveStarts = []
{
    std::array<const CrossfadePoint*, crossfadeLengths> t{};
    for (int length = 1; length < crossfadeLengths; ++length)
        t[(size_t)length] = crossfadeCurves.data() + curveStart(length);
    return t;
}();

template <bool Hold, bool Leveler, bool Reversed, bool Vec4>
void unitRun(UnitRun& u, float* out, int count, const float* s, int p, int holdSamples, float target) noexcept
{
    // Work goes in chunks of 64 so the leveler's gains fit a stack buffer; each gain depends on
    // the one before, so they are worked out serially before the reads.
    constexpr int chunk = 64;
    float gains[chunk];
    for (int done = 0; done < count;)
    {
        const int n = std::min(chunk, count - done);
        // out holds the input on entry and is overwritten with the output, so each chunk is
        // recorded before its reads replace it.
        if constexpr (Hold)
        {
            for (int j = 0; j < n; ++j)
                u.record[j] = ChopperDetail::hold(u.holdCounter, u.heldSample, out[j], holdSamples);
        }
        else
        {
            std::memcpy(u.record, out, sizeof(float) * (size_t)n);
        }
        // Advances across chunks; after the call, u.record points just past the last sample
        // recorded.
        u.record += n;
        if constexpr (Leveler)
            for (int j = 0; j < n; ++j)
            {
                // u.gain carries across chunks and calls: one levelerStep per sample, as in
                // step().
                u.gain = ChopperDetail::levelerStep(u.gain, target);
                gains[j] = u.gain;
            }
        int j = 0;
#if VORTREL_SSE2
        // Weight 0, as every position is whole; the multiply by it keeps readWhole()'s result when
        // a neighbour is NaN or infinite.
        const __m128 weight = _mm_setzero_ps();
        // Vec4 is a compile-time constant; when it is false this loop never runs and the scalar
        // loop takes every sample.
        for (; Vec4 && j + 4 <= n; j += 4)
        {
            __m128 here, after;
            if constexpr (Reversed)
            {
                // Backwards, lane k reads position p - j - k. At p - j = 10, here becomes s[10],
                // s[9], s[8], s[7] and after becomes s[11], s[10], s[9], s[8], so each lane holds
                // the next sample upwards, as readWhole() takes it.
                const __m128 a = _mm_loadu_ps(s + p - j - 3), b = _mm_loadu_ps(s + p - j - 2);
                here = _mm_shuffle_ps(a, a, _MM_SHUFFLE(0, 1, 2, 3));
                after = _mm_shuffle_ps(b, b, _MM_SHUFFLE(0, 1, 2, 3));
            }
            else
            {
                here = _mm_loadu_ps(s + p + j);
                after = _mm_loadu_ps(s + p + j + 1);
            }
            // readWhole() on each lane, then the leveler's gains.
            __m128 v = _mm_add_ps(here, _mm_mul_ps(_mm_sub_ps(after, here), weight));
            if constexpr (Leveler)
                v = _mm_mul_ps(v, _mm_loadu_ps(gains + j));
            _mm_storeu_ps(out + j, v);
        }
#elif VORTREL_NEON
        const float32x4_t weight = vdupq_n_f32(0.0f);
        for (; Vec4 && j + 4 <= n; j += 4)
        {
            float32x4_t here, after;
            if constexpr (Reversed)
            {
                // Lanes reversed: the two halves swapped, and each half's two lanes.
                const float32x4_t a = vrev64q_f32(vld1q_f32(s + p - j - 3)), b = vrev64q_f32(vld1q_f32(s + p - j - 2));
                // vrev64 swaps the lanes within each half and the rotation by 2 swaps the halves,
                // giving the SSE2 shuffle's lane order.
                here = vextq_f32(a, a, 2);
                after = vextq_f32(b, b, 2);
            }
            else
            {
                here = vld1q_f32(s + p + j);
                after = vld1q_f32(s + p + j + 1);
            }
            // readWhole() on each lane, then the leveler's gains: a multiply and an add, not fused.
            float32x4_t v = vaddq_f32(here, vmulq_f32(vsubq_f32(after, here), weight));
            if constexpr (Leveler)
                v = vmulq_f32(v, vld1q_f32(gains + j));
            vst1q_f32(out + j, v);
        }
#endif
        // The last n % 4 samples, or all of them when Vec4 is false or neither SSE2 nor NEON is
        // built.
        for (; j < n; ++j)
        {
            float v = ChopperDetail::readWhole(s, Reversed ? p - j : p + j);
            if constexpr (Leveler)
                v *= gains[j];
            out[j] = v;
        }
        // p follows the direction of play, so the next chunk carries on where this one stopped.
        p += Reversed ? -n : n;
        out += n;
        done += n;
    }
}

// A short segment's picture: the samples at `at`, one per point.
void pictureAt(const float* s, const std::uint8_t* at, float* picture) noexcept
{
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 32
#endif
    // Each index is a byte, so every point lies within the first 256 samples of s.
    for (int i = 0; i < Chopper::pictureSize; ++i)
        picture[i] = s[at[i]];
}

// The sum of the squares of `length` samples, added one after another in index order.
double sumOfSquares(const float* s, int length) noexcept
{
    // A float times a float fits a double's 53-bit mantissa, so every square is exact and only the
    // order of the additions decides the sum's bits.
    const auto square = [](float v) { return (double)v * (double)v; };
    double sum = 0.0;
    const float* p = s;
    // length & ~3 is the largest multiple of 4 not above length: for 10 samples, two groups of
    // four, then 2 in the tail loop.
    for (const float* const whole = s + (length & ~3); p < whole; p += 4)
    {
        sum += square(p[0]);
        sum += square(p[1]);
        sum += square(p[2]);
        sum += square(p[3]);
    }
    for (const float* const end = s + length; p < end; ++p)
        sum += square(*p);
    return sum;
}

#if VORTREL_AVX2
// With AVX2: eight points per gather, which reads each point as a plain load would, and
// four squares at a time, still added one after another in index order. The same bits as
// pictureAt() and sumOfSquares().
VORTREL_AVX2_FUNCTION double measureShortWide(const float* s, const std::uint8_t* at, float* picture,
                                              int length) noexcept
{
    // Steps of eight cover the whole picture when pictureSize is a multiple of eight.
    for (int i = 0; i < Chopper::pictureSize; i += 8)
    {
        // Eight index bytes are widened to 32-bit lanes, and the scale of 4 is sizeof(float), so
        // lane k loads s[at[i + k]].
        const __m256i index = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + i)));
        _mm256_storeu_ps(picture + i, _mm256_i32gather_ps(s, index, 4));
    }
    double sum = 0.0;
    const float* p = s;
    for (const float* const whole = s + (length & ~3); p < whole; p += 4)
    {
        const __m256d v = _mm256_cvtps_pd(_mm_loadu_ps(p));
        const __m256d squares = _mm256_mul_pd(v, v);
        // The lanes are taken low half first, lower lane first within each half, so the four
        // squares join the sum in index order, as in sumOfSquares().
        const __m128d low = _mm256_castpd256_pd128(squares), high = _mm256_extractf128_pd(squares, 1);
        sum += _mm_cvtsd_f64(low);
        sum += _mm_cvtsd_f64(_mm_unpackhi_pd(low, low));
        sum += _mm_cvtsd_f64(high);
        sum += _mm_cvtsd_f64(_mm_unpackhi_pd(high, high));
    }
    for (const float* const end = s + length; p < end; ++p)
        sum += (double)*p * (double)*p;
    return sum;
}
#endif

// All sixteen combinations of the four flags are instantiated here, so the template's body can
// stay in this file while the header only declares it.
template void unitRun<false, false, false, false>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<false, false, true, false>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<false, true, false, false>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<false, true, true, false>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<true, false, false, false>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<true, false, true, false>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<true, true, false, false>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<true, true, true, false>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<false, false, false, true>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<false, false, true, true>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<false, true, false, true>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<false, true, true, true>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<true, false, false, true>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<true, false, true, true>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<true, true, false, true>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
template void unitRun<true, true, true, true>(UnitRun&, float*, int, const float*, int, int, float) noexcept;
} // namespace ChopperKernels

// The quantiser of step() (ChopperDetail::quantise) on every sample, four at a time with SSE2 or
// NEON (one at a time on the plain path): the same operations on each. A silent sample's 0 stays 0,
// as step() returns it.
template <bool Vec4> void Chopper::quantiseAll(float* samples, int numSamples, float q) noexcept
{
    int i = 0;
#if VORTREL_SSE2
    const __m128 steps = _mm_set1_ps(q);
    const __m128 half = _mm_set1_ps(ChopperDetail::quantiseHalf);
    // ORing scaled's sign bit onto the positive half gives copysign(quantiseHalf, scaled): scaled
    // 3.2 becomes about 3.7 and truncates to 3, and -3.7 becomes about -4.2 and truncates to -4.
    const __m128 sign = _mm_castsi128_ps(_mm_set1_epi32((int)0x80000000u));
    // 2^23, the bound truncate() uses; floats at or above it have no fraction.
    const __m128 whole = _mm_set1_ps(8388608.0f);
    for (; Vec4 && i + 4 <= numSamples; i += 4)
    {
        const __m128 scaled = _mm_mul_ps(_mm_loadu_ps(samples + i), steps);
        const __m128 rounded = _mm_add_ps(scaled, _mm_or_ps(_mm_and_ps(scaled, sign), half));
        // Truncated toward zero below 2^23; at or above it (and NaN) already whole.
        const __m128 small = _mm_cmplt_ps(_mm_andnot_ps(sign, rounded), whole);
        // The truncating conversion's result is used only in lanes the mask marks small, so
        // out-of-range and NaN lanes keep rounded instead.
        const __m128 truncated = _mm_cvtepi32_ps(_mm_cvttps_epi32(rounded));
        const __m128 result = _mm_or_ps(_mm_and_ps(small, truncated), _mm_andnot_ps(small, rounded));
        _mm_storeu_ps(samples + i, _mm_div_ps(result, steps));
    }
#elif VORTREL_NEON
    const float32x4_t steps = vdupq_n_f32(q);
    const uint32x4_t half = vreinterpretq_u32_f32(vdupq_n_f32(ChopperDetail::quantiseHalf));
    const uint32x4_t sign = vdupq_n_u32(0x80000000u);
    const float32x4_t whole = vdupq_n_f32(8388608.0f);
    for (; Vec4 && i + 4 <= numSamples; i += 4)
    {
        const float32x4_t scaled = vmulq_f32(vld1q_f32(samples + i), steps);
        const float32x4_t rounded =
            vaddq_f32(scaled, vreinterpretq_f32_u32(vorrq_u32(vandq_u32(vreinterpretq_u32_f32(scaled), sign), half)));
        // Truncated toward zero below 2^23; at or above it (and NaN) already whole.
        const uint32x4_t small = vcltq_f32(vabsq_f32(rounded), whole);
        // vcvtq_s32_f32 truncates toward zero, and vbslq keeps its result only in lanes marked
        // small.
        const float32x4_t truncated = vcvtq_f32_s32(vcvtq_s32_f32(rounded));
        vst1q_f32(samples + i, vdivq_f32(vbslq_f32(small, truncated, rounded), steps));
    }
#endif
    // The scalar rule for the last numSamples % 4 samples, or for all of them when Vec4 is false.
    for (; i < numSamples; ++i)
        samples[i] = ChopperDetail::quantise(samples[i], q);
}

template void Chopper::quantiseAll<false>(float*, int, float) noexcept;
template void Chopper::quantiseAll<true>(float*, int, float) noexcept;
