#include "engine/OutputStages.h"

#include <cmath>
#include <cstring>

#if VORTREL_SSE2
#include <emmintrin.h>
#endif
#if VORTREL_AVX2
#include <immintrin.h>
#endif
#if VORTREL_NEON
#include <arm_neon.h>
#endif

// The whole-buffer loops are compiled twice on x86-64: for the baseline (four samples at a time)
// and for AVX2 (eight), and run on the kernel path chosen when the library loads (KernelPath.h); on
// arm64 once, for NEON (four at a time). All run the same IEEE single-precision operations in the
// same order (no fused multiply-adds: the engine is compiled with -ffp-contract=off, and FMA is not
// enabled on x86-64), so their results are identical bit for bit. The soft clipper's test whether a
// group of samples reaches above the knee is written with the instructions of each path (it
// compares integers only, so it cannot change a result), and one sample at a time on the plain
// path; everything else is left to the vectoriser.
namespace
{
// |x| as its bit pattern: orders the magnitudes of numbers as their values do, with NaN above all.
std::uint32_t magnitudeBits(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits & 0x7fffffffu;
}

// The soft clipper leaves every magnitude up to the knee as it is, so a group of samples that
// stays at or below it is left alone. Magnitudes compare as bit patterns, NaN above everything,
// so NaN goes through the curve (which passes it on unchanged).
std::uint32_t kneeBits()
{
    return magnitudeBits(OutputStages::CLIP_KNEE);
}

// Any number of samples, one at a time: the knee minus a magnitude (both below 2^31) goes negative
// exactly when the magnitude is the larger.
bool anyAboveKnee(const float* samples, int numSamples)
{
    std::uint32_t below = 0;
    for (int i = 0; i < numSamples; ++i)
        below |= kneeBits() - magnitudeBits(samples[i]);
    return (below & 0x80000000u) != 0;
}

bool differs(float a, float b)
{
    return std::fabs(a - b) > OutputStages::GAIN_TOLERANCE;
}

// The baseline loops; `Vec4Group` tests a group of four samples with SSE2 or NEON instructions,
// otherwise one sample at a time (the plain path).
template <bool Vec4Group> struct Loops
{
    static void drive(float* samples, int numSamples, float amount, float scale)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = OutputStages::fastTanh(amount * samples[i]) * scale;
    }

    // Four samples, one SSE2 or NEON register: whether any is above the knee.
    static constexpr int clipGroup = 4;
    static bool groupAboveKnee(const float* samples)
    {
#if VORTREL_SSE2
        if constexpr (Vec4Group)
        {
            const __m128i bits = _mm_loadu_si128(reinterpret_cast<const __m128i*>(samples));
            const __m128i magnitudes = _mm_and_si128(bits, _mm_set1_epi32(0x7fffffff));
            return _mm_movemask_epi8(_mm_cmpgt_epi32(magnitudes, _mm_set1_epi32((int)kneeBits()))) != 0;
        }
#elif VORTREL_NEON
        if constexpr (Vec4Group)
        {
            const uint32x4_t bits = vreinterpretq_u32_f32(vld1q_f32(samples));
            const uint32x4_t magnitudes = vandq_u32(bits, vdupq_n_u32(0x7fffffffu));
            return vmaxvq_u32(vcgtq_u32(magnitudes, vdupq_n_u32(kneeBits()))) != 0;
        }
#endif
        return anyAboveKnee(samples, clipGroup);
    }

    static void clipCurve(float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = OutputStages::softClip(samples[i]);
    }

    // Runs of neighbouring groups with a sample above the knee go through the curve loop together:
    // compiled for SSE2, the curve of a lone group of four would not be vectorised.
    static void softClip(float* samples, int numSamples)
    {
        const int whole = numSamples - numSamples % clipGroup;
        int i = 0;
        while (i < whole)
        {
            if (!groupAboveKnee(samples + i))
            {
                i += clipGroup;
                continue;
            }
            const int start = i;
            do
                i += clipGroup;
            while (i < whole && groupAboveKnee(samples + i));
            clipCurve(samples + start, i - start);
        }
        if (i < numSamples && anyAboveKnee(samples + i, numSamples - i))
            clipCurve(samples + i, numSamples - i);
    }

    static void mix(float* wet, const float* dry, int numSamples, float wetGain, float dryGain)
    {
        for (int i = 0; i < numSamples; ++i)
            wet[i] = wet[i] * wetGain + dry[i] * dryGain;
    }

    static void mixRamp(float* wet, const float* dry, int numSamples, float wetFrom, float wetStep, float dryFrom,
                        float dryStep)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float t = static_cast<float>(i);
            wet[i] = wet[i] * (wetFrom + wetStep * t) + dry[i] * (dryFrom + dryStep * t);
        }
    }
};

