#include "engine/Chopper.h"
#include "engine/TransientDetector.h"

#include "ChopperTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

// Exact tables for what each engine setting does, worked out by hand from the setting's meaning:
// the sample-and-hold length, where the DC offset puts the cuts, how long a segment plays at a rate,
// where the transient detector's threshold lies, and how often the two probabilities jump. Each
// table runs through processSample and through the block entry point the processor uses, and the
// two must give the same output.
namespace
{
enum class Path
{
    perSample,
    block
};

void prepare(Chopper& c, std::uint32_t seed)
{
    c.seed(seed);
    c.reset(44100.0);
}

// Runs `x` through `c`: one processSample call per sample, or the block entry point in blocks of
// 512. A jump request comes before each sample listed in `requests`.
std::vector<float> process(Chopper& c, Path path, const std::vector<float>& x, const std::vector<size_t>& requests = {})
{
    std::vector<float> y(x);
    std::vector<std::uint8_t> events(x.size(), 0);
    for (size_t at : requests)
        events[at] = Chopper::eventJumpRequest;
    if (path == Path::perSample)
    {
        for (size_t i = 0; i < x.size(); ++i)
        {
            if (events[i] != 0)
                c.triggerPending = true;
            y[i] = c.processSample(x[i]);
        }
        return y;
    }
    for (size_t start = 0; start < x.size();)
    {
        const size_t n = std::min<size_t>(512, x.size() - start);
        c.processBlock(y.data() + start, (int)n, events.data() + start);
        start += n;
    }
    return y;
}

// The same chopper settings through both paths: the outputs must be the same bit for bit.
void expectSameOnBothPaths(const std::vector<float>& bySample, const std::vector<float>& byBlock)
{
    ASSERT_EQ(bySample.size(), byBlock.size());
    for (size_t i = 0; i < bySample.size(); ++i)
        ASSERT_EQ(std::memcmp(&bySample[i], &byBlock[i], sizeof(float)), 0) << "sample " << i;
}

// First half of each period +amp, second half -amp: every segment is one period and starts with +amp.
std::vector<float> square(size_t n, size_t period, float amp)
{
    std::vector<float> x(n);
    for (size_t i = 0; i < n; ++i)
        x[i] = (i % period) < period / 2 ? amp : -amp;
    return x;
}

std::vector<size_t> exactZeros(const std::vector<float>& y, size_t from)
{
    std::vector<size_t> at;
    for (size_t i = from; i < y.size(); ++i)
        if (y[i] == 0.0f)
            at.push_back(i);
    return at;
}
} // namespace

// ---------------------------------------------------------------------------------------------
// "SR Reduction" N: every input sample that starts a run is held for exactly N samples. The hold
// counter starts at 0 with a held value of 0, so the first N - 1 samples are 0 and the runs start
// at N - 1, 2N - 1, ... Input without crossings fills slot 0 from its start, and slot 0 is also
// what plays, so both the recording and (after the 64-sample fade-in) the output show the runs.
class ChopperHold : public testing::TestWithParam<std::tuple<int, Path>>
{
};

TEST_P(ChopperHold, EveryRunIsExactlyTheHoldLength)
{
    const auto [hold, path] = GetParam();
    // Distinct positive values, exact in single precision: no crossing, and every sample tells
    // which input sample it holds.
    std::vector<float> x(4000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float)(i + 1) * 0x1p-14f;

    Chopper c;
    prepare(c, 1);
    c.holdSamples = hold;
    const auto y = process(c, path, x);

    const float* recorded = c.getSlotAudio(0);
    const auto n = (size_t)hold;
    for (size_t i = 0; i < x.size(); ++i)
    {
        const float held = i + 1 < n ? 0.0f : x[(n - 1) + n * ((i + 1 - n) / n)];
        ASSERT_EQ(recorded[i], held) << "recorded sample " << i;
        if (i >= 64)
        {
            ASSERT_EQ(y[i], held) << "output sample " << i;
        }
    }

    Chopper other;
    prepare(other, 1);
    other.holdSamples = hold;
    expectSameOnBothPaths(y, process(other, path == Path::block ? Path::perSample : Path::block, x));
}

INSTANTIATE_TEST_SUITE_P(Lengths, ChopperHold,
                         testing::Combine(testing::Values(1, 2, 3, 8, 64),
                                          testing::Values(Path::perSample, Path::block)));

