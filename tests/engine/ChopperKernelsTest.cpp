#include "engine/Chopper.h"
#include "engine/ChopperKernels.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

namespace
{
bool sameBits(double a, double b)
{
    return std::memcmp(&a, &b, sizeof a) == 0;
}

// The picture and sum of squares of short segments, the processor's own path against the plain
// loops, bit for bit: every short length, ordinary values, and the values whose squares or sums
// round or overflow.
TEST(ChopperKernels, ShortSegmentMeasuresEqualThePlainLoops)
{
#if VORTREL_WIDE_MEASURES
    if (!ChopperKernels::wideMeasures)
        GTEST_SKIP() << "this processor has only the plain loops";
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

            float plain[Chopper::pictureSize], wide[Chopper::pictureSize];
            ChopperKernels::pictureAt(s.data(), at.data(), plain);
            const double plainSum = ChopperKernels::sumOfSquares(s.data(), length);
            const double wideSum = ChopperKernels::measureShortWide(s.data(), at.data(), wide, length);

            ASSERT_EQ(std::memcmp(plain, wide, sizeof plain), 0) << "length " << length;
            ASSERT_TRUE(sameBits(plainSum, wideSum)) << "length " << length << ": " << plainSum << " vs " << wideSum;
        }
#else
    GTEST_SKIP() << "this build has only the plain loops";
#endif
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
} // namespace
