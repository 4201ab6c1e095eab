// vortrel-render on the files found in real sample folders: damaged and unfinished files, names in
// capitals or not in UTF-8, and outputs whose format a --name pattern sets.

#include <gtest/gtest.h>

#include "ToolRunner.h"

#include <cstring>
#include <fstream>

using namespace rtest;

namespace
{
class RenderInputs : public ToolTest
{
protected:
    juce::MemoryBlock bytes(const juce::String& name) const
    {
        juce::MemoryBlock data;
        file(name).loadFileAsData(data);
        return data;
    }

    // The first four bytes of a file: which format it really holds.
    std::string magic(const juce::File& f) const
    {
        juce::MemoryBlock data;
        f.loadFileAsData(data);
        return data.getSize() < 4 ? std::string() : std::string(static_cast<const char*>(data.getData()), 4);
    }
};

void writeWith(juce::AudioFormat& format, const juce::File& file, const juce::AudioBuffer<float>& audio, int bits)
{
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    std::unique_ptr<juce::AudioFormatWriter> writer(
        format.createWriterFor(stream.get(), RATE, static_cast<unsigned>(audio.getNumChannels()), bits, {}, 0));
    ASSERT_NE(writer, nullptr);
    stream.release();
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

void truncateTo(const juce::File& file, double share)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    data.setSize(static_cast<std::size_t>(static_cast<double>(data.getSize()) * share));
    file.replaceWithData(data.getData(), data.getSize());
}

// Sets the RIFF size and the data chunk's size of a WAV file, as a writer that did not know the
// length leaves them.
void setWavSizes(const juce::File& file, juce::uint32 size)
{
    juce::MemoryBlock data;
    file.loadFileAsData(data);
    auto* p = static_cast<char*>(data.getData());
    std::memcpy(p + 4, &size, 4);
    for (std::size_t at = 12; at + 8 <= data.getSize();)
    {
        juce::uint32 length = 0;
        std::memcpy(&length, p + at + 4, 4);
        if (std::memcmp(p + at, "data", 4) == 0)
        {
            std::memcpy(p + at + 4, &size, 4);
            break;
        }
        at += 8 + length + (length & 1);
    }
    file.replaceWithData(data.getData(), data.getSize());
}
} // namespace

TEST_F(RenderInputs, AFileCutShortIsDamagedWithBothLengthsAndWritesNothing)
{
    const auto audio = sine(2, 44100, 440.0, 0.5f);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    writeWith(wav, file("cut.wav"), audio, 16);
    writeWith(aiff, file("cut.aiff"), audio, 24);
    writeWith(flac, file("cut.flac"), sine(2, 44100, 440.0, 0.5f), 16);
    for (const char* name : {"cut.wav", "cut.aiff", "cut.flac"})
    {
        SCOPED_TRACE(name);
        truncateTo(file(name), 0.3);
        const auto r = refused({"--json", name, "out.wav"}, 3,
                               "damaged audio file: its header promises 1.00 s (44100 samples) but it holds 0.");
        EXPECT_FALSE(file("out.wav").exists());
        EXPECT_EQ(hiddenFiles(dir).size(), 0) << hiddenFiles(dir).joinIntoString(", ");
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(juce::String(r.out), parsed).wasOk()) << r.out;
        EXPECT_EQ(parsed["status"].toString(), "failed");
        EXPECT_EQ(static_cast<int>(parsed["exit_code"]), 3);
        EXPECT_NE(parsed["error"].toString().indexOf("but it holds"), -1);
    }
}

TEST_F(RenderInputs, AWavOfUnknownLengthIsReadToTheEndOfTheFile)
{
    // What a recorder or a pipe writes when it cannot go back to fill in the sizes: the audio is
    // all there, and the render is the render of the finished file.
    writeWav(file("whole.wav"), sine(2, 44100, 330.0, 0.5f), RATE, 16);
    ASSERT_EQ(tool({"--tail", "0.25", "--seed", "1", "--quiet", "whole.wav", "whole-out.wav"}).exitCode, 0);
    for (const juce::uint32 size : {0xffffffffu, 0u})
    {
        SCOPED_TRACE(size);
        file("whole.wav").copyFileTo(file("open.wav"));
        setWavSizes(file("open.wav"), size);
        const auto r = tool({"--tail", "0.25", "--seed", "1", "--quiet", "--overwrite", "open.wav", "open-out.wav"});
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(readAudio(file("open-out.wav")).getNumSamples(), 44100 + 11025) << "the input's audio plus the tail";
        EXPECT_TRUE(bytes("open-out.wav") == bytes("whole-out.wav"));
    }
}