// ---------------------------------------------------------------------------------------------
// "DC Offset" d: a slot closes where the held input plus d goes from below 0 to above 0, that is
// where the input crosses -d upwards; the audio recorded is the held input without the offset.
// The input is a sawtooth of period 100 on a grid of 1/64, (j - 49.5) / 64 for j = i mod 100, so no
// level is ever exactly 0 and the crossing of -d = -k/64 is at j = ceil(49.5 - k) = 50 - k.
struct CutCase
{
    const char* name;
    float dcOffset;
    int hold;
    std::vector<int> cuts; // every cut below sample 420: the first sample of the next slot
};

class ChopperCuts : public testing::TestWithParam<std::tuple<CutCase, Path>>
{
};

TEST_P(ChopperCuts, SlotsCloseWhereTheInputCrossesMinusTheOffset)
{
    const auto& [cut, path] = GetParam();
    std::vector<float> x(420);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = ((float)(i % 100) - 49.5f) / 64.0f;

    Chopper c;
    prepare(c, 2);
    c.slotFade = 0.0f; // slots keep their audio as recorded
    c.dcOffset = cut.dcOffset;
    c.holdSamples = cut.hold;
    const auto y = process(c, path, x);

    ASSERT_EQ(c.info.recSlot, (int)cut.cuts.size()) << "number of slots closed";
    int start = 0;
    for (size_t k = 0; k < cut.cuts.size(); ++k)
    {
        EXPECT_EQ(start + c.getSlotLength((int)k), cut.cuts[k]) << "cut " << k;
        // What the slot holds is the held input, without the offset.
        const float* recorded = c.getSlotAudio((int)k);
        for (int i = start; i < cut.cuts[k]; ++i)
        {
            const auto n = (size_t)cut.hold;
            const auto at = (size_t)i;
            const float held = at + 1 < n ? 0.0f : x[(n - 1) + n * ((at + 1 - n) / n)];
            ASSERT_EQ(recorded[i - start], held) << "slot " << k << " sample " << i - start;
        }
        start = cut.cuts[k];
    }

    Chopper other;
    prepare(other, 2);
    other.slotFade = 0.0f;
    other.dcOffset = cut.dcOffset;
    other.holdSamples = cut.hold;
    expectSameOnBothPaths(y, process(other, path == Path::block ? Path::perSample : Path::block, x));
}

// With a hold of 8 the level changes only at 7, 15, 23, ...: the first run start at or after the
// crossing of -0.25 (j = 34) is 39, then 135 (100 = 4 mod 8), 239, 335.
INSTANTIATE_TEST_SUITE_P(Offsets, ChopperCuts,
                         testing::Combine(testing::Values(CutCase{"none", 0.0f, 1, {50, 150, 250, 350}},
                                                          CutCase{"eighth", 0.125f, 1, {42, 142, 242, 342}},
                                                          CutCase{"quarter", 0.25f, 1, {34, 134, 234, 334}},
                                                          CutCase{"half", 0.5f, 1, {18, 118, 218, 318, 418}},
                                                          CutCase{"quarterHeld", 0.25f, 8, {39, 135, 239, 335}}),
                                          testing::Values(Path::perSample, Path::block)),
                         [](const auto& testInfo)
                         {
                             return std::string(std::get<0>(testInfo.param).name) +
                                    (std::get<1>(testInfo.param) == Path::perSample ? "PerSample" : "Block");
                         });

// ---------------------------------------------------------------------------------------------
// "Rate" r: a segment of length L plays for L / r advances of the read position. A segment change
// starts a crossfade; on the crossfade's last sample the position advances twice (once as the
// incoming side, once as the segment now playing), so from one segment end to the next there are
// ceil(L / r) - 1 samples. With every slot 441 samples long (crossfade 110) and recording frozen,
// every end jumps back to the same newest slot, so the ends come at exactly that period. At 1.37 the
// position after 322 advances is 441.14, far enough above 441 for single-precision sums to agree.
struct RateCase
{
    const char* name;
    float rate;
    int period;
};

class ChopperSegmentRate : public testing::TestWithParam<RateCase>
{
};

