/*
 * Tests the output stages: the fastTanh approximation, softClip per sample and over blocks, the
 * drive curve, and the equal-power dry/wet mix. The mix object follows an order of calls: resetMix
 * prepares it and sets a pending ramp, then each block calls beginMix, then mixChannel once per
 * channel, then endMix. When the gains change, a block ramps linearly from prevDryGain/prevWetGain
 * to dryGain/wetGain, and the following blocks hold the new gains. Kernel-path tests compare each
 * path bit for bit with the per-sample formulas, on every path this processor has.
 */
#include "KernelPathsUnderTest.h"
#include "engine/OutputStages.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
// Returns n uniform samples in [-amplitude, amplitude); the same seed always gives the same block.
std::vector<float> noise(int n, float amplitude, uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> dist(-amplitude, amplitude);
    std::vector<float> v(static_cast<size_t>(n));
    for (auto& x : v)
        x = dist(rng);
    return v;
}

// Compares raw bit patterns because float equality would treat -0.0 and 0.0 as equal and NaN as
// unequal to itself.
std::uint32_t bitsOf(float x)
{
    std::uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

void expectBlockClipperFollowsTheCurve(KernelPath path);
} // namespace

TEST(OutputStages, FastTanhMatchesTanh)
{
    float worstAbsolute = 0.0f;
    float worstRelative = 0.0f;
    // Sweeps x from -15 to 15 in steps of 1e-4, 300001 points in all, covering the curve and deep
    // into both flat tails.
    for (int k = -150000; k <= 150000; ++k)
    {
        const float x = static_cast<float>(k) * 1e-4f;
        const float exact = static_cast<float>(std::tanh(static_cast<double>(x)));
        const float y = OutputStages::fastTanh(x);
        ASSERT_LE(std::fabs(y), 1.0f) << x;
        // Checks that the function is odd, exactly and not just within tolerance.
        ASSERT_EQ(y, -OutputStages::fastTanh(-x)) << x;
        worstAbsolute = std::max(worstAbsolute, std::fabs(y - exact));
        if (exact != 0.0f)
            worstRelative = std::max(worstRelative, std::fabs(y - exact) / std::fabs(exact));
    }
    EXPECT_LT(worstAbsolute, 2.5e-7f);
    EXPECT_LT(worstRelative, 5e-7f);

    // For tiny inputs, tanh(x)/x must stay near 1, so small signals keep their value and are not
    // flushed to zero.
    for (float tiny : {1e-30f, 1e-8f, 3e-4f})
        EXPECT_NEAR(OutputStages::fastTanh(tiny) / tiny, 1.0f, 1e-6f) << tiny;
    EXPECT_EQ(OutputStages::fastTanh(0.0f), 0.0f);
    // Large inputs saturate to exactly ±1, and that includes -1e30.
    EXPECT_EQ(OutputStages::fastTanh(9.5f), 1.0f);
    EXPECT_EQ(OutputStages::fastTanh(-1e30f), -1.0f);
}

TEST(OutputStages, SoftClip)
{
    struct Case
    {
        float in;
        float out;
        float tolerance;
    };
    // The cases pass straight through up to 0.8 and agree with 0.8 + 0.2 tanh((x - 0.8) / 0.2)
    // above it; for 1.0 that gives 0.8 + 0.2 tanh(1) = 0.952318.
    const Case cases[] = {{0.0f, 0.0f, 0.0f},       {0.5f, 0.5f, 0.0f},       {0.8f, 0.8f, 0.0f},
                          {-0.8f, -0.8f, 0.0f},     {1.0f, 0.952318f, 1e-5f}, {-1.0f, -0.952318f, 1e-5f},
                          {1.5f, 0.999636f, 1e-5f}, {3.0f, 1.0f, 1e-6f},      {-3.0f, -1.0f, 1e-6f}};
    for (const auto& c : cases)
        EXPECT_NEAR(OutputStages::softClip(c.in), c.out, c.tolerance) << c.in;

    // 0.8 + 0.2 tanh(11) is 1 - 1e-10 and rounds to 1.0f: the clipper never exceeds full scale.
    EXPECT_LE(OutputStages::softClip(3.0f), 1.0f);
    EXPECT_LT(OutputStages::softClip(1.5f), 1.0f);
    EXPECT_LE(OutputStages::softClip(1000.0f), 1.0f);
    EXPECT_GE(OutputStages::softClip(-1000.0f), -1.0f);

    // Monotonic and continuous across the knee.
    float previous = OutputStages::softClip(-4.0f);
    // The curve's slope is at most 1, so a 0.001 step may move the output by at most 0.001; 0.0011
    // leaves room for rounding as x accumulates.
    for (float x = -4.0f; x <= 4.0f; x += 0.001f)
    {
        const float y = OutputStages::softClip(x);
        ASSERT_GE(y, previous) << x;
        ASSERT_LT(y - previous, 0.0011f) << x;
        previous = y;
    }
}

