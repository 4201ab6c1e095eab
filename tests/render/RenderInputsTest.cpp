// vortrel-render on the files found in real sample folders: damaged and unfinished files, names in
// capitals or not in UTF-8, and outputs whose format a --name pattern sets.

#include <gtest/gtest.h>

#include "ToolRunner.h"

#include <cstring>
#include <fstream>
#include <functional>
#include <sys/stat.h>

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

// A WAV of 64-bit floating-point samples (format 3), which the framework cannot write.
void writeFloat64Wav(const juce::File& file, const juce::AudioBuffer<float>& audio)
{
    juce::MemoryOutputStream out;
    const auto channels = audio.getNumChannels();
    const auto dataBytes = static_cast<int>(audio.getNumSamples() * channels * 8);
    out.write("RIFF", 4);
    out.writeInt(36 + dataBytes);
    out.write("WAVEfmt ", 8);
    out.writeInt(16);
    out.writeShort(3);
    out.writeShort(static_cast<short>(channels));
    out.writeInt(static_cast<int>(RATE));
    out.writeInt(static_cast<int>(RATE) * channels * 8);
    out.writeShort(static_cast<short>(channels * 8));
    out.writeShort(64);
    out.write("data", 4);
    out.writeInt(dataBytes);
    for (int i = 0; i < audio.getNumSamples(); ++i)
        for (int ch = 0; ch < channels; ++ch)
            out.writeDouble(static_cast<double>(audio.getSample(ch, i)));
    file.replaceWithData(out.getData(), out.getDataSize());
}
} // namespace

TEST_F(RenderInputs, ADamagedFileIsRefusedWithWhatIsWrongAndWritesNothing)
{
    const auto audio = sine(2, 44100, 440.0, 0.5f);
    juce::WavAudioFormat wav;
    juce::AiffAudioFormat aiff;
    juce::FlacAudioFormat flac;
    for (const char* stem : {"cut", "frame"})
    {
        writeWith(wav, file(juce::String(stem) + ".wav"), audio, 16);
        writeWith(aiff, file(juce::String(stem) + ".aiff"), audio, 24);
        writeWith(flac, file(juce::String(stem) + ".flac"), audio, 16);
    }
    file("cut.flac").copyFileTo(file("garbled.flac"));
    file("cut.wav").copyFileTo(file("no-data.wav"));
    file("cut.wav").copyFileTo(file("late-fmt.wav"));

    const auto edit = [&](const char* name, const std::function<void(juce::MemoryBlock&)>& change)
    {
        auto data = bytes(name);
        change(data);
        file(name).replaceWithData(data.getData(), data.getSize());
    };
    // A frame short of its header: less than one block of audio missing.
    edit("frame.wav", [](juce::MemoryBlock& data) { data.setSize(data.getSize() - 4); });
    edit("frame.aiff", [](juce::MemoryBlock& data) { data.setSize(data.getSize() - 6); });
    // 64 bytes garbled in the middle of the audio: the frame there fails its checksum.
    edit("garbled.flac",
         [](juce::MemoryBlock& data)
         {
             for (std::size_t i = data.getSize() / 2; i < data.getSize() / 2 + 64; ++i)
                 data[i] = static_cast<char>(data[i] ^ 0x5a);
         });
    // A WAV with its audio moved before its format, and one with the audio gone.
    const auto chunk = [](const juce::MemoryBlock& wavFile, const char* id) {
        const auto* p = static_cast<const char*>(wavFile.getData());
        for (std::size_t at = 12; at + 8 <= wavFile.getSize();)
        {
            juce::uint32 length = 0;
            std::memcpy(&length, p + at + 4, 4);
            if (std::memcmp(p + at, id, 4) == 0)
                return juce::MemoryBlock(p + at, 8 + length + (length & 1));
            at += 8 + length + (length & 1);
        }
        return juce::MemoryBlock();
    };
    const auto riff = [](std::initializer_list<juce::MemoryBlock> chunks) {
        juce::MemoryOutputStream out;
        out.write("RIFF", 4);
        juce::uint32 size = 4;
        for (const auto& c : chunks)
            size += static_cast<juce::uint32>(c.getSize());
        out.writeInt(static_cast<int>(size));
        out.write("WAVE", 4);
        for (const auto& c : chunks)
            out << c;
        return out.getMemoryBlock();
    };
    edit("late-fmt.wav", [&](juce::MemoryBlock& data) { data = riff({chunk(data, "data"), chunk(data, "fmt ")}); });
    edit("no-data.wav", [&](juce::MemoryBlock& data) { data = riff({chunk(data, "fmt ")}); });
    for (const char* name : {"cut.wav", "cut.aiff", "cut.flac"})
        truncateTo(file(name), 0.3);

    const struct
    {
        const char* name;
        const char* message;
    } cases[] = {
        {"cut.wav", "damaged audio file: its header promises 1.00 s (44100 samples) but it holds 0."},
        {"cut.aiff", "damaged audio file: its header promises 1.00 s (44100 samples) but it holds 0."},
        {"cut.flac", "damaged audio file: its header promises 1.00 s (44100 samples) but it holds 0."},
        {"frame.wav", "damaged audio file: its header promises 1.00 s (44100 samples) but it holds 1.00 s (44099"},
        {"frame.aiff", "damaged audio file: its header promises 1.00 s (44100 samples) but it holds 1.00 s (44099"},
        {"frame.flac", "damaged audio file: its header promises 1.00 s (44100 samples) but it holds 0.9"},
        {"garbled.flac", "damaged audio file: its FLAC data is corrupt"},
        {"late-fmt.wav", "damaged audio file: its audio (data chunk) comes before its format (fmt chunk)"},
        {"no-data.wav", "damaged audio file: it holds no audio (no data chunk)"},
    };
    edit("frame.flac", [](juce::MemoryBlock& data) { data.setSize(data.getSize() - 8); });
    for (const auto& c : cases)
    {
        SCOPED_TRACE(c.name);
        const auto r = refused({"--json", c.name, "out.wav"}, 3, c.message);
        EXPECT_FALSE(file("out.wav").exists());
        EXPECT_EQ(hiddenFiles(dir).size(), 0) << hiddenFiles(dir).joinIntoString(", ");
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(juce::String(r.out), parsed).wasOk()) << r.out;
        EXPECT_EQ(parsed["status"].toString(), "failed");
        EXPECT_EQ(static_cast<int>(parsed["exit_code"]), 3);
        EXPECT_NE(parsed["error"].toString().indexOf("damaged audio file"), -1);
    }
}

