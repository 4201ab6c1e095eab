/*
 * Tests a tempo-locked step clock and how it is driven. prepare gives the sample rate, beginBlock
 * takes the host tempo, the sync flag and the quantise amount once per block, and tick advances
 * one sample. Each tick reports whether to jump and whether the gate changed. Tempo, note value
 * and taps may arrive from other threads between ticks. Stretch runs the same clock over many
 * samples at once and must match ticking one sample at a time.
 */
#include "engine/StutterSync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Runs the clock for `numSamples` samples and returns the sample indices at which it asked for a jump.
std::vector<int> jumpTimes(StutterSync& sync, int numSamples)
{
    std::vector<int> times;
    // Indices are zero-based, so a jump on the Nth sample is recorded as N-1.
    for (int i = 0; i < numSamples; ++i)
        if (sync.tick().requestJump)
            times.push_back(i);
    return times;
}
} // namespace

// A default clock holds 120 BPM both manual and host, uses note value index 1, and has no step
// length until a block begins.
TEST(StutterSync, InitialState)
{
    StutterSync sync;
    EXPECT_EQ(sync.sampleRate, 44100.0);
    EXPECT_EQ(sync.manualBpm.load(), 120.0);
    EXPECT_EQ(sync.hostBpm, 120.0);
    EXPECT_FALSE(sync.useHostBpm);
    EXPECT_EQ(sync.subdivIndex.load(), 1);
    EXPECT_EQ(sync.samplesPerStep, 0);
    EXPECT_EQ(sync.stepCounter, 0);
    EXPECT_EQ(sync.lastTapMs, 0.0);
    EXPECT_EQ(sync.quantGateCount, 0);
}

TEST(StutterSync, StepLengthsAt44100And120Bpm)
{
    struct Case
    {
        int index;
        double beats;
        int samples;
    };
    // Step length is one beat of 22050 samples times the ratio, truncated: 0.25 gives 5512.5,
    // stored as 5512, and 0.75 gives 16537.5, stored as 16537.
    const Case cases[] = {{0, 1.0, 22050},      {1, 0.5, 11025},      {2, 0.25, 5512},
                          {3, 1.0 / 3.0, 7350}, {4, 1.0 / 6.0, 3675}, {5, 0.125, 2756},
                          {6, 0.0625, 1378},    {7, 0.75, 16537},     {8, 0.375, 8268}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.index);
        EXPECT_DOUBLE_EQ(StutterSync::subdivRatios[c.index], c.beats);

        StutterSync sync;
        sync.prepare(44100.0);
        sync.setSubdivision(c.index);
        sync.beginBlock(0.0, true, 0.0f);
        EXPECT_EQ(sync.samplesPerStep, c.samples);

        // The clock itself fires on that grid: first after one step length, then every step length.
        const auto times = jumpTimes(sync, c.samples * 3 + 1);
        ASSERT_EQ(times.size(), 3u);
        EXPECT_EQ(times[0], c.samples - 1);
        EXPECT_EQ(times[1] - times[0], c.samples);
        EXPECT_EQ(times[2] - times[1], c.samples);
    }
}

TEST(StutterSync, StepLengthRule)
{
    struct Case
    {
        double rate, bpm;
        int index, samples;
    };
    // 48 kHz at 90 BPM is 32000 samples a beat. 100 Hz at 240 BPM gives 25 × 0.0625 = 1.5625,
    // truncated to 1. A zero or negative tempo or rate gives 0. Index -4 is treated as 0 (22050),
    // and 42 as 8, giving 0.375 × 22050 = 8268.75, stored as 8268.
    const Case cases[] = {
        {48000.0, 90.0, 0, 32000}, {96000.0, 240.0, 6, 1500}, {44100.0, 0.0, 1, 0},        {44100.0, -10.0, 1, 0},
        {0.0, 120.0, 1, 0},        {100.0, 240.0, 6, 1},      {44100.0, 120.0, -4, 22050}, {44100.0, 120.0, 42, 8268},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StutterSync::stepLength(c.rate, c.bpm, c.index), c.samples)
            << c.rate << " " << c.bpm << " " << c.index;
}

