// vortrel-render run by a user whose language writes decimals with a comma: the tool takes the
// user's language, and reads and prints numbers with a decimal point all the same.

#include <gtest/gtest.h>

#include "ToolRunner.h"
#include "support/TestSupport.h"

#include <cmath>

using namespace rtest;

TEST(RenderToolLanguage, FractionsOnTheCommandLineReadTheSameUnderACommaDecimalLanguage)
{
    // The child inherits the language through the environment.
    vtest::CommaDecimalLocale german;
    ASSERT_TRUE(german.active) << german.why;

    const auto dir = juce::File::createTempFile("vortrel-render-language");
    dir.createDirectory();
    const auto home = dir.getChildFile("home");
    home.createDirectory();

    juce::AudioBuffer<float> input(2, 4410);
    for (int i = 0; i < input.getNumSamples(); ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample(ch, i, 0.3f * static_cast<float>(std::sin(0.02 * i)));
    writeWav(dir.getChildFile("in.wav"), input, 44100.0);

    const auto render = runTool({"--quiet", "--set", "Chaos=0.7", "--set", "Input Gain=-6.5 dB", "--bpm", "97.5",
                                 "--tail", "0.25", "--save-state", "s.bin", "in.wav", "out.wav"},
                                dir, homeEnv(home));
    ASSERT_EQ(render.exitCode, 0) << render.err;
    // 0.1 s of input and a quarter of a second of tail.
    EXPECT_EQ(readAudio(dir.getChildFile("out.wav")).getNumSamples(), 4410 + 11025);

    const auto listed = runTool({"--list-params", "--state", "s.bin"}, dir, homeEnv(home));
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("Chaos         Chaos         0.70"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Input Gain    Input Gain    -6.50"), std::string::npos) << listed.out;
    dir.deleteRecursively();
}
