#include "engine/MersenneTwister.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

namespace
{
// More than three full regenerations of the 624 words.
constexpr int draws = 3000;

void expectSameDraws(MersenneTwister& twister, std::mt19937& reference, int count, std::uint32_t seed)
{
    for (int i = 0; i < count; ++i)
        ASSERT_EQ(twister(), (std::uint32_t)reference()) << "seed " << seed << ", draw " << i;
}
} // namespace

TEST(MersenneTwister, SameSequenceAsStdMt19937)
{
    for (const std::uint32_t seed : {0u, 1u, 5489u, 19650218u, 0x80000000u, 0xfffffffeu, 0xffffffffu})
    {
        MersenneTwister twister(seed);
        std::mt19937 reference(seed);
        expectSameDraws(twister, reference, draws, seed);

        // Re-seeded in the middle of a generation, both start over from the new seed.
        expectSameDraws(twister, reference, 217, seed);
        twister.seed(seed ^ 0x5a5a5a5au);
        reference.seed(seed ^ 0x5a5a5a5au);
        expectSameDraws(twister, reference, draws, seed ^ 0x5a5a5a5au);
    }

    MersenneTwister defaultTwister;
    std::mt19937 defaultReference;
    expectSameDraws(defaultTwister, defaultReference, draws, MersenneTwister::defaultSeed);
}

// The plain loop is what the plain kernel path runs; here it must give the same words.
TEST(MersenneTwister, PlainLoopGivesTheSameWords)
{
    using namespace MersenneTwisterDetail;
    std::uint32_t state[stateSize], out[stateSize];
    std::mt19937 reference(0xffffffffu);
    // The standard seeding, redone here, so that the reference's first generation is the first one.
    state[0] = 0xffffffffu;
    for (int i = 1; i < stateSize; ++i)
        state[i] = 1812433253u * (state[i - 1] ^ (state[i - 1] >> 30)) + (std::uint32_t)i;
    for (int generation = 0; generation < 4; ++generation)
    {
        regeneratePlain(state, out);
        for (int i = 0; i < stateSize; ++i)
            ASSERT_EQ(out[i], (std::uint32_t)reference()) << "generation " << generation << ", word " << i;
    }
}
