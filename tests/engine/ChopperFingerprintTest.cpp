#include "engine/Chopper.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <algorithm>
#include <cstring>
#include <random>
#include <utility>
#include <vector>

// Locks the chopper's exact output: long seeded runs whose every output sample and every published
// snapshot are folded into one 64-bit fingerprint. The expected values were recorded from the
// straightforward per-sample implementation; any change to the processing that moves a single bit
// of output, a slot picture or the random stream shows up here.
namespace
{
struct Fingerprint
{
    std::uint64_t value = 1469598103934665603ull; // FNV-1a offset basis

    void addBytes(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
        {
            value ^= bytes[i];
            value *= 1099511628211ull;
        }
    }

    void add(float x) { addBytes(&x, sizeof x); }
    void add(int x) { addBytes(&x, sizeof x); }
};

// A test signal from integer arithmetic only (a rotating phasor and raw generator outputs), so
// that it is the same on every platform: two partials, noise, clicks, stretches of exact silence
// and of one-signed level (no crossings, so slots fill to capacity).
std::vector<float> programme(int numSamples, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::vector<float> x((std::size_t)numSamples);
    double c1 = 1.0, s1 = 0.0, c2 = 1.0, s2 = 0.0;
    const double k1c = 0.99958, k1s = 0.028980, k2c = 0.99162, k2s = 0.129180; // about 220 Hz and 990 Hz
    int mode = 0;
    int modeLeft = 0;
    for (int i = 0; i < numSamples; ++i)
    {
        if (modeLeft-- <= 0)
        {
            // Mostly programme; sometimes silence, a held level or a quiet hiss.
            const std::uint32_t r = rng() % 16;
            mode = r < 11 ? 0 : r < 13 ? 1 : r < 15 ? 2 : 3;
            modeLeft = mode == 2 ? 100000 + (int)(rng() % 60000) : 2000 + (int)(rng() % 30000);
        }
        const double n1c = c1 * k1c - s1 * k1s, n1s = s1 * k1c + c1 * k1s;
        const double n2c = c2 * k2c - s2 * k2s, n2s = s2 * k2c + c2 * k2s;
        c1 = n1c, s1 = n1s, c2 = n2c, s2 = n2s;
        if (i % 1024 == 0)
        {
            // Keeps both phasors on the unit circle (square root and division are exact operations).
            const double r1 = 1.0 / std::sqrt(c1 * c1 + s1 * s1), r2 = 1.0 / std::sqrt(c2 * c2 + s2 * s2);
            c1 *= r1, s1 *= r1, c2 *= r2, s2 *= r2;
        }
        const float noise = (float)((double)rng() / 4294967296.0 - 0.5) * 0.08f;
        float v = 0.0f;
        switch (mode)
        {
        case 0:
            v = (float)(0.45 * s1 + 0.2 * s2) + noise;
            if (rng() % 4000 == 0)
                v = 0.97f;
            break;
        case 1:
            v = 0.0f;
            break;
        case 2:
            v = -0.3f + 0.5f * noise;
            break;
        default:
            v = noise * 1.0e-5f;
            break;
        }
        x[(std::size_t)i] = v;
    }
    return x;
}

struct FingerprintCase
{
    const char* name;
    double sampleRate;
    std::uint32_t seed;
    int numSamples;
    std::uint64_t expected;
};

class ChopperFingerprint : public testing::TestWithParam<FingerprintCase>
{
};

// Settings drawn from values that reach every branch: all slot counts, freeze, reverse and bounce,
// rates from 0 up, bit depths, holds, leveler and quantiser amounts.
struct SettingsDraw
{
    explicit SettingsDraw(std::uint32_t seed) : schedule(seed) {}

    int pick(std::uint32_t n) { return (int)(schedule() % n); }