TEST_F(RenderInputs, AWavOfUnknownLengthOrOf64BitSamplesIsReadWhole)
{
    // What a recorder or a pipe writes when it cannot go back to fill in the sizes: the audio is
    // all there, and the render is the render of the finished file. The same audio in 64-bit
    // floating point renders the same too.
    writeWav(file("whole.wav"), sine(2, 44100, 330.0, 0.5f), RATE, 16);
    ASSERT_EQ(tool({"--tail", "0.25", "--seed", "1", "--quiet", "whole.wav", "whole-out.wav"}).exitCode, 0);
    for (const juce::uint32 size : {0xffffffffu, 0u, 64u})
    {
        SCOPED_TRACE(size);
        if (size == 64u)
            writeFloat64Wav(file("open.wav"), readAudio(file("whole.wav")));
        else
        {
            file("whole.wav").copyFileTo(file("open.wav"));
            setWavSizes(file("open.wav"), size);
        }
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
    // A FIFO with an audio file's name: refused as it is planned, without waiting for a writer.
    ASSERT_EQ(::mkfifo(loops.getChildFile("x.wav").getFullPathName().toRawUTF8(), 0644), 0);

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
    ASSERT_EQ(lines.size(), 7) << r.out;
    juce::StringArray failed;
    for (const auto& line : lines)
    {
        juce::var parsed;
        ASSERT_TRUE(juce::JSON::parse(line, parsed).wasOk()) << line;
        if (parsed["status"].toString() == "failed")
        {
            EXPECT_EQ(static_cast<int>(parsed["exit_code"]), 3);
            failed.add(parsed["error"].toString());
        }
    }
    ASSERT_EQ(failed.size(), 2) << failed.joinIntoString("\n");
    failed.sort(false);
    EXPECT_TRUE(failed[0].startsWith("input is a FIFO (named pipe), not an audio file: ") &&
                failed[0].endsWith("x.wav"))
        << failed[0];
    EXPECT_NE(failed[1].indexOf("not valid UTF-8"), -1) << failed[1];

    // Named on the command line, the same name is refused before anything renders.
    const auto direct = refused({"loops/caf\xE9.wav", "out.wav"}, 3, "is not valid UTF-8");
    EXPECT_NE(direct.err.find("caf\\xE9.wav"), std::string::npos) << direct.err;
    EXPECT_FALSE(file("out.wav").exists());
}

TEST_F(RenderInputs, ARecursiveScanGoesIntoEachFolderOnceAndNamesWhatItDoesNot)
{
    // A folder that cannot be read comes first and the scan goes on past it; a link to a folder
    // outside is followed, a second way into one folder and a link back up (a loop) are named, and
    // the output folder inside the batched folder is not batched again on the second run.
    const auto audio = sine(1, 4410, 220.0, 0.4f);
    for (const char* name : {"tree/a-locked/x.wav", "tree/b/one.wav", "tree/z/last.wav", "outside/far.wav"})
    {
        file(name).getParentDirectory().createDirectory();
        writeWav(file(name), audio, RATE, 16);
    }
    ASSERT_TRUE(file("tree/b").createSymbolicLink(file("tree/c-link"), false));
    ASSERT_TRUE(file("tree").createSymbolicLink(file("tree/d-loop"), false));
    ASSERT_TRUE(file("outside").createSymbolicLink(file("tree/e-outside"), false));
    ASSERT_EQ(::chmod(file("tree/a-locked").getFullPathName().toRawUTF8(), 0), 0);
    RunControl control;
    control.filePermissionsHold = true;
    for (const bool again : {false, true})
    {
        SCOPED_TRACE(again ? "second run" : "first run");
        const auto r = tool(
            {"--recursive", "--overwrite", "--seed", "1", "--quiet", "--out-dir", "tree/glitched", "tree"}, control);
        EXPECT_EQ(r.exitCode, 3) << r.err;
        juce::StringArray written;
        for (const auto& f : file("tree/glitched").findChildFiles(juce::File::findFiles, true))
            written.add(f.getRelativePathFrom(file("tree/glitched")));
        written.sort(false);
        EXPECT_EQ(written.joinIntoString("|"), "b/one.wav|e-outside/far.wav|z/last.wav");
        EXPECT_NE(r.err.find("cannot read the folder " + file("tree/a-locked").getFullPathName().toStdString()),
                  std::string::npos)
            << r.err;
        EXPECT_NE(r.err.find("c-link/ (a link to a folder scanned already)"), std::string::npos) << r.err;
        EXPECT_NE(r.err.find("d-loop/ (a link to a folder scanned already)"), std::string::npos) << r.err;
        EXPECT_EQ(r.err.find("glitched/ (the output folder)") != std::string::npos, again) << r.err;
    }
    ::chmod(file("tree/a-locked").getFullPathName().toRawUTF8(), 0755);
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