TEST(StutterSync, SubdivisionIsClamped)
{
    StutterSync sync;
    sync.setSubdivision(-3);
    EXPECT_EQ(sync.subdivIndex.load(), 0);
    sync.setSubdivision(12);
    EXPECT_EQ(sync.subdivIndex.load(), 8);
}

TEST(StutterSync, HostTempoUsedOnlyWithSyncOnAndAReportedTempo)
{
    struct Case
    {
        double hostTempo;
        bool syncOn;
        bool usesHost;
        int samples;
    };
    // 150 BPM is 17640 samples a beat, so 1/8 gives 8820. A zero or negative host tempo, or sync
    // off, falls back to the manual 120 BPM, which gives 11025.
    const Case cases[] = {
        {150.0, true, true, 8820}, {0.0, true, false, 11025}, {150.0, false, false, 11025}, {-5.0, true, false, 11025}};
    for (const auto& c : cases)
    {
        StutterSync sync;
        sync.prepare(44100.0);
        sync.beginBlock(c.hostTempo, c.syncOn, 0.5f);
        EXPECT_EQ(sync.useHostBpm, c.usesHost);
        EXPECT_EQ(sync.samplesPerStep, c.samples);
    }

    // The last host tempo is kept when the host stops reporting one.
    StutterSync sync;
    sync.prepare(44100.0);
    sync.beginBlock(150.0, true, 0.0f);
    // hostBpm keeps 150, but the step length comes from the manual 120 BPM because no tempo was
    // reported.
    sync.beginBlock(0.0, true, 0.0f);
    EXPECT_EQ(sync.hostBpm, 150.0);
    EXPECT_EQ(sync.samplesPerStep, 11025);
}

TEST(StutterSync, ManualTempoChangeIgnoredWhileHostTempoRules)
{
    StutterSync sync;
    sync.prepare(44100.0);
    sync.beginBlock(150.0, true, 0.0f);
    // While the host tempo rules, a manual change is stored but leaves the step length at 8820,
    // even across a tick.
    sync.setManualBpm(60.0f);
    sync.tick();
    EXPECT_EQ(sync.samplesPerStep, 8820);
    EXPECT_EQ(sync.manualBpm.load(), 60.0);

    // With sync off the manual 60 BPM applies: 44100 × 0.5 = 22050.
    sync.beginBlock(150.0, false, 0.5f);
    EXPECT_EQ(sync.samplesPerStep, 22050);
}

TEST(StutterSync, TempoChangeTakesEffectWithinTheBlock)
{
    StutterSync sync;
    sync.prepare(44100.0);
    sync.beginBlock(0.0, true, 0.0f);
    for (int i = 0; i < 5000; ++i)
        ASSERT_FALSE(sync.tick().requestJump);

    // 1/64 at 120 BPM is 1378 samples: the counter is already past it, so the next sample steps.
    sync.setSubdivision(6);
    // The change is seen on the very next tick, with no new block needed.
    EXPECT_TRUE(sync.tick().requestJump);
    EXPECT_EQ(sync.samplesPerStep, 1378);
    // After that jump the count restarts from zero, so the next jump falls a full step later, at
    // 1377.
    const auto times = jumpTimes(sync, 1378);
    ASSERT_EQ(times.size(), 1u);
    EXPECT_EQ(times[0], 1377);
}

TEST(StutterSync, ZeroTempoStopsTheClock)
{
    StutterSync sync;
    sync.prepare(44100.0);
    sync.setManualBpm(0.0f);
    // A zero manual tempo gives a step length of 0, and then tick neither jumps nor touches the
    // gate.
    sync.beginBlock(0.0, true, 0.5f);
    EXPECT_EQ(sync.samplesPerStep, 0);
    for (int i = 0; i < 50000; ++i)
    {
        const auto tick = sync.tick();
        ASSERT_FALSE(tick.requestJump);
        ASSERT_FALSE(tick.updateGate);
    }
    EXPECT_EQ(sync.stepCounter, 0);

    // A host tempo of 0 falls back to the manual tempo, which is 0 here too.
    sync.beginBlock(0.0, true, 0.0f);
    EXPECT_EQ(sync.samplesPerStep, 0);
}

