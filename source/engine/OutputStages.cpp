#include "engine/OutputStages.h"

#include <algorithm>
#include <cmath>
#include <cstring>

// The whole-buffer loops are compiled twice: for the x86-64 baseline (SSE2, four samples at a
// time) and for AVX2 (eight), chosen once at load time by what the processor offers. The two run
// the same IEEE single-precision operations in the same order (no fused multiply-adds: FMA is
// not enabled), so their results are identical bit for bit.
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORTREL_WIDE_LOOPS 1
#define VORTREL_WIDE __attribute__((target("avx2")))
#else
#define VORTREL_WIDE_LOOPS 0
#endif

namespace
{
// |x| as its bit pattern: orders the magnitudes of numbers as their values do, with NaN above all.
std::uint32_t magnitudeBits(float x)
{
    std::uint32_t bits;
    std::memcpy(&bits, &x, sizeof bits);
    return bits & 0x7fffffffu;
}

bool differs(float a, float b)
{
    return std::fabs(a - b) > OutputStages::GAIN_TOLERANCE;
}

struct Loops
{
    static void drive(float* samples, int numSamples, float amount, float scale)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = OutputStages::fastTanh(amount * samples[i]) * scale;
    }

    static void softClip(float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = OutputStages::softClip(samples[i]);
    }

    static std::uint32_t peakBits(const float* samples, int numSamples)
    {
        std::uint32_t peak = 0;
        for (int i = 0; i < numSamples; ++i)
            peak = std::max(peak, magnitudeBits(samples[i]));
        return peak;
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

#if VORTREL_WIDE_LOOPS
struct WideLoops
{
    VORTREL_WIDE static void drive(float* samples, int numSamples, float amount, float scale)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = OutputStages::fastTanh(amount * samples[i]) * scale;
    }

    VORTREL_WIDE static void softClip(float* samples, int numSamples)
    {
        for (int i = 0; i < numSamples; ++i)
            samples[i] = OutputStages::softClip(samples[i]);
    }

    VORTREL_WIDE static std::uint32_t peakBits(const float* samples, int numSamples)
    {
        std::uint32_t peak = 0;
        for (int i = 0; i < numSamples; ++i)
            peak = std::max(peak, magnitudeBits(samples[i]));
        return peak;
    }

    VORTREL_WIDE static void mix(float* wet, const float* dry, int numSamples, float wetGain, float dryGain)
    {
        for (int i = 0; i < numSamples; ++i)
            wet[i] = wet[i] * wetGain + dry[i] * dryGain;
    }

    VORTREL_WIDE static void mixRamp(float* wet, const float* dry, int numSamples, float wetFrom, float wetStep,
                                     float dryFrom, float dryStep)
    {
        for (int i = 0; i < numSamples; ++i)
        {
            const float t = static_cast<float>(i);
            wet[i] = wet[i] * (wetFrom + wetStep * t) + dry[i] * (dryFrom + dryStep * t);
        }
    }
};

// Decided while the library loads, so the audio thread only reads a constant.
const bool useWideLoops = []
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
}();
#endif
} // namespace

void OutputStages::drive(float* samples, int numSamples, float amount)
{
    if (amount <= MIN_DRIVE)
        return;
    const float scale = 1.0f / std::tanh(amount);
#if VORTREL_WIDE_LOOPS
    if (useWideLoops)
        return WideLoops::drive(samples, numSamples, amount, scale);
#endif
    Loops::drive(samples, numSamples, amount, scale);
}

void OutputStages::softClip(float* samples, int numSamples)
{
    // The curve leaves every magnitude up to the knee as it is, so a block that stays below it is
    // left alone. The magnitudes compare as their bit patterns (NaN above everything).
#if VORTREL_WIDE_LOOPS
    if (useWideLoops)
    {
        if (WideLoops::peakBits(samples, numSamples) > bitsOf(CLIP_KNEE))
            WideLoops::softClip(samples, numSamples);
        return;
    }
#endif
    if (Loops::peakBits(samples, numSamples) > bitsOf(CLIP_KNEE))
        Loops::softClip(samples, numSamples);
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

void OutputStages::mixChannel(float* wet, const float* dry, int numSamples) const
{
    if (numSamples <= 0)
        return;
    if (!rampThisBlock)
    {
#if VORTREL_WIDE_LOOPS
        if (useWideLoops)
            return WideLoops::mix(wet, dry, numSamples, wetGain, dryGain);
#endif
        return Loops::mix(wet, dry, numSamples, wetGain, dryGain);
    }
    // The ramps start at the previous gains and step towards the new ones; the new gains hold
    // from the next block on.
    const float wetStep = (wetGain - prevWetGain) / static_cast<float>(numSamples);
    const float dryStep = (dryGain - prevDryGain) / static_cast<float>(numSamples);
#if VORTREL_WIDE_LOOPS
    if (useWideLoops)
        return WideLoops::mixRamp(wet, dry, numSamples, prevWetGain, wetStep, prevDryGain, dryStep);
#endif
    Loops::mixRamp(wet, dry, numSamples, prevWetGain, wetStep, prevDryGain, dryStep);
}

void OutputStages::endMix()
{
    if (rampThisBlock)
        mixRampPending = false;
    rampThisBlock = false;
}
