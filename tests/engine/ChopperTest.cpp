/*
 * Tests of the Chopper engine that drive a seeded, freshly reset chopper one sample at a time
 * through processSample. They check the output, the slot contents, the published info and the
 * internal counters read through ChopperTestAccess. The helpers in the anonymous namespace build
 * the inputs (sine, square, constant) and measure the results (rms, upward crossings, exact
 * zeros). Each test sets public fields such as rate, slotFade, recordEnabled or triggerPending
 * between processSample calls, sometimes on every sample. That lets a setting change, a freeze or
 * a request land on an exact sample. Parameterised suites pair each setting with the exact number
 * it must produce.
 */
#include "engine/Chopper.h"

#include "ChopperTestAccess.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstring>
#include <random>
#include <set>
#include <vector>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Sine sampled half a sample off its zero crossings, so no sample sits on zero.
std::vector<float> sine(int n, double freq, double sampleRate, float amp)
{
    // Sample i is taken at time (i + 0.5) / sampleRate; at 100 Hz and 44100 Hz the period is
    // exactly 441 samples. Each upward crossing falls between samples 440 and 441 of a period, so
    // slots close at multiples of 441.
    std::vector<float> x((size_t)n);
    for (int i = 0; i < n; ++i)
        x[(size_t)i] = amp * (float)std::sin(2.0 * pi * freq * (i + 0.5) / sampleRate);
    return x;
}

// First half of each period +amp, second half -amp: every segment starts with +amp.
std::vector<float> square(int n, int period, float amp)
{
    // Here period / 2 is integer division: with a period of 441, samples 0..219 are +amp and
    // 220..440 are -amp. The only upward step is therefore at each multiple of the period.
    std::vector<float> x((size_t)n);
    for (int i = 0; i < n; ++i)
        x[(size_t)i] = (i % period) < period / 2 ? amp : -amp;
    return x;
}

std::vector<float> constant(int n, float v)
{
    return std::vector<float>((size_t)n, v);
}

std::vector<float> run(Chopper& c, const std::vector<float>& x)
{
    // The chopper keeps its state between calls, so consecutive run calls on one chopper continue
    // a single stream.
    std::vector<float> y(x.size());
    for (size_t i = 0; i < x.size(); ++i)
        y[i] = c.processSample(x[i]);
    return y;
}

void prepare(Chopper& c, double sampleRate, std::uint32_t seed)
{
    // The seed is set before reset in every test, so two choppers prepared with the same arguments
    // produce the same output.
    c.seed(seed);
    c.reset(sampleRate);
}

double rms(const std::vector<float>& v, size_t from, size_t to)
{
    // The sum is taken in double over [from, to); the range must not be empty or the result is
    // 0/0.
    double sum = 0.0;
    for (size_t i = from; i < to; ++i)
        sum += (double)v[i] * v[i];
    return std::sqrt(sum / (double)(to - from));
}

int upwardCrossings(const std::vector<float>& v, size_t from, size_t to)
{
    // A sample of exactly 0 counts as the upper side, so a step from negative to 0 is one
    // crossing; one second of a 100 Hz sine gives 100.
    int count = 0;
    for (size_t i = from + 1; i < to; ++i)
        count += (v[i - 1] < 0.0f && v[i] >= 0.0f) ? 1 : 0;
    return count;
}

std::vector<size_t> exactZeros(const std::vector<float>& v, size_t from)
{
    // Both +0 and -0 compare equal to 0.0f and are collected; callers start at 64 to skip the
    // fade-in at the very start.
    std::vector<size_t> at;
    for (size_t i = from; i < v.size(); ++i)
        if (v[i] == 0.0f)
            at.push_back(i);
    return at;
}
} // namespace

TEST(Chopper, SineIsRebuiltFromWholeCyclesClosedEvery441Samples)
{
    Chopper c;
    prepare(c, 44100.0, 1);
    const auto x = sine(44100, 100.0, 44100.0, 0.5f);

    std::vector<float> y(x.size());
    std::vector<int> closes;
    // A change of recSlot between two samples marks the sample at which a slot closed.
    int lastRec = c.info.recSlot;
    for (size_t n = 0; n < x.size(); ++n)
    {
        y[n] = c.processSample(x[n]);
        if (c.info.recSlot != lastRec)
        {
            closes.push_back((int)n);
            lastRec = c.info.recSlot;
        }
    }

    // The input holds 100 periods, but the crossing that would close the hundredth slot is at
    // sample 44100, one past the end, so the closes are at 441, 882, ..., 43659.
    ASSERT_EQ(closes.size(), 99u);
    for (size_t k = 0; k < closes.size(); ++k)
        EXPECT_EQ(closes[k], 441 * (int)(k + 1));
    EXPECT_EQ(c.getSlotLength(0), 441);

    // The first quarter second is skipped so the start-up is excluded from the level, recurrence
    // and correlation checks.
    const size_t from = 11025;
    const double levelRatio = rms(y, from, y.size()) / rms(x, from, x.size());
    EXPECT_GT(levelRatio, 0.75);
    EXPECT_LT(levelRatio, 1.0);

    // Most samples continue a pure 100 Hz sine (y[n+1] = 2cos(w) y[n] - y[n-1]); the rest are the
    // short dips at segment boundaries.
    const double twoCos = 2.0 * std::cos(2.0 * pi * 100.0 / 44100.0);
    // The recurrence residual is below 1e-5 only where three consecutive samples lie on one 100 Hz
    // sine; more than half the samples must pass.
    int pure = 0;
    for (size_t n = from; n + 1 < y.size(); ++n)
        pure += std::fabs(y[n + 1] - twoCos * y[n] + y[n - 1]) < 1e-5 ? 1 : 0;
    EXPECT_GT(pure, (int)(0.5 * (double)(y.size() - from)));

    // Every cycle of the output is the input sine at some delay.
    for (size_t start = from; start + 441 <= y.size(); start += 441)
    {
        // best is the largest normalised cross-correlation over lags 0..440; x[i - lag] stays in
        // range because start is at least 11025.
        double best = 0.0;
        for (size_t lag = 0; lag < 441; ++lag)
        {
            double xy = 0.0, xx = 0.0, yy = 0.0;
            for (size_t i = start; i < start + 441; ++i)
            {
                xy += (double)y[i] * x[i - lag];
                xx += (double)x[i - lag] * x[i - lag];
                yy += (double)y[i] * y[i];
            }
            best = std::max(best, xy / std::sqrt(xx * yy));
        }
        EXPECT_GT(best, 0.9) << "cycle at " << start;
    }
}

