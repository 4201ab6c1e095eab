#include "engine/TransientDetector.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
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
    const int holdOff = 3528;   // 80 ms
    const int clickEvery = 882; // 20 ms
    TransientDetector detector;
    detector.beginBlock(sampleRate, 0.5f);

    std::vector<int> fired[2];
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
    ASSERT_TRUE(detector.process(0, 0.0f) == false);
    ASSERT_TRUE(detector.process(0, 1.0f));
    EXPECT_GT(detector.transHold[0], 0);
    detector.reset();
    EXPECT_EQ(detector.transHold[0], 0);
    EXPECT_EQ(detector.transEnv[0][0], 0.0f);
    EXPECT_EQ(detector.transEnv[0][1], 0.0f);
    EXPECT_TRUE(detector.process(0, 1.0f)) << "no hold-off left after reset";
}