#if VORTREL_AVX2
struct WideLoops
{
    VORTREL_AVX2_FUNCTION static void drive(float* samples, int numSamples, float amount, float scale)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = OutputStages::fastTanh(amount * samples[i]) * scale;
    }

    // Eight samples, one AVX2 register: whether any is above the knee.
    static constexpr int clipGroup = 8;
    VORTREL_AVX2_FUNCTION static bool groupAboveKnee(const float* samples)
    {
        const __m256i bits = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(samples));
        const __m256i magnitudes = _mm256_and_si256(bits, _mm256_set1_epi32(0x7fffffff));
        return _mm256_movemask_epi8(_mm256_cmpgt_epi32(magnitudes, _mm256_set1_epi32((int)kneeBits()))) != 0;
    }

    VORTREL_AVX2_FUNCTION static void clipCurve(float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = OutputStages::softClip(samples[i]);
    }

    // Each group with a sample above the knee goes through the curve by itself: compiled for AVX2,
    // the curve of one group is vectorised in place, which costs less than handing runs of groups
    // to the loop as the SSE2 build does.
    VORTREL_AVX2_FUNCTION static void softClip(float* samples, int numSamples)
    {
        const int whole = numSamples - numSamples % clipGroup;
        int i = 0;
        for (; i < whole; i += clipGroup)
            if (groupAboveKnee(samples + i))
                clipCurve(samples + i, clipGroup);
        if (i < numSamples && anyAboveKnee(samples + i, numSamples - i))
            clipCurve(samples + i, numSamples - i);
    }

    VORTREL_AVX2_FUNCTION static void mix(float* wet, const float* dry, int numSamples, float wetGain, float dryGain)
    {
        for (int i = 0; i < numSamples; ++i)
            wet[i] = wet[i] * wetGain + dry[i] * dryGain;
    }

    VORTREL_AVX2_FUNCTION static void mixRamp(float* wet, const float* dry, int numSamples, float wetFrom,
                                              float wetStep, float dryFrom, float dryStep)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float t = static_cast<float>(i);
            wet[i] = wet[i] * (wetFrom + wetStep * t) + dry[i] * (dryFrom + dryStep * t);
        }
    }
};
#endif

// Decided while the library loads, so the audio thread only reads a constant.
const KernelPath activePath = KernelPaths::active();
} // namespace

void OutputStages::drive(float* samples, int numSamples, float amount, KernelPath path)
{
    if (amount <= MIN_DRIVE)
        return;
    const float scale = 1.0f / std::tanh(amount);
#if VORTREL_AVX2
    if (path == KernelPath::avx2)
        return WideLoops::drive(samples, numSamples, amount, scale);
#endif
    (void)path;
    Loops<true>::drive(samples, numSamples, amount, scale);
}

void OutputStages::drive(float* samples, int numSamples, float amount)
{
    drive(samples, numSamples, amount, activePath);
}

void OutputStages::softClip(float* samples, int numSamples, KernelPath path)
{
    // Only the groups of samples that reach above the knee go through the curve (see the loops).
#if VORTREL_AVX2
    if (path == KernelPath::avx2)
        return WideLoops::softClip(samples, numSamples);
#endif
    if (path == KernelPath::plain)
        return Loops<false>::softClip(samples, numSamples);
    Loops<true>::softClip(samples, numSamples);
}

void OutputStages::softClip(float* samples, int numSamples)
{
    softClip(samples, numSamples, activePath);
}

bool OutputStages::retargetMix(float dryWet)
{
    const float d = std::sqrt(1.0f - dryWet);
    const float w = std::sqrt(dryWet);
    if (!differs(d, dryGain) && !differs(w, wetGain))
        return false;
    prevDryGain = dryGain;
    prevWetGain = wetGain;
    dryGain = d;
    wetGain = w;
    return true;
}

void OutputStages::resetMix(float dryWet)
{
    dryGain = prevDryGain = 0.5f;
    wetGain = prevWetGain = 1.0f;
    mixRampPending = retargetMix(dryWet);
}

void OutputStages::beginMix(float dryWet)
{
    // retargetMix first: it must run even when a ramp is already pending.
    rampThisBlock = retargetMix(dryWet) || mixRampPending;
}

void OutputStages::mixChannel(float* wet, const float* dry, int numSamples, KernelPath path) const
{
    if (numSamples <= 0)
        return;
    (void)path;
    if (!rampThisBlock)
    {
#if VORTREL_AVX2
        if (path == KernelPath::avx2)
            return WideLoops::mix(wet, dry, numSamples, wetGain, dryGain);
#endif
        return Loops<true>::mix(wet, dry, numSamples, wetGain, dryGain);
    }
    // The ramps start at the previous gains and step towards the new ones; the new gains hold
    // from the next block on.
    const float wetStep = (wetGain - prevWetGain) / static_cast<float>(numSamples);
    const float dryStep = (dryGain - prevDryGain) / static_cast<float>(numSamples);
#if VORTREL_AVX2
    if (path == KernelPath::avx2)
        return WideLoops::mixRamp(wet, dry, numSamples, prevWetGain, wetStep, prevDryGain, dryStep);
#endif
    Loops<true>::mixRamp(wet, dry, numSamples, prevWetGain, wetStep, prevDryGain, dryStep);
}

void OutputStages::mixChannel(float* wet, const float* dry, int numSamples) const
{
    mixChannel(wet, dry, numSamples, activePath);
}

void OutputStages::endMix()
{
    if (rampThisBlock)
        mixRampPending = false;
    rampThisBlock = false;
}