struct FillCase
{
    double sampleRate;
    float value;
};

class ChopperFill : public testing::TestWithParam<FillCase>
{
};

TEST_P(ChopperFill, InputWithoutCrossingsFillsFirstSlotToCapacityWithItsFade)
{
    const auto [sampleRate, value] = GetParam();
    Chopper c;
    prepare(c, sampleRate, 2);
    const int n = c.getSlotCapacity();
    ASSERT_EQ(n, (int)(2.0 * sampleRate));

    // A constant never crosses zero, so recording stays in slot 0 for all n + 5000 samples; the
    // last 5000 find the slot already full.
    const auto y = run(c, constant(n + 5000, value));
    c.publishInfo();
    EXPECT_EQ(c.getInfo().recSlot, 0);
    // Progress is the recorded length over 0.1 s: at 44100 Hz, 88200 / 4410 = 20.
    EXPECT_FLOAT_EQ(c.getInfo().recProgress, (float)n / (float)(int)(0.1 * sampleRate)); // beyond 1: may exceed

    const float* s = c.getSlotAudio(0);
    EXPECT_EQ(std::count(s, s + n - 4100, value), n - 4100);
    for (int k = 0; k < 4100; ++k)
        ASSERT_NEAR(s[n - 4100 + k], value * (1.0f - (float)k / 4100.0f), 1e-7f) << k;

    // A full slot takes nothing more.
    run(c, constant(1000, value * 0.5f - 0.1f));
    // value * 0.5 - 0.1 differs from value in every case (0.15, -0.225, -0.1), so any overwrite of
    // s[0] would show.
    EXPECT_EQ(s[0], value);

    // Playback: the open slot's first 0.1 s (read as it is written), then the silent slots of reset.
    const int tenth = (int)(0.1 * sampleRate);
    // From sample 64, after the start fade-in, up to 0.1 s, the output must equal the input
    // exactly.
    for (int i = 64; i < tenth; ++i)
        ASSERT_EQ(y[(size_t)i], value) << i;
    // The 200-sample margin past 0.1 s leaves room for the change of segment before silence is
    // required.
    for (size_t i = (size_t)tenth + 200; i < y.size(); ++i)
        ASSERT_EQ(y[i], 0.0f) << i;
    if (value != 0.0f)
    {
        // The test expects playback to rest on slot 15; with a zero input this is not checked.
        EXPECT_EQ(c.info.playSlot, 15);
    }
}

// Two sample rates are covered, plus a zero input, which also has no crossings.
INSTANTIATE_TEST_SUITE_P(Inputs, ChopperFill,
                         testing::Values(FillCase{44100.0, 0.5f}, FillCase{48000.0, -0.25f}, FillCase{44100.0, 0.0f}));

struct RateCase
{
    float rate;
    int crossingsPerSecond;
};

class ChopperRate : public testing::TestWithParam<RateCase>
{
};

TEST_P(ChopperRate, SegmentsOfA100HzSinePlayAtTheRate)
{
    Chopper c;
    prepare(c, 44100.0, 3);
    c.rate = GetParam().rate;
    const auto y = run(c, sine(3 * 44100, 100.0, 44100.0, 0.5f));
    // Crossings are counted only in the second second, away from start-up; the tolerance is an
    // eighth, ±12 at rate 1 and ±25 at rate 2.
    const int crossings = upwardCrossings(y, 44100, 2 * 44100);
    EXPECT_NEAR(crossings, GetParam().crossingsPerSecond, GetParam().crossingsPerSecond / 8);
}

INSTANTIATE_TEST_SUITE_P(Rates, ChopperRate, testing::Values(RateCase{1.0f, 100}, RateCase{2.0f, 200}));

