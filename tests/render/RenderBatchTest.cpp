// vortrel-render for sound design, end to end on the built bundle: automation, batches, takes,
// job files, JSON output, and the failures a long batch must survive.

#include <gtest/gtest.h>

#include "ToolRunner.h"
#include "support/TestSupport.h"

#include <cmath>
#include <csignal>
#include <random>
#include <thread>

using namespace rtest;

namespace
{
// A fixture that adds a whole-file reader; renders in these tests are compared by their bytes,
// headers included.
class RenderBatch : public ToolTest
{
protected:
    juce::MemoryBlock bytes(const juce::String& name) const
    {
        juce::MemoryBlock data;
        file(name).loadFileAsData(data);
        return data;
    }
};

// Noise bursts over a sine, different for each seed: material for the random jumps.
juce::AudioBuffer<float> busyMaterial(int length, unsigned seed)
{
    // A base sine at 150 + 20 × seed Hz (170 Hz for seed 1). Noise is added only in the even
    // 4410-sample stretches, where i / 4410 is even, and decays with a 600-sample time constant
    // from the start of each stretch.
    auto audio = sine(2, length, 150.0 + 20.0 * seed, 0.3f);
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
    for (int i = 0; i < length; ++i)
        if ((i / 4410) % 2 == 0)
            for (int ch = 0; ch < 2; ++ch)
                audio.addSample(ch, i, noise(rng) * std::exp(-(i % 4410) / 600.0f));
    return audio;
}

// Full chaos and a fully wet mix with frequent glitches and reversals, so that a different seed
// visibly changes the output.
const std::vector<std::string> GLITCHY = {"--set", "Chaos=1",          "--set", "Glitch Prob=0.6",
                                          "--set", "Reverse Prob=0.5", "--set", "DryWet=1"};

// Joins argument lists; a is taken by value, so the left operand is copied and not changed.
std::vector<std::string> operator+(std::vector<std::string> a, const std::vector<std::string>& b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

// The positions where a sync step restarts the chopper's fade-in: an exact 0 after sound.
std::vector<int> syncJumps(const juce::AudioBuffer<float>& output)
{
    // Looks at channel 0 only. A jump is a sample of exactly 0.0 whose 32 predecessors reach above
    // 0.01; starting at 64 keeps every i - k inside the buffer.
    const float* y = output.getReadPointer(0);
    std::vector<int> jumps;
    for (int i = 64; i < output.getNumSamples(); ++i)
    {
        float before = 0.0f;
        for (int k = 1; k <= 32; ++k)
            before = std::max(before, std::abs(y[i - k]));
        if (juce::exactlyEqual(y[i], 0.0f) && before > 0.01f)
            jumps.push_back(i);
    }
    return jumps;
}
} // namespace

TEST_F(RenderBatch, AutomatedDryWetRampsFromDryToWetAtTheAutomationResolution)
{
    // With the input gain at its floor the wet signal is ~-72 dB, so the output is the dry signal
    // times the mix's dry gain, sqrt(1 - DryWet). The ramp runs from 0.25 s to 1.25 s.
    const int length = 66150;
    const auto input = sine(2, length, 441.0, 0.5f);
    writeWav(file("in.wav"), input, RATE);
    const auto r = tool({"--set", "Input Gain=-72", "--automate", "DryWet=0.25:0,1.25s:1", "--seed", "1", "--bits",
                         "32", "--quiet", "in.wav", "out.wav"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto output = readAudio(file("out.wav"));
    ASSERT_EQ(output.getNumSamples(), length);

    // The expected dry gain at a sample: the mix rises linearly from 0 at sample 11025 to 1 at
    // 55125. At sample 33075 the mix is 0.5 and the gain is sqrt(0.5), about 0.707.
    const auto law = [](double sample)
    {
        const double mix = juce::jlimit(0.0, 1.0, (sample - 11025.0) / 44100.0);
        return std::sqrt(1.0 - mix);
    };
    // The dry gain of each 64-sample window, by least squares against the input.
    for (int start = 512; start + 64 <= length; start += 64)
    {
        // gain = Σxy / Σxx is the least-squares factor fitting the output to the input over the
        // window; the wet residue near -72 dB barely moves it.
        double xy = 0.0, xx = 0.0;
        for (int i = start; i < start + 64; ++i)
        {
            xy += static_cast<double>(output.getSample(0, i)) * input.getSample(0, i);
            xx += static_cast<double>(input.getSample(0, i)) * input.getSample(0, i);
        }
        const double gain = xy / xx;
        const double centre = start + 32.0;
        // A value reaches the plug-in at the start of its block (at most 64 samples apart) and the
        // mix glides across the block; the parameter's 0.001 step adds 22 samples either way.
        EXPECT_LE(gain, law(centre - 64 - 64 - 32) + 0.002) << "window at " << start;
        EXPECT_GE(gain, law(centre + 32 + 32) - 0.002) << "window at " << start;
        // Windows ending before the ramp must be fully dry; windows starting two windows past its
        // end at 55125 must be fully wet.
        if (start < 11025 - 64)
        {
            EXPECT_NEAR(gain, 1.0, 0.002) << "dry before the ramp, window at " << start;
        }
        if (start > 55125 + 128)
        {
            EXPECT_NEAR(gain, 0.0, 0.002) << "wet after the ramp, window at " << start;
        }
    }
}

TEST_F(RenderBatch, AnAutomatedValueHoldsFromTheFirstSampleAsSetWouldGiveIt)
{
    // One point at 0 is the same render as --set, byte for byte, whatever the block size: the value
    // is in the state the plug-in starts from, not sent with the first block.
    writeWav(file("in.wav"), busyMaterial(30000, 7), RATE, 24);
    const std::pair<const char*, const char*> values[] = {
        {"DryWet", "0.3"}, {"Input Gain", "-6 dB"}, {"Rate", "2.5"}, {"Sync On", "On"}};
    // Four block sizes, one of them not a power of two, times four kinds of parameter: a mix, a
    // gain in dB, a rate and an on/off switch.
    for (const char* block : {"64", "512", "2048", "3000"})
        for (const auto& [id, value] : values)
        {
            SCOPED_TRACE(std::string(id) + " at --block " + block);
            // --overwrite lets every pass reuse the same two output names.
            const std::vector<std::string> common = {"--block", block, "--seed", "21", "--overwrite", "--quiet"};
            ASSERT_EQ(tool(GLITCHY + common +
                           std::vector<std::string>{"--set", std::string(id) + "=" + value, "in.wav", "set.wav"})
                          .exitCode,
                      0);
            const auto r = tool(
                GLITCHY + common +
                std::vector<std::string>{"--automate", std::string(id) + "=0:" + value, "in.wav", "automated.wav"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // Whole files are compared, so a difference in any single sample or in the header
            // fails.
            EXPECT_TRUE(bytes("automated.wav") == bytes("set.wav"));
        }
}

TEST_F(RenderBatch, AJumpLandsWithinTheAutomationStepWhateverTheBlock)
{
    // All wet with the input gain at its floor is near silence; all dry is the input itself (a sine
    // below the clipper's knee). The jump to dry at 1 s (not on a block boundary) must be complete
    // `--automation-step` samples after it, and nothing of it may show before it. (The first block
    // after preparing glides the mix from the plug-in's starting gains, with or without automation.)
    const auto input = sine(2, 66150, 441.0, 0.5f);
    writeWav(file("in.wav"), input, RATE);
    const struct
    {
        const char *block, *step;
    } cases[] = {{"2048", "8"}, {"512", "64"}, {"4096", "1"}, {"100", "32"}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("--block ") + c.block + " --automation-step " + c.step);
        // The points 0:1 and 1:1 hold the mix fully wet until 1 s, and 1:0 at the same time makes
        // an instant jump to dry there.
        const auto r = tool({"--set", "Input Gain=-72", "--automate", "DryWet=0:1,1:1,1:0", "--block", c.block,
                             "--automation-step", c.step, "--seed", "1", "--bits", "32", "--overwrite", "--quiet",
                             "in.wav", "out.wav"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto output = readAudio(file("out.wav"));
        ASSERT_EQ(output.getNumSamples(), input.getNumSamples());
        // The output must equal the input from one step after 1 s on; with a step of 8 that is
        // from sample 44108.
        const int landed = 44100 + std::atoi(c.step);
        float before = 0.0f, after = 0.0f;
        // Starts at 4096, past the glide of the first block after preparing, which with --block
        // 4096 lasts that long.
        for (int i = 4096; i < 44100; ++i)
            before = std::max(before, std::abs(output.getSample(0, i)));
        for (int i = landed; i < output.getNumSamples(); ++i)
            after = std::max(after, std::abs(output.getSample(0, i) - input.getSample(0, i)));
        EXPECT_LT(before, 0.001f) << "the dry signal came through before the jump";
        // An error under 1e-6 against a 0.5 sine means the output is the input apart from float
        // rounding.
        EXPECT_LT(after, 1e-6f) << "the jump was not complete " << c.step << " samples after its time";
    }
}

TEST_F(RenderBatch, SubdivisionStepsAtItsPoint)
{
    // Synced at 150 BPM: 1/8 is 8820 samples and 1/16 is 4410. Subdivision switches to 1/16 ten
    // samples before the 1/16 step at 48510 (not a block boundary), so that step happens only if
    // the switch lands on its sample; a ramp would have switched halfway.
    writeWav(file("in.wav"), sine(1, 88200, 100.0, 0.5f), RATE);
    for (const char* block : {"512", "2048"})
    {
        SCOPED_TRACE(std::string("--block ") + block);
        // At 150 BPM a beat is 17640 samples, so 1/8 is 8820 and 1/16 is 4410; the point at 48500
        // is ten samples before 48510 = 11 × 4410.
        const auto r = tool({"--bpm",     "150",         "--set",    "Sync On=On", "--set",
                             "Rate=0.01", "--set",       "DryWet=1", "--automate", "Subdivision=0:1/8,48500smp:1/16",
                             "--block",   block,         "--seed",   "3",          "--bits",
                             "32",        "--overwrite", "--quiet",  "in.wav",     "out.wav"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto jumps = syncJumps(readAudio(file("out.wav")));
        std::vector<int> before, after;
        for (const int jump : jumps)
            (jump < 48500 ? before : after).push_back(jump);
        // At least three 1/8 steps show that the sync was really running before the switch.
        ASSERT_GE(before.size(), 3u);
        for (const int jump : before)
            EXPECT_EQ(jump % 8820, 0) << "a 1/8 step before the point: " << jump;
        ASSERT_FALSE(after.empty());
        EXPECT_EQ(after.front(), 48510);
        for (std::size_t k = 1; k < after.size(); ++k)
            EXPECT_EQ(after[k] - after[k - 1], 4410) << "1/16 steps after the point";
    }
}

TEST_F(RenderBatch, TimeUnitsAgreeAtTheGivenTempo)
{
    // One point in every unit: each spelling renders the same file; another time does not.
    writeWav(file("in.wav"), busyMaterial(88200, 2), RATE, 24);
    const struct
    {
        const char* timeSig;
        std::vector<std::string> times; // all 1.6 s at 150 BPM
    } cases[] = {
        {"4/4", {"1.6", "1.6s", "70560smp", "4b", "2bar", "2.1bar"}},
        {"3/4", {"1.6", "4b", "2.2bar"}},
        {"6/8", {"1.6", "8b", "2.3bar"}},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.timeSig);
        juce::MemoryBlock first;
        for (const auto& time : c.times)
        {
            SCOPED_TRACE(time);
            const auto r = tool(GLITCHY + std::vector<std::string>{"--bpm", "150", "--time-sig", c.timeSig,
                                                                   "--automate", "Chaos=0:0," + time + ":1", "--seed",
                                                                   "9", "--overwrite", "--quiet", "in.wav", "out.wav"});
            ASSERT_EQ(r.exitCode, 0) << r.err;
            // The first spelling's file becomes the reference the other spellings must equal.
            if (first.isEmpty())
                first = bytes("out.wav");
            else
                EXPECT_TRUE(bytes("out.wav") == first);
        }
        // A ramp ending at 1.2 s must give a different file, which shows the time is not ignored
        // altogether.
        const auto r = tool(GLITCHY + std::vector<std::string>{"--bpm", "150", "--time-sig", c.timeSig, "--automate",
                                                               "Chaos=0:0,1.2:1", "--seed", "9", "--overwrite",
                                                               "--quiet", "in.wav", "out.wav"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_FALSE(bytes("out.wav") == first) << "another time renders another file";
    }
}

TEST_F(RenderBatch, OneBrokenFileAmongGoodOnesFailsAloneAndIsNamed)
{
    const auto loops = file("loops");
    loops.createDirectory();
    for (const char* name : {"a.wav", "b.wav", "d.wav"})
        writeWav(loops.getChildFile(name), busyMaterial(22050, 1), RATE, 24);
    // c.wav starts like a WAV but is not one. notes.txt is skipped rather than counted, so 4
    // renders are tried and 1 fails.
    loops.getChildFile("c.wav").replaceWithText("RIFF, but not really a wave file at all");
    loops.getChildFile("notes.txt").replaceWithText("not audio: not rendered");

    const auto r = tool({"--out-dir", "out", "--jobs", "2", "--seed", "4", "loops"});
    // Exit code 3 goes with input that cannot be read, as with the missing automation file and the
    // cut input elsewhere in this file.
    EXPECT_EQ(r.exitCode, 3) << r.err;
    EXPECT_NE(r.err.find("c.wav"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not a WAV, AIFF or FLAC file"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("1 of 4 renders failed"), std::string::npos) << r.err;
    const auto out = file("out");
    for (const char* name : {"a.wav", "b.wav", "d.wav"})
        EXPECT_EQ(readAudio(out.getChildFile(name)).getNumSamples(), 22050) << name;
    EXPECT_FALSE(out.getChildFile("c.wav").exists());
    EXPECT_FALSE(out.getChildFile("notes.wav").exists());
    // A hidden file left in the output folder would be an unfinished render; none may remain.
    EXPECT_EQ(hiddenFiles(out).size(), 0) << hiddenFiles(out).joinIntoString(", ");
}

TEST_F(RenderBatch, TwoJobsRenderExactlyWhatOneJobRenders)
{
    const auto loops = file("loops");
    loops.createDirectory();
    for (unsigned i = 0; i < 3; ++i)
        writeWav(loops.getChildFile("loop" + juce::String(i) + ".wav"), busyMaterial(44100, i), RATE, 24);
    // 3 inputs × 2 variations give 6 files; the run with one job supplies the reference bytes.
    const auto common = GLITCHY + std::vector<std::string>{"--automate", "Rate=0:1,1:2", "--variations", "2",
                                                           "--seed",     "50",           "--quiet",      "loops"};
    ASSERT_EQ(tool(common + std::vector<std::string>{"--jobs", "1", "--out-dir", "one"}).exitCode, 0);
    const auto rendered = file("one").findChildFiles(juce::File::findFiles, false, "*.wav");
    EXPECT_EQ(rendered.size(), 6);
    // Two workers, and more workers than cores, staging and finishing around each other.
    for (const std::string jobs : {"2", "4"})
    {
        const auto dirName = "jobs" + jobs;
        ASSERT_EQ(tool(common + std::vector<std::string>{"--jobs", jobs, "--out-dir", dirName}).exitCode, 0);
        // The "*" pattern counts every file, so a stray temporary file would also break the count
        // of 6.
        EXPECT_EQ(file(dirName).findChildFiles(juce::File::findFiles, false, "*").size(), 6) << jobs;
        for (const auto& one : rendered)
        {
            juce::MemoryBlock a, b;
            one.loadFileAsData(a);
            file(dirName).getChildFile(one.getFileName()).loadFileAsData(b);
            EXPECT_TRUE(a == b) << one.getFileName() << " with --jobs " << jobs;
        }
    }
}

TEST_F(RenderBatch, TakesAreDistinctAndEachIsReproducedByItsSeed)
{
    writeWav(file("loop.wav"), busyMaterial(44100, 6), RATE, 24);
    // Takes are named after their seeds: base seed 100 gives take-100, take-101 and take-102.
    const auto r =
        tool(GLITCHY + std::vector<std::string>{"--variations", "3", "--seed", "100", "loop.wav", "take.wav"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto a = bytes("take-100.wav"), b = bytes("take-101.wav"), c = bytes("take-102.wav");
    // 24-bit stereo is 6 bytes a frame, so each file must hold more than all 44100 frames' worth
    // of bytes.
    ASSERT_GT(a.getSize(), 44100u * 6);
    EXPECT_FALSE(a == b);
    EXPECT_FALSE(b == c);
    EXPECT_FALSE(a == c);
    ASSERT_EQ(tool(GLITCHY + std::vector<std::string>{"--seed", "101", "--quiet", "loop.wav", "again.wav"}).exitCode,
              0);
    EXPECT_TRUE(bytes("again.wav") == b) << "take 2 again from its seed";

    // Without --seed a base seed is drawn and printed, and it renders the takes again.
    const auto drawn = tool(GLITCHY + std::vector<std::string>{"--variations", "2", "--out-dir", "drawn", "loop.wav"});
    ASSERT_EQ(drawn.exitCode, 0) << drawn.err;
    const auto at = drawn.err.find("seed ");
    ASSERT_NE(at, std::string::npos) << drawn.err;
    // The drawn seed is the number after the first "seed " on stderr; take 2 rendered with seed +
    // 1 and is named loop-<seed + 1>.wav.
    const auto seed = std::stoul(drawn.err.substr(at + 5));
    ASSERT_EQ(tool(GLITCHY +
                   std::vector<std::string>{"--seed", std::to_string(seed + 1), "--quiet", "loop.wav", "second.wav"})
                  .exitCode,
              0);
    juce::MemoryBlock second;
    file("drawn")
        .getChildFile("loop-" + juce::String(static_cast<juce::int64>(seed + 1)) + ".wav")
        .loadFileAsData(second);
    EXPECT_TRUE(second == bytes("second.wav"));
}

TEST_F(RenderBatch, AJobFileRendersEachLineWithItsOwnSettings)
{
    makeHomeWithFactoryPresets(home);
    writeWav(file("a.wav"), busyMaterial(22050, 1), RATE, 24);
    writeWav(file("b.wav"), busyMaterial(22050, 2), 48000.0, 24);
    // The first line uses object forms for set and automate, the second the command-line string
    // forms; the blank line between them must be skipped.
    file("jobs.jsonl")
        .replaceWithText(
            "{\"input\": \"a.wav\", \"output\": \"a-out.flac\", \"preset\": \"Factory/Chaos Shuffle\", \"set\": "
            "{\"DryWet\": 0.75, \"Sync On\": true}, \"automate\": {\"Rate\": [[0, 1], [\"1b\", 2.5]]}, \"seed\": 5, "
            "\"bpm\": 128, \"time_sig\": \"3/4\", \"tail\": 0.25, \"bits\": 16}\n"
            "\n"
            "{\"input\": \"b.wav\", \"output\": \"b-out.wav\", \"set\": [\"Chaos=0.5\", \"Glitch Prob=0.3\"], "
            "\"automate\": [\"DryWet=0:0,0.4:1\"], \"seed\": 6, \"format\": \"aiff\"}\n");
    // Two jobs render both lines side by side; each result is then compared with a one-off
    // command-line render.
    const auto r = tool({"--batch", "jobs.jsonl", "--jobs", "2", "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Each line renders as the same options on the command line do.
    ASSERT_EQ(tool({"--preset",   "Factory/Chaos Shuffle",
                    "--set",      "DryWet=0.75",
                    "--set",      "Sync On=On",
                    "--automate", "Rate=0:1,1b:2.5",
                    "--seed",     "5",
                    "--bpm",      "128",
                    "--time-sig", "3/4",
                    "--tail",     "0.25",
                    "--bits",     "16",
                    "--quiet",    "a.wav",
                    "a-cli.flac"})
                  .exitCode,
              0);
    ASSERT_EQ(tool({"--set", "Chaos=0.5", "--set", "Glitch Prob=0.3", "--automate", "DryWet=0:0,0.4:1", "--seed", "6",
                    "--format", "aiff", "--quiet", "b.wav", "b-cli.wav"})
                  .exitCode,
              0);
    EXPECT_TRUE(bytes("a-out.flac") == bytes("a-cli.flac"));
    EXPECT_TRUE(bytes("b-out.wav") == bytes("b-cli.wav"));

    // A part of the file through standard input, as GNU parallel hands it over.
    RunControl piped;
    // Index 2 is the second job, after the blank line; its output is moved into a folder "part"
    // that nothing here creates beforehand.
    piped.input = juce::StringArray::fromLines(file("jobs.jsonl").loadFileAsString())[2]
                      .replace("b-out", "part/b-piped")
                      .toStdString() +
                  "\n";
    ASSERT_EQ(tool({"--batch", "-", "--quiet"}, piped).exitCode, 0);
    EXPECT_TRUE(bytes("part/b-piped.wav") == bytes("b-cli.wav"));
    // 22050 input samples plus the 0.25 s tail of 11025 samples.
    EXPECT_EQ(readAudio(file("a-out.flac")).getNumSamples(), 22050 + 11025);
    // The "format" field decides the content despite the .wav name: the file begins with the AIFF
    // "FORM" chunk.
    EXPECT_EQ(bytes("b-out.wav").toString().substring(0, 4), "FORM");
}

TEST_F(RenderBatch, JsonOutputIsOneObjectPerFileAndNothingElse)
{
    writeWav(file("in").getChildFile("good.wav"), busyMaterial(22050, 3), RATE, 24);
    file("in").createDirectory();
    writeWav(file("in").getChildFile("good.wav"), busyMaterial(22050, 3), RATE, 24);
    file("in").getChildFile("broken.wav").replaceWithText("RIFF and nothing");
    const auto r = tool(GLITCHY + std::vector<std::string>{"--json", "--automate", "DryWet=0:0,0.3:1", "--seed", "8",
                                                           "--out-dir", "out", "in"});
    EXPECT_EQ(r.exitCode, 3) << r.err;

    const auto lines = juce::StringArray::fromLines(juce::String(r.out).trim());
    // Exactly two lines, one per input, and nothing else on standard output.
    ASSERT_EQ(lines.size(), 2) << r.out;
    std::map<juce::String, juce::var> byName;
    for (const auto& line : lines)
    {
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(line, parsed).wasOk()) << line;
        // Records are keyed by input file name, so the checks do not depend on the order of the
        // lines.
        byName[juce::File(parsed["input"].toString()).getFileName()] = parsed;
    }
    const auto good = byName["good.wav"];
    EXPECT_EQ(good["status"].toString(), "ok");
    EXPECT_TRUE(good["error"].isVoid());
    EXPECT_EQ(good["output"].toString(), file("out").getChildFile("good.wav").getFullPathName());
    EXPECT_EQ(static_cast<int>(good["seed"]), 8);
    EXPECT_EQ(static_cast<double>(good["sample_rate"]), RATE);
    EXPECT_EQ(static_cast<int>(good["channels"]), 2);
    EXPECT_EQ(static_cast<int>(good["samples"]), 22050);
    EXPECT_DOUBLE_EQ(static_cast<double>(good["duration_seconds"]), 0.5);
    EXPECT_GT(static_cast<double>(good["realtime_factor"]), 0.0);
    // The time of the second DryWet point, kept as it was written: "0.3".
    EXPECT_EQ(good["automation"]["DryWet"][1][0].toString(), "0.3");
    // Four entries, one for each --set in GLITCHY.
    EXPECT_EQ(good["set"].size(), 4);

    const auto audio = readAudio(file("out").getChildFile("good.wav"));
    double squares = 0.0;
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
    {
        peak = std::max(peak, audio.getMagnitude(ch, 0, audio.getNumSamples()));
        for (int i = 0; i < audio.getNumSamples(); ++i)
            squares += static_cast<double>(audio.getSample(ch, i)) * audio.getSample(ch, i);
    }
    // The file holds 24-bit samples; the figures come from the rendered floats.
    EXPECT_NEAR(static_cast<double>(good["peak_dbfs"]), 20.0 * std::log10(peak), 0.01);
    // RMS over both channels: the squares of 2 × 22050 samples.
    EXPECT_NEAR(static_cast<double>(good["rms_dbfs"]), 20.0 * std::log10(std::sqrt(squares / (2 * 22050))), 0.01);

    const auto broken = byName["broken.wav"];
    EXPECT_EQ(broken["status"].toString(), "failed");
    // A failed file's record carries exit code 3, the same code the whole run ends with.
    EXPECT_EQ(static_cast<int>(broken["exit_code"]), 3);
    EXPECT_NE(broken["error"].toString().indexOf("not a WAV"), -1);
}

TEST_F(RenderBatch, DefaultsStartFromTheParametersDefaultsNotTheFirstPreset)
{
    makeHomeWithFactoryPresets(home); // the first preset, "8-Bit Crunch", lowers "Bit Depth"
    const auto first = tool({"--list-params"});
    const auto defaults = tool({"--list-params", "--defaults"});
    ASSERT_EQ(defaults.exitCode, 0) << defaults.err;
    // Listing columns are padded, so matching the value with its trailing space pins it exactly:
    // 24, not 240.
    EXPECT_EQ(first.out.find("Bit Depth     Bit Depth     24 "), std::string::npos) << first.out;
    EXPECT_NE(defaults.out.find("Bit Depth     Bit Depth     24 "), std::string::npos) << defaults.out;
    EXPECT_NE(defaults.out.find("DryWet        Dry/Wet       0.50 "), std::string::npos) << defaults.out;
    EXPECT_NE(defaults.out.find("--automate"), std::string::npos) << "the automation syntax is explained";

    // A render from the defaults is a render with an empty library.
    writeWav(file("in.wav"), busyMaterial(22050, 4), RATE, 24);
    ASSERT_EQ(tool({"--defaults", "--set", "Chaos=0.8", "--seed", "2", "--quiet", "in.wav", "a.wav"}).exitCode, 0);
    // With the library empty there is no first preset to start from, so this render must match the
    // one made with --defaults.
    emptyLibrary();
    ASSERT_EQ(tool({"--set", "Chaos=0.8", "--seed", "2", "--quiet", "in.wav", "b.wav"}).exitCode, 0);
    EXPECT_TRUE(bytes("a.wav") == bytes("b.wav"));
}

// Every case must be refused with its exit code and message, print nothing on stdout, write no
// output or hidden file, and leave outs/in.wav as it was.
TEST_F(RenderBatch, BadAutomationBatchesAndFormatsAreCommandLineErrors)
{
    writeWav(file("in.wav"), sine(2, 4410, 440.0, 0.5f), RATE, 16);
    writeWav(file("other.wav"), sine(2, 4410, 440.0, 0.5f), RATE, 16);
    // Two commas in a row make the second line of bad.json invalid JSON.
    file("bad.json").replaceWithText("{\"DryWet\": [[0, 0],\n  [1, 1],,\n]}");
    // Valid JSON, but a list where an object of parameters is expected.
    file("list.json").replaceWithText("[[0, 0]]");
    // The second job carries a field the job format does not know.
    file("jobs.jsonl")
        .replaceWithText("{\"input\": \"in.wav\", \"output\": \"j.wav\"}\n{\"input\": \"in.wav\", "
                         "\"output\": \"k.wav\", \"speed\": 2}\n");
    // The second line stops in the middle of an object.
    file("badline.jsonl").replaceWithText("{\"input\": \"in.wav\", \"output\": \"j.wav\"}\n{\"input\": \n");
    file("empty").createDirectory();
    file("outs").createDirectory();
    // An existing output that every case must leave alone, including the case that targets it.
    file("outs").getChildFile("in.wav").replaceWithText("keep me");

    const struct
    {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"--automate", "Loudness=0:1", "in.wav", "out.wav"}, 2, "unknown parameter \"Loudness\""},
        {{"--automate", "DryWet=0:0,2:1,1:0.5", "in.wav", "out.wav"}, 2, "\"DryWet\" point 3 (1:0.5)"},
        {{"--automate", "DryWet=0:0,1:1.5", "in.wav", "out.wav"}, 2, "point 2 \"1:1.5\": \"Dry/Wet\" goes from 0 to 1"},
        {{"--automate", "Subdivision=0:1/5", "in.wav", "out.wav"}, 2, "one of 1/4"},
        {{"--automate", "DryWet=0:0,1m:1", "in.wav", "out.wav"}, 2, "the time \"1m\" is not a time"},
        {{"--automate", "DryWet=-1:0", "in.wav", "out.wav"}, 2, "is before the start"},
        {{"--automate", "DryWet=0.5bar:1", "in.wav", "out.wav"}, 2, "counts bars and beats from 1"},
        {{"--automate", "DryWet=2.x:1", "in.wav", "out.wav"}, 2, "is not a time"},
        {{"--automate", "DryWet=2.1.5bar:1", "in.wav", "out.wav"}, 2, "is not a bar position"},
        {{"--automate", "DryWet=1", "in.wav", "out.wav"}, 2, "write TIME:VALUE"},
        {{"--automate", "DryWet=0:0", "--automate", "Dry/Wet=1:1", "in.wav", "out.wav"}, 2, "automated twice"},
        {{"--automation", "bad.json", "in.wav", "out.wav"}, 2, "bad.json, line 2 column"},
        {{"--automation", "list.json", "in.wav", "out.wav"}, 2, "expected an object of parameters"},
        {{"--automation", "none.json", "in.wav", "out.wav"}, 3, "automation file"},
        {{"in.wav", "out.mp3"}, 2, "cannot write MP3 files (out.mp3); the tool writes WAV (.wav), AIFF"},
        {{"--format", "flac", "in.wav", "out.ogg"}, 2, "cannot write OGG files"},
        {{"--format", "mp3", "in.wav", "out.wav"}, 2, "the tool writes WAV (.wav), AIFF (.aiff, .aif) and FLAC"},
        {{"--out-dir", "o", "--name", "{stem}.mp3", "in.wav"}, 2, "cannot write MP3 files ({stem}.mp3)"},
        {{"in.wav", "-"}, 2, "the tool writes files, not standard output"},
        {{"--out-dir", "o", "--name", "{stem}-{take}.wav", "in.wav"}, 2, "\"{take}\" is not one of"},
        {{"--out-dir", "o", "--name", "same.wav", "in.wav", "other.wav"}, 2, "two renders would write"},
        {{"--out-dir", "o", "--variations", "2", "--name", "{stem}.wav", "in.wav"}, 2, "two renders would write"},
        {{"--out-dir", "outs", "in.wav", "other.wav"}, 4, "the output exists"},
        {{"--out-dir", ".", "in.wav"}, 4, "the output is the input"},
        {{"--out-dir", "o", "empty"}, 3, "no audio files"},
        {{"--variations", "0", "in.wav", "out.wav"}, 2, "--variations takes a whole number from 1"},
        {{"--jobs", "0", "in.wav", "out.wav"}, 2, "--jobs takes a whole number from 1 to 64"},
        {{"--automation-step", "0", "in.wav", "out.wav"}, 2, "--automation-step takes a whole number"},
        {{"--variations", "2", "--save-state", "s.bin", "in.wav", "out.wav"}, 2, "--save-state takes one render"},
        {{"--defaults", "--preset", "Factory/Lo-Fi Radio", "in.wav", "out.wav"}, 2, "use only one of"},
        {{"--batch", "jobs.jsonl"}, 2, "jobs.jsonl line 2: unknown field \"speed\""},
        {{"--batch", "badline.jsonl"}, 2, "badline.jsonl line 2: not JSON"},
        {{"--batch", "jobs.jsonl", "in.wav"}, 2, "--batch takes its inputs and outputs from the job file"},
        {{"--plugin", "nowhere.vst3", "in.wav", "out.wav"}, 1, "no plug-in at"},
    };
    for (const auto& c : cases)
    {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const auto r = refused(c.args, c.code, c.message);
        EXPECT_TRUE(r.out.empty()) << r.out;
        // "-" is on the list so that an output written to a file literally named "-" would be
        // caught.
        for (const char* name : {"out.wav", "out.mp3", "out.ogg", "j.wav", "k.wav", "o", "-"})
            EXPECT_FALSE(file(name).exists()) << name;
        EXPECT_EQ(file("outs").getChildFile("in.wav").loadFileAsString(), "keep me");
        // dir is the test's working folder; no temporary file may be left there after a refusal.
        EXPECT_EQ(hiddenFiles(dir).size(), 0) << hiddenFiles(dir).joinIntoString(", ");
    }
}

TEST_F(RenderBatch, ABundleThatDoesNotLoadIsExitCodeOne)
{
    writeWav(file("in.wav"), sine(2, 4410, 440.0, 0.5f), RATE, 16);
    const auto bundle = file("Broken.vst3");
    bundle.getChildFile("Contents/x86_64-linux").createDirectory();
    // The bundle's library is plain text, so loading it fails with exit code 1 and the bundle is
    // named in the error.
    bundle.getChildFile("Contents/x86_64-linux/Broken.so").replaceWithText("not a shared library");
    const auto r = tool({"--plugin", "Broken.vst3", "in.wav", "out.wav"});
    EXPECT_EQ(r.exitCode, 1) << r.err;
    EXPECT_NE(r.err.find("Broken.vst3"), std::string::npos) << r.err;
    EXPECT_FALSE(file("out.wav").exists());
    EXPECT_EQ(hiddenFiles(dir).size(), 0);
}

TEST_F(RenderBatch, AWriteThatFailsPartWayLeavesNothing)
{
    // The file-size limit stops the writes part-way, as a full disk does. A short render under the
    // limit in the same batch is finished and kept, whether the files render one at a time or not.
    writeWav(file("in.wav"), sine(2, 441000, 440.0, 0.5f), RATE, 16);
    writeWav(file("short.wav"), sine(2, 11025, 440.0, 0.5f), RATE, 16);
    const std::vector<std::vector<std::string>> cases{
        {"in.wav"}, {"--jobs", "1", "short.wav", "in.wav"}, {"--jobs", "2", "short.wav", "in.wav"}};
    for (const auto& inputs : cases)
    {
        SCOPED_TRACE(inputs.size() == 1 ? std::string("one file") : "--jobs " + inputs[1]);
        file("out").deleteRecursively();
        RunControl control;
        control.fileSizeLimit = 200000;
        const auto r = tool(std::vector<std::string>{"--out-dir", "out"} + inputs, control);
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_NE(r.err.find("writing failed"), std::string::npos) << r.err;
        EXPECT_FALSE(file("out/in.wav").exists());
        // short.wav is expected in the output only in the cases that list it as an input.
        EXPECT_EQ(file("out/short.wav").existsAsFile(), inputs.size() > 1);
        EXPECT_EQ(hiddenFiles(file("out")).size(), 0) << hiddenFiles(file("out")).joinIntoString(", ");
    }

    // A disk that fills at the very last byte: what the writer still holds when it is closed (a
    // FLAC file's last frame, a header) is checked as every block before it is.
    for (const char* name : {"last.wav", "last.aiff", "last.flac"})
    {
        SCOPED_TRACE(name);
        const std::vector<std::string> args{"--seed", "1", "--quiet", "short.wav", name};
        ASSERT_EQ(tool(args).exitCode, 0);
        // A first render without a limit gives the exact size, so a limit one byte smaller fails
        // only at the very end of the write.
        const auto whole = file(name).getSize();
        ASSERT_TRUE(file(name).deleteFile());
        RunControl control;
        control.fileSizeLimit = whole - 1;
        const auto r = tool(args, control);
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_NE(r.err.find("writing failed"), std::string::npos) << r.err;
        EXPECT_FALSE(file(name).exists());
        EXPECT_EQ(hiddenFiles(dir).size(), 0) << hiddenFiles(dir).joinIntoString(", ");
    }
}

TEST_F(RenderBatch, InterruptedRendersLeaveNoPartialFile)
{
    // Long enough that the signal arrives while the temporary files are being written.
    writeWav(file("in.wav"), sine(2, 44100 * 120, 440.0, 0.5f), RATE, 16);
    for (const int signalNumber : {SIGINT, SIGTERM})
    {
        SCOPED_TRACE(signalNumber);
        file("out").deleteRecursively();
        RunControl control;
        control.whileRunning = [&](int pid)
        {
            // Waits up to 30 s (3000 × 10 ms) for a hidden temporary file to appear in out, then
            // signals the child while it writes.
            for (int wait = 0; wait < 3000 && hiddenFiles(file("out")).isEmpty(); ++wait)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ::kill(pid, signalNumber);
        };
        const auto r = tool({"--out-dir", "out", "--variations", "2", "--jobs", "2", "--seed", "1", "in.wav"}, control);
        // 128 plus the signal number, as shells report death by a signal.
        EXPECT_EQ(r.exitCode, 128 + signalNumber) << r.err;
        EXPECT_NE(r.err.find("vortrel-render: stopped by a signal; the files being written are removed"),
                  std::string::npos)
            << r.err;
        EXPECT_EQ(hiddenFiles(file("out")).size(), 0) << hiddenFiles(file("out")).joinIntoString(", ");
        EXPECT_EQ(file("out").findChildFiles(juce::File::findFiles, false, "*.wav").size(), 0);
    }

    // A signal in the moment between a file's creation and the program noting it down: with one
    // job the signal waits on the thread making the file, with two another thread takes it and
    // must wait for the file to be noted.
    for (const auto& jobs : {std::vector<std::string>{}, std::vector<std::string>{"--variations", "2", "--jobs", "2"}})
    {
        SCOPED_TRACE(jobs.empty() ? "one job" : "two jobs");
        file("out").deleteRecursively();
        auto env = homeEnv(home);
        env["LD_PRELOAD"] = VORTREL_SIGNAL_WHILE_CREATING;
        env["VORTREL_TEST_SIGNAL"] = std::to_string(SIGTERM);
        // runTool is used in place of tool so that this environment, with the preload and the
        // signal number, reaches the child.
        const auto r = runTool(std::vector<std::string>{"--out-dir", "out", "--seed", "1"} + jobs +
                                   std::vector<std::string>{"in.wav"},
                               dir, env);
        EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
        EXPECT_EQ(hiddenFiles(file("out")).size(), 0) << hiddenFiles(file("out")).joinIntoString(", ");
        EXPECT_EQ(file("out").findChildFiles(juce::File::findFiles, false, "*.wav").size(), 0);
    }

    // With --json, standard output ends with a record of the stop: the signal, and the output whose
    // file was being written and is removed. (One job: the signal lands as that file is made.)
    {
        file("out").deleteRecursively();
        auto env = homeEnv(home);
        env["LD_PRELOAD"] = VORTREL_SIGNAL_WHILE_CREATING;
        env["VORTREL_TEST_SIGNAL"] = std::to_string(SIGTERM);
        const auto r = runTool({"--out-dir", "out", "--seed", "1", "--json", "in.wav"}, dir, env);
        EXPECT_EQ(r.exitCode, 128 + SIGTERM) << r.err;
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(juce::String(r.out), parsed).wasOk()) << r.out;
        EXPECT_EQ(parsed["status"].toString(), "interrupted") << r.out;
        EXPECT_EQ(static_cast<int>(parsed["exit_code"]), 128 + SIGTERM) << r.out;
        EXPECT_EQ(parsed["signal"].toString(), "SIGTERM") << r.out;
        // "removed" must list exactly one path, the output that was being written.
        const auto* removed = parsed["removed"].getArray();
        ASSERT_NE(removed, nullptr) << r.out;
        ASSERT_EQ(removed->size(), 1) << r.out;
        EXPECT_EQ((*removed)[0].toString(), file("out/in.wav").getFullPathName());
        EXPECT_FALSE(file("out/in.wav").exists());
        EXPECT_EQ(hiddenFiles(file("out")).size(), 0) << hiddenFiles(file("out")).joinIntoString(", ");
    }

    // SIGKILL cannot be caught: its unfinished files stay until a later run into the folder finds
    // them a day old, removes them and says so. A fresh one may be another run's, and stays.
    file("out").deleteRecursively();
    RunControl control;
    control.whileRunning = [&](int pid)
    {
        for (int wait = 0; wait < 3000 && hiddenFiles(file("out")).isEmpty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        ::kill(pid, SIGKILL);
    };
    // SIGKILL cannot be caught, so the process ends without cleanup and its one hidden file stays.
    EXPECT_EQ(tool({"--out-dir", "out", "--seed", "1", "in.wav"}, control).exitCode, 128 + SIGKILL);
    const auto left = hiddenFiles(file("out"));
    ASSERT_EQ(left.size(), 1);
    const auto old = file("out").getChildFile(left[0]);
    // Backdated 25 hours, beyond the one-day age at which a later run removes the file.
    ASSERT_TRUE(old.setLastModificationTime(juce::Time::getCurrentTime() - juce::RelativeTime::hours(25)));
    // A fresh unfinished file must survive the next run, since it may belong to a run still
    // writing.
    file("out/.fresh.wav.partial").replaceWithText("being written");
    writeWav(file("short.wav"), sine(2, 4410, 440.0, 0.5f), RATE, 16);
    const auto r = tool({"--out-dir", "out", "--seed", "1", "--quiet", "short.wav"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("removed " + old.getFullPathName().toStdString() + ", an unfinished file"), std::string::npos)
        << r.err;
    EXPECT_FALSE(old.exists());
    EXPECT_TRUE(file("out/.fresh.wav.partial").existsAsFile());
}

TEST_F(RenderBatch, AutomationJobFilesAndJsonAreTheSameUnderACommaDecimalLanguage)
{
    writeWav(file("in.wav"), busyMaterial(22050, 5), RATE, 24);
    // Point times are written as a plain number and as "0.3s", and values carry fractions, so a
    // comma-decimal reading would change them.
    file("moves.json").replaceWithText("{\"Rate\": [[0.05, 0.5], [\"0.3s\", 2.25]]}");
    file("jobs.jsonl")
        .replaceWithText("{\"input\": \"in.wav\", \"output\": \"job.wav\", \"tail\": 0.1, "
                         "\"set\": {\"Chaos\": 0.75}, \"automate\": {\"DryWet\": [[0, 0.25], [\"0.5b\", 1]]}}\n");
    const std::vector<std::string> options = {"--automation", "moves.json", "--seed", "4", "--json"};
    const auto cli = options + std::vector<std::string>{"--tail",     "0.1",        "--set",
                                                        "Chaos=0.75", "--automate", "DryWet=0:0.25,0.5b:1"};
    // The reference render runs in the default language; the comma-decimal language holds only
    // inside the block below.
    const auto english = tool(cli + std::vector<std::string>{"in.wav", "english.wav"});
    ASSERT_EQ(english.exitCode, 0) << english.err;
    ToolRun german, job;
    {
        vtest::CommaDecimalLocale language;
        ASSERT_TRUE(language.active) << language.why;
        german = tool(cli + std::vector<std::string>{"in.wav", "german.wav"});
        // The job line repeats the command line's --tail, --set and --automate in JSON, while
        // --automation, --seed and --json come from options.
        job = tool(options + std::vector<std::string>{"--batch", "jobs.jsonl"});
    }
    ASSERT_EQ(german.exitCode, 0) << german.err;
    ASSERT_EQ(job.exitCode, 0) << job.err;
    EXPECT_TRUE(bytes("german.wav") == bytes("english.wav"));
    EXPECT_TRUE(bytes("job.wav") == bytes("english.wav"));
    juce::var parsed;
    ASSERT_TRUE(juce::JSON::parse(juce::String(german.out), parsed).wasOk()) << german.out;
    // 22050 samples make 0.5 s, plus the 0.1 s tail gives 0.6 s.
    EXPECT_DOUBLE_EQ(static_cast<double>(parsed["duration_seconds"]), 0.6);
    EXPECT_DOUBLE_EQ(static_cast<double>(parsed["tail_seconds"]), 0.1);
    // A raw text check that the number is printed with a point, since a parsed value would hide
    // how it was written.
    EXPECT_NE(german.out.find("\"duration_seconds\": 0.6,"), std::string::npos) << german.out;
}

TEST_F(RenderBatch, FoldersPresetsAndNamePatternsNameEveryOutput)
{
    makeHomeWithFactoryPresets(home);
    const auto loops = file("loops");
    loops.getChildFile("deep").createDirectory();
    writeWav(loops.getChildFile("kick.wav"), busyMaterial(4410, 1), RATE, 16);
    writeWav(loops.getChildFile("deep/hat.wav"), busyMaterial(4410, 2), RATE, 16);
    const std::vector<std::string> presets = {
        "--preset", "Factory/Chaos Shuffle", "--preset", "Factory/Reverse Wash", "--seed", "3", "--quiet"};

    // Not recursive: the subfolder is left out; two presets add -{preset} to the default name.
    ASSERT_EQ(tool(presets + std::vector<std::string>{"--out-dir", "flat", "--format", "flac", "loops"}).exitCode, 0);
    juce::StringArray flat;
    for (const auto& f : file("flat").findChildFiles(juce::File::findFiles, true))
        flat.add(f.getRelativePathFrom(file("flat")));
    // Sorted so the joined list does not depend on the order in which the folder is read.
    flat.sort(false);
    EXPECT_EQ(flat.joinIntoString("|"), "kick-Chaos Shuffle.flac|kick-Reverse Wash.flac");

    // Recursive, with a pattern: subfolders are kept, {n} counts the renders.
    ASSERT_EQ(tool(presets + std::vector<std::string>{"--out-dir", "deep", "--recursive", "--name",
                                                      "{preset}/{stem}-{n}-{seed}.{ext}", "loops"})
                  .exitCode,
              0);
    juce::StringArray deep;
    for (const auto& f : file("deep").findChildFiles(juce::File::findFiles, true))
        deep.add(f.getRelativePathFrom(file("deep")));
    deep.sort(false);
    // {n} counts renders across the whole run, so hat's renders are 1 and 2 and kick's are 3 and
    // 4; {seed} stays 3 for every render.
    EXPECT_EQ(deep.joinIntoString("|"), "Chaos Shuffle/kick-3-3.wav|Reverse Wash/kick-4-3.wav|"
                                        "deep/Chaos Shuffle/hat-1-3.wav|deep/Reverse Wash/hat-2-3.wav");

    // {n} is the render's number and nothing else: a control byte in a name stays as it is.
    file("odd").createDirectory();
    // The literal is split so that \x01 ends before the "b", which would otherwise be read as
    // another hex digit of the same escape.
    writeWav(file("odd/a\x01"
                  "b.wav"),
             busyMaterial(4410, 3), RATE, 16);
    ASSERT_EQ(tool({"--out-dir", "numbered", "--name", "{stem}-{n}.{ext}", "--seed", "3", "--quiet", "odd"}).exitCode,
              0);
    EXPECT_TRUE(file("numbered/a\x01"
                     "b-1.wav")
                    .existsAsFile());

    // Names up to the file system's 255 bytes are written, in letters of one byte or of two.
    juce::String twoByteLetters;
    // 123 two-byte letters plus ".wav" is 250 bytes, the same as 246 "x" plus ".wav".
    for (int i = 0; i < 123; ++i)
        twoByteLetters += juce::String::charToString(0xe9);
    for (const auto& name : {juce::String::repeatedString("x", 246) + ".wav", twoByteLetters + ".wav"})
    {
        ASSERT_EQ(name.getNumBytesAsUTF8(), 250u);
        const auto r = tool({"--seed", "3", "--quiet", "loops/kick.wav", name.toStdString()});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readAudio(file(name)).getNumSamples(), 4410);
        EXPECT_EQ(hiddenFiles(dir).size(), 0) << hiddenFiles(dir).joinIntoString(", ");
    }
}

TEST_F(RenderBatch, ARefusalWithJsonIsOneObjectSayingWhy)
{
    // A script reading --json always gets an object, even when nothing was rendered.
    makeHomeWithFactoryPresets(home);
    writeWav(file("in.wav"), sine(2, 4410, 440.0, 0.5f), RATE, 16);
    file("existing.wav").replaceWithText("keep me");
    const struct
    {
        std::vector<std::string> args;
        int code;
    } cases[] = {
        {{"--frobnicate", "in.wav", "out.wav"}, 2},
        {{"--automate", "DryWet=0:0,1m:1", "in.wav", "out.wav"}, 2},
        {{"--preset", "Factory/No Such Preset", "in.wav", "out.wav"}, 3},
        {{"in.wav", "existing.wav"}, 4},
        {{"--overwrite", "in.wav", "in.wav"}, 4},
        {{"--out-dir", "o", "--name", "{stem}.mp3", "in.wav"}, 2},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.args.front());
        // --json comes first, followed by each case's own arguments.
        const auto r = tool(std::vector<std::string>{"--json"} + c.args);
        EXPECT_EQ(r.exitCode, c.code) << r.err;
        const auto lines = juce::StringArray::fromLines(juce::String(r.out).trim());
        ASSERT_EQ(lines.size(), 1) << r.out;
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(lines[0], parsed).wasOk()) << lines[0];
        EXPECT_EQ(parsed["status"].toString(), "refused");
        EXPECT_EQ(static_cast<int>(parsed["exit_code"]), c.code);
        const auto error = parsed["error"].toString();
        EXPECT_TRUE(error.isNotEmpty());
        // The JSON error text must appear word for word on stderr.
        EXPECT_NE(r.err.find(error.toStdString()), std::string::npos) << "the same reason as on stderr: " << r.err;
    }
    EXPECT_EQ(file("existing.wav").loadFileAsString(), "keep me");
}

TEST_F(RenderBatch, AClosedStandardOutputLeavesEveryFileWholeAndSaysSo)
{
    // As `vortrel-render ... | head -1` with the reader gone: the batch renders to the end, leaves
    // no temporary file, and its exit code says that its reports were lost.
    file("in").createDirectory();
    for (const char* name : {"a.wav", "b.wav", "c.wav"})
        writeWav(file("in").getChildFile(name), busyMaterial(22050, 2), RATE, 16);
    for (const char* json : {"--json", "--seed"})
    {
        SCOPED_TRACE(json);
        file("out").deleteRecursively();
        RunControl control;
        control.stdoutClosed = true;
        // The second pass replaces --json with --seed 5, so plain progress reports are lost as
        // well.
        auto args = std::vector<std::string>{"--out-dir", "out", "--jobs", "2", "in", json};
        if (std::string(json) == "--seed")
            args.push_back("5");
        const auto r = tool(args, control);
        // The exit code is 4 although every file is whole: the lost reports alone set it.
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_NE(r.err.find("standard output was closed"), std::string::npos) << r.err;
        for (const char* name : {"a.wav", "b.wav", "c.wav"})
            EXPECT_EQ(readAudio(file("out").getChildFile(name)).getNumSamples(), 22050) << name;
        EXPECT_EQ(hiddenFiles(file("out")).size(), 0) << hiddenFiles(file("out")).joinIntoString(", ");
    }
}

TEST_F(RenderBatch, ABatchExitsWithItsWorstFailure)
{
    // A write that fails (4) and a damaged input (3) in one batch: 4, and both are named.
    file("in").createDirectory();
    writeWav(file("in/long.wav"), sine(2, 441000, 440.0, 0.5f), RATE, 16);
    writeWav(file("in/short.wav"), sine(2, 11025, 440.0, 0.5f), RATE, 16);
    writeWav(file("in/cut.wav"), sine(2, 44100, 440.0, 0.5f), RATE, 16);
    juce::MemoryBlock cut;
    file("in/cut.wav").loadFileAsData(cut);
    // Halving the file cuts off part of its audio data, so it reads as a damaged file.
    cut.setSize(cut.getSize() / 2);
    file("in/cut.wav").replaceWithData(cut.getData(), cut.getSize());
    for (const char* jobs : {"1", "2"})
    {
        SCOPED_TRACE(std::string("--jobs ") + jobs);
        file("out").deleteRecursively();
        RunControl control;
        // The limit fails long.wav's write (exit 4) while short.wav fits; cut.wav fails on reading
        // (exit 3), and the worse code, 4, wins.
        control.fileSizeLimit = 200000;
        const auto r = tool({"--out-dir", "out", "--jobs", jobs, "in"}, control);
        EXPECT_EQ(r.exitCode, 4) << r.err;
        EXPECT_NE(r.err.find("2 of 3 renders failed"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("writing failed"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("damaged audio file"), std::string::npos) << r.err;
        EXPECT_TRUE(file("out/short.wav").existsAsFile());
        EXPECT_FALSE(file("out/long.wav").exists());
        EXPECT_FALSE(file("out/cut.wav").exists());
    }

    // A batch in which every render fails leaves no empty folder behind.
    EXPECT_EQ(tool({"--out-dir", "none/deeper", "--quiet", "in/cut.wav"}).exitCode, 3);
    EXPECT_FALSE(file("none").exists());
}

TEST_F(RenderBatch, TwoRendersOfOneFileAreRefused)
{
    for (const char* name : {"d1/kick.wav", "d1/snare.wav", "d2/kick.wav"})
    {
        file(name).getParentDirectory().createDirectory();
        writeWav(file(name), sine(1, 4410, 440.0, 0.5f), RATE, 16);
    }
    // kick.wav from d1 and from d2 would both become out/kick.wav.
    const auto r = refused({"--out-dir", "out", "d1", "d2"}, 2, "two renders would write");
    EXPECT_NE(r.err.find("kick.wav"), std::string::npos) << r.err;
    EXPECT_FALSE(file("out").exists()) << "nothing is made before the refusal";

    // One file reached by two spellings: through a symbolic link to its folder.
    file("o").createDirectory();
    // link points to the folder o, so o/a.wav and link/a.wav name the same file.
    ASSERT_TRUE(file("o").createSymbolicLink(file("link"), false));
    file("jobs.jsonl")
        .replaceWithText("{\"input\": \"d1/kick.wav\", \"output\": \"o/a.wav\"}\n"
                         "{\"input\": \"d1/snare.wav\", \"output\": \"link/a.wav\"}\n");
    refused({"--batch", "jobs.jsonl"}, 2, "two renders would write");
    EXPECT_FALSE(file("o/a.wav").exists());

    // One file written by two runs at once: the second is refused while the first writes it, and
    // the first finishes. A ramp over short blocks keeps the first run busy for a while.
    writeWav(file("long.wav"), sine(2, 44100 * 30, 440.0, 0.5f), RATE, 16);
    ToolRun second;
    RunControl control;
    // Once the first run's hidden file appears in o, the second run targets the same output and
    // must be refused with exit 4 while the first is still writing.
    control.whileRunning = [&](int)
    {
        for (int wait = 0; wait < 3000 && hiddenFiles(file("o")).isEmpty(); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        second = tool({"--quiet", "--overwrite", "d1/kick.wav", "o/b.wav"});
    };
    const auto first =
        tool({"--quiet", "--automate", "DryWet=0:0,30:1", "--automation-step", "4", "long.wav", "o/b.wav"}, control);
    EXPECT_EQ(first.exitCode, 0) << first.err;
    EXPECT_EQ(second.exitCode, 4) << second.err;
    EXPECT_NE(second.err.find("another run is writing this output now"), std::string::npos) << second.err;
    EXPECT_EQ(readAudio(file("o/b.wav")).getNumSamples(), 44100 * 30);
}

TEST_F(RenderBatch, TakesOfSettingsWithoutRandomJumpsAreSaidToBeIdentical)
{
    // Takes are identical when the settings draw no random numbers, which is known before they
    // render, and also when the settings may draw but the input leaves no room for it: with Glitch
    // Prob alone a random jump may come only 512 samples after a segment change, and every segment's
    // end is one, so the busy material's short periods never let it draw while a 40 Hz sine's long
    // ones do. Either way the tool says it once and --json marks those takes, and only those.
    makeHomeWithFactoryPresets(home);
    writeWav(file("busy.wav"), busyMaterial(22050, 3), RATE, 24);
    writeWav(file("low.wav"), sine(2, 22050, 40.0, 0.5f), RATE, 24);
    const std::vector<std::string> glitch = {"--defaults", "--set", "Glitch Prob=1"};
    const struct
    {
        const char* name;
        std::vector<std::string> args;
        int takes;
        std::vector<std::string> inputs;
        std::map<juce::String, bool> identical; // by "setting on input": whether its takes are
        const char* said;                       // what the notice names, or nullptr for no notice
    } cases[] = {
        {"settings without random numbers, and with",
         {"--preset", "Factory/Sixteenth Stutter", "--preset", "Factory/Chaos Shuffle"},
         2,
         {"busy.wav"},
         {{"Sixteenth Stutter on busy.wav", true}, {"Chaos Shuffle on busy.wav", false}},
         "Sixteenth Stutter"},
        {"random jumps with no room on the input",
         glitch,
         3,
         {"busy.wav"},
         {{"defaults on busy.wav", true}},
         "defaults"},
        {"random jumps with room on the input", glitch, 3, {"low.wav"}, {{"defaults on low.wav", false}}, nullptr},
        {"random jumps with and without room, on two inputs",
         glitch,
         2,
         {"busy.wav", "low.wav"},
         {{"defaults on busy.wav", true}, {"defaults on low.wav", false}},
         "defaults on busy.wav"},
        {"random jumps brought in by automation",
         {"--preset", "Factory/Sixteenth Stutter", "--automate", "Glitch Prob=0:0,0.2:0.5"},
         2,
         {"low.wav"},
         {{"Sixteenth Stutter on low.wav", false}},
         nullptr},
    };
    int n = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        // Each case renders into its own folder: pack1, pack2, and so on.
        const auto out = "pack" + std::to_string(++n);
        const auto r = tool(c.args +
                            std::vector<std::string>{"--variations", std::to_string(c.takes), "--seed", "7", "--json",
                                                     "--out-dir", out} +
                            c.inputs);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        if (c.said == nullptr)
        {
            EXPECT_EQ(r.err.find("takes are identical"), std::string::npos) << r.err;
        }
        else
        {
            const auto said =
                r.err.find(std::string("takes are identical: these settings draw no random numbers (") + c.said + ")");
            ASSERT_NE(said, std::string::npos) << r.err;
            // Searching again from just past the first notice shows that it appears only once.
            EXPECT_EQ(r.err.find("takes are identical", said + 1), std::string::npos) << "said once: " << r.err;
        }

        // What it says holds: the takes of a setting on an input are the same bytes exactly when
        // they are said to be, and --json marks them so.
        std::map<juce::String, std::vector<juce::var>> takes;
        for (const auto& line : juce::StringArray::fromLines(juce::String(r.out).trim()))
        {
            juce::var parsed;
            ASSERT_TRUE(juce::JSON::parse(line, parsed).wasOk()) << line;
            // Records are grouped by "preset on input"; runs on default settings report "defaults"
            // as their preset.
            takes[parsed["preset"].toString() + " on " + juce::File(parsed["input"].toString()).getFileName()]
                .push_back(parsed);
        }
        ASSERT_EQ(takes.size(), c.identical.size()) << r.out;
        for (const auto& [group, identical] : c.identical)
        {
            SCOPED_TRACE(group);
            const auto& records = takes[group];
            ASSERT_EQ(records.size(), static_cast<std::size_t>(c.takes)) << r.out;
            juce::MemoryBlock first;
            ASSERT_TRUE(juce::File(records.front()["output"].toString()).loadFileAsData(first));
            bool same = true;
            for (const auto& record : records)
            {
                EXPECT_EQ(static_cast<bool>(record["takes_identical"]), identical)
                    << juce::JSON::toString(record, true);
                juce::MemoryBlock data;
                ASSERT_TRUE(juce::File(record["output"].toString()).loadFileAsData(data));
                same = same && data == first;
            }
            // Byte equality across all takes must match the tool's own verdict.
            EXPECT_EQ(same, identical);
        }
    }
}

TEST_F(RenderBatch, AutomationMistakesAreFoundBeforeAnythingIsMade)
{
    // Each refused with the place of the mistake, before any folder is made or anything renders.
    writeWav(file("in.wav"), sine(2, 4410, 440.0, 0.5f), RATE, 16);
    // Each file holds one mistake: a key given twice, a second object, a trailing comma; the job
    // files hold a repeated field and a trailing comma.
    file("twice.json").replaceWithText("{\"DryWet\": [[0, 0]],\n \"DryWet\": [[1, 1]]}");
    file("trailing.json").replaceWithText("{\"DryWet\": [[0, 0]]}\n{\"Chaos\": [[0, 1]]}");
    file("jobs.jsonl").replaceWithText("{\"input\": \"in.wav\", \"output\": \"j.wav\", \"seed\": 1, \"seed\": 2}\n");
    file("comma.json").replaceWithText("{\"DryWet\": [[0, 0.2], [1, 0.9],]}");
    file("comma.jsonl").replaceWithText("{\"input\": \"in.wav\", \"output\": \"j.wav\", \"seed\": 1,}\n");
    const struct
    {
        std::vector<std::string> args;
        const char* message;
    } cases[] = {
        {{"--automation", "twice.json"}, "twice.json, line 2 column 2: \"DryWet\" is given twice"},
        {{"--automation", "trailing.json"}, "trailing.json, line 2 column 1: text after the JSON object"},
        {{"--automation", "comma.json"}, "comma.json, line 1 column 32: a comma before \"]\""},
        {{"--automate", "DryWet=0:0,1.9bar:1"}, "a bar in 4/4 holds beats 1 to 4, not beat 9"},
        {{"--time-sig", "3/4", "--automate", "DryWet=0:0,2.4bar:1"}, "a bar in 3/4 holds beats 1 to 3, not beat 4"},
        {{"--automate", "DryWet=0:0,1e15:1"}, "the time \"1e15\" is too large"},
        {{"--automate", "DryWet=0:0,1e300smp:1"}, "the time \"1e300smp\" is too large"},
        {{"--automate", "DryWet=0:0,2000smp:1,1000smp:0"}, "time must not go backwards"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.message);
        // --out-dir o is added so that the missing folder afterwards shows the refusal came before
        // anything was made.
        const auto r = refused(std::vector<std::string>{"--out-dir", "o"} + c.args + std::vector<std::string>{"in.wav"},
                               2, c.message);
        EXPECT_FALSE(file("o").exists());
    }
    refused({"--batch", "jobs.jsonl"}, 2, "jobs.jsonl line 1: not one JSON object (column");
    refused({"--batch", "comma.jsonl"}, 2, "comma.jsonl line 1: not one JSON object (column 50: a comma before \"}\")");
    EXPECT_FALSE(file("j.wav").exists());

    // A point after the end of a file changes nothing, and the tool says so.
    const auto late = tool({"--automate", "DryWet=0:0,0.05:1,3:0.5", "--quiet", "in.wav", "late.wav"});
    ASSERT_EQ(late.exitCode, 0) << late.err;
    EXPECT_NE(late.err.find("warning: in.wav ends at 0.10 s, before \"DryWet\" point 3 (3:0.5)"), std::string::npos)
        << late.err;
}
