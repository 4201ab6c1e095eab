#pragma once

#include "engine/KernelPath.h"

#include <cstdint>
#include <cstring>

// The stages after the choppers: tanh drive, equal-power dry/wet mix with its gain ramps, and the
// output soft clipper. Audio thread only (and preparation, while no audio runs).
class OutputStages
{
public:
    // Below this the drive stage is skipped.
    static constexpr float MIN_DRIVE = 1.001f;
    // Mix gains closer than this to their targets are not ramped.
    static constexpr float GAIN_TOLERANCE = 0.0001f;
    static constexpr float CLIP_KNEE = 0.8f;

    float dryGain = 0.5f;
    float prevDryGain = 0.5f;
    float wetGain = 1.0f;
    float prevWetGain = 1.0f;
    // Set by preparation so that the first block ramps from the initial gains.
    bool mixRampPending = false;

    // tanh to within a few float steps, without library calls or branches, so that the whole-buffer
    // stages vectorise: below 0.625 an odd polynomial, above it (1 - e^-2x) / (1 + e^-2x) with
    // e^-2x from a range-reduced polynomial; magnitudes from 9 up give exactly +-1. Choices are
    // made with bit masks, which the vectoriser handles where it refuses floating-point selects.
    static float fastTanh(float x)
    {
        const std::uint32_t sign = bitsOf(x) & SIGN_BIT;
        const float a = fromBits(bitsOf(x) & ~SIGN_BIT);
        const float m = select(a > 9.0f, 9.0f, a);

        const float s = m * m;
        const float small =
            ((((-5.70498872745e-3f * s + 2.06390887954e-2f) * s - 5.37397155531e-2f) * s + 1.33314422036e-1f) * s -
             3.33332819422e-1f) *
                s * m +
            m;

        // e^t for t = -2m in [-18, 0]: t = n ln2 + r with n rounded to nearest by adding 1.5 x 2^23
        // (n then sits in the low mantissa bits), and ln2 split in two for accuracy.
        const float t = -2.0f * m;
        const float shifted = t * 1.44269504089f + 12582912.0f;
        const float fn = shifted - 12582912.0f;
        const std::uint32_t n = bitsOf(shifted) - 0x4b400000u;
        const float r = t - fn * 0.693359375f + fn * 2.12194440e-4f;
        float p = 1.9875691500e-4f;
        p = p * r + 1.3981999507e-3f;
        p = p * r + 8.3334519073e-3f;
        p = p * r + 4.1665795894e-2f;
        p = p * r + 1.6666665459e-1f;
        p = p * r + 5.0000001201e-1f;
        const float e = (p * r * r + r + 1.0f) * fromBits((n + 127u) << 23);
        const float large = (1.0f - e) / (1.0f + e);

        return fromBits(bitsOf(select(m < 0.625f, small, large)) | sign);
    }

    // tanh(drive x) / tanh(drive): full scale stays full scale, lower levels are raised.
    static void drive(float* samples, int numSamples, float amount);
    // The whole-buffer stages on a given kernel path, one the processor has (KernelPaths::available);
    // the forms without a path run the active one. Tests hold each path to the per-sample curves.
    static void drive(float* samples, int numSamples, float amount, KernelPath path);

    // At or below the knee the sample passes unchanged; above it, sign(x) (0.8 + 0.2 tanh(5 (|x| - 0.8))).
    static float softClip(float x)
    {
        const std::uint32_t sign = bitsOf(x) & SIGN_BIT;
        const float magnitude = fromBits(bitsOf(x) & ~SIGN_BIT);
        const float shaped = fromBits(bitsOf(CLIP_KNEE + 0.2f * fastTanh(5.0f * (magnitude - CLIP_KNEE))) | sign);
        return select(magnitude > CLIP_KNEE, shaped, x);
    }

    static void softClip(float* samples, int numSamples);
    static void softClip(float* samples, int numSamples, KernelPath path);

    // Preparation: back to the initial gains, then a pending ramp towards `dryWet` if it differs.
    void resetMix(float dryWet);

    // Once per block, before mixing any channel: takes the block's mix setting.
    void beginMix(float dryWet);
    // Each channel: wet = wet x wet gain + dry x dry gain, ramped when the block ramps.
    void mixChannel(float* wet, const float* dry, int numSamples) const;
    void mixChannel(float* wet, const float* dry, int numSamples, KernelPath path) const;
    // Once per block, after the last channel.
    void endMix();

private:
    // New equal-power targets for this mix value; when they differ from the current gains, the
    // current ones become the ramp's start and true is returned.
    bool retargetMix(float dryWet);

    static constexpr std::uint32_t SIGN_BIT = 0x80000000u;

    static std::uint32_t bitsOf(float x)
    {
        std::uint32_t bits;
        std::memcpy(&bits, &x, sizeof bits);
        return bits;
    }

    static float fromBits(std::uint32_t bits)
    {
        float x;
        std::memcpy(&x, &bits, sizeof x);
        return x;
    }

    // `condition ? a : b` through a bit mask.
    static float select(bool condition, float a, float b)
    {
        const std::uint32_t mask = 0u - static_cast<std::uint32_t>(condition);
        return fromBits((bitsOf(a) & mask) | (bitsOf(b) & ~mask));
    }

    bool rampThisBlock = false;
};