TEST(Chopper, RateZeroHoldsOnePositionAndChangesSegmentOnlyOnRequest)
{
    Chopper c;
    prepare(c, 44100.0, 4);
    c.rate = 0.0f;
    c.slotFade = 0.0f; // segments keep their first sample, +0.5
    const auto x = square(4 * 44100, 441, 0.5f);
    // The two requests are far apart so that each one's crossfade finishes long before the next
    // request.
    const std::set<size_t> requests = {60000, 120000};

    std::vector<float> y(x.size());
    std::vector<size_t> slotChanges;
    int slot = c.info.playSlot;
    for (size_t n = 0; n < x.size(); ++n)
    {
        c.triggerPending = requests.count(n) > 0;
        y[n] = c.processSample(x[n]);
        if (c.info.playSlot != slot)
        {
            slotChanges.push_back(n);
            slot = c.info.playSlot;
        }
    }

    // At rate 0 no segment ever ends, so the two requests are the only slot changes.
    ASSERT_EQ(slotChanges.size(), 2u);
    EXPECT_EQ(slotChanges[0], 60000u + 64u); // when the 64-sample crossfade completes
    EXPECT_EQ(slotChanges[1], 120000u + 64u);
    // Outside the requests' windows, the held position reads the segment's first sample, +0.5, and
    // nothing else.
    for (size_t n = 64; n < y.size(); ++n)
    {
        const bool nearRequest = (n >= 60000 && n <= 60000 + 64) || (n >= 120000 && n <= 120000 + 64);
        if (!nearRequest)
        {
            ASSERT_EQ(y[n], 0.5f) << n;
        }
    }
}

TEST(Chopper, ZcReverseBouncesAtSegmentEndsWithoutCrossfade)
{
    Chopper c;
    prepare(c, 44100.0, 5);
    c.zcReverse = true;
    const auto x = sine(8000, 100.0, 44100.0, 0.5f);

    std::vector<float> y(x.size());
    for (size_t n = 0; n < x.size(); ++n)
    {
        // Recording stops at sample 1000, after slot 0 has closed on the first 441-sample cycle,
        // so its audio stays fixed for the comparison.
        c.recordEnabled = n < 1000; // keep slot 0 as recorded
        y[n] = c.processSample(x[n]);
        ASSERT_EQ(c.info.playSlot, 0) << n;
    }

    const int length = c.getSlotLength(0);
    ASSERT_EQ(length, 441);
    const float* s = c.getSlotAudio(0);
    auto forwardAt = [&](size_t at)
    {
        for (int i = 0; i < length; ++i)
            if (y[at + (size_t)i] != s[i])
                return false;
        return true;
    };
    // The search starts past sample 2000 and looks for an exact forward copy of slot 0 within two
    // slot lengths.
    size_t start = 2000;
    while (start < 2000 + 2 * (size_t)length && !forwardAt(start))
        ++start;
    ASSERT_LT(start, 2000 + 2 * (size_t)length) << "no forward pass of slot 0 found";

    // Forward, then the same samples backwards from the last one, then forward again: exact copies,
    // so no crossfade mixes anything in at the turns.
    for (int i = 0; i < length; ++i)
        ASSERT_EQ(y[start + (size_t)length + (size_t)i], s[length - 1 - i]) << i;
    // A second forward pass right after the backward one shows the bounce repeats.
    EXPECT_TRUE(forwardAt(start + 2 * (size_t)length));
}

TEST(Chopper, FullChaosWithOneValidSlotStaysOnThePlayingSlot)
{
    // At 10 Hz every slot starts one sample long; the input then closes one slot of length 5.
    Chopper c;
    prepare(c, 10.0, 6);
    c.chaos = 1.0f;
    // The first upward step, at index 1, closes slot 0 after one sample. The step at index 6
    // closes slot 1 after five samples (1, 1, 1, 1, -1).
    std::vector<float> x = {-1.0f, 1.0f, 1.0f, 1.0f, 1.0f, -1.0f, 1.0f};
    std::set<int> played;
    for (float v : x)
    {
        c.processSample(v);
        played.insert(c.info.playSlot);
    }
    ASSERT_EQ(c.getSlotLength(0), 1);
    ASSERT_EQ(c.getSlotLength(1), 5);
    for (int s = 2; s < Chopper::maxSlots; ++s)
        ASSERT_EQ(c.getSlotLength(s), 1);

    // With recording frozen the lengths stay as checked: slot 1 is the only slot longer than one
    // sample.
    c.recordEnabled = false;
    bool reachedValidSlot = false;
    for (int n = 0; n < 20000; ++n)
    {
        c.processSample(1.0f);
        played.insert(c.info.playSlot);
        if (reachedValidSlot)
        {
            ASSERT_EQ(c.info.playSlot, 1) << n;
        }
        reachedValidSlot = reachedValidSlot || c.info.playSlot == 1;
    }
    EXPECT_TRUE(reachedValidSlot);
    EXPECT_EQ(played, (std::set<int>{0, 1}));

    // For contrast: with sixteen valid slots full chaos wanders over most of them.
    Chopper wide;
    prepare(wide, 44100.0, 6);
    wide.chaos = 1.0f;
    std::set<int> visited;
    for (float v : sine(5 * 44100, 100.0, 44100.0, 0.5f))
    {
        wide.processSample(v);
        visited.insert(wide.info.playSlot);
    }
    // Five seconds of a 100 Hz sine keep closing 441-sample slots, so every slot holds real
    // content.
    EXPECT_GE(visited.size(), 12u);
}