// The block clipper skips groups of samples that stay at or below the knee; whatever the grouping,
// every sample must come out as the curve gives it, bit for bit, on every kernel path (each has its
// own group test). One sample above the knee among samples at or below it, at every position of
// blocks that end on a group boundary and blocks with a tail, then noise around the knee.
TEST(OutputStages, BlockSoftClipEqualsTheCurveSampleBySample)
{
    for (KernelPath path : availableKernelPaths())
    {
        SCOPED_TRACE(KernelPaths::name(path));
        expectBlockClipperFollowsTheCurve(path);
        // An ASSERT inside the helper only returns from the helper, so this check stops the loop
        // over paths after the first fatal failure.
        if (HasFatalFailure())
            return;
    }
}

// The whole-buffer drive and mix on every kernel path: each sample as the per-sample formula gives
// it, bit for bit, over blocks long and short enough for the vector loops and their tails.
TEST(OutputStages, DriveAndMixEqualThePerSampleFormulasOnEveryPath)
{
    // Noise up to 1.3 in amplitude pushes drive well into its curve.
    const auto input = noise(1031, 1.3f, 21);
    const auto dry = noise(1031, 0.9f, 22);
    for (KernelPath path : availableKernelPaths())
        for (int n : {1, 7, 8, 9, 33, 1031})
        {
            // The block sizes fall below, at and just past 8, and include longer blocks with odd
            // tails, so both the vector loops and their scalar remainders run.
            SCOPED_TRACE(std::string(KernelPaths::name(path)) + ", block of " + std::to_string(n));
            const float amount = 3.7f;
            // The scale maps an input of ±1 back to ±1; the expected value uses fastTanh, so the
            // bits must match the per-sample formula exactly.
            const float scale = 1.0f / std::tanh(amount);
            std::vector<float> driven(input.begin(), input.begin() + n);
            OutputStages::drive(driven.data(), n, amount, path);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(bitsOf(driven[(size_t)i]), bitsOf(OutputStages::fastTanh(amount * input[(size_t)i]) * scale))
                    << "drive, sample " << i;

            // A steady mix, then a block that ramps to new gains.
            OutputStages stages;
            stages.resetMix(0.3f);
            // Clearing the pending ramp that resetMix set makes the first mixed block a steady one
            // at fixed gains.
            stages.mixRampPending = false;
            stages.beginMix(0.3f);
            std::vector<float> wet(input.begin(), input.begin() + n);
            stages.mixChannel(wet.data(), dry.data(), n, path);
            for (int i = 0; i < n; ++i)
                ASSERT_EQ(bitsOf(wet[(size_t)i]),
                          bitsOf(input[(size_t)i] * stages.wetGain + dry[(size_t)i] * stages.dryGain))
                    << "mix, sample " << i;
            stages.endMix();

            stages.beginMix(0.8f);
            wet.assign(input.begin(), input.begin() + n);
            stages.mixChannel(wet.data(), dry.data(), n, path);
            // The ramped gain at sample i is prev + step * i with step = (target - prev) / n,
            // computed in the same float order as the kernel so the bits agree.
            const float wetStep = (stages.wetGain - stages.prevWetGain) / static_cast<float>(n);
            const float dryStep = (stages.dryGain - stages.prevDryGain) / static_cast<float>(n);
            for (int i = 0; i < n; ++i)
            {
                const float t = static_cast<float>(i);
                const float expected = input[(size_t)i] * (stages.prevWetGain + wetStep * t) +
                                       dry[(size_t)i] * (stages.prevDryGain + dryStep * t);
                ASSERT_EQ(bitsOf(wet[(size_t)i]), bitsOf(expected)) << "mix ramp, sample " << i;
            }
            stages.endMix();
        }
}