TEST(StutterSync, InactiveClockStaysAtZero)
{
    StutterSync sync;
    sync.prepare(44100.0);
    sync.beginBlock(120.0, true, 0.0f);
    jumpTimes(sync, 3000);
    EXPECT_EQ(sync.stepCounter, 3000);

    // With sync off and quant 0 the clock reports nothing and holds its counter at zero.
    sync.beginBlock(120.0, false, 0.0f);
    for (int i = 0; i < 30000; ++i)
    {
        const auto tick = sync.tick();
        ASSERT_FALSE(tick.requestJump);
        ASSERT_FALSE(tick.updateGate);
    }
    EXPECT_EQ(sync.stepCounter, 0);
}

TEST(StutterSync, QuantiseWindowOpensFor256SamplesAtEachStep)
{
    StutterSync sync;
    sync.prepare(44100.0);
    sync.setSubdivision(6); // 1378 samples
    // Sync is off but quant is on, so the gate updates every sample and no jump is ever requested.
    sync.beginBlock(0.0, false, 0.5f);

    std::vector<int> openRuns;
    int run = 0;
    for (int i = 0; i < 1378 * 4; ++i)
    {
        const auto tick = sync.tick();
        ASSERT_FALSE(tick.requestJump) << "no jumps without Sync On";
        ASSERT_TRUE(tick.updateGate);
        if (tick.gateOpen)
        {
            if (run == 0)
            {
                EXPECT_EQ((i + 1) % 1378, 0) << "a window starts on a step";
            }
            ++run;
        }
        else if (run > 0)
        {
            openRuns.push_back(run);
            run = 0;
        }
    }
    // Windows start at indices 1377, 2755, 4133 and 5511. The last one opens on the final sample
    // and is never closed, so only three runs are recorded.
    ASSERT_EQ(openRuns.size(), 3u);
    for (int length : openRuns)
        EXPECT_EQ(length, StutterSync::QUANT_WINDOW);
}

TEST(StutterSync, GateAlwaysOpenWithoutQuant)
{
    StutterSync sync;
    sync.prepare(44100.0);
    sync.setSubdivision(6);
    // Quant 0 leaves the gate open on every sample while jumps still fire once per step.
    sync.beginBlock(0.0, true, 0.0f);
    int jumps = 0;
    for (int i = 0; i < 1378 * 3; ++i)
    {
        const auto tick = sync.tick();
        ASSERT_TRUE(tick.updateGate);
        ASSERT_TRUE(tick.gateOpen);
        jumps += tick.requestJump ? 1 : 0;
    }
    EXPECT_EQ(jumps, 3);
}

TEST(StutterSync, Taps)
{
    struct Case
    {
        double intervalMs;
        double bpm;
    };
    // Tempo is 60000 over the tap interval. 500 ms gives 120. 200 ms would give 300 and 2000 ms
    // would give 30, but the expected values are 240 and 40.
    const Case cases[] = {{500.0, 120.0}, {200.0, 240.0}, {2000.0, 40.0}, {250.0, 240.0}, {1000.0, 60.0}};
    for (const auto& c : cases)
    {
        StutterSync sync;
        sync.prepare(44100.0);
        sync.setManualBpm(100.0f);
        sync.tapTempo(10000.0);
        EXPECT_EQ(sync.manualBpm.load(), 100.0) << "a first tap only starts the measurement";
        sync.tapTempo(10000.0 + c.intervalMs);
        EXPECT_DOUBLE_EQ(sync.manualBpm.load(), c.bpm) << c.intervalMs;
        EXPECT_EQ(sync.lastTapMs, 10000.0 + c.intervalMs);
    }
}

TEST(StutterSync, TapAfterThreeSecondsRestartsTheMeasurement)
{
    StutterSync sync;
    sync.prepare(44100.0);
    sync.tapTempo(5000.0);
    // A gap of 3000 ms leaves the tempo at 120 but still records the tap, so the next tap, 750 ms
    // later, measures 80 BPM.
    sync.tapTempo(8000.0);
    EXPECT_EQ(sync.manualBpm.load(), 120.0);
    EXPECT_EQ(sync.lastTapMs, 8000.0);
    sync.tapTempo(8750.0);
    EXPECT_DOUBLE_EQ(sync.manualBpm.load(), 80.0);
}