struct QuantiseCase
{
    int bitDepth;
    float input;
    float expected;
};

class ChopperBitDepth : public testing::TestWithParam<QuantiseCase>
{
};

TEST_P(ChopperBitDepth, OutputIsRoundedToTheNearestStepHalvesAwayFromZero)
{
    const auto [bitDepth, input, expected] = GetParam();
    Chopper c;
    prepare(c, 44100.0, 7);
    c.bitDepth = bitDepth;
    // A constant input is read back as it is recorded: the output is the quantised input.
    const auto y = run(c, constant(4000, input));
    // From sample 64 on, every output sample must equal the quantised value exactly.
    for (size_t n = 64; n < y.size(); ++n)
        ASSERT_EQ(y[n], expected) << n;
}

// The step is 1 / (2^b - 1). At 23 bits, 0.3 * 8388607 = 2516582.1 rounds to 2516582; at 8 bits,
// 0.25 * 255 = 63.75 rounds to 64. At 2 bits, 0.5 * 3 = 1.5 rounds away from zero to 2, and 1.6 *
// 3 = 4.8 rounds to 5 with no clipping. At 1 bit, 0.49 rounds to 0, 0.5 to 1, -1.4 to -1.
INSTANTIATE_TEST_SUITE_P(Depths, ChopperBitDepth,
                         testing::Values(QuantiseCase{24, 0.3f, 0.3f}, QuantiseCase{24, 0.123456789f, 0.123456789f},
                                         QuantiseCase{23, 0.3f, 2516582.0f / 8388607.0f},
                                         QuantiseCase{8, 0.25f, 64.0f / 255.0f}, QuantiseCase{3, 0.3f, 2.0f / 7.0f},
                                         QuantiseCase{2, 0.3f, 1.0f / 3.0f}, QuantiseCase{2, 0.5f, 2.0f / 3.0f},
                                         QuantiseCase{2, -0.5f, -2.0f / 3.0f}, QuantiseCase{2, 1.6f, 5.0f / 3.0f},
                                         QuantiseCase{1, 0.49f, 0.0f}, QuantiseCase{1, 0.5f, 1.0f},
                                         QuantiseCase{1, -0.5f, -1.0f}, QuantiseCase{1, 0.49999997f, 0.0f},
                                         QuantiseCase{1, 0.7f, 1.0f}, QuantiseCase{1, -1.4f, -1.0f}));

class ChopperSilence : public testing::TestWithParam<int>
{
};

TEST_P(ChopperSilence, MutesFrom2001stSilentSampleAndResumesWhereItPaused)
{
    const int k = GetParam(); // first zero input sample
    // Chopper a gets 6000 zero samples and chopper b only 2001; both then get the same 32 sine
    // samples.
    const auto prefix = sine(k, 100.0, 44100.0, 0.5f);
    const auto resume = sine(32, 100.0, 44100.0, 0.5f);

    Chopper a, b;
    prepare(a, 44100.0, 8);
    prepare(b, 44100.0, 8);
    auto xa = prefix, xb = prefix;
    xa.resize((size_t)k + 6000, 0.0f);
    xb.resize((size_t)k + 2001, 0.0f); // one sample short of the mute
    xa.insert(xa.end(), resume.begin(), resume.end());
    xb.insert(xb.end(), resume.begin(), resume.end());
    const auto ya = run(a, xa);
    const auto yb = run(b, xb);

    // Sample k + 2000, the 2001st zero input, still sounds; from k + 2001 the output is exactly 0
    // up to the resume.
    EXPECT_NE(ya[(size_t)k + 2000], 0.0f);
    for (size_t n = (size_t)k + 2001; n < (size_t)k + 6000; ++n)
        ASSERT_EQ(ya[n], 0.0f) << n;

    // Resumes exactly as a chopper that never paused: same segment, same position, no fade-in.
    bool anyNonZero = false;
    // b's resume starts at the first sample a muted, so equal outputs mean the silence froze
    // playback without moving it or restarting a fade.
    for (size_t i = 0; i < resume.size(); ++i)
    {
        ASSERT_EQ(ya[(size_t)k + 6000 + i], yb[(size_t)k + 2001 + i]) << i;
        anyNonZero = anyNonZero || ya[(size_t)k + 6000 + i] != 0.0f;
    }
    EXPECT_TRUE(anyNonZero);
}

INSTANTIATE_TEST_SUITE_P(Onsets, ChopperSilence, testing::Values(5000, 7777));

struct RequestCase
{
    int delay;
    bool honoured;
};

class ChopperRequest : public testing::TestWithParam<RequestCase>
{
};

TEST_P(ChopperRequest, RequestTooSoonAfterAJumpIsDropped)
{
    // The second request comes delay samples after the first: 255 is dropped and 256 is honoured.
    const auto [delay, honoured] = GetParam();
    Chopper c;
    prepare(c, 44100.0, 9);
    c.rate = 0.0f;
    c.slotFade = 0.0f; // every segment starts at +0.5, so only a restarted fade-in outputs 0
    const auto x = square(10000, 441, 0.5f);
    // The first request comes well after the start, once the start fade-in and the first segments
    // are past.
    const size_t first = 2000, second = first + (size_t)delay;

    std::vector<float> y(x.size());
    for (size_t n = 0; n < x.size(); ++n)
    {
        if (n == first || n == second)
            c.triggerPending = true;
        y[n] = c.processSample(x[n]);
        // The request flag is cleared on every sample, even when the request is dropped.
        EXPECT_FALSE(c.triggerPending);
    }

    // The restarted fade-in's zero shows one sample after the sample at which the request was set.
    std::vector<size_t> expected = {first + 1};
    if (honoured)
        expected.push_back(second + 1);
    EXPECT_EQ(exactZeros(y, 64), expected);
}