TEST_P(ChopperSegmentRate, SegmentsEndAfterTheirLengthOverTheRate)
{
    const auto& [name, rate, period] = GetParam();
    const auto x = square(40000, 441, 0.5f);
    const size_t filled = 20 * 441; // every slot closed at 441 samples

    Chopper c;
    prepare(c, 3);
    c.rate = rate;
    std::vector<size_t> ends;
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
    {
        c.recordEnabled = i < filled;
        y[i] = c.processSample(x[i]);
        if (i >= filled && ChopperTestAccess::samplesSinceJump(c) == 0)
            ends.push_back(i);
    }
    for (int s = 0; s < Chopper::maxSlots; ++s)
        ASSERT_EQ(c.getSlotLength(s), 441) << "slot " << s;
    ASSERT_GE(ends.size(), 10u);
    // The first end after freezing may still come from a segment started while recording.
    for (size_t k = 2; k < ends.size(); ++k)
        EXPECT_EQ(ends[k] - ends[k - 1], (size_t)period) << name << ": end " << k;

    // The block entry point, frozen at the same sample (a block ends there), gives the same output.
    Chopper byBlock;
    prepare(byBlock, 3);
    byBlock.rate = rate;
    std::vector<float> first(x.begin(), x.begin() + (long)filled), rest(x.begin() + (long)filled, x.end());
    auto out = process(byBlock, Path::block, first);
    byBlock.recordEnabled = false;
    const auto outRest = process(byBlock, Path::block, rest);
    out.insert(out.end(), outRest.begin(), outRest.end());
    expectSameOnBothPaths(y, out);
}

INSTANTIATE_TEST_SUITE_P(Rates, ChopperSegmentRate,
                         testing::Values(RateCase{"half", 0.5f, 881}, RateCase{"one", 1.0f, 440},
                                         RateCase{"oneThirtySeven", 1.37f, 321}, RateCase{"two", 2.0f, 220}),
                         [](const auto& testInfo) { return std::string(testInfo.param.name); });

// ---------------------------------------------------------------------------------------------
// "Trans" t: the detector fires when its fast envelope exceeds its slow one by more than
// 1.5 + 3t. Starting from envelopes set to a chosen ratio, one zero input sample scales them by the
// 1 ms and 150 ms coefficients, exp(-1 / (0.001 sr)) and exp(-1 / (0.15 sr)) in single precision,
// so the ratio the detector then compares is known: a ten-thousandth above the threshold fires, a
// ten-thousandth below does not.
struct ThresholdCase
{
    float trans;
    double ratioToThreshold;
    bool fires;
};

class TransientThreshold : public testing::TestWithParam<ThresholdCase>
{
};

TEST_P(TransientThreshold, FiresJustAboveOnePointFivePlusThreeTimesTransOnly)
{
    const auto [trans, ratioToThreshold, fires] = GetParam();
    const double sampleRate = 48000.0;
    const float aFast = std::exp(-1.0f / (0.001f * (float)sampleRate));
    const float aSlow = std::exp(-1.0f / (0.15f * (float)sampleRate));
    const double threshold = 1.5 + 3.0 * (double)trans;

    for (int channel = 0; channel < TransientDetector::MAX_CHANNELS; ++channel)
    {
        TransientDetector detector;
        detector.beginBlock(sampleRate, trans);
        detector.transEnv[channel][1] = 0.5f;
        detector.transEnv[channel][0] = (float)(0.5 * threshold * ratioToThreshold * (double)aSlow / (double)aFast);
        EXPECT_EQ(detector.process(channel, 0.0f), fires) << "channel " << channel;
        EXPECT_EQ(detector.transHold[channel], fires ? (int)(0.08 * sampleRate) - 1 : 0);
    }
}

INSTANTIATE_TEST_SUITE_P(Thresholds, TransientThreshold,
                         testing::Values(ThresholdCase{0.02f, 1.0001, true}, ThresholdCase{0.02f, 0.9999, false},
                                         ThresholdCase{0.25f, 1.0001, true}, ThresholdCase{0.25f, 0.9999, false},
                                         ThresholdCase{0.5f, 1.0001, true}, ThresholdCase{0.5f, 0.9999, false},
                                         ThresholdCase{0.777f, 1.0001, true}, ThresholdCase{0.777f, 0.9999, false},
                                         ThresholdCase{1.0f, 1.0001, true}, ThresholdCase{1.0f, 0.9999, false}));