TEST(StutterSync, TappedTempoDrivesTheClock)
{
    StutterSync sync;
    sync.prepare(44100.0);
    sync.beginBlock(0.0, true, 0.0f);
    sync.tapTempo(1000.0);
    // 600 ms is 100 BPM, so a beat is 26460 samples, and the default 1/8 gives 13230.
    sync.tapTempo(1600.0); // 100 BPM, 1/8: 13230 samples
    const auto times = jumpTimes(sync, 13230 * 2);
    EXPECT_EQ(sync.samplesPerStep, 13230);
    ASSERT_EQ(times.size(), 2u);
    EXPECT_EQ(times[1] - times[0], 13230);
}

// Other threads change the tempo and note value while the audio thread runs the clock; once they
// stop, the clock runs on their last values. (Built with ThreadSanitizer this also checks the hand-over.)
TEST(StutterSync, ChangesFromOtherThreadsReachTheClock)
{
    StutterSync sync;
    sync.prepare(48000.0);
    std::atomic<bool> tapsDone{false};
    std::atomic<bool> writersDone{false};
    std::thread tapThread(
        [&]
        {
            // Taps 700 ms apart would set about 85.7 BPM.
            for (int i = 0; i < 2000; ++i)
                sync.tapTempo(1000.0 + i * 700.0);
            tapsDone = true;
        });
    std::thread parameterThread(
        [&]
        {
            for (int i = 0; i < 20000; ++i)
            {
                sync.setSubdivision(i % 9);
                sync.setManualBpm(static_cast<float>(60 + i % 150));
            }
            // Waiting for the tap thread makes 90 BPM the last manual value written, so no late
            // tap can replace it.
            while (!tapsDone)
                std::this_thread::yield();
            sync.setSubdivision(2);
            sync.setManualBpm(90.0f);
            writersDone = true;
        });

    long long ticks = 0;
    // The audio side runs at least 100000 ticks and keeps going until both writers finish,
    // starting a new block every 512 ticks.
    while (!writersDone || ticks < 100000)
    {
        if (ticks % 512 == 0)
            sync.beginBlock(0.0, true, 0.5f);
        const auto tick = sync.tick();
        // The counter must never exceed the step length, even when another thread has just
        // shortened it.
        ASSERT_LE(sync.stepCounter, sync.samplesPerStep);
        (void)tick;
        ++ticks;
    }
    parameterThread.join();
    tapThread.join();

    // One more tick lets the clock take up the final values: 48 kHz at 90 BPM is 32000 samples a
    // beat, times 0.25 gives 8000.
    sync.tick();
    EXPECT_EQ(sync.samplesPerStep, StutterSync::stepLength(48000.0, 90.0, 2));
}

// The processor runs the clock a stretch at a time, reporting only steps and gate changes; what
// a chopper then sees (a jump request at each step, the gate after each sample) and where the
// counters end must equal the clock ticked sample by sample. Stretches of every size, steps
// shorter and longer than the quantise window, a window left over from before "Quant" went off,
// and a step length shortened below the count already reached.
struct ClockStretchCase
{
    const char* name;
    bool syncOn;
    float quant;
    int subdivision;     // 6 is 1378 samples at 44.1 kHz and 120 BPM, 0 is 22050
    float bpm;           // 3300 BPM makes 1/64 a 25-sample step, shorter than the window
    // This takes effect only from sample 30000 on.
    float quantLater;    // "Quant" from the second half on
    // Replaces subdivision from sample 30000 on, when each new block begins.
    int subdivisionLater;
};

class ClockStretch : public testing::TestWithParam<ClockStretchCase>
{
};