namespace
{
void expectBlockClipperFollowsTheCurve(KernelPath path)
{
    // Takes the block by value so it can keep the original input and compare each clipped sample
    // with softClip of that input.
    auto expectCurve = [&](std::vector<float> block, const char* what, int position)
    {
        const auto input = block;
        OutputStages::softClip(block.data(), static_cast<int>(block.size()), path);
        for (size_t i = 0; i < block.size(); ++i)
            ASSERT_EQ(bitsOf(block[i]), bitsOf(OutputStages::softClip(input[i])))
                << what << ", block of " << block.size() << ", above at " << position << ", sample " << i;
    };

    // The smallest float above the knee, so a group test that compares with the wrong inequality
    // would miss it.
    const float justAbove = std::nextafter(OutputStages::CLIP_KNEE, 2.0f);
    // The seven values at or below the knee include the knee itself, -0.0 and 0.0; none of them
    // may send a group down the clipping branch, yet each must still come out bit for bit.
    const float below[] = {OutputStages::CLIP_KNEE, -OutputStages::CLIP_KNEE, 0.5f, -0.0f, 0.0f, -0.79f, 1e-30f};
    const struct
    {
        const char* name;
        float value;
    } above[] = {{"just above", justAbove},
                 {"just above, negative", -justAbove},
                 {"1.5", 1.5f},
                 {"NaN", std::numeric_limits<float>::quiet_NaN()},
                 {"infinity", -std::numeric_limits<float>::infinity()}};
    // Above-knee values include NaN and -infinity, which any group test must still catch.
    for (int n : {1, 3, 4, 5, 7, 8, 9, 12, 15, 16, 17, 23, 24, 33, 64, 70})
        for (const auto& a : above)
            for (int position = 0; position < n; ++position)
            {
                std::vector<float> block(static_cast<size_t>(n));
                for (int i = 0; i < n; ++i)
                    block[static_cast<size_t>(i)] = below[i % 7];
                block[static_cast<size_t>(position)] = a.value;
                expectCurve(block, a.name, position);
            }

    // Positions are -1 because no single sample is placed; the amplitudes 0.82 and 1.2 straddle
    // 0.8, where the cases above put the knee.
    for (int n : {512, 509, 100})
        for (float amplitude : {0.82f, 1.2f})
            expectCurve(noise(n, amplitude, static_cast<uint32_t>(n)), "noise", -1);
}
} // namespace

TEST(OutputStages, DriveAtOneLeavesTheSignalUntouched)
{
    // The test expects amounts up to at least 1.001 to leave the buffer exactly as it was.
    for (float amount : {1.0f, 1.001f})
    {
        const auto input = noise(4096, 1.5f, 7);
        auto samples = input;
        OutputStages::drive(samples.data(), static_cast<int>(samples.size()), amount);
        EXPECT_EQ(samples, input) << amount;
    }
}