// ---------------------------------------------------------------------------------------------
// "Glitch Prob" g: after a jump, no random jump for 512 samples, then one draw per sample that
// jumps with probability p = g / 1000. At rate 0 nothing else jumps, so the gaps between jumps are
// independent: 512 + G with G geometric on {0, 1, ...}, mean m = 512 + (1 - p) / p and variance
// v = (1 - p) / p^2. Over T samples the number of jumps of such a renewal process is close to
// normal with mean T / m and variance T v / m^3; the bounds are that mean +- 4.5 standard
// deviations (for g = 1 and T = 882000: 584 +- 72; g = 0.5: 351 +- 67; g = 0.1: 84 +- 39),
// which a sound chopper misses for fewer than one seed in 100000, and which doubled or halved
// probabilities miss by far (g = 1 doubled gives about 872 jumps).
// Every random jump restarts the fade-in, whose first sample is the only exact zero of the output
// here (slots of +-0.5 read at their first sample, +0.5), so the zeros count the jumps.
struct GlitchCase
{
    float glitchProb;
    std::uint32_t seed;
};

class ChopperGlitchCount : public testing::TestWithParam<std::tuple<GlitchCase, Path>>
{
};

TEST_P(ChopperGlitchCount, JumpsAsOftenAsTheProbabilitySays)
{
    const auto& [glitch, path] = GetParam();
    const size_t length = 20 * 44100;
    Chopper c;
    prepare(c, glitch.seed);
    c.rate = 0.0f;
    c.slotFade = 0.0f;
    c.glitchProb = glitch.glitchProb;
    const auto y = process(c, path, square(length, 441, 0.5f));
    const auto zeros = exactZeros(y, 64);

    if (glitch.glitchProb == 0.0f)
    {
        EXPECT_TRUE(zeros.empty());
        return;
    }
    const double p = (double)glitch.glitchProb * 0.001;
    const double meanGap = 512.0 + (1.0 - p) / p;
    const double gapVariance = (1.0 - p) / (p * p);
    const double mean = (double)length / meanGap;
    const double spread = 4.5 * std::sqrt((double)length * gapVariance / (meanGap * meanGap * meanGap));
    EXPECT_GT((double)zeros.size(), mean - spread);
    EXPECT_LT((double)zeros.size(), mean + spread);
    for (size_t i = 1; i < zeros.size(); ++i)
        ASSERT_GE(zeros[i] - zeros[i - 1], 512u);
}

INSTANTIATE_TEST_SUITE_P(Probabilities, ChopperGlitchCount,
                         testing::Combine(testing::Values(GlitchCase{0.0f, 1}, GlitchCase{0.1f, 2}, GlitchCase{0.5f, 3},
                                                          GlitchCase{1.0f, 4}, GlitchCase{1.0f, 5}),
                                          testing::Values(Path::perSample, Path::block)));

// ---------------------------------------------------------------------------------------------
// "Chaos" c: a jump goes to a random slot with probability c, drawn uniformly from all 16 (all
// hold real content here, so the first draw is taken), and otherwise to the newest closed slot.
// With recording frozen the newest slot stays the same, so each requested jump lands elsewhere
// with probability q = 15c / 16, independently: over K = 2000 jumps the count is binomial, bounded
// here by K q +- 4.5 sqrt(K q (1 - q)) (c = 0.25: 469 +- 85; c = 0.5: 938 +- 101; c = 0.9:
// 1688 +- 72; c = 1: 1875 +- 49). A chopper that always jumps at random lands elsewhere about
// 1875 times whatever c is; at c = 0 it never does.
struct ChaosCase
{
    float chaos;
    std::uint32_t seed;
};

class ChopperChaosCount : public testing::TestWithParam<std::tuple<ChaosCase, Path>>
{
};

TEST_P(ChopperChaosCount, JumpsToARandomSlotAsOftenAsChaosSays)
{
    const auto& [chaos, path] = GetParam();
    const size_t every = 300; // longer than the 256-sample gap and the 64-sample crossfade
    const int jumps = 2000;

    Chopper c;
    prepare(c, chaos.seed);
    c.rate = 0.0f; // no segment ends: only the requested jumps
    process(c, path, square(20 * 441, 441, 0.5f));
    c.recordEnabled = false;
    c.chaos = chaos.chaos;
    const int newest = (c.info.recSlot + Chopper::maxSlots - 1) % Chopper::maxSlots;

    const auto piece = square(every, 441, 0.5f);
    int elsewhere = 0;
    for (int k = 0; k < jumps; ++k)
    {
        process(c, path, piece, {0});
        elsewhere += c.info.playSlot != newest ? 1 : 0;
    }

    if (chaos.chaos == 0.0f)
    {
        EXPECT_EQ(elsewhere, 0);
        return;
    }
    const double q = 15.0 / 16.0 * (double)chaos.chaos;
    const double mean = jumps * q;
    const double spread = 4.5 * std::sqrt(jumps * q * (1.0 - q));
    EXPECT_GT(elsewhere, mean - spread);
    EXPECT_LT(elsewhere, mean + spread);
}