TEST_P(ClockStretch, EqualsTickingEverySample)
{
    const auto& c = GetParam();
    StutterSync bySample, byStretch;
    for (auto* sync : {&bySample, &byStretch})
    {
        sync->prepare(44100.0);
        sync->setSubdivision(c.subdivision);
        sync->setManualBpm(c.bpm);
    }
    // Stretch sizes cycle through these eight, covering a single sample, odd lengths and lengths
    // around the 256-sample window.
    const int sizes[] = {256, 1, 7, 100, 255, 3, 256, 64};
    const int total = 60000;
    bool gateBySample = true, gateByStretch = true;
    int stretches = 0;
    for (int start = 0; start < total; ++stretches)
    {
        const bool later = start >= total / 2;
        // Every third stretch begins a new block on both clocks, so settings change at the same
        // sample on each.
        if (stretches % 3 == 0) // a new block
            for (auto* sync : {&bySample, &byStretch})
            {
                if (later)
                    sync->setSubdivision(c.subdivisionLater);
                sync->beginBlock(0.0, c.syncOn, later ? c.quantLater : c.quant);
            }
        // The last stretch is cut so that the total comes to exactly 60000 samples.
        const int n = std::min(sizes[stretches % 8], total - start);

        // The reference records the jump and the held gate state after each sample, because a tick
        // only reports the gate when it updates it.
        std::vector<int> jumps(static_cast<size_t>(n), 0), gates(static_cast<size_t>(n), 0);
        for (int i = 0; i < n; ++i)
        {
            const auto tick = bySample.tick();
            jumps[static_cast<size_t>(i)] = tick.requestJump ? 1 : 0;
            if (tick.updateGate)
                gateBySample = tick.gateOpen;
            gates[static_cast<size_t>(i)] = gateBySample ? 1 : 0;
        }

        // A value of -1 marks a sample where the stretch reported no gate change.
        std::vector<int> stretchJumps(static_cast<size_t>(n), 0), changes(static_cast<size_t>(n), -1);
        StutterSync::Stretch clock(byStretch);
        clock.run(
            n, [&](int i) { stretchJumps[static_cast<size_t>(i)] = 1; },
            [&](int i, bool open) { changes[static_cast<size_t>(i)] = open ? 1 : 0; });
        // finish is called before the counters below are compared with the reference clock.
        clock.finish();
        for (int i = 0; i < n; ++i)
        {
            // Replaying the reported changes rebuilds the gate state for each sample, so it can be
            // compared with the per-sample reference.
            if (changes[static_cast<size_t>(i)] >= 0)
                gateByStretch = changes[static_cast<size_t>(i)] == 1;
            ASSERT_EQ(stretchJumps[static_cast<size_t>(i)], jumps[static_cast<size_t>(i)]) << "sample " << start + i;
            ASSERT_EQ(gateByStretch, gates[static_cast<size_t>(i)] == 1) << "sample " << start + i;
        }
        // Both counters must agree after every stretch, so the next stretch starts from the same
        // state.
        ASSERT_EQ(byStretch.stepCounter, bySample.stepCounter) << start;
        ASSERT_EQ(byStretch.quantGateCount, bySample.quantGateCount) << start;
        start += n;
    }
}

// Each instance is named after its case's name field.
INSTANTIATE_TEST_SUITE_P(Settings, ClockStretch,
                         testing::Values(ClockStretchCase{"syncAndWindow", true, 0.5f, 6, 120.0f, 0.5f, 6},
                                         ClockStretchCase{"windowOnly", false, 1.0f, 6, 120.0f, 1.0f, 6},
                                         ClockStretchCase{"syncNoQuant", true, 0.0f, 6, 120.0f, 0.0f, 6},
                                         ClockStretchCase{"stepsShorterThanTheWindow", true, 0.5f, 6, 3300.0f, 0.5f, 6},
                                         ClockStretchCase{"quantOffWithAWindowOpen", true, 0.5f, 6, 120.0f, 0.0f, 6},
                                         ClockStretchCase{"quantExactlyAtItsLimit", true, 0.01f, 6, 120.0f, 0.5f, 6},
                                         ClockStretchCase{"stepShortenedBelowTheCount", true, 0.5f, 0, 120.0f, 0.5f, 6},
                                         ClockStretchCase{"stopped", false, 0.0f, 6, 120.0f, 0.5f, 6}),
                         [](const testing::TestParamInfo<ClockStretchCase>& param) { return std::string(param.param.name); });