TEST(OutputStages, DriveKeepsFullScaleAndRaisesLowerLevels)
{
    const float pi = 3.14159265f;
    for (float amount : {1.5f, 4.0f, 8.0f})
    {
        SCOPED_TRACE(amount);
        // 4410 samples of 100 Hz at 44100 Hz make ten full cycles, so the peaks of ±1 are sampled.
        std::vector<float> sine(4410);
        for (size_t i = 0; i < sine.size(); ++i)
            sine[i] = std::sin(2.0f * pi * 100.0f * static_cast<float>(i) / 44100.0f);
        auto driven = sine;
        OutputStages::drive(driven.data(), static_cast<int>(driven.size()), amount);

        float peak = 0.0f;
        for (size_t i = 0; i < sine.size(); ++i)
        {
            peak = std::max(peak, std::fabs(driven[i]));
            // Same sign, never quieter, never above full scale.
            ASSERT_GE(driven[i] * sine[i], 0.0f);
            ASSERT_GE(std::fabs(driven[i]) + 1e-6f, std::fabs(sine[i]));
            ASSERT_LE(std::fabs(driven[i]), 1.0f + 1e-6f);
        }
        EXPECT_NEAR(peak, 1.0f, 1e-4f);

        float ends[] = {1.0f, -1.0f, 0.1f};
        OutputStages::drive(ends, 3, amount);
        EXPECT_NEAR(ends[0], 1.0f, 1e-6f);
        EXPECT_NEAR(ends[1], -1.0f, 1e-6f);
        // 0.1 maps to tanh(0.1a)/tanh(a); for a = 4 that is about 0.38/0.9993, so low levels are
        // raised.
        EXPECT_NEAR(ends[2], std::tanh(amount * 0.1f) / std::tanh(amount), 1e-6f);
    }
}

TEST(OutputStages, PreparedMixRampsFromInitialGainsOnFirstBlock)
{
    OutputStages stages;
    // resetMix leaves a ramp pending, so the first block starts from the initial gains of 1.0 wet
    // and 0.5 dry.
    stages.resetMix(0.5f);
    EXPECT_TRUE(stages.mixRampPending);

    const int n = 64;
    std::vector<float> wet(n, 1.0f), dry(n, 1.0f);
    stages.beginMix(0.5f);
    stages.mixChannel(wet.data(), dry.data(), n);
    stages.endMix();
    EXPECT_FALSE(stages.mixRampPending);

    const float target = std::sqrt(0.5f);
    for (int i = 0; i < n; ++i)
    {
        const float t = static_cast<float>(i) / n;
        // At i = 32 of 64, t = 0.5: the wet gain is 0.8536 and the dry gain is 0.6036, and with
        // both inputs at 1 the output is their sum, 1.4571.
        const float expected = (1.0f + (target - 1.0f) * t) + (0.5f + (target - 0.5f) * t);
        ASSERT_NEAR(wet[i], expected, 1e-5f) << i;
    }

    // The next block holds the new gains.
    std::fill(wet.begin(), wet.end(), 1.0f);
    stages.beginMix(0.5f);
    stages.mixChannel(wet.data(), dry.data(), n);
    stages.endMix();
    for (float x : wet)
        ASSERT_NEAR(x, 2.0f * target, 1e-6f);
}

TEST(OutputStages, EqualPowerGains)
{
    struct Case
    {
        float mix, dry, wet;
    };
    // The gains are equal-power, sqrt(1 - mix) for dry and sqrt(mix) for wet; for 0.25 that gives
    // sqrt(0.75) = 0.866 and 0.5.
    const Case cases[] = {
        {0.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 1.0f}, {0.5f, 0.70710678f, 0.70710678f}, {0.25f, 0.8660254f, 0.5f}};
    for (const auto& c : cases)
    {
        OutputStages stages;
        stages.resetMix(c.mix);
        // Two blocks: the ramp, then the settled gains.
        for (int block = 0; block < 2; ++block)
        {
            // One channel carries only wet and the other only dry, so each output shows one gain
            // by itself.
            float wet = 1.0f;
            const float dry = 0.0f;
            float wetOnly = 0.0f;
            const float dryOnly = 1.0f;
            stages.beginMix(c.mix);
            stages.mixChannel(&wet, &dry, 1);
            stages.mixChannel(&wetOnly, &dryOnly, 1);
            stages.endMix();
            // With one sample, the first block's ramp gives only the previous gains, so only the
            // second block shows the settled values.
            if (block == 1)
            {
                EXPECT_NEAR(wet, c.wet, 1e-6f) << c.mix;
                EXPECT_NEAR(wetOnly, c.dry, 1e-6f) << c.mix;
            }
        }
    }
}