    void apply(Chopper& c)
    {
        const float rates[] = {1.0f, 1.0f, 1.0f, 0.5f, 2.0f, 1.37f, 0.0f, 3.9f};
        const float probabilities[] = {0.0f, 0.0f, 0.1f, 0.5f, 1.0f};
        const int depths[] = {24, 24, 23, 16, 8, 4, 2, 1};
        const int holds[] = {1, 1, 1, 2, 4, 17, 64};
        c.numSlots = pick(6) == 0 ? 1 : Chopper::maxSlots;
        c.recordEnabled = pick(8) != 0;
        c.rate = rates[pick(8)];
        c.dcOffset = pick(4) == 0 ? 0.05f * (float)pick(5) : 0.0f;
        c.chaos = probabilities[pick(5)];
        c.glitchProb = probabilities[pick(5)] * 2.0f;
        c.reverseProb = probabilities[pick(5)];
        c.zcReverse = pick(4) == 0;
        c.bitDepth = depths[pick(8)];
        c.holdSamples = holds[pick(7)];
        c.levelerAmount = probabilities[pick(5)];
        c.quantAmount = pick(2) == 0 ? 0.0f : 0.5f;
    }

    std::mt19937 schedule;
};

// Settings change every 16 blocks of 256 samples; outside jump requests come now and then, and
// the quantise gate opens and closes.
TEST_P(ChopperFingerprint, SeededRunMatchesTheRecordedOutputBitForBit)
{
    const auto& param = GetParam();
    const auto input = programme(param.numSamples, param.seed);

    Chopper c;
    c.seed(param.seed);
    c.reset(param.sampleRate);

    SettingsDraw draw(param.seed * 7919u + 1u);
    Fingerprint fp;
    constexpr int blockSize = 256;
    for (int start = 0; start < param.numSamples; start += blockSize)
    {
        if (start % (blockSize * 16) == 0)
            draw.apply(c);
        const int gatePeriod = 1000 + draw.pick(6000);
        const int requestAt = draw.pick(3) == 0 ? draw.pick(blockSize) : -1;

        for (int i = start; i < start + blockSize && i < param.numSamples; ++i)
        {
            c.quantGateOpen = c.quantAmount < 0.01f || i % gatePeriod < 256;
            if (i - start == requestAt)
                c.triggerPending = true;
            fp.add(c.processSample(input[(std::size_t)i]));
            fp.add(c.info.playSlot);
            fp.add(c.info.recSlot);
        }
        c.publishInfo();
        const auto info = c.getInfo();
        fp.addBytes(&info, sizeof info);
    }

    EXPECT_EQ(fp.value, param.expected) << param.name << ": 0x" << std::hex << fp.value;
}

// The block entry point against processSample on the same run: blocks of many sizes, requests and
// gate changes handed over as events, the output and the snapshot compared after every block. A
// second pair of choppers gets other input, other events and another seed.
TEST_P(ChopperFingerprint, BlocksMatchSampleBySampleProcessing)
{
    const auto& param = GetParam();
    const auto input = programme(param.numSamples, param.seed);
    std::vector<float> otherInput(input.size());
    for (std::size_t i = 0; i < input.size(); ++i)
        otherInput[i] = -0.8f * input[(i + 3001) % input.size()];

    Chopper bySample, byBlock, otherBySample, otherByBlock;
    for (auto* c : {&bySample, &byBlock})
        c->seed(param.seed);
    for (auto* c : {&otherBySample, &otherByBlock})
        c->seed(param.seed + 100u);
    for (auto* c : {&bySample, &byBlock, &otherBySample, &otherByBlock})
        c->reset(param.sampleRate);

    SettingsDraw draw(param.seed * 31u + 5u);
    const int sizes[] = {1, 2, 7, 64, 256, 511, 1000, 4096};
    int gatePeriod = 3000;
    int blocks = 0;
    for (int start = 0; start < param.numSamples; ++blocks)
    {
        if (blocks % 40 == 0)
        {
            const SettingsDraw before = draw;
            for (auto* c : {&bySample, &byBlock, &otherBySample, &otherByBlock})
            {
                draw = before;
                draw.apply(*c);
            }
            gatePeriod = 300 + draw.pick(6000);
        }
        const int n = std::min(sizes[draw.pick(8)], param.numSamples - start);
        std::vector<std::uint8_t> events((std::size_t)n, 0), otherEvents((std::size_t)n, 0);
        for (int i = 0; i < n; ++i)
        {
            const int at = start + i;
            const bool open = bySample.quantAmount < 0.01f || at % gatePeriod < 256;
            const bool otherOpen = bySample.quantAmount < 0.01f || (at + 700) % gatePeriod < 256;
            if (draw.pick(4) != 0)
                events[(std::size_t)i] |= Chopper::eventGateUpdate | (open ? Chopper::eventGateOpen : 0);
            if (draw.pick(700) == 0)
                events[(std::size_t)i] |= Chopper::eventJumpRequest;
            if (draw.pick(3) != 0)
                otherEvents[(std::size_t)i] |= Chopper::eventGateUpdate | (otherOpen ? Chopper::eventGateOpen : 0);
            if (draw.pick(500) == 0)
                otherEvents[(std::size_t)i] |= Chopper::eventJumpRequest;
        }

        auto sampleBySample = [&](Chopper& c, const std::vector<float>& x, const std::vector<std::uint8_t>& e)
        {
            std::vector<float> y((std::size_t)n);
            for (int i = 0; i < n; ++i)
            {
                const auto event = e[(std::size_t)i];
                if (event & Chopper::eventJumpRequest)
                    c.triggerPending = true;
                if (event & Chopper::eventGateUpdate)
                    c.quantGateOpen = (event & Chopper::eventGateOpen) != 0;
                y[(std::size_t)i] = c.processSample(x[(std::size_t)(start + i)]);
            }
            return y;
        };
        const auto expected = sampleBySample(bySample, input, events);
        const auto otherExpected = sampleBySample(otherBySample, otherInput, otherEvents);

        std::vector<float> block(input.begin() + start, input.begin() + start + n);
        byBlock.processBlock(block.data(), n, events.data());
        std::vector<float> other(otherInput.begin() + start, otherInput.begin() + start + n);
        otherByBlock.processBlock(other.data(), n, otherEvents.data());

        const std::pair<const Chopper*, const Chopper*> matches[] = {{&byBlock, &bySample},
                                                                     {&otherByBlock, &otherBySample}};
        ASSERT_EQ(std::memcmp(block.data(), expected.data(), sizeof(float) * (std::size_t)n), 0)
            << param.name << ": block at " << start << " of " << n;
        ASSERT_EQ(std::memcmp(other.data(), otherExpected.data(), sizeof(float) * (std::size_t)n), 0)
            << param.name << ": other input, block at " << start << " of " << n;
        for (const auto& [got, want] : matches)
        {
            ASSERT_EQ(got->info.playSlot, want->info.playSlot) << start;
            ASSERT_EQ(got->info.recSlot, want->info.recSlot) << start;
            ASSERT_EQ(got->triggerPending, want->triggerPending) << start;
            ASSERT_EQ(got->quantGateOpen, want->quantGateOpen) << start;
        }
        if (blocks % 3 == 0)
            for (auto* c : {&bySample, &byBlock, &otherBySample, &otherByBlock})
                c->publishInfo();
        if (blocks % 3 == 0)
            for (const auto& [got, want] : matches)
            {
                const auto a = got->getInfo(), b = want->getInfo();
                ASSERT_EQ(std::memcmp(&a, &b, sizeof a), 0) << start;
            }
        start += n;
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, ChopperFingerprint,
                         testing::Values(FingerprintCase{"48k", 48000.0, 1, 1200000, 0x3c98fb6001caef83ull},
                                         FingerprintCase{"44k1", 44100.0, 2, 1200000, 0x6dd2d5b43f29dcbaull},
                                         FingerprintCase{"96k", 96000.0, 3, 1500000, 0xc2bae9c843996bcdull},
                                         FingerprintCase{"8k", 8000.0, 4, 400000, 0xc6a7a6340f80af3cull}));
} // namespace
