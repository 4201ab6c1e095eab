// vortrel-render end to end: the built tool hosting the built bundle, on files a test writes.

#include <gtest/gtest.h>

#include "ToolRunner.h"
#include "plugin/Parameters.h"
#include "plugin/VortrelProcessor.h"

#include <cmath>
#include <random>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

using namespace rtest;

namespace
{
using RenderTool = ToolTest;

// Noise bursts over a sine: transients and zero crossings for the random jumps to act on.
juce::AudioBuffer<float> busyMaterial(int length)
{
    // A stereo 180 Hz sine at 0.3 is the bed; the noise bursts below ride on it, so peaks stay
    // near 0.7 at most and never clip before the plug-in sees them.
    auto audio = sine(2, length, 180.0, 0.3f);
    // A fixed seed, so every call with one length gives the same samples, and the seed test
    // compares renders of identical input rather than of two different noises.
    std::mt19937 rng(5);
    std::uniform_real_distribution<float> noise(-0.4f, 0.4f);
    // Only the even stretches of 5512 samples (i / 5512 even) get a burst, so bursts and quiet
    // sine alternate. Each burst decays as exp(-(i % 5512) / 800): full ±0.4 at its start, about
    // 0.37 of that 800 samples in, and about 0.001 of it at sample 5511.
    for (int i = 0; i < length; ++i)
        if ((i / 5512) % 2 == 0)
            for (int ch = 0; ch < 2; ++ch)
                audio.addSample(ch, i, noise(rng) * std::exp(-(i % 5512) / 800.0f));
    // The buffer is returned whole; length must be at least 0, and a length below 5512 gives a
    // single burst with no quiet stretch after it.
    return audio;
}

// The reference the dry path is checked against: unchanged up to 0.8 in magnitude, then 0.8 +
// 0.2·tanh(5·(|x| − 0.8)), which nears but never reaches 1. Worked: x = 1.0 gives 0.8 +
// 0.2·tanh(1) ≈ 0.952, and x = −1.0 gives −0.952.
float softClip(float x)
{
    const float a = std::abs(x);
    // copysign keeps the input's sign, so the curve is odd. At |x| = 0.8 both pieces give 0.8 and
    // the upper piece's slope is 0.2·5 = 1, so the knee has no step and no kink.
    return a > 0.8f ? std::copysign(0.8f + 0.2f * std::tanh(5.0f * (a - 0.8f)), x) : x;
}

// Counts each place where a sample below zero is followed by one at or above zero, looking at
// pairs inside [from, to). A steady sine gives about one count per cycle: over half a second, 100
// Hz gives about 50 and 200 Hz about 100, which is what the freeze test's thresholds of 70 and 85
// tell apart.
int upwardCrossings(const float* data, int from, int to)
{
    int count = 0;
    for (int i = from + 1; i < to; ++i)
        count += data[i - 1] < 0.0f && data[i] >= 0.0f ? 1 : 0;
    return count;
}
} // namespace