INSTANTIATE_TEST_SUITE_P(Delays, ChopperRequest,
                         testing::Values(RequestCase{100, false}, RequestCase{255, false}, RequestCase{256, true},
                                         RequestCase{1000, true}));

struct CrossfadeCase
{
    double sampleRate;
    int period; // 0: no segment closes at all
    Chopper::JumpType type;
    int expected;
};

class ChopperCrossfade : public testing::TestWithParam<CrossfadeCase>
{
};

TEST_P(ChopperCrossfade, LengthIsAQuarterOfTheShorterSegmentCappedAndAtLeast8)
{
    const auto [sampleRate, period, type, expected] = GetParam();
    Chopper c;
    prepare(c, sampleRate, 10);
    if (period > 0)
        run(c, square((20 + 2000 / period) * period, period, 0.5f)); // every slot holds one period
    else
        run(c, constant(300, 0.5f)); // at 10 Hz every slot stays one sample long
    // With the rate at 0, the following 200 samples let any crossfade in progress finish, so the
    // next trigger starts a new one.
    c.rate = 0.0f;
    run(c, constant(200, 0.5f));
    ASSERT_FALSE(ChopperTestAccess::crossfading(c));

    // The first argument is false only for an end of segment; the other two types count as jumps.
    c.triggerSegmentChange(type != Chopper::JumpType::endOfSegment, type);
    EXPECT_EQ(ChopperTestAccess::xfadeLength(c), expected);
}

// A quarter of the segment, at least 8 and capped by type. The cap is 128 for an end of segment
// (441 gives 110, 1000 gives 250 capped to 128), 32 for a random glitch and 64 for an external
// trigger. Periods of 40 give 10; periods of 2 and one-sample slots give 0 or less, raised to 8.
INSTANTIATE_TEST_SUITE_P(Lengths, ChopperCrossfade,
                         testing::Values(CrossfadeCase{10.0, 0, Chopper::JumpType::endOfSegment, 8},
                                         CrossfadeCase{10.0, 0, Chopper::JumpType::externalTrigger, 8},
                                         CrossfadeCase{44100.0, 2, Chopper::JumpType::endOfSegment, 8},
                                         CrossfadeCase{44100.0, 40, Chopper::JumpType::endOfSegment, 10},
                                         CrossfadeCase{44100.0, 40, Chopper::JumpType::randomGlitch, 10},
                                         CrossfadeCase{44100.0, 441, Chopper::JumpType::endOfSegment, 110},
                                         CrossfadeCase{44100.0, 441, Chopper::JumpType::randomGlitch, 32},
                                         CrossfadeCase{44100.0, 441, Chopper::JumpType::externalTrigger, 64},
                                         CrossfadeCase{44100.0, 1000, Chopper::JumpType::endOfSegment, 128}));

TEST(Chopper, SegmentEndDuringACrossfadeChangesNothing)
{
    Chopper c;
    prepare(c, 44100.0, 11);
    run(c, square(20 * 441, 441, 0.5f));
    c.rate = 0.0f;
    run(c, constant(200, 0.5f));
    c.triggerSegmentChange(true, Chopper::JumpType::randomGlitch);
    ASSERT_EQ(ChopperTestAccess::xfadeLength(c), 32);
    // A segment end arriving during the 32-sample glitch crossfade must neither restart it nor
    // change its length.
    c.triggerSegmentChange(false, Chopper::JumpType::endOfSegment);
    EXPECT_EQ(ChopperTestAccess::xfadeLength(c), 32);
}

class ChopperSingleWindow : public testing::TestWithParam<float>
{
};

TEST_P(ChopperSingleWindow, OneSlotIsRecordedAndPlayedWhateverTheChaos)
{
    auto render = [](float chaos)
    {
        Chopper c;
        prepare(c, 44100.0, 12);
        // With one slot, recording and playback must stay on slot 0 for every sample, even with
        // glitches and reversals enabled.
        c.numSlots = 1;
        c.chaos = chaos;
        c.glitchProb = 0.5f;
        c.reverseProb = 0.5f;
        std::vector<float> y;
        for (float v : sine(44100, 100.0, 44100.0, 0.5f))
        {
            y.push_back(c.processSample(v));
            EXPECT_EQ(c.info.recSlot, 0);
            EXPECT_EQ(c.info.playSlot, 0);
        }
        EXPECT_EQ(c.getSlotLength(0), 441);
        return y;
    };
    const auto y = render(GetParam());
    EXPECT_GT(rms(y, 4410, y.size()), 0.1);
    EXPECT_EQ(y, render(0.0f)); // chaos draws nothing with one slot
}

