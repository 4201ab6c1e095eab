// vortrel-render run by a user whose language writes decimals with a comma: the tool takes the
// user's language, and reads and prints numbers with a decimal point all the same.

#include <gtest/gtest.h>

#include "ToolRunner.h"
#include "support/TestSupport.h"

using namespace rtest;

using RenderToolLanguage = ToolTest;

TEST_F(RenderToolLanguage, FractionsOnTheCommandLineReadTheSameUnderACommaDecimalLanguage)
{
    // The child inherits the language through the environment.
    vtest::CommaDecimalLocale german;
    ASSERT_TRUE(german.active) << german.why;

    writeWav(file("in.wav"), sine(2, 4410, 300.0, 0.3f), RATE);
    const auto render = tool({"--quiet", "--set", "Chaos=0.7", "--set", "Input Gain=-6.5 dB", "--bpm", "97.5", "--tail",
                              "0.25", "--save-state", "s.bin", "in.wav", "out.wav"});
    ASSERT_EQ(render.exitCode, 0) << render.err;
    // 0.1 s of input and a quarter of a second of tail.
    EXPECT_EQ(readAudio(file("out.wav")).getNumSamples(), 4410 + 11025);

    const auto listed = tool({"--list-params", "--state", "s.bin"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("Chaos         Chaos         0.70"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("Input Gain    Input Gain    -6.50"), std::string::npos) << listed.out;
}
