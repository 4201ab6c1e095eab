#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

using namespace vtest;

// What the block chain does with a setting or an input, pinned through processBlock as a host
// calls it: the detector threshold that "Trans" sets, and "DryWet" 0 on input that the processor
// must scrub.

namespace
{
constexpr double SR = 48000.0;
}

// The detector fires when its fast envelope exceeds its slow one by more than 1.5 + 3 x "Trans",
// and runs only above "Trans" 0.01. Envelopes set to a chosen ratio before a block of zeros are
// scaled on its first sample by the 1 ms and 150 ms coefficients (single precision), so the
// ratio compared there is known; after that the fast envelope falls away and nothing can fire. A
// firing leaves the 80 ms hold-off counting down through the rest of the block.
struct ChainThresholdCase
{
    float trans;
    double ratioToThreshold;
    bool fires;
};

class ProcessorTransientThreshold : public testing::TestWithParam<ChainThresholdCase>
{
};

TEST_P(ProcessorTransientThreshold, FiresJustAboveTheThresholdThatTransSets)
{
    const auto [trans, ratioToThreshold, fires] = GetParam();
    VortrelProcessor p;
    setParam(p, VTParam::TRANS, trans);
    prepareSettled(p, SR, 64);

    const float aFast = std::exp(-1.0f / (0.001f * (float)SR));
    const float aSlow = std::exp(-1.0f / (0.15f * (float)SR));
    const double threshold = 1.5 + 3.0 * (double)p.trans.load();
    for (int c = 0; c < 2; ++c)
    {
        p.transientDetector.transEnv[c][1] = 0.5f;
        p.transientDetector.transEnv[c][0] =
            (float)(0.5 * threshold * ratioToThreshold * (double)aSlow / (double)aFast);
    }

    juce::AudioBuffer<float> buffer(2, 64);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    const int expectedHold = fires ? (int)(0.08 * SR) - 64 : 0;
    EXPECT_EQ(p.transientDetector.transHold[0], expectedHold);
    EXPECT_EQ(p.transientDetector.transHold[1], expectedHold);
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, ProcessorTransientThreshold,
    testing::Values(ChainThresholdCase{0.011f, 1.0001, true}, ChainThresholdCase{0.011f, 0.9999, false},
                    ChainThresholdCase{0.25f, 1.0001, true}, ChainThresholdCase{0.25f, 0.9999, false},
                    ChainThresholdCase{0.5f, 1.0001, true}, ChainThresholdCase{0.5f, 0.9999, false},
                    ChainThresholdCase{1.0f, 1.0001, true}, ChainThresholdCase{1.0f, 0.9999, false},
                    // Off below 0.01, whatever the ratio.
                    ChainThresholdCase{0.009f, 10.0, false}, ChainThresholdCase{0.0f, 10.0, false}));

// With "DryWet" 0 the output is the input through the soft clipper alone. The processor turns every
// non-finite input sample (NaN, infinities) into 0 before anything else sees it, so those samples
// come out as exact zeros, and the finite samples between them as their clipped selves, bit for bit,
// while the busy wet path runs underneath at gain 0 (where a NaN that reached it would show).
TEST(ProcessorNonFinite, DryOnlyTurnsNaNIntoExactZeros)
{
    VortrelProcessor p;
    p.seedRandom(21);
    setBusy(p);
    setParam(p, VTParam::DRYWET, 0.0f);
    prepareSettled(p, SR, 256);
    processEmptyBlock(p, 2); // takes the mix ramp that preparation leaves pending
    render(p, makeProgramme(2, 24000, SR, 5, 1.1f), 256);

    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), -std::numeric_limits<float>::quiet_NaN(),
                         std::numeric_limits<float>::signaling_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity()};
    const auto programme = makeProgramme(2, 256 * 40, SR, 6, 1.1f);
    juce::AudioBuffer<float> buffer(2, 256);
    juce::MidiBuffer midi;
    int zeros = 0;
    for (int block = 0; block < 40; ++block)
    {
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                const auto at = static_cast<size_t>(block * 256 + i);
                // Whole blocks of NaN, and blocks where every third sample is bad.
                const bool isBad = block % 4 == 1 || (block % 4 == 3 && (i + c) % 3 == 0);
                buffer.setSample(c, i, isBad ? bad[at % 5] : programme.channels[static_cast<size_t>(c)][at]);
            }
        const juce::AudioBuffer<float> input(buffer);
        p.processBlock(buffer, midi);
        for (int c = 0; c < 2; ++c)
            for (int i = 0; i < 256; ++i)
            {
                const float in = input.getSample(c, i), out = buffer.getSample(c, i);
                if (!std::isfinite(in))
                {
                    ASSERT_EQ(out, 0.0f) << "block " << block << " channel " << c << " sample " << i;
                    ++zeros;
                }
                else
                {
                    const float expected = OutputStages::softClip(in);
                    ASSERT_EQ(std::memcmp(&out, &expected, sizeof out), 0)
                        << "block " << block << " channel " << c << " sample " << i;
                }
            }
    }
    EXPECT_GT(zeros, 10 * 512);

    // The engine kept running on the zeros: with the wet path back in, the sound is finite again.
    setParam(p, VTParam::DRYWET, 1.0f);
    const auto after = render(p, makeProgramme(2, 48000, SR, 7), 256);
    float peak = 0.0f;
    for (const auto& channel : after.channels)
        for (float x : channel)
        {
            ASSERT_TRUE(std::isfinite(x));
            peak = std::max(peak, std::fabs(x));
        }
    EXPECT_GT(peak, 0.05f);
}