INSTANTIATE_TEST_SUITE_P(Chaos, ChopperSingleWindow, testing::Values(0.0f, 1.0f));

TEST(Chopper, CountersSaturateInsteadOfOverflowing)
{
    Chopper c;
    prepare(c, 44100.0, 13);
    c.rate = 0.0f;
    c.slotFade = 0.0f;
    run(c, square(5000, 441, 0.5f));

    // Silence that has lasted for hours stays silent.
    run(c, constant(2100, 0.0f));
    // Starting three below INT_MAX, ten more silent samples would overflow; the count must stop at
    // INT_MAX.
    ChopperTestAccess::setSilenceCount(c, INT_MAX - 3);
    for (float v : run(c, constant(10, 0.0f)))
        EXPECT_EQ(v, 0.0f);
    // The first non-silent sample then plays undamped at 0.5, so a saturated count still releases
    // the mute at once.
    EXPECT_EQ(ChopperTestAccess::silenceCount(c), INT_MAX);
    EXPECT_EQ(c.processSample(0.5f), 0.5f);

    // A position held for hours still honours a request.
    ChopperTestAccess::setSamplesSinceJump(c, INT_MAX - 3);
    // Ten samples at rate 0 push the jump counter from INT_MAX - 3 to its limit.
    run(c, constant(10, 0.5f));
    EXPECT_EQ(ChopperTestAccess::samplesSinceJump(c), INT_MAX);
    c.triggerPending = true;
    c.processSample(0.5f);
    EXPECT_EQ(ChopperTestAccess::samplesSinceJump(c), 0);
    EXPECT_EQ(c.processSample(0.5f), 0.0f); // the restarted fade-in
}

TEST(Chopper, SeededChoppersAreBitIdentical)
{
    std::mt19937 noise(99);
    // The noise generator has a fixed seed, so all three renders get the same input and differ
    // only in the chopper's seed.
    std::normal_distribution<float> gauss(0.0f, 0.1f);
    auto x = sine(3 * 48000, 220.0, 48000.0, 0.4f);
    for (auto& v : x)
        v += gauss(noise);

    auto render = [&](std::uint32_t seed)
    {
        Chopper c;
        prepare(c, 48000.0, seed);
        c.chaos = 1.0f;
        c.glitchProb = 0.5f;
        c.reverseProb = 0.5f;
        c.bitDepth = 8;
        c.holdSamples = 4;
        c.levelerAmount = 1.0f;
        c.quantAmount = 0.5f;
        return run(c, x);
    };
    // Two renders with seed 7 must match bit for bit, and seed 8 must differ somewhere.
    const auto a = render(7), b = render(7), other = render(8);
    ASSERT_EQ(a.size(), b.size());
    EXPECT_EQ(std::memcmp(a.data(), b.data(), a.size() * sizeof(float)), 0);
    EXPECT_NE(a, other);
}

struct TaperCase
{
    double sampleRate;
    int length;
    float slotFade;
};

class ChopperSlotClose : public testing::TestWithParam<TaperCase>
{
};

TEST_P(ChopperSlotClose, TapersBothEndsAndMeasuresTheClosedSegment)
{
    const auto [sampleRate, length, slotFade] = GetParam();
    Chopper c;
    prepare(c, sampleRate, 14);
    c.slotFade = slotFade;

    // One segment of `length` samples (positive, then one negative), then the crossing sample.
    std::vector<float> x((size_t)length + 1);
    // A rising ramp from 0.2 stays positive for length - 1 samples. The negative sample at length
    // - 1 ends the segment, and the 0.4 at index length is the upward crossing that closes slot 0
    // and opens slot 1.
    for (int j = 0; j < length - 1; ++j)
        x[(size_t)j] = 0.2f + 0.5f * (float)j / (float)length;
    x[(size_t)length - 1] = -0.3f;
    x[(size_t)length] = 0.4f;
    run(c, x);

    ASSERT_EQ(c.info.recSlot, 1);
    ASSERT_EQ(c.getSlotLength(0), length);
    EXPECT_EQ(c.getSlotAudio(1)[0], 0.4f);

    const int n = c.getSlotCapacity();
    // h is the fraction of the segment tapered at each end. For length 441 and slotFade 0.15, h =
    // 0.075, so samples 0..32 are on the rising cosine. At 1.6, h = 0.8: the two branches split
    // the segment at t = 0.8, and no sample keeps full gain.
    const double h = (double)slotFade * 0.5;
    std::vector<double> expected((size_t)length);
    for (int i = 0; i < length; ++i)
    {
        // The capacity fade only bites for segments in the last 4100 samples of capacity; of the
        // cases here, only 96000 samples at 48000 Hz (capacity 96000) reaches it.
        const float capacityGain = i < n - 4100 ? 1.0f : 1.0f - (float)(i - (n - 4100)) / 4100.0f;
        // t runs from 0 at the first sample to 1 at the last; for length 2 both samples are at an
        // end.
        const double t = (double)i / (length - 1);
        double gain = 1.0;
        if (slotFade > 0.0f && t < h)
            gain = (1.0 - std::cos(pi * t / h)) / 2.0;
        else if (slotFade > 0.0f && t > 1.0 - h)
            gain = (1.0 - std::cos(pi * (1.0 - t) / h)) / 2.0;
        expected[(size_t)i] = (double)(x[(size_t)i] * capacityGain) * gain;
    }

    const float* s = c.getSlotAudio(0);
    for (int i = 0; i < length; ++i)
        ASSERT_NEAR(s[i], expected[(size_t)i], 2e-7) << i;

    // Picture point i is the stored sample at floor(i * length / 32), clamped to the last sample:
    // for length 2, points 16 onwards read index 1.
    for (int i = 0; i < Chopper::pictureSize; ++i)
        EXPECT_EQ(c.info.waveforms[0][i], s[std::min(length - 1, (int)((long long)i * length / 32))]);

    // The RMS reads every stride-th sample: stride 1 up to 511 samples; for 20000 samples, stride
    // 78 reads 257 samples.
    const int stride = std::max(1, length / 256);
    double sum = 0.0;
    int count = 0;
    for (int i = 0; i < length; i += stride, ++count)
        sum += expected[(size_t)i] * expected[(size_t)i];
    EXPECT_NEAR(c.getSlotRms(0), std::sqrt(sum / count), 1e-6);

    // The leveler hangs on the exact figure: the stored samples' squares, added in index order.
    double stored = 0.0;
    // The same sum is rebuilt from the stored floats, so the slot RMS must match exactly, not only
    // within a tolerance.
    for (int i = 0; i < length; i += stride)
        stored += (double)s[i] * (double)s[i];
    EXPECT_EQ(c.getSlotRms(0), (float)std::sqrt(stored / count));
}

