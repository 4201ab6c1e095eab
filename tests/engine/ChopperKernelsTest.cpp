#include "ChopperTestAccess.h"
#include "KernelPathsUnderTest.h"
#include "engine/Chopper.h"
#include "engine/ChopperKernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace
{
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

bool sameBits(float a, float b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// Values that round, overflow, vanish or carry no number, between ordinary ones.
std::vector<float> awkwardMaterial(int n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> ordinary(-1.0f, 1.0f);
    const float awkward[] = {0.0f,
                             -0.0f,
                             1e-40f,
                             -3e-39f,
                             0.5f,
                             -0.5f,
                             2e30f,
                             -std::numeric_limits<float>::infinity(),
                             std::numeric_limits<float>::quiet_NaN(),
                             0.99999994f};
    std::vector<float> v((size_t)n);
    for (int i = 0; i < n; ++i)
        v[(size_t)i] = i % 5 == 3 ? awkward[(size_t)(i / 5) % std::size(awkward)] : ordinary(rng);
    return v;
}

// A unit-rate run one sample at a time: the reads, the hold and the leveler as the steady play loop
// takes them.
struct UnitRunResult
{
    std::vector<float> out, record;
    int holdCounter;
    float heldSample, gain;
};

template <bool Hold, bool Leveler, bool Reversed>
UnitRunResult unitRunReference(const std::vector<float>& input, const float* s, int p, int holdSamples, float target)
{
    UnitRunResult r{input, std::vector<float>(input.size()), 2, 0.25f, 0.5f};
    for (size_t j = 0; j < input.size(); ++j)
    {
        float recorded = input[j];
        if constexpr (Hold)
        {
            if (++r.holdCounter >= holdSamples)
            {
                r.holdCounter = 0;
                r.heldSample = input[j];
            }
            recorded = r.heldSample;
        }
        r.record[j] = recorded;
        const int at = Reversed ? p - (int)j : p + (int)j;
        float v = s[at] + (s[at + 1] - s[at]) * 0.0f;
        if constexpr (Leveler)
        {
            r.gain += (target - r.gain) * 0.003f;
            v *= r.gain;
        }
        r.out[j] = v;
    }
    return r;
}

template <bool Hold, bool Leveler, bool Reversed, bool Vec4>
void expectUnitRunEqualsTheReference(const std::vector<float>& slot, int count)
{
    SCOPED_TRACE(std::string(Vec4 ? fourLaneLoopsName() : "plain") + (Hold ? ", hold" : "") +
                 (Leveler ? ", leveler" : "") + (Reversed ? ", reversed" : "") + ", " + std::to_string(count) +
                 " samples");
    const int p = Reversed ? (int)slot.size() - 2 : 1;
    const int holdSamples = 3;
    const float target = 1.7f;
    const auto input = awkwardMaterial(count, (std::uint32_t)count);
    const auto expected = unitRunReference<Hold, Leveler, Reversed>(input, slot.data(), p, holdSamples, target);

    std::vector<float> out = input, record((size_t)count);
    ChopperKernels::UnitRun u{record.data(), 2, 0.25f, 0.5f};
    ChopperKernels::unitRun<Hold, Leveler, Reversed, Vec4>(u, out.data(), count, slot.data(), p, holdSamples, target);
    ASSERT_EQ(u.record, record.data() + count);
    for (int j = 0; j < count; ++j)
    {
        ASSERT_TRUE(sameBits(out[(size_t)j], expected.out[(size_t)j])) << "output " << j;
        ASSERT_TRUE(sameBits(record[(size_t)j], expected.record[(size_t)j])) << "recorded " << j;
    }
    EXPECT_EQ(u.holdCounter, Hold ? expected.holdCounter : 2);
    EXPECT_TRUE(!Hold || sameBits(u.heldSample, expected.heldSample));
    EXPECT_TRUE(sameBits(u.gain, expected.gain));
}

template <bool Vec4> void expectUnitRunsEqualTheReference(const std::vector<float>& slot, int count)
{
    expectUnitRunEqualsTheReference<false, false, false, Vec4>(slot, count);
    expectUnitRunEqualsTheReference<false, false, true, Vec4>(slot, count);
    expectUnitRunEqualsTheReference<false, true, false, Vec4>(slot, count);
    expectUnitRunEqualsTheReference<false, true, true, Vec4>(slot, count);
    expectUnitRunEqualsTheReference<true, false, false, Vec4>(slot, count);
    expectUnitRunEqualsTheReference<true, false, true, Vec4>(slot, count);
    expectUnitRunEqualsTheReference<true, true, false, Vec4>(slot, count);
    expectUnitRunEqualsTheReference<true, true, true, Vec4>(slot, count);
}

// The picture and sum of squares of short segments on every kernel path (AVX2 gathers the picture
// and forms the squares in one pass) against the reference loops, bit for bit: every short length,
// ordinary values, and the values whose squares or sums round or overflow.
TEST(ChopperKernels, ShortSegmentMeasuresEqualThePlainLoops)
{
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> ordinary(-1.0f, 1.0f);
    const float awkward[] = {0.0f, -0.0f, 1e-38f, -1e-30f, 3.4e38f, -2e20f, std::numeric_limits<float>::infinity(),
                             0.1f};
    for (int length = 1; length < 256; ++length)
        for (int material = 0; material < 2; ++material)
        {
            std::vector<float> s((size_t)length);
            for (int i = 0; i < length; ++i)
                s[(size_t)i] = material == 0 ? ordinary(rng) : awkward[(size_t)(i + length) % std::size(awkward)];
            std::array<std::uint8_t, Chopper::pictureSize> at{};
            for (int i = 0; i < Chopper::pictureSize; ++i)
                at[(size_t)i] = (std::uint8_t)(i * length / Chopper::pictureSize);

            float expected[Chopper::pictureSize];
            for (int i = 0; i < Chopper::pictureSize; ++i)
                expected[i] = s[at[(size_t)i]];
            double expectedSum = 0.0;
            for (float v : s)
                expectedSum += (double)v * (double)v;

            for (KernelPath path : availableKernelPaths())
            {
                float picture[Chopper::pictureSize];
                const double sum = ChopperKernels::measureShort(s.data(), at.data(), picture, length, path);
                ASSERT_EQ(std::memcmp(expected, picture, sizeof picture), 0)
                    << KernelPaths::name(path) << ", length " << length;
                ASSERT_TRUE(sameBits(expectedSum, sum))
                    << KernelPaths::name(path) << ", length " << length << ": " << expectedSum << " vs " << sum;
            }
        }
}

// The plain sum is the squares added one at a time in index order (what the leveler's RMS hangs on).
TEST(ChopperKernels, SumOfSquaresAddsInIndexOrder)
{
    std::mt19937 rng(8);
    std::uniform_real_distribution<float> any(-2.0f, 2.0f);
    for (int length : {1, 3, 4, 5, 17, 255, 511})
    {
        std::vector<float> s((size_t)length);
        for (auto& v : s)
            v = any(rng);
        double expected = 0.0;
        for (float v : s)
            expected += (double)v * (double)v;
        EXPECT_TRUE(sameBits(ChopperKernels::sumOfSquares(s.data(), length), expected)) << length;
    }
}

// A unit-rate run with the reads of four lanes (SSE2 or NEON) and with the plain ones, against one
// sample at a time: the output, what is recorded, the hold and the leveler's gain, bit for bit,
// forwards and backwards, over runs that end on a group of four and runs with a tail, longer than
// one chunk of gains.
TEST(ChopperKernels, UnitRunsEqualOneSampleAtATimeOnEveryPath)
{
    const auto slot = awkwardMaterial(400, 9);
    for (int count : {1, 3, 4, 16, 17, 63, 64, 65, 150, 397})
    {
        expectUnitRunsEqualTheReference<false>(slot, count);
        if (fourLaneLoopsAvailable())
            expectUnitRunsEqualTheReference<true>(slot, count);
    }
}

// The block's quantiser with the loop of four lanes (SSE2 or NEON) and with the plain one against
// step()'s rounding of one sample (to the nearest step, halves away from zero, just under one
// half), bit for bit, at every bit depth it runs at, on ordinary values, halves, values past 2^23
// steps, zeros, infinities and NaN.
TEST(ChopperKernels, QuantiserEqualsOneSampleAtATimeOnEveryPath)
{
    const auto material = awkwardMaterial(203, 4);
    for (int bits = 1; bits <= 23; ++bits)
    {
        const float q = (float)((1 << bits) - 1);
        std::vector<float> expected = material;
        for (float& v : expected)
        {
            const float scaled = v * q;
            v = ChopperDetail::truncate(scaled + std::copysign(0.49999997f, scaled)) / q;
        }
        for (bool vec4 : {false, true})
        {
            if (vec4 && !fourLaneLoopsAvailable())
                continue;
            for (int n : {1, 4, 5, 203})
            {
                std::vector<float> got(material.begin(), material.begin() + n);
                ChopperTestAccess::quantiseAll(got.data(), n, q, vec4);
                for (int i = 0; i < n; ++i)
                    ASSERT_TRUE(sameBits(got[(size_t)i], expected[(size_t)i]))
                        << (vec4 ? fourLaneLoopsName() : "plain") << ", " << bits << " bits, block of " << n
                        << ", sample " << i << ": " << material[(size_t)i] << " gave " << got[(size_t)i] << ", not "
                        << expected[(size_t)i];
            }
        }
    }
}
} // namespace