TEST(OutputStages, SmallChangesDoNotRampOrMove)
{
    OutputStages stages;
    stages.resetMix(0.5f);
    float wet = 0.0f, dry = 0.0f;
    stages.beginMix(0.5f);
    stages.mixChannel(&wet, &dry, 1);
    stages.endMix();

    // 0.50005 moves both gains by less than 0.0001: they stay where they are.
    stages.beginMix(0.50005f);
    // sqrt(0.49995) = 0.707071 is within 1e-4 of 0.707107, so neither the targets nor the ramp
    // change.
    EXPECT_FLOAT_EQ(stages.dryGain, std::sqrt(0.5f));
    EXPECT_FLOAT_EQ(stages.wetGain, std::sqrt(0.5f));

    std::vector<float> wetBlock(32, 1.0f), dryBlock(32, 0.0f);
    stages.mixChannel(wetBlock.data(), dryBlock.data(), 32);
    stages.endMix();
    for (float x : wetBlock)
        EXPECT_FLOAT_EQ(x, std::sqrt(0.5f));
}

TEST(OutputStages, ChangedMixRampsOnceThenHolds)
{
    OutputStages stages;
    stages.resetMix(0.5f);
    std::vector<float> wet(100, 1.0f), dry(100, 0.0f);
    stages.beginMix(0.5f);
    stages.mixChannel(wet.data(), dry.data(), 100);
    stages.endMix();

    std::fill(wet.begin(), wet.end(), 1.0f);
    stages.beginMix(1.0f);
    // beginMix moves the old target into prevWetGain before it sets the new one.
    EXPECT_EQ(stages.prevWetGain, std::sqrt(0.5f));
    stages.mixChannel(wet.data(), dry.data(), 100);
    stages.endMix();
    EXPECT_FLOAT_EQ(wet[0], std::sqrt(0.5f));
    for (int i = 1; i < 100; ++i)
        ASSERT_GT(wet[i], wet[i - 1]);
    // The ramp stops one step short, at 99/100 of the way, and the next block starts exactly on
    // the target.
    EXPECT_NEAR(wet[99], std::sqrt(0.5f) + (1.0f - std::sqrt(0.5f)) * 0.99f, 1e-5f);

    std::fill(wet.begin(), wet.end(), 1.0f);
    stages.beginMix(1.0f);
    stages.mixChannel(wet.data(), dry.data(), 100);
    stages.endMix();
    for (float x : wet)
        ASSERT_EQ(x, 1.0f);
}

TEST(OutputStages, EmptyBlockConsumesThePendingRamp)
{
    OutputStages stages;
    stages.resetMix(0.5f);
    stages.beginMix(0.5f);
    // A zero-length block with null buffers is allowed.
    stages.mixChannel(nullptr, nullptr, 0);
    // endMix clears the pending ramp even though no samples were ramped, so the next block runs at
    // the settled gains, 2 * sqrt(0.5) for unit inputs.
    stages.endMix();
    EXPECT_FALSE(stages.mixRampPending);

    float wet = 1.0f, dry = 1.0f;
    stages.beginMix(0.5f);
    stages.mixChannel(&wet, &dry, 1);
    stages.endMix();
    EXPECT_NEAR(wet, 2.0f * std::sqrt(0.5f), 1e-6f);
}

TEST(OutputStages, ResetRampsFromTheInitialGains)
{
    // Whatever the gains were, preparation ramps from 0.5 dry / 1.0 wet.
    OutputStages stages;
    stages.resetMix(0.5f);
    float wet = 1.0f, dry = 1.0f;
    stages.beginMix(0.5f);
    stages.mixChannel(&wet, &dry, 1);
    stages.endMix();

    // Reset puts the previous gains back to 0.5 dry and 1.0 wet whatever they were; a mix of 1
    // targets 0 dry and 1 wet.
    stages.resetMix(1.0f);
    EXPECT_TRUE(stages.mixRampPending);
    EXPECT_EQ(stages.prevDryGain, 0.5f);
    EXPECT_EQ(stages.prevWetGain, 1.0f);
    EXPECT_EQ(stages.dryGain, 0.0f);
    EXPECT_EQ(stages.wetGain, 1.0f);
}