INSTANTIATE_TEST_SUITE_P(Segments, ChopperSlotClose,
                         testing::Values(TaperCase{44100.0, 2, 0.15f}, TaperCase{44100.0, 3, 0.15f},
                                         TaperCase{44100.0, 441, 0.15f}, TaperCase{44100.0, 441, 0.0f},
                                         TaperCase{44100.0, 441, 1.0f}, TaperCase{44100.0, 441, 1.6f},
                                         TaperCase{44100.0, 17, 0.15f}, TaperCase{44100.0, 20000, 0.15f}, TaperCase{48000.0, 96000, 0.15f}));

struct LevelerCase
{
    float amplitude;
    float amount;
    float expected;
};

class ChopperLeveler : public testing::TestWithParam<LevelerCase>
{
};

TEST_P(ChopperLeveler, PullsTheSlotTowardsAnRmsOfAQuarter)
{
    const auto [amplitude, amount, expected] = GetParam();
    Chopper c;
    prepare(c, 44100.0, 15);
    c.rate = 0.0f;
    c.slotFade = 0.0f;
    c.levelerAmount = amount;
    // At rate 0 the output holds the segment's first sample, +amplitude, times the leveler gain,
    // so the last output sample reads the settled gain directly.
    const auto y = run(c, square(30000, 441, amplitude)); // slot 0 holds +-amplitude: RMS = amplitude
    // The one-pole smoothing in single precision settles within a few float steps of its target.
    EXPECT_NEAR(y.back(), expected, 5e-5f * expected);
}

// The target RMS is 0.25, reached in proportion to the amount: 0.1 at half amount gives 0.175.
// 0.01 at full amount reaches only 0.05, a gain of five.
INSTANTIATE_TEST_SUITE_P(Amounts, ChopperLeveler,
                         testing::Values(LevelerCase{0.1f, 0.0f, 0.1f}, LevelerCase{0.1f, 0.5f, 0.175f},
                                         LevelerCase{0.1f, 1.0f, 0.25f}, LevelerCase{0.01f, 1.0f, 0.05f},
                                         LevelerCase{0.9f, 1.0f, 0.25f}, LevelerCase{0.9f, 0.0005f, 0.9f}));

struct GateCase
{
    float quantAmount;
    bool gateOpen;
    bool jumps;
};

class ChopperRandomJumps : public testing::TestWithParam<GateCase>
{
};

TEST_P(ChopperRandomJumps, FireOnlyThroughTheQuantiseGateAndAfterTheGap)
{
    // With quantAmount 0.005 random jumps still fire while the gate is closed; at 0.5 they fire
    // only while it is open.
    const auto [quantAmount, gateOpen, jumps] = GetParam();
    Chopper c;
    prepare(c, 44100.0, 16);
    c.rate = 0.0f;
    c.slotFade = 0.0f; // a random jump restarts the fade-in, which is the only source of exact zeros
    c.glitchProb = 1.0f;
    c.quantAmount = quantAmount;
    std::vector<float> y;
    for (float v : square(60000, 441, 0.5f))
    {
        c.quantGateOpen = gateOpen;
        y.push_back(c.processSample(v));
    }

    const auto zeros = exactZeros(y, 64);
    if (!jumps)
    {
        EXPECT_TRUE(zeros.empty());
        return;
    }
    // Glitch probability 1 is one in a thousand per draw, so gaps average about 512 + 999 samples.
    // That gives roughly 40 jumps in 60000 samples, well inside 15..80.
    EXPECT_GT(zeros.size(), 15u);
    EXPECT_LT(zeros.size(), 80u);
    for (size_t i = 1; i < zeros.size(); ++i)
        EXPECT_GE(zeros[i] - zeros[i - 1], 512u);
}

