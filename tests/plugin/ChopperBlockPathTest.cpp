#include "DrumLoop.h"
#include "engine/Chopper.h"
#include "engine/KernelPath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

// The block path (Chopper::processBlock) against the per-sample reference (processSample): every
// output sample bit for bit, the slot numbers after every block and the published snapshot, at the
// settings the cost figures are measured at and at those that change most how the block loop
// runs, on drum, noise, silence-gap and sine material.
namespace
{
constexpr double sampleRate = 48000.0;
constexpr int length = 240000; // five seconds

struct Setting
{
    const char* name;
    void (*apply)(Chopper&);
    int clockStep;                       // samples between tempo-clock steps, 0 with the clock stopped
    bool syncRequests;                   // each step asks for a jump
    void (*halfway)(Chopper&) = nullptr; // a change of settings halfway through
};

// The chopper's share of the plug-in's settings, set the way the processor sets them.
void busy(Chopper& c)
{
    c.chaos = 1.0f;
    c.glitchProb = 0.5f;
    c.reverseProb = 0.5f;
    c.quantAmount = 0.5f;
    c.bitDepth = 8;
    c.holdSamples = 4;
    c.levelerAmount = 1.0f;
}

void worst(Chopper& c)
{
    c.chaos = 1.0f;
    c.glitchProb = 1.0f;
    c.reverseProb = 0.5f;
    c.rate = 10.0f;
    c.quantAmount = 1.0f;
    c.bitDepth = 8;
    c.levelerAmount = 1.0f;
    c.numSlots = 1;
    c.dcOffset = 0.5f;
}

const Setting settings[] = {
    {"defaults", [](Chopper&) {}, 0, false},
    {"busy", busy, 6000, true},   // 1/16 at 120 BPM
    {"worst", worst, 3000, true}, // 1/32
    {"rate10", [](Chopper& c) { c.rate = 10.0f; }, 0, false},
    {"singleWindow", [](Chopper& c) { c.numSlots = 1; }, 0, false},
    {"dcOffset", [](Chopper& c) { c.dcOffset = 0.5f; }, 0, false},
    {"bounceBackwards",
     [](Chopper& c)
     {
         c.zcReverse = true;
         c.reverseProb = 1.0f;
         c.rate = 1.37f;
     },
     0, false},
    {"freezeHalfway", [](Chopper& c) { c.glitchProb = 1.0f; }, 0, false, [](Chopper& c) { c.recordEnabled = false; }},
    // A held level that the new offset moves across zero between two takes, and a shorter hold
    // than the count already reached.
    {"holdOffsetHalfway",
     [](Chopper& c)
     {
         c.holdSamples = 7;
         c.dcOffset = 0.05f;
     },
     0, false,
     [](Chopper& c)
     {
         c.holdSamples = 3;
         c.dcOffset = -0.3f;
     }},
};

enum class Material
{
    drumLoop,
    whiteNoise,
    silenceGaps,
    sine
};

std::vector<float> material(Material kind)
{
    std::vector<float> x(length);
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
    DrumLoop drums(sampleRate, 3);
    switch (kind)
    {
    case Material::drumLoop:
        drums.render(x.data(), length);
        break;
    case Material::whiteNoise:
        for (auto& v : x)
            v = uniform(rng);
        break;
    case Material::silenceGaps:
        // The drums with stretches of exact silence, long enough to mute the output.
        drums.render(x.data(), length);
        for (int start = 20000; start + 5000 < length; start += 45000)
            std::fill(x.begin() + start, x.begin() + start + 2600 + start % 3000, 0.0f);
        break;
    case Material::sine:
        for (int i = 0; i < length; ++i)
            x[(size_t)i] = 0.5f * (float)std::sin(2.0 * 3.14159265358979 * 441.0 * i / sampleRate);
        break;
    }
    return x;
}

// What the tempo clock and the transient detector would ask: gate updates and jump requests.
std::vector<std::uint8_t> events(const Setting& setting, bool gated, std::uint32_t seed)
{
    std::vector<std::uint8_t> e(length, 0);
    std::mt19937 rng(seed);
    for (int i = 0; i < length; ++i)
    {
        if (setting.clockStep > 0 && gated)
        {
            const int inStep = i % setting.clockStep;
            if (inStep == 0 || inStep == 256)
                e[(size_t)i] |= Chopper::eventGateUpdate | (inStep == 0 ? Chopper::eventGateOpen : 0);
        }
        if (setting.syncRequests && i % setting.clockStep == 0)
            e[(size_t)i] |= Chopper::eventJumpRequest;
        if (setting.clockStep > 0 && rng() % 3000 == 0)
            e[(size_t)i] |= Chopper::eventJumpRequest;
    }
    return e;
}

struct BlockPathCase
{
    const Setting* setting;
    Material material;
};

class ChopperBlockPath : public testing::TestWithParam<BlockPathCase>
{
};

TEST_P(ChopperBlockPath, EqualsProcessSampleBitForBit)
{
    // The block loop's scans and kernels are those of the kernel path (CTest runs this once per path).
    SCOPED_TRACE(std::string("kernel path ") + KernelPaths::name(KernelPaths::active()));
    const auto& setting = *GetParam().setting;
    const auto input = material(GetParam().material);

    Chopper bySample, byBlock;
    for (auto* c : {&bySample, &byBlock})
    {
        c->seed(7);
        c->reset(sampleRate);
        setting.apply(*c);
    }
    const auto e = events(setting, bySample.quantAmount > 0.01f, 5);

    // Block sizes that vary, so that blocks end anywhere in a crossfade or a segment.
    const int sizes[] = {512, 64, 1, 333, 4096, 7};
    std::vector<float> expected(input), got(input);
    int blocks = 0;
    for (int start = 0; start < length; ++blocks)
    {
        const int n = std::min(sizes[blocks % 6], length - start);
        if (setting.halfway != nullptr && start <= length / 2 && start + n > length / 2)
            for (auto* c : {&bySample, &byBlock})
                setting.halfway(*c);
        for (int i = start; i < start + n; ++i)
        {
            if (e[(size_t)i] & Chopper::eventJumpRequest)
                bySample.triggerPending = true;
            if (e[(size_t)i] & Chopper::eventGateUpdate)
                bySample.quantGateOpen = (e[(size_t)i] & Chopper::eventGateOpen) != 0;
            expected[(size_t)i] = bySample.processSample(input[(size_t)i]);
        }
        byBlock.processBlock(got.data() + start, n, e.data() + start);

        ASSERT_EQ(std::memcmp(got.data() + start, expected.data() + start, sizeof(float) * (size_t)n), 0)
            << setting.name << ": block at " << start << " of " << n;
        ASSERT_EQ(byBlock.info.playSlot, bySample.info.playSlot) << start;
        ASSERT_EQ(byBlock.info.recSlot, bySample.info.recSlot) << start;
        ASSERT_EQ(byBlock.triggerPending, bySample.triggerPending) << start;
        start += n;
    }
    bySample.publishInfo();
    byBlock.publishInfo();
    const auto a = byBlock.getInfo(), b = bySample.getInfo();
    EXPECT_EQ(std::memcmp(&a, &b, sizeof a), 0);
}

std::vector<BlockPathCase> allCases()
{
    std::vector<BlockPathCase> cases;
    for (const auto& s : settings)
        for (auto m : {Material::drumLoop, Material::whiteNoise, Material::silenceGaps, Material::sine})
            cases.push_back({&s, m});
    return cases;
}

std::string caseName(const testing::TestParamInfo<BlockPathCase>& info)
{
    const char* materials[] = {"DrumLoop", "WhiteNoise", "SilenceGaps", "Sine"};
    return std::string(info.param.setting->name) + "_" + materials[(int)info.param.material];
}

INSTANTIATE_TEST_SUITE_P(Settings, ChopperBlockPath, testing::ValuesIn(allCases()), caseName);
} // namespace