INSTANTIATE_TEST_SUITE_P(Amounts, ChopperChaosCount,
                         testing::Combine(testing::Values(ChaosCase{0.0f, 1}, ChaosCase{0.25f, 2}, ChaosCase{0.5f, 3},
                                                          ChaosCase{0.9f, 4}, ChaosCase{1.0f, 5}),
                                          testing::Values(Path::perSample, Path::block)));

// Whether settings draw random numbers, checked against the output itself: two seeds give the
// same output bit for bit when drawsRandomNumbers says no, and a different one when it says yes.
// The input's periods differ in length and level, so a different slot, a reversed segment or a
// random jump shows in the output. Freeze comes on halfway, with the slots full. (The DC offset
// moves the cuts, which draws nothing.)
struct DrawCase
{
    const char* name;
    float glitchProb, reverseProb, chaos, dcOffset;
    bool singleWin, freeze;
};

class ChopperDraws : public testing::TestWithParam<std::tuple<DrawCase, Path>>
{
};

TEST_P(ChopperDraws, TwoSeedsDifferExactlyWhenTheSettingsDrawRandomNumbers)
{
    const auto& [c, path] = GetParam();
    std::vector<float> x;
    for (int k = 0; x.size() < 200000; ++k)
    {
        const int period = 60 + 7 * (k % 11);
        const float amp = 0.1f + 0.05f * (float)(k % 13);
        for (int i = 0; i < period; ++i)
            x.push_back(amp * (float)std::sin(2.0 * 3.14159265358979 * (i + 0.5) / period));
    }
    const size_t half = x.size() / 2;
    const auto run = [&](std::uint32_t seed)
    {
        Chopper ch;
        prepare(ch, seed);
        ch.numSlots = c.singleWin ? 1 : Chopper::maxSlots;
        ch.glitchProb = c.glitchProb;
        ch.reverseProb = c.reverseProb;
        ch.chaos = c.chaos;
        ch.dcOffset = c.dcOffset;
        ch.minGlitchGap = 16; // so that random jumps fit between the short segments' ends
        auto y = process(ch, path, std::vector<float>(x.begin(), x.begin() + (long)half));
        ch.recordEnabled = !c.freeze;
        const auto rest = process(ch, path, std::vector<float>(x.begin() + (long)half, x.end()));
        y.insert(y.end(), rest.begin(), rest.end());
        return y;
    };
    const auto a = run(1), b = run(2);
    const bool differ = std::memcmp(a.data(), b.data(), a.size() * sizeof(float)) != 0;
    const bool draws = Chopper::drawsRandomNumbers(c.glitchProb, c.reverseProb, c.chaos,
                                                   c.singleWin ? 1 : Chopper::maxSlots);
    EXPECT_EQ(differ, draws) << c.name;
}

INSTANTIATE_TEST_SUITE_P(
    Settings, ChopperDraws,
    testing::Combine(testing::Values(DrawCase{"defaults", 0.0f, 0.0f, 0.0f, 0.0f, false, false},
                                     DrawCase{"DC offset with freeze", 0.0f, 0.0f, 0.0f, 0.3f, false, true},
                                     DrawCase{"DC offset and chaos with freeze", 0.0f, 0.0f, 0.5f, 0.3f, false, true},
                                     DrawCase{"glitch", 0.5f, 0.0f, 0.0f, 0.0f, false, false},
                                     DrawCase{"glitch in single win", 0.5f, 0.0f, 0.0f, 0.0f, true, false},
                                     DrawCase{"reverse", 0.0f, 0.3f, 0.0f, 0.0f, false, false},
                                     DrawCase{"reverse with freeze", 0.0f, 0.3f, 0.0f, 0.0f, false, true},
                                     DrawCase{"reverse in single win with freeze", 0.0f, 0.3f, 0.0f, 0.0f, true, true},
                                     DrawCase{"chaos", 0.0f, 0.0f, 0.5f, 0.0f, false, false},
                                     DrawCase{"chaos at its floor's float", 0.0f, 0.0f, 0.001f, 0.0f, false, false},
                                     DrawCase{"chaos under its floor", 0.0f, 0.0f, 0.0009f, 0.0f, false, false},
                                     DrawCase{"chaos in single win", 0.0f, 0.0f, 1.0f, 0.2f, true, false}),
                     testing::Values(Path::perSample, Path::block)));