INSTANTIATE_TEST_SUITE_P(Gates, ChopperRandomJumps,
                         testing::Values(GateCase{0.0f, false, true}, GateCase{0.005f, false, true},
                                         GateCase{0.5f, false, false}, GateCase{0.5f, true, true}));

TEST(Chopper, ReversedJumpsPlaySegmentsBackwards)
{
    Chopper c;
    prepare(c, 44100.0, 17);
    c.reverseProb = 1.0f;
    c.slotFade = 0.0f;
    // A rising ramp per segment: forwards it rises, backwards it falls.
    std::vector<float> x(30000);
    // The offset keeps j = 0..5 below zero and j = 6 above it, so each 500-sample period has one
    // upward crossing and one segment.
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = (float)(i % 500) / 500.0f - 0.0111f;
    const auto y = run(c, x);
    // After the first 10000 samples, each step of the output is counted as falling or not falling;
    // a reversed ramp falls.
    int falling = 0, rising = 0;
    for (size_t n = 10000; n < y.size(); ++n)
        (y[n] < y[n - 1] ? falling : rising) += 1;
    // Every jump is reversed, so falls must outnumber the other steps more than threefold.
    EXPECT_GT(falling, 3 * rising);
}

TEST(Chopper, ResetKeepsSlotAudioAtTheSameRateAndClearsTheRest)
{
    Chopper c;
    prepare(c, 44100.0, 18);
    run(c, sine(20000, 100.0, 44100.0, 0.5f));
    // Slot 3 is one of the slots filled by the 441-sample cycles closed during the 20000-sample
    // run.
    const std::vector<float> before(c.getSlotAudio(3), c.getSlotAudio(3) + 441);

    c.reset(44100.0);
    EXPECT_EQ(std::vector<float>(c.getSlotAudio(3), c.getSlotAudio(3) + 441), before);
    for (int s = 0; s < Chopper::maxSlots; ++s)
    {
        // Reset sets every length to 0.1 s (4410 at 44100 Hz, 4800 at 48000 Hz) and zeroes each
        // slot's RMS.
        EXPECT_EQ(c.getSlotLength(s), 4410);
        EXPECT_EQ(c.getSlotRms(s), 0.0f);
    }
    const auto info = c.getInfo();
    EXPECT_EQ(info.recSlot, 0);
    EXPECT_EQ(info.recProgress, 0.0f);
    // All 16 * 32 published picture points are zero after reset.
    EXPECT_EQ(std::count(&info.waveforms[0][0], &info.waveforms[0][0] + 16 * 32, 0.0f), 16 * 32);

    // A different rate resizes the slots to 2 s (96000) and clears their audio.
    c.reset(48000.0);
    EXPECT_EQ(c.getSlotCapacity(), 96000);
    EXPECT_EQ(c.getSlotLength(0), 4800);
    EXPECT_EQ(std::count(c.getSlotAudio(3), c.getSlotAudio(3) + 96000, 0.0f), 96000);
}

TEST(Chopper, PublishedInfoIsTheStateAtTheLastPublish)
{
    Chopper c;
    prepare(c, 44100.0, 19);
    run(c, sine(5000, 100.0, 44100.0, 0.5f));
    // getInfo returns the last published copy, not the live state.
    const auto stale = c.getInfo();
    EXPECT_EQ(stale.recSlot, 0); // nothing published since reset
    c.publishInfo();
    const auto published = c.getInfo();
    EXPECT_EQ(std::memcmp(&published, &c.info, sizeof(Chopper::SegmentInfo)), 0);
    // 5000 samples of a 441-sample sine close 11 slots, so recording has moved on to slot 11.
    EXPECT_EQ(published.recSlot, 11);
}

// A read outside a slot wraps like the library remainder, made non-negative: bit for bit, on both
// sides of zero, just past the end (the shortcut), far past it and at the boundaries. (-0 is inside
// the slot and never wraps.)
TEST(Chopper, ReadPositionsWrapLikeTheLibraryRemainder)
{
    std::mt19937 rng(9);
    for (float length : {1.0f, 3.0f, 8.0f, 13.0f, 4095.0f, 88200.0f})
    {
        // The listed positions cover zero, the exact length and the value just below it, twice the
        // length, negatives, far-out values and the smallest negative float.
        std::vector<float> positions = {0.0f,           length,       std::nextafter(length, 0.0f),
                                        2 * length, std::nextafter(2 * length, 0.0f), -length, 0.5f * length,
                                        1e7f,    -1e7f,           3e9f, std::nextafter(-length, 0.0f), -0.5f,
                                        -0.0f,   -1e-45f};
        // Two thousand more positions are drawn within three lengths on either side of zero.
        std::uniform_real_distribution<float> anywhere(-3.0f * length, 3.0f * length);
        for (int i = 0; i < 2000; ++i)
            positions.push_back(anywhere(rng));
        for (float p : positions)
        {
            float expected = std::fmod(p, length);
            // For -1e-45 and length 1, the remainder is a tiny negative number, and adding the
            // length rounds to 1.0 itself; the wrapped value must match that rounding too.
            if (expected < 0.0f)
                expected += length;
            const float got = ChopperDetail::wrapPosition(p, length);
            ASSERT_EQ(std::memcmp(&got, &expected, sizeof got), 0) << p << " in " << length;
        }
    }
}
