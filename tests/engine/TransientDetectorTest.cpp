/*
 * Checks TransientDetector's firing rules: a steady tone stops firing once settled, a click train
 * fires at most once per 80 ms hold-off on each channel separately, the "Trans" value given to
 * beginBlock raises the jump needed to fire, and reset clears envelopes and hold-off. It also
 * checks that processStretch matches per-sample process bit for bit on every kernel path. Each
 * test calls beginBlock with a sample rate and Trans before feeding samples. The public transEnv
 * and transHold fields are read directly to compare detector state.
 */
#include "KernelPathsUnderTest.h"
#include "engine/TransientDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace
{
constexpr double PI = 3.14159265358979323846;
}

TEST(TransientDetector, SteadySineNeverFiresOnceSettled)
{
    for (double sampleRate : {44100.0, 48000.0, 96000.0})
    {
        SCOPED_TRACE(sampleRate);
        TransientDetector detector;
        detector.beginBlock(sampleRate, 0.0f);
        // One second of samples: the first second lets the envelopes settle and is not scored, and
        // the next ten seconds are.
        const int settle = static_cast<int>(sampleRate);
        float worstRatio = 0.0f;
        int firings = 0;
        for (int i = 0; i < settle * 11; ++i)
        {
            const float x = 0.5f * static_cast<float>(std::sin(2.0 * PI * 100.0 * i / sampleRate));
            const bool fired = detector.process(0, x);
            if (i >= settle)
            {
                firings += fired ? 1 : 0;
                // This is the largest ratio seen of channel 0's first envelope value to its
                // second; a steady tone must keep it under 1.4.
                worstRatio = std::max(worstRatio, detector.transEnv[0][0] / detector.transEnv[0][1]);
            }
        }
        EXPECT_EQ(firings, 0);
        EXPECT_LT(worstRatio, 1.4f);
    }
}

TEST(TransientDetector, ClickTrainAfterSilenceFiresOncePer80Ms)
{
    const double sampleRate = 44100.0;
    // 3528 samples is 0.08 s at 44100 Hz, and 882 divides it exactly four times, so every fourth
    // click lands exactly where the previous hold-off ends.
    const int holdOff = 3528;   // 80 ms
    const int clickEvery = 882; // 20 ms
    TransientDetector detector;
    detector.beginBlock(sampleRate, 0.5f);

    std::vector<int> fired[2];
    // A second of silence comes first, so the click at t = 0 meets settled, empty envelopes.
    const int silence = 44100;
    for (int i = 0; i < silence + 44100; ++i)
    {
        const int t = i - silence;
        const float click = (t >= 0 && t % clickEvery == 0) ? 1.0f : 0.0f;
        // Channel 1 gets the same train, delayed by 10 ms: its own hold-off keeps its own time.
        const int t1 = t - 441;
        const float click1 = (t1 >= 0 && t1 % clickEvery == 0) ? 0.8f : 0.0f;
        if (detector.process(0, click))
            fired[0].push_back(t);
        if (detector.process(1, click1))
            fired[1].push_back(t1);
    }

    for (int k = 0; k < 2; ++k)
    {
        SCOPED_TRACE(k);
        // Firings fall at t = n * 3528. Within the 44100 samples after the silence, n runs 0..12
        // (12 * 3528 = 42336), giving 13 per channel. Channel 1 records its times against its own
        // delayed train.
        ASSERT_EQ(fired[k].size(), 13u); // 0, 80, ... 960 ms
        for (size_t n = 0; n < fired[k].size(); ++n)
            EXPECT_EQ(fired[k][n], static_cast<int>(n) * holdOff);
    }
}

TEST(TransientDetector, ThresholdFollowsTrans)
{
    // A level that jumps by `ratio` after a long steady stretch.
    struct Case
    {
        float trans;
        float ratio;
        bool fires;
    };
    // With Trans 0, a jump of 1.4 times is ignored but 1.7 fires; with Trans 1, even 3 times is
    // ignored while 6 fires. So a larger Trans raises the size of jump needed.
    const Case cases[] = {{0.0f, 3.0f, true}, {0.33f, 3.0f, true}, {1.0f, 3.0f, false},
                          {1.0f, 6.0f, true}, {0.0f, 1.4f, false}, {0.0f, 1.7f, true}};
    for (const auto& c : cases)
    {
        TransientDetector detector;
        detector.beginBlock(48000.0, c.trans);
        bool firedAfterJump = false;
        for (int i = 0; i < 48000 * 3; ++i)
        {
            const float level = i < 48000 * 2 ? 0.1f : 0.1f * c.ratio;
            // Alternating the sign at a fixed level keeps the magnitude constant, so the only
            // change the detector sees is the step at two seconds.
            const float x = (i % 2 == 0) ? level : -level;
            const bool fired = detector.process(0, x);
            if (i >= 48000 * 2)
                firedAfterJump = firedAfterJump || fired;
        }
        EXPECT_EQ(firedAfterJump, c.fires) << "trans " << c.trans << " ratio " << c.ratio;
    }
}

