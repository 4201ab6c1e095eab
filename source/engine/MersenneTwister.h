#pragma once

#include <cstdint>

#include "engine/KernelPath.h"

#if VORTREL_SSE2
#include <emmintrin.h>
#endif
#if VORTREL_NEON
#include <arm_neon.h>
#endif

// The 32-bit Mersenne Twister: the same sequence as std::mt19937 for the same seed, drawn cheaply.
// All 624 state words are regenerated at once and tempered into an output buffer in the same pass
// (four at a time with SSE2 or NEON), so a draw is a load and an index step, with a refill every
// 624 draws. No allocation and no system call: fit for the audio thread.
namespace MersenneTwisterDetail
{
constexpr int stateSize = 624;
constexpr int shift = 397; // the recurrence reads the word this far ahead
constexpr std::uint32_t matrix = 0x9908b0dfu;
constexpr std::uint32_t upperBit = 0x80000000u;
constexpr std::uint32_t lowerBits = 0x7fffffffu;
constexpr std::uint32_t temperB = 0x9d2c5680u;
constexpr std::uint32_t temperC = 0xefc60000u;

inline std::uint32_t twist(std::uint32_t word, std::uint32_t next, std::uint32_t far) noexcept
{
    const std::uint32_t y = (word & upperBit) | (next & lowerBits);
    return far ^ (y >> 1) ^ ((0u - (y & 1u)) & matrix);
}

inline std::uint32_t temper(std::uint32_t y) noexcept
{
    y ^= y >> 11;
    y ^= (y << 7) & temperB;
    y ^= (y << 15) & temperC;
    return y ^ (y >> 18);
}

// Word i of the next generation, in place. Words below 227 read the old word at i + 397, later
// ones the new word at i - 227, and the last one the new word 0.
inline void regenerateWord(std::uint32_t* state, std::uint32_t* out, int i) noexcept
{
    const int nextIndex = i + 1 < stateSize ? i + 1 : 0;
    const int farIndex = i + shift < stateSize ? i + shift : i + shift - stateSize;
    state[i] = twist(state[i], state[nextIndex], state[farIndex]);
    out[i] = temper(state[i]);
}

// The plain loop: the reference, and the plain kernel path.
inline void regeneratePlain(std::uint32_t* state, std::uint32_t* out) noexcept
{
    for (int i = 0; i < stateSize; ++i)
        regenerateWord(state, out, i);
}

#if VORTREL_SSE2
// Words i..i+3 from the four words at `far`; the words after them (i+1..i+4) must still be old.
inline void twistFour(std::uint32_t* state, std::uint32_t* out, int i, const std::uint32_t* far) noexcept
{
    const __m128i word = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + i));
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + i + 1));
    const __m128i farWords = _mm_loadu_si128(reinterpret_cast<const __m128i*>(far));
    const __m128i y = _mm_or_si128(_mm_and_si128(word, _mm_set1_epi32((int)upperBit)),
                                   _mm_and_si128(next, _mm_set1_epi32((int)lowerBits)));
    // The matrix where the lowest bit of y is set: that bit moved to the top and spread down.
    const __m128i odd = _mm_srai_epi32(_mm_slli_epi32(y, 31), 31);
    const __m128i fresh =
        _mm_xor_si128(_mm_xor_si128(farWords, _mm_srli_epi32(y, 1)), _mm_and_si128(odd, _mm_set1_epi32((int)matrix)));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + i), fresh);

    __m128i t = _mm_xor_si128(fresh, _mm_srli_epi32(fresh, 11));
    t = _mm_xor_si128(t, _mm_and_si128(_mm_slli_epi32(t, 7), _mm_set1_epi32((int)temperB)));
    t = _mm_xor_si128(t, _mm_and_si128(_mm_slli_epi32(t, 15), _mm_set1_epi32((int)temperC)));
    t = _mm_xor_si128(t, _mm_srli_epi32(t, 18));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + i), t);
}
#elif VORTREL_NEON
// Words i..i+3 from the four words at `far`; the words after them (i+1..i+4) must still be old.
inline void twistFour(std::uint32_t* state, std::uint32_t* out, int i, const std::uint32_t* far) noexcept
{
    const uint32x4_t word = vld1q_u32(state + i);
    const uint32x4_t next = vld1q_u32(state + i + 1);
    const uint32x4_t farWords = vld1q_u32(far);
    const uint32x4_t y = vorrq_u32(vandq_u32(word, vdupq_n_u32(upperBit)), vandq_u32(next, vdupq_n_u32(lowerBits)));
    // The matrix where the lowest bit of y is set: 0 minus that bit is all ones.
    const uint32x4_t odd = vreinterpretq_u32_s32(vnegq_s32(vreinterpretq_s32_u32(vandq_u32(y, vdupq_n_u32(1u)))));
    const uint32x4_t fresh = veorq_u32(veorq_u32(farWords, vshrq_n_u32(y, 1)), vandq_u32(odd, vdupq_n_u32(matrix)));
    vst1q_u32(state + i, fresh);

    uint32x4_t t = veorq_u32(fresh, vshrq_n_u32(fresh, 11));
    t = veorq_u32(t, vandq_u32(vshlq_n_u32(t, 7), vdupq_n_u32(temperB)));
    t = veorq_u32(t, vandq_u32(vshlq_n_u32(t, 15), vdupq_n_u32(temperC)));
    t = veorq_u32(t, vshrq_n_u32(t, 18));
    vst1q_u32(out + i, t);
}
#endif