TEST_F(RenderInputs, AFolderGivesItsAudioInAnyLetterCaseAndNamesWhatItPassesOver)
{
    const auto loops = file("loops");
    loops.createDirectory();
    const auto audio = sine(1, 4410, 220.0, 0.4f);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    writeWith(wav, loops.getChildFile("KICK.WAV"), audio, 16);
    writeWith(wav, loops.getChildFile("Snare.Wav"), audio, 16);
    writeWith(aiff, loops.getChildFile("PAD.AIF"), audio, 16);
    writeWith(flac, loops.getChildFile("BASS.FLAC"), audio, 16);
    writeWith(wav, loops.getChildFile("hat.wav"), audio, 16);
    loops.getChildFile("notes.txt").replaceWithText("not audio");
    // A name in Latin-1, as older sample packs have them: not valid UTF-8.
    const std::string latin1 = loops.getFullPathName().toStdString() + "/caf\xE9.wav";
    {
        std::ifstream in(file("loops/hat.wav").getFullPathName().toStdString(), std::ios::binary);
        std::ofstream out(latin1, std::ios::binary);
        out << in.rdbuf();
    }

    const auto r = tool({"--out-dir", "out", "--seed", "2", "--json", "loops"});
    EXPECT_EQ(r.exitCode, 3) << r.err;
    const struct
    {
        const char *name, *magic;
    } rendered[] = {
        {"KICK.wav", "RIFF"}, {"Snare.wav", "RIFF"}, {"PAD.aiff", "FORM"}, {"BASS.flac", "fLaC"}, {"hat.wav", "RIFF"}};
    for (const auto& expected : rendered)
    {
        const auto output = file("out").getChildFile(expected.name);
        EXPECT_EQ(readAudio(output).getNumSamples(), 4410) << expected.name;
        EXPECT_EQ(magic(output), expected.magic) << expected.name;
    }
    EXPECT_EQ(file("out").findChildFiles(juce::File::findFiles, true).size(), 5);

    // The Latin-1 name is a failed render with its reason, and the text file is named as passed over.
    EXPECT_NE(r.err.find("caf\\xE9.wav"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("not valid UTF-8"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("passed over 1 entry"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("notes.txt"), std::string::npos) << r.err;
    const auto lines = juce::StringArray::fromLines(juce::String(r.out).trim());
    ASSERT_EQ(lines.size(), 6) << r.out;
    int failed = 0;
    for (const auto& line : lines)
    {
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(line, parsed).wasOk()) << line;
        if (parsed["status"].toString() == "failed")
        {
            ++failed;
            EXPECT_EQ(static_cast<int>(parsed["exit_code"]), 3);
            EXPECT_NE(parsed["error"].toString().indexOf("not valid UTF-8"), -1);
        }
    }
    EXPECT_EQ(failed, 1);

    // Named on the command line, the same name is refused before anything renders.
    const auto direct = refused({"loops/caf\xE9.wav", "out.wav"}, 3, "is not valid UTF-8");
    EXPECT_NE(direct.err.find("caf\\xE9.wav"), std::string::npos) << direct.err;
    EXPECT_FALSE(file("out.wav").exists());
}

TEST_F(RenderInputs, ANamePatternsExtensionSetsTheOutputFormat)
{
    // The option first, then the output's name (a pattern's too), then the input's format.
    juce::FlacAudioFormat flac;
    writeWav(file("in.wav"), sine(2, 4410, 440.0, 0.5f), RATE, 16);
    writeWith(flac, file("in2.flac"), sine(2, 4410, 440.0, 0.5f), 16);
    const struct
    {
        std::vector<std::string> args;
        const char *output, *magic;
    } cases[] = {
        {{"--name", "{stem}.flac", "in.wav"}, "a/in.flac", "fLaC"},
        {{"--name", "{stem}.aiff", "in2.flac"}, "b/in2.aiff", "FORM"},
        {{"--name", "{stem}.WAV", "in2.flac"}, "c/in2.WAV", "RIFF"},
        {{"--name", "{stem}.{ext}", "in2.flac"}, "d/in2.flac", "fLaC"},
        {{"--name", "{stem}.take", "in2.flac"}, "e/in2.take", "fLaC"},
        {{"--format", "aiff", "--name", "{stem}.wav", "in.wav"}, "f/in.wav", "FORM"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.output);
        const auto outDir = juce::String(c.output).upToFirstOccurrenceOf("/", false, false).toStdString();
        auto args = std::vector<std::string>{"--out-dir", outDir, "--quiet"};
        args.insert(args.end(), c.args.begin(), c.args.end());
        const auto r = tool(args);
        ASSERT_EQ(r.exitCode, 0) << r.err;
        EXPECT_EQ(magic(file(c.output)), c.magic);
        EXPECT_EQ(readAudio(file(c.output)).getNumSamples(), 4410);
    }
    // A pattern naming a format the tool cannot write is refused before anything renders.
    refused({"--out-dir", "g", "--name", "{preset}/{stem}.ogg", "in.wav"}, 2, "cannot write OGG files");
    EXPECT_FALSE(file("g").exists());
}