TEST(TransientDetector, ResetClearsEnvelopesAndHoldOff)
{
    TransientDetector detector;
    detector.beginBlock(44100.0, 0.0f);
    // The zero sample must not fire, and the full-scale sample after it must; that firing arms a
    // hold-off, which reset is then shown to clear.
    ASSERT_TRUE(detector.process(0, 0.0f) == false);
    ASSERT_TRUE(detector.process(0, 1.0f));
    EXPECT_GT(detector.transHold[0], 0);
    detector.reset();
    EXPECT_EQ(detector.transHold[0], 0);
    EXPECT_EQ(detector.transEnv[0][0], 0.0f);
    EXPECT_EQ(detector.transEnv[0][1], 0.0f);
    EXPECT_TRUE(detector.process(0, 1.0f)) << "no hold-off left after reset";
}

// The processor runs the detectors a stretch at a time (both channels side by side): where they
// fire, and the envelopes and hold-offs they end with, must equal process() sample by sample, bit
// for bit, on clicks after silence, drum-like bursts, noise and a change of "Trans" between
// stretches, for one channel and for two, on every kernel path (SSE2 runs two channels side by side).
TEST(TransientDetector, StretchEqualsProcessingEverySample)
{
    const int length = 96000;
    std::vector<float> channels[2] = {std::vector<float>(length), std::vector<float>(length)};
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> uniform(-1.0f, 1.0f);
    for (int i = 0; i < length; ++i)
    {
        const int phase = i % 11025;
        // Left: decaying bursts with silence between; right: clicks over quiet noise, then loud noise.
        channels[0][static_cast<size_t>(i)] = phase < 3000 ? uniform(rng) * std::exp(-phase / 400.0f) : 0.0f;
        channels[1][static_cast<size_t>(i)] =
            i < length / 2 ? (i % 4410 == 0 ? 0.9f : 0.001f * uniform(rng)) : 0.5f * uniform(rng);
    }

    for (KernelPath path : availableKernelPaths())
        for (int numChannels : {1, 2})
        {
            SCOPED_TRACE(std::string(KernelPaths::name(path)) + ", " + std::to_string(numChannels) + " channels");
            TransientDetector bySample, byStretch;
            // Stretch sizes cycle through 256, 1, 77, 256, 5 and 200, so one-sample and odd-length
            // stretches fall across the boundaries of any side-by-side kernel width.
            const int sizes[] = {256, 1, 77, 256, 5, 200};
            int fired = 0;
            for (int start = 0, stretches = 0; start < length; ++stretches)
            {
                // Trans changes at length / 3 and 2 * length / 3, but only at the start of a
                // stretch, because both detectors take it once per beginBlock.
                const float trans = start < length / 3 ? 0.0f : start < 2 * length / 3 ? 0.5f : 0.02f;
                bySample.beginBlock(48000.0, trans);
                byStretch.beginBlock(48000.0, trans);
                const int n = std::min(sizes[stretches % 6], length - start);

                std::vector<std::uint8_t> expected[2] = {std::vector<std::uint8_t>(static_cast<size_t>(n), 0),
                                                         std::vector<std::uint8_t>(static_cast<size_t>(n), 0)};
                for (int i = 0; i < n; ++i)
                    for (int c = 0; c < numChannels; ++c)
                        if (bySample.process(c, channels[c][static_cast<size_t>(start + i)]))
                            expected[c][static_cast<size_t>(i)] = 4;

                std::vector<std::uint8_t> got[2] = {std::vector<std::uint8_t>(static_cast<size_t>(n), 0),
                                                    std::vector<std::uint8_t>(static_cast<size_t>(n), 0)};
                const float* inputs[2] = {channels[0].data() + start, channels[1].data() + start};
                std::uint8_t* out[2] = {got[0].data(), got[1].data()};
                byStretch.processStretch(inputs, numChannels, n, out, 4, path);

                // Channel 1 is compared even in the one-channel runs. There, the per-sample
                // detector never touches it, so processStretch must leave its marks, envelopes and
                // hold-off exactly as they started.
                for (int c = 0; c < 2; ++c)
                {
                    ASSERT_EQ(got[c], expected[c]) << "channel " << c << ", stretch at " << start;
                    fired += static_cast<int>(std::count(got[c].begin(), got[c].end(), 4));
                    // Envelopes are compared with memcmp rather than float equality, so the match
                    // is bit for bit.
                    ASSERT_EQ(std::memcmp(byStretch.transEnv[c], bySample.transEnv[c], sizeof bySample.transEnv[c]), 0);
                    ASSERT_EQ(byStretch.transHold[c], bySample.transHold[c]);
                }
                start += n;
            }
            EXPECT_GE(fired, 8) << "the material must make the detectors fire";
        }
}
