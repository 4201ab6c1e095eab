// The slot memory: fresh slots read as zero without having been written, a reset to a new rate
// leaves no trace of what played before, and many instances live side by side in one process.
#include "engine/Chopper.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

namespace
{
// Seeded bursts of noise with held one-signed stretches between them (no crossings there, so a
// slot fills up to its capacity and its fade), and one stretch of silence.
std::vector<float> material(int n, double sampleRate, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.6f, 0.6f);
    std::vector<float> x((size_t)n);
    const int held = (int)(2.2 * sampleRate);
    for (int i = 0; i < n; ++i)
    {
        const int phase = i % (3 * held);
        x[(size_t)i] = phase < held ? noise(rng) : phase < 2 * held ? 0.4f + 0.01f * noise(rng) : 0.0f;
    }
    return x;
}

void setBusy(Chopper& c)
{
    c.chaos = 0.8f;
    c.glitchProb = 0.6f;
    c.reverseProb = 0.4f;
    c.rate = 1.7f;
    c.holdSamples = 2;
    c.levelerAmount = 0.7f;
    c.bitDepth = 12;
}

// Through the block loop, in blocks of 512, with a jump request now and then.
std::vector<float> runBlocks(Chopper& c, std::vector<float> x)
{
    std::vector<std::uint8_t> events(x.size(), 0);
    for (size_t i = 0; i < events.size(); i += 3001)
        events[i] = Chopper::eventJumpRequest;
    for (size_t start = 0; start < x.size(); start += 512)
    {
        const int n = (int)std::min<size_t>(512, x.size() - start);
        c.processBlock(x.data() + start, n, events.data() + start);
    }
    return x;
}

bool slotsAreSilent(const Chopper& c)
{
    for (int s = 0; s < Chopper::maxSlots; ++s)
    {
        const float* audio = c.getSlotAudio(s);
        if (!std::all_of(audio, audio + c.getSlotCapacity(), [](float v) { return v == 0.0f; }))
            return false;
    }
    return true;
}

#if defined(__linux__)
// The process's resident memory in bytes, from /proc/self/statm.
long long residentBytes()
{
    long long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%lld %lld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return resident * 4096;
}
#endif
} // namespace

TEST(ChopperMemory, ResetToANewRateAfterABusyRunPlaysLikeAFreshChopper)
{
    struct Case
    {
        double busyRate, newRate;
    };
    for (const Case& k : {Case{44100.0, 48000.0}, Case{96000.0, 44100.0}})
    {
        SCOPED_TRACE(k.busyRate);
        Chopper used;
        used.seed(7);
        used.reset(k.busyRate);
        setBusy(used);
        runBlocks(used, material((int)(20 * k.busyRate), k.busyRate, 11));

        used.reset(k.newRate);
        used.seed(3);
        EXPECT_TRUE(slotsAreSilent(used));

        Chopper fresh;
        fresh.seed(3);
        fresh.reset(k.newRate);
        setBusy(fresh);
        const auto x = material((int)(8 * k.newRate), k.newRate, 5);
        EXPECT_EQ(runBlocks(used, x), runBlocks(fresh, x));
        for (int s = 0; s < Chopper::maxSlots; ++s)
            EXPECT_EQ(std::vector<float>(used.getSlotAudio(s), used.getSlotAudio(s) + used.getSlotCapacity()),
                      std::vector<float>(fresh.getSlotAudio(s), fresh.getSlotAudio(s) + fresh.getSlotCapacity()));
    }
}

TEST(ChopperMemory, ASlotFilledToItsCapacityReadsSilentAfterAResetToANewRate)
{
    Chopper c;
    c.seed(1);
    c.reset(44100.0);
    const int n = c.getSlotCapacity();
    // One crossing, then a level that never crosses: slot 1 fills to the end, fading out.
    std::vector<float> x((size_t)n + 5000, 0.5f);
    x[0] = -0.5f;
    for (float v : x)
        c.processSample(v);
    const float* s = c.getSlotAudio(1);
    ASSERT_EQ(s[0], 0.5f);
    ASSERT_GT(s[n - 4101], 0.49f);
    ASSERT_LT(s[n - 1], 0.001f);
    ASSERT_GT(s[n - 1], 0.0f);

    // Away to another rate and back: each time every slot, up to its capacity, is silent again.
    for (double rate : {48000.0, 44100.0})
    {
        c.reset(rate);
        EXPECT_TRUE(slotsAreSilent(c));
        EXPECT_EQ(c.getSlotLength(1), (int)(rate * 0.1));
    }
}

TEST(ChopperMemory, SixtyFourStereoInstancesRunSideBySideAndCostWhatTheyRecord)
{
    constexpr int instances = 64;
    constexpr double rate = 48000.0;
    const auto x = material((int)(1.0 * rate), rate, 9);

    Chopper reference;
    reference.seed(4);
    reference.reset(rate);
    setBusy(reference);
    const auto expected = runBlocks(reference, x);

#if defined(__linux__)
    const long long before = residentBytes();
#endif
    struct Stereo
    {
        Chopper left, right;
    };
    std::vector<std::unique_ptr<Stereo>> all;
    for (int i = 0; i < instances; ++i)
    {
        all.push_back(std::make_unique<Stereo>());
        for (Chopper* c : {&all.back()->left, &all.back()->right})
        {
            c->seed(4);
            c->reset(rate);
            setBusy(*c);
        }
    }
#if defined(__linux__)
    // Their full slot memory would be 64 x 2 x 16 slots x 2 s of floats (about 786 MB); prepared
    // and idle, they hold next to none of it.
    const long long idle = residentBytes() - before;
    EXPECT_LT(idle, 32ll << 20);
#endif
    for (auto& stereo : all)
    {
        EXPECT_EQ(runBlocks(stereo->left, x), expected);
        EXPECT_EQ(runBlocks(stereo->right, x), expected);
    }
    all.clear();
}