#if VORTREL_VEC4
// The same words as regeneratePlain(), four at a time.
inline void regenerateFour(std::uint32_t* state, std::uint32_t* out) noexcept
{
    constexpr int firstPart = stateSize - shift; // the 227 words that read old words ahead
    int i = 0;
    // Words 0..223: old words 397 ahead; their next words (up to 224) are old too.
    for (; i + 4 <= firstPart; i += 4)
        twistFour(state, out, i, state + i + shift);
    // Words 224..226, whose four would reach into the new words.
    for (; i < firstPart; ++i)
        regenerateWord(state, out, i);
    // Words 227..622 (99 fours): new words 227 back, all written before; next words up to 623, old.
    for (; i + 4 <= stateSize - 1; i += 4)
        twistFour(state, out, i, state + i - firstPart);
    // Word 623, whose next word is the new word 0.
    regenerateWord(state, out, stateSize - 1);
}
#endif
} // namespace MersenneTwisterDetail

class MersenneTwister
{
public:
    using result_type = std::uint32_t;
    static constexpr result_type defaultSeed = 5489u;

    MersenneTwister() noexcept { seed(defaultSeed); }
    explicit MersenneTwister(result_type value) noexcept { seed(value); }

    static constexpr result_type min() noexcept { return 0u; }
    static constexpr result_type max() noexcept { return 0xffffffffu; }

    // The standard seeding: the next generation is made at the first draw.
    void seed(result_type value) noexcept
    {
        state[0] = value;
        for (int i = 1; i < MersenneTwisterDetail::stateSize; ++i)
        {
            const std::uint32_t previous = state[i - 1];
            state[i] = 1812433253u * (previous ^ (previous >> 30)) + (std::uint32_t)i;
        }
        index = MersenneTwisterDetail::stateSize;
    }

    result_type operator()() noexcept
    {
        if (index >= MersenneTwisterDetail::stateSize)
            refill();
        return out[index++];
    }

private:
    // Kept out of the draw sites: it runs once in 624 draws, and inlined it would copy the
    // regeneration into every loop that draws.
    [[gnu::noinline]] void refill() noexcept
    {
#if VORTREL_VEC4
        if (vec4)
            MersenneTwisterDetail::regenerateFour(state, out);
        else
#endif
            MersenneTwisterDetail::regeneratePlain(state, out);
        index = 0;
    }

    alignas(16) std::uint32_t state[MersenneTwisterDetail::stateSize];
    alignas(16) std::uint32_t out[MersenneTwisterDetail::stateSize];
    int index = MersenneTwisterDetail::stateSize;
    // Taken from the active kernel path when made, so a refill only reads a member.
    bool vec4 = KernelPaths::active() != KernelPath::plain;
};