TEST_F(RenderTool, WithTheMixAllDryTheOutputIsTheInputThroughTheSoftClipper)
{
    // A rising sine from silence to 1.5, so the clipper's knee and top are both crossed; input gain
    // must not matter at all. The first block after preparing ramps the mix from its starting gains,
    // so the comparison starts at the second block.
    const int length = 22050;
    // Amplitude grows linearly from 0 towards 1.5 over the buffer, at 0.05 radians a sample, and
    // the second channel is one radian out of phase, so the two channels are not checked against
    // identical data.
    juce::AudioBuffer<float> input(2, length);
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
            input.setSample(ch, i, 1.5f * static_cast<float>(i) / length * static_cast<float>(std::sin(0.05 * i + ch)));
    writeWav(file("in.wav"), input, RATE);

    // DryWet=0 gives an all-dry mix, so the maximum Input Gain and Chaos may not show at all in
    // the output; the test fails if either leaks through. The output is written at 32 bits.
    const auto r = tool(
        {"--set", "DryWet=0", "--set", "Input Gain=24 dB", "--set", "Chaos=1", "--bits", "32", "in.wav", "out.wav"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto output = readAudio(file("out.wav"));
    ASSERT_EQ(output.getNumChannels(), 2);
    ASSERT_EQ(output.getNumSamples(), length);
    // The largest absolute difference from the reference clipper over both channels; samples
    // before 512 are left out because the ramped first block is expected to fall inside them.
    float worst = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        for (int i = 512; i < length; ++i)
            worst = std::max(worst, std::abs(output.getSample(ch, i) - softClip(input.getSample(ch, i))));
    EXPECT_LT(worst, 1e-6f);
    // Without --quiet the tool prints a summary naming the peak; this is the one check on that
    // line's presence.
    EXPECT_NE(r.out.find("peak"), std::string::npos) << "the summary line: " << r.out;
}

TEST_F(RenderTool, TheSameSeedRendersTheSameFileAndAnotherSeedDoesNot)
{
    // Two seconds of busy material (88200 samples), so the random jumps get many transients and
    // zero crossings to act on.
    writeWav(file("in.wav"), busyMaterial(88200), RATE, 24);
    auto render = [&](const char* seed, const char* out)
    {
        // The same settings on every call, so only the seed can make the renders differ; the high
        // glitch and reverse probabilities make a render that ignores the seed unlikely to pass
        // the third comparison.
        const auto r = tool({"--seed", seed, "--set", "Chaos=1", "--set", "Glitch Prob=0.6", "--set",
                             "Reverse Prob=0.5", "--quiet", "in.wav", out});
        EXPECT_EQ(r.exitCode, 0) << r.err;
        EXPECT_TRUE(r.out.empty()) << "--quiet printed: " << r.out;
        juce::MemoryBlock bytes;
        file(out).loadFileAsData(bytes);
        return bytes;
    };
    const auto a = render("11", "a.wav");
    const auto b = render("11", "b.wav");
    const auto c = render("12", "c.wav");
    // 88200 samples × 2 channels × 3 bytes is the audio of a stereo 24-bit file as long as the
    // input, so a larger file means the render holds at least the whole input before the
    // byte-for-byte comparisons.
    ASSERT_GT(a.getSize(), 88200u * 2 * 3);
    EXPECT_TRUE(a == b) << "one seed, two different renders";
    EXPECT_FALSE(a == c) << "two seeds, one render";
}

// A new user who never ran the install step: the plug-in writes its built-in factory presets into
// the library, so the tool lists them and starts on the first.
TEST_F(RenderTool, ANewUsersLibraryHasTheBuiltInFactoryPresets)
{
    // Removing the library makes the run start as a first run would; listing the presets must then
    // create them.
    library().deleteRecursively();
    const auto r = tool({"--list-presets"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    const auto listed = juce::StringArray::fromLines(juce::String(r.out).trim());
    // Sixteen presets in all, listed in an order where "Factory/8-Bit Crunch" comes first, and
    // each one is written to disk as a .vtp file.
    EXPECT_EQ(listed.size(), 16) << r.out;
    EXPECT_EQ(listed[0], "Factory/8-Bit Crunch");
    EXPECT_TRUE(listed.contains("Factory/Triplet Grid Glitch")) << r.out;
    EXPECT_TRUE(library().getChildFile("Factory/Lo-Fi Radio.vtp").existsAsFile());

    // A home that cannot be written cannot be given the factory presets: the tool says that, and
    // what to do, rather than pointing at a menu of the plug-in's window.
    const auto lockedHome = dir.getChildFile("locked-home");
    lockedHome.createDirectory();
    // 0555 leaves the home readable and enterable but not writable, so creating the preset library
    // under it fails.
    ASSERT_EQ(::chmod(lockedHome.getFullPathName().toRawUTF8(), 0555), 0);
    RunControl asUser;
    // Set here, as in the recursive scan test, before results rely on a chmod'd folder.
    asUser.filePermissionsHold = true;
    // Both a bare listing and a run that names a factory preset need the library, so both must
    // give the same advice about HOME.
    for (const auto& args : {std::vector<std::string>{"--list-presets"},
                             std::vector<std::string>{"--preset", "Factory/Lo-Fi Radio", "--list-params"}})
    {
        const auto locked = runTool(args, dir, homeEnv(lockedHome), asUser);
        EXPECT_NE(locked.err.find("cannot be written, so the factory presets could not be put there; set HOME"),
                  std::string::npos)
            << locked.err;
        EXPECT_EQ(locked.err.find("MENU"), std::string::npos) << locked.err;
    }
    ::chmod(lockedHome.getFullPathName().toRawUTF8(), 0755);

    // With --json, the same list as one JSON object a line.
    const auto json = tool({"--list-presets", "--json"});
    ASSERT_EQ(json.exitCode, 0) << json.err;
    const auto lines = juce::StringArray::fromLines(juce::String(json.out).trim());
    // One JSON line per plain line, in the same order, so line i must name the same preset as the
    // plain listing's line i.
    ASSERT_EQ(lines.size(), listed.size()) << json.out;
    for (int i = 0; i < lines.size(); ++i)
    {
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(lines[i], parsed).wasOk()) << lines[i];
        EXPECT_EQ(parsed["preset"].toString(), listed[i]);
    }

    const auto params = tool({"--list-params"});
    // The listing pads the id and the display name to 14 columns each; the Bit Depth value
    // expected without a preset is 8.
    EXPECT_NE(params.out.find("Bit Depth     Bit Depth     8 "), std::string::npos) << params.out;
}

TEST_F(RenderTool, TheDemoUsesTheBuiltInPresetsWhereTheLibraryHasNone)
{
    // The library's "Factory" folder exists but is empty, as after a user deleted its presets: the demo
    // still renders through each of its six presets, from the copies built into the plug-in.
    ASSERT_TRUE(library().getChildFile("Factory").isDirectory());
    // Preconditions of the fixture: the Factory folder is there and holds no .vtp file, so any
    // preset the demo uses must come from inside the plug-in.
    ASSERT_TRUE(library().getChildFile("Factory").findChildFiles(juce::File::findFiles, false, "*.vtp").isEmpty());
    const auto demo = dir.getChildFile("demo");
    const auto r = tool({"--demo", demo.getFullPathName().toStdString(), "--quiet"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // Seven files: the dry loop and one per preset.
    EXPECT_EQ(demo.findChildFiles(juce::File::findFiles, false, "*.wav").size(), 7) << r.out << r.err;
    const auto dry = readAudio(demo.getChildFile("00-dry.wav"));
    const auto chopped = readAudio(demo.getChildFile("01-chaos-shuffle.wav"));
    ASSERT_EQ(chopped.getNumSamples(), dry.getNumSamples());
    int changed = 0;
    // Counts the left-channel samples that differ from the dry loop by more than 0.01; more than a
    // tenth of them must differ for the preset to count as applied.
    for (int i = 0; i < dry.getNumSamples(); ++i)
        changed += std::abs(chopped.getSample(0, i) - dry.getSample(0, i)) > 0.01f ? 1 : 0;
    EXPECT_GT(changed, dry.getNumSamples() / 10) << "the preset's settings did not reach the render";
}

TEST_F(RenderTool, APresetFromTheLibraryAppliesItsValues)
{
    // The returned folder is the Factory folder of the fixture's home, the one the preset file is
    // then read from.
    const auto factory = makeHomeWithFactoryPresets(home);
    const auto r = tool({"--list-params", "--preset", "Factory/Lo-Fi Radio"});
    ASSERT_EQ(r.exitCode, 0) << r.err;

    // Every value the preset file holds shows in the plug-in's listing, as the plug-in displays it.
    const auto preset = juce::parseXML(factory.getChildFile("Lo-Fi Radio.vtp"));
    ASSERT_NE(preset, nullptr);
    // A processor built in the test formats each preset value with the parameter's own text,
    // giving the exact line the tool must print.
    VortrelProcessor reference;
    int checked = 0;
    for (const auto* param : preset->getChildWithTagNameIterator("PARAM"))
    {
        auto* p = reference.apvts.getParameter(param->getStringAttribute("id"));
        ASSERT_NE(p, nullptr);
        // The preset holds plain values, so each is turned into the 0-to-1 range before getText.
        // The line is then padded like the tool's listing: id to 14 columns, name to 14 columns,
        // then the text.
        const auto text = p->getText(p->convertTo0to1(static_cast<float>(param->getDoubleAttribute("value"))), 100);
        const auto line = juce::String(param->getStringAttribute("id")).paddedRight(' ', 14) +
                          p->getName(100).paddedRight(' ', 14) + text;
        EXPECT_NE(r.out.find(line.toStdString()), std::string::npos) << "missing: " << line << "\n" << r.out;
        ++checked;
    }
    // The preset must hold exactly one PARAM per parameter, no fewer.
    EXPECT_EQ(checked, VTParam::NUM_PARAMETERS);
}

TEST_F(RenderTool, MidiNoteSixtyTogglesFreeze)
{
    // 100 Hz for a second, then 200 Hz. Frozen at 0.5 s, the chopper keeps playing the 100 Hz
    // cycles it holds; otherwise the new pitch comes through.
    juce::AudioBuffer<float> input(1, 88200);
    // The input's first 44100 samples are 100 Hz and its last 44100 are 200 Hz, both at 0.5.
    const auto low = sine(1, 44100, 100.0, 0.5f), high = sine(1, 44100, 200.0, 0.5f);
    input.copyFrom(0, 0, low, 0, 0, 44100);
    input.copyFrom(0, 44100, high, 0, 0, 44100);
    writeWav(file("in.wav"), input, RATE);

    // Note 60 is the freeze toggle; note 64 is the control, which must leave freeze off and let
    // the pitch change through.
    for (const int note : {60, 64})
    {
        SCOPED_TRACE("note " + std::to_string(note));
        juce::MidiMessageSequence track;
        // At 480 ticks per quarter note, tick 480 is one beat: 0.5 s at 120 BPM. The note-off at
        // tick 960 falls at 1 s, where the input turns to 200 Hz.
        track.addEvent(juce::MidiMessage::noteOn(1, note, static_cast<juce::uint8>(100)), 480.0); // 0.5 s at 120 BPM
        track.addEvent(juce::MidiMessage::noteOff(1, note), 960.0);
        juce::MidiFile midi;
        midi.setTicksPerQuarterNote(480);
        midi.addTrack(track);
        {
            // The old file is deleted first because juce::FileOutputStream writes at the end of an
            // existing file, which would leave the first pass's MIDI in front of this one.
            file("notes.mid").deleteFile();
            juce::FileOutputStream out(file("notes.mid"));
            ASSERT_TRUE(midi.writeTo(out));
        }
        file("out.wav").deleteFile();
        // --save-state writes the plug-in's state after the render; it is read back below to see
        // whether freeze ended on or off.
        const auto r = tool({"--midi", "notes.mid", "--set", "DryWet=1", "--seed", "1", "--save-state", "state.bin",
                             "--overwrite", "in.wav", "out.wav"});
        ASSERT_EQ(r.exitCode, 0) << r.err;

        const auto output = readAudio(file("out.wav"));
        // Samples 66150 to 88200 are the last half second, all of it within the 200 Hz part of the
        // input.
        const int crossings = upwardCrossings(output.getReadPointer(0), 66150, 88200); // the last half second
        juce::MemoryBlock state;
        ASSERT_TRUE(file("state.bin").loadFileAsData(state));
        VortrelProcessor after;
        after.setStateInformation(state.getData(), static_cast<int>(state.getSize()));
        // The raw value of the freeze parameter; above 0.5 counts as on.
        const bool frozen = after.apvts.getRawParameterValue(VTParam::FREEZE)->load() > 0.5f;
        if (note == 60)
        {
            EXPECT_TRUE(frozen);
            EXPECT_LT(crossings, 70) << "frozen output should keep the 100 Hz material";
        }
        else
        {
            EXPECT_FALSE(frozen);
            EXPECT_GT(crossings, 85) << "unfrozen output should follow the input to 200 Hz";
        }
    }
}

TEST_F(RenderTool, TheHostTempoDrivesTheSyncClock)
{
    // "Sync On" with 1/8: each step restarts the chopper's fade-in, whose first sample is exactly 0.
    // At rate 0.01 the read position creeps through one cycle of a steady sine, so the output is
    // never near 0 otherwise. The plug-in's own "BPM" stays at 120 throughout.
    writeWav(file("in.wav"), sine(1, 3 * 44100, 100.0, 0.5f), RATE);
    const struct
    {
        const char* bpm;
        int step;
    } cases[] = {{"120", 11025}, {"90", 14700}, {"150", 8820}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string("host tempo ") + c.bpm);
        const auto r = tool({"--bpm", c.bpm, "--set", "Sync On=On", "--set", "Subdivision=1/8", "--set", "Rate=0.01",
                             "--set", "DryWet=1", "--seed", "3", "--bits", "32", "--overwrite", "in.wav", "out.wav"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        const auto output = readAudio(file("out.wav"));
        const float* y = output.getReadPointer(0);
        std::vector<int> jumps;
        // Starting at 64 keeps the 32-sample look-back inside the buffer.
        for (int i = 64; i < output.getNumSamples(); ++i)
        {
            float before = 0.0f;
            for (int k = 1; k <= 32; ++k)
                before = std::max(before, std::abs(y[i - k]));
            // A jump is an output sample of exactly zero that follows a non-silent stretch: at
            // least one of the 32 samples before it above 0.01 in magnitude.
            if (juce::exactlyEqual(y[i], 0.0f) && before > 0.01f)
                jumps.push_back(i);
        }
        // Five jumps give four gaps, each of which must equal the step for that tempo.
        ASSERT_GE(jumps.size(), 5u);
        for (std::size_t k = 1; k < jumps.size(); ++k)
            EXPECT_EQ(jumps[k] - jumps[k - 1], c.step) << "jump " << k << " at " << jumps[k];
    }
}

TEST_F(RenderTool, OutputFormatFollowsTheOptionThenTheNameThenTheInput)
{
    writeWav(file("in.wav"), sine(2, 4410, 440.0, 0.5f), RATE, 16);
    // The format comes from --format first, then from a known output extension; an extension the
    // tool does not know falls back to the input's format, here WAV.
    const struct
    {
        std::vector<std::string> args;
        const char* out;
        const char* magic;
    } cases[] = {
        {{}, "a.flac", "fLaC"},
        {{}, "b.aiff", "FORM"},
        {{}, "c.audio", "RIFF"}, // unknown extension: the input's format
        {{"--format", "flac"}, "d.wav", "fLaC"},
    };
    for (const auto& c : cases)
    {
        auto args = c.args;
        args.insert(args.end(), {"--quiet", "in.wav", c.out});
        const auto r = tool(args);
        ASSERT_EQ(r.exitCode, 0) << c.out << ": " << r.err;
        juce::MemoryBlock bytes;
        file(c.out).loadFileAsData(bytes);
        // The first four bytes are read below as the format's magic, so a shorter file stops the
        // case here.
        ASSERT_GE(bytes.getSize(), 4u);
        EXPECT_EQ(std::string(static_cast<const char*>(bytes.getData()), 4), c.magic) << c.out;
        double rate = 0.0;
        const auto audio = readAudio(file(c.out), &rate);
        EXPECT_EQ(audio.getNumChannels(), 2) << c.out;
        EXPECT_EQ(audio.getNumSamples(), 4410) << c.out;
        EXPECT_EQ(rate, RATE) << c.out;
    }
    // 24-bit by default, and a mono input stays mono.
    writeWav(file("mono.wav"), sine(1, 4410, 440.0, 0.5f), 48000.0, 16);
    ASSERT_EQ(tool({"--quiet", "--tail", "0.5", "mono.wav", "mono-out.wav"}).exitCode, 0);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(
        wav.createReaderFor(new juce::FileInputStream(file("mono-out.wav")), true));
    ASSERT_NE(reader, nullptr);
    EXPECT_EQ(reader->bitsPerSample, 24u);
    EXPECT_EQ(reader->numChannels, 1u);
    EXPECT_EQ(reader->sampleRate, 48000.0);
    // A 0.5 s tail at 48000 Hz adds 24000 samples, so the output holds 4410 + 24000 = 28410.
    EXPECT_EQ(reader->lengthInSamples, 4410 + 24000);
}

TEST_F(RenderTool, BadInputIsRefusedClearlyAndLeavesNoOutput)
{
    makeHomeWithFactoryPresets(home);
    writeWav(file("in.wav"), sine(2, 4410, 440.0, 0.5f), RATE, 16);
    writeWav(file("three.wav"), sine(3, 4410, 440.0, 0.5f), RATE, 16);
    // Starts with the RIFF magic but holds nothing of a WAV's structure, so only a real parse can
    // refuse it.
    file("noise.wav").replaceWithText("RIFF, but not really a wave file at all");
    file("junk.bin").replaceWithText("not a state block");
    file("junk.mid").replaceWithText("MThd but nothing else");
    file("junk.vtp").replaceWithText("<NotVortrel/>");
    file("folder.wav").createDirectory();
    file("existing.wav").replaceWithText("keep me");
    // Entries that are not files: --overwrite must not replace them, and a FIFO read as an input
    // must not wait for a writer. A device node only where the sandbox lets a test make one.
    const auto path = [&](const char* name) { return file(name).getFullPathName().toStdString(); };
    ASSERT_EQ(::mkfifo(path("pipe.wav").c_str(), 0644), 0);
    ASSERT_EQ(::mkfifo(path("fifo.wav").c_str(), 0644), 0);
    ASSERT_EQ(::symlink("existing.wav", path("link.wav").c_str()), 0);
    // Making a character device needs rights the sandbox may not grant, so the result is kept and
    // the device case changes to match.
    const bool device = ::mknod(path("mynull").c_str(), S_IFCHR | 0666, ::makedev(1, 3)) == 0;
    // lstat, not stat, so a link reports itself and not its target; the result is the file-type
    // bits, or 0 for an entry that is missing.
    const auto kind = [&](const char* name)
    {
        struct stat entry
        {
        };
        return ::lstat(path(name).c_str(), &entry) == 0 ? entry.st_mode & S_IFMT : 0u;
    };

    // The exit codes expected here: 2 for a bad option or value, 3 for an input, preset, state or
    // MIDI file that cannot be used, and 4 for an output that cannot be written.
    const struct
    {
        std::vector<std::string> args;
        int code;
        const char* message;
    } cases[] = {
        {{"pipe.wav", "out.wav"}, 3, "input is a FIFO (named pipe), not an audio file"},
        {{"--overwrite", "in.wav", "fifo.wav"}, 4, "the output is a FIFO (named pipe), not a regular file"},
        {{"in.wav", "fifo.wav"}, 4, "the output is a FIFO (named pipe), not a regular file"},
        {{"--overwrite", "in.wav", "link.wav"}, 4, "the output is a symbolic link, not a regular file"},
        {{"in.wav", "link.wav"}, 4, "the output is a symbolic link, not a regular file"},
        {{device ? "--overwrite" : "--quiet", "in.wav", device ? "mynull" : "fifo.wav"},
         4,
         device ? "the output is a character device, not a regular file" : "not a regular file"},
        {{"missing.wav", "out.wav"}, 3, "input not found"},
        {{"folder.wav", "out.wav"}, 3, "is a folder"},
        {{"noise.wav", "out.wav"}, 3, "not a WAV, AIFF or FLAC file"},
        {{"three.wav", "out.wav"}, 3, "3 channels"},
        {{"--set", "Loudness=1", "in.wav", "out.wav"}, 2, "unknown parameter \"Loudness\""},
        {{"--set", "Drive=9", "in.wav", "out.wav"}, 2, "out of range"},
        {{"--set", "Chaos=lots", "in.wav", "out.wav"}, 2, "takes a number from 0 to 1"},
        {{"--set", "Sync On=maybe", "in.wav", "out.wav"}, 2, "takes On or Off"},
        {{"--set", "Subdivision=1/5", "in.wav", "out.wav"}, 2, "one of 1/4"},
        {{"--set", "Bit Depth=4.5", "in.wav", "out.wav"}, 2, "a whole number from 1 to 24"},
        {{"--preset", "Factory/No Such Preset", "in.wav", "out.wav"}, 3, "unknown preset"},
        {{"--preset-file", "junk.vtp", "in.wav", "out.wav"}, 3, "not a Vortrel preset"},
        {{"--state", "junk.bin", "in.wav", "out.wav"}, 3, "not a Vortrel state block"},
        {{"--state", "nowhere.bin", "in.wav", "out.wav"}, 3, "state file not found"},
        {{"--midi", "junk.mid", "in.wav", "out.wav"}, 3, "not a standard MIDI file"},
        {{"in.wav", "existing.wav"}, 4, "the output exists"},
        {{"--overwrite", "in.wav", "in.wav"}, 4, "the output is the input"},
        {{"--overwrite", "in.wav", "./sub/../in.wav"}, 4, "the output is the input"},
        {{"in.wav", "no-such-folder/out.wav"}, 4, "folder does not exist"},
        {{"--bits", "32", "in.wav", "out.flac"}, 2, "FLAC cannot hold 32-bit"},
        {{"--bpm", "fast", "in.wav", "out.wav"}, 2, "--bpm takes a number"},
        {{"--time-sig", "4/5", "in.wav", "out.wav"}, 2, "--time-sig takes"},
        {{"--frobnicate", "in.wav", "out.wav"}, 2, "unknown option --frobnicate"},
        {{"in.wav"}, 2, "give an INPUT and an OUTPUT"},
    };
    // The folder must exist for "./sub/../in.wav" to resolve to in.wav itself.
    file("sub").createDirectory();
    for (const auto& c : cases)
    {
        std::string shown;
        for (const auto& a : c.args)
            shown += a + " ";
        SCOPED_TRACE(shown);
        const auto r = refused(c.args, c.code, c.message);
        // A message that says "not a regular file" must not also suggest --overwrite, since the
        // special entry is refused even with it.
        EXPECT_EQ(r.err.find("not a regular file") != std::string::npos &&
                      r.err.find("--overwrite") != std::string::npos,
                  false)
            << "no hint to add --overwrite where it would not help: " << r.err;
        // After each case: no output written, existing.wav unchanged, no hidden files left in the
        // folder, and the FIFO, link and device still the same kind of entry.
        EXPECT_FALSE(file("out.wav").exists());
        EXPECT_FALSE(file("out.flac").exists());
        EXPECT_EQ(file("existing.wav").loadFileAsString(), "keep me");
        EXPECT_EQ(hiddenFiles(dir).size(), 0) << hiddenFiles(dir).joinIntoString(", ");
        EXPECT_EQ(kind("fifo.wav"), static_cast<unsigned>(S_IFIFO));
        EXPECT_EQ(kind("link.wav"), static_cast<unsigned>(S_IFLNK));
        EXPECT_TRUE(!device || kind("mynull") == static_cast<unsigned>(S_IFCHR));
    }
}

TEST_F(RenderTool, AStateSavedAfterOneRenderReproducesItsSettings)
{
    writeWav(file("in.wav"), busyMaterial(22050), RATE, 24);
    // Two values that differ from the defaults, so the saved state can only show them if it
    // recorded what the render used.
    ASSERT_EQ(
        tool({"--quiet", "--set", "Rate=2.5", "--set", "Subdivision=1/16T", "--save-state", "s.bin", "in.wav", "a.wav"})
            .exitCode,
        0);
    const auto r = tool({"--list-params", "--state", "s.bin"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The listing formats Rate to two decimals, and shows Subdivision by its name rather than a
    // number.
    EXPECT_NE(r.out.find("Rate          Rate          2.50"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("Subdivision   Subdivision   1/16T"), std::string::npos) << r.out;
}

TEST_F(RenderTool, TheDemoCommandWritesItsRendersAndPicture)
{
    // The README's first command, run as a person runs it.
    // A factory preset the user has overwritten with settings of their own survives the install.
    const auto library = home.getChildFile(".config/Audio/Presets/Kelvane/Vortrel/Factory");
    library.createDirectory();
    const juce::String mine =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<VortrelV2><PARAM id=\"Chaos\" value=\"0.25\"/></VortrelV2>\n";
    // Written without a byte-order mark and with plain newlines, so the later check can compare
    // the file's text exactly with this string.
    library.getChildFile("Subtle Repeat.vtp").replaceWithText(mine, false, false, "\n");

    auto env = homeEnv(home);
    env["VORTREL_DEMO_DIR"] = dir.getChildFile("demo").getFullPathName().toStdString();
    env["VORTREL_BUILD_DIR"] = VORTREL_BINARY_DIR;
    // Runs the vortrel script in the source folder with only "demo", as a person would; the two
    // variables set above tell it where to put the demo and where the build is.
    const auto r = run(std::string(VORTREL_SOURCE_DIR) + "/vortrel", {"demo"}, dir, env);
    ASSERT_EQ(r.exitCode, 0) << r.out << r.err;

    const auto demo = dir.getChildFile("demo");
    const auto wavs = demo.findChildFiles(juce::File::findFiles, false, "*.wav");
    EXPECT_EQ(wavs.size(), 7) << "the dry file and six presets, as the README says";
    ASSERT_TRUE(demo.getChildFile("00-dry.wav").existsAsFile());
    const auto dry = readAudio(demo.getChildFile("00-dry.wav"));
    // Eight bars of four beats at 120 BPM are 32 × 0.5 s = 16 s, or 705600 samples at 44100 Hz.
    EXPECT_EQ(dry.getNumSamples(), 16 * 44100) << "eight bars at 120 BPM";
    for (const auto& wav : wavs)
    {
        EXPECT_NE(r.out.find(wav.getFullPathName().toStdString()), std::string::npos)
            << "not announced: " << wav.getFileName();
        if (wav.getFileName() != "00-dry.wav")
        {
            const auto wet = readAudio(wav);
            ASSERT_EQ(wet.getNumSamples(), dry.getNumSamples()) << wav.getFileName();
            ASSERT_EQ(wet.getNumChannels(), dry.getNumChannels()) << wav.getFileName();
            // Every wet file must be well above silence and must differ from the dry loop in more
            // than a tenth of its samples.
            EXPECT_GT(wet.getMagnitude(0, wet.getNumSamples()), 0.05f) << wav.getFileName();
            // A render, not a copy of the dry loop: a clear share of it differs.
            int changed = 0;
            for (int i = 0; i < wet.getNumSamples(); ++i)
                changed += std::abs(wet.getSample(0, i) - dry.getSample(0, i)) > 0.01f ? 1 : 0;
            EXPECT_GT(changed, wet.getNumSamples() / 10) << wav.getFileName() << " is (nearly) the dry loop";
        }
    }
    const auto picture = juce::ImageFileFormat::loadFrom(demo.getChildFile("waveforms.png"));
    ASSERT_TRUE(picture.isValid());
    EXPECT_EQ(picture.getWidth(), 1400);
    EXPECT_NE(r.out.find("waveforms.png"), std::string::npos);
    // The installed plug-in and presets, where a DAW and the library look for them.
    EXPECT_TRUE(home.getChildFile(".vst3/Vortrel.vst3").isDirectory());
    // The user's own "Subtle Repeat" must come through the install unchanged, and the Factory
    // folder still holds sixteen presets.
    EXPECT_EQ(library.getChildFile("Subtle Repeat.vtp").loadFileAsString(), mine);
    EXPECT_EQ(library.findChildFiles(juce::File::findFiles, false, "*.vtp").size(), 16);
    // The picture is also kept in the snapshot folder under a fixed name.
    demo.getChildFile("waveforms.png").copyFileTo(juce::File(VORTREL_SNAPSHOT_DIR).getChildFile("demo-waveforms.png"));
}
