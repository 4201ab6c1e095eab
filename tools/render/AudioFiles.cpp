/*
 * Opens, checks and reads input audio, and writes output audio, for the render tool.
 * InputAudio::open refuses anything that is not a readable regular file. It then picks a reader by
 * trying WAV, AIFF and FLAC on the file's contents, or uses its own reader for a 64-bit float WAV.
 * Finally it checks channels, rate and the sizes found by the header inspections in AudioHeaders.
 * read() serves blocks from that reader or from a buffer in memory and pads with silence past the
 * end. OutputAudio writes into a PartialFile registered with the interrupt handler; commit()
 * records its digest and moves it over the target.
 */
#include "AudioFiles.h"

#include "AudioHeaders.h"
#include "JsonText.h"
#include "RenderOptions.h"
#include "StopSignals.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <sys/stat.h>

namespace render
{
namespace
{
// Returns nullptr for any other name. The constructor of OutputAudio checks for that, while open
// only ever passes the three names handled here.
std::unique_ptr<juce::AudioFormat> makeFormat(const juce::String& name)
{
    if (name == "wav")
        return std::make_unique<juce::WavAudioFormat>();
    if (name == "aiff")
        return std::make_unique<juce::AiffAudioFormat>();
    if (name == "flac")
        return std::make_unique<juce::FlacAudioFormat>();
    return nullptr;
}

// The sample rates an input may have; anything outside them is refused in open.
constexpr double MIN_RATE = 8000.0, MAX_RATE = 768000.0;

// A WAV of 64-bit floating-point samples, read as 32-bit floats.
class Float64WavReader : public juce::AudioFormatReader
{
public:
    // The length counts whole frames only. A stereo file has 16-byte frames, so 1608 data bytes
    // give 100 frames and the 8 trailing bytes are ignored.
    Float64WavReader(juce::InputStream* in, const HeaderFacts::Float64Wav& layout)
        : juce::AudioFormatReader(in, "WAV"), dataStart(layout.dataStart)
    {
        sampleRate = layout.sampleRate;
        bitsPerSample = 64;
        numChannels = static_cast<unsigned>(layout.channels);
        usesFloatingPointData = true;
        lengthInSamples = layout.dataBytes / frameBytes();
    }

    // The clearing call zeroes the part of the request past the end of the file and shortens
    // numSamples to what the file holds. A read that starts at or past the end therefore returns
    // at the next check.
    bool readSamples(int* const* destSamples, int numDestChannels, int startOffsetInDestBuffer,
                     juce::int64 startSampleInFile, int numSamples) override
    {
        clearSamplesBeyondAvailableLength(destSamples, numDestChannels, startOffsetInDestBuffer, startSampleInFile,
                                          numSamples, lengthInSamples);
        if (numSamples <= 0)
            return true;
        if (!input->setPosition(dataStart + startSampleInFile * frameBytes()))
            return false;
        constexpr int MAX_FRAMES = 256;
        // Room for 256 frames of two 8-byte channels (4096 bytes), which suffices because open
        // only uses this reader for one or two channels.
        char bytes[MAX_FRAMES * 2 * 8];
        const int channels = static_cast<int>(numChannels);
        while (numSamples > 0)
        {
            const int frames = std::min(numSamples, MAX_FRAMES);
            const int wanted = frames * static_cast<int>(frameBytes());
            // A short or failed read is padded with zeros, so a truncated file gives silence
            // rather than bytes left over from the previous chunk.
            const int got = std::max(0, input->read(bytes, wanted));
            std::memset(bytes + got, 0, static_cast<std::size_t>(wanted - got));
            for (int ch = 0; ch < numDestChannels; ++ch)
            {
                if (destSamples[ch] == nullptr)
                    continue;
                // With usesFloatingPointData set, the int buffers JUCE passes in actually hold
                // floats.
                auto* dest = reinterpret_cast<float*>(destSamples[ch]) + startOffsetInDestBuffer;
                // A destination channel beyond the file's channels repeats the file's last
                // channel, so a mono file fills both sides of a stereo buffer.
                const int from = std::min(ch, channels - 1);
                for (int i = 0; i < frames; ++i)
                {
                    juce::uint64 bits = 0;
                    // Frames are interleaved. In a stereo file, frame 3's right sample starts at
                    // (3 * 2 + 1) * 8 = 56; the bytes are copied through an integer to avoid
                    // aliasing a double.
                    std::memcpy(&bits, bytes + (i * channels + from) * 8, 8);
                    bits = juce::ByteOrder::swapIfBigEndian(bits);
                    double value = 0.0;
                    std::memcpy(&value, &bits, 8);
                    dest[i] = static_cast<float>(value);
                }
            }
            startOffsetInDestBuffer += frames;
            numSamples -= frames;
        }
        return true;
    }

private:
    juce::int64 frameBytes() const { return 8 * static_cast<juce::int64>(numChannels); }

    // Byte offset of the first sample in the data chunk, from inspectWav.
    juce::int64 dataStart;
};
} // namespace

// The comparison ignores case, so ".WAV" and ".Wave" both give "wav".
juce::String formatForExtension(const juce::File& file)
{
    const auto ext = file.getFileExtension().toLowerCase();
    if (ext == ".wav" || ext == ".wave")
        return "wav";
    if (ext == ".aif" || ext == ".aiff" || ext == ".aifc")
        return "aiff";
    if (ext == ".flac")
        return "flac";
    return {};
}

InputAudio InputAudio::open(const juce::File& file, bool checkFlacLength)
{
    const auto path = file.getFullPathName();
    if (!file.exists())
        fail(exitBadInput, "input not found: " + path);
    if (file.isDirectory())
        fail(exitBadInput, "input is a folder, not an audio file: " + path);
    // Opening a FIFO or a device to read would wait for a writer, or read without end.
    if (const auto kind = specialKind(file, true); kind.isNotEmpty())
        fail(exitBadInput, "input is " + kind + ", not an audio file: " + path);
    if (!file.hasReadAccess())
        fail(exitBadInput, "input cannot be read: " + path);

    InputAudio input;
    input.file = file;
    const auto wavFacts = inspectWav(file);
    // Layouts with more than two channels are left to the format loop below, which either refuses
    // them at the channel check or finds no reader.
    if (wavFacts.float64 && wavFacts.float64->channels <= 2)
    {
        auto stream = std::make_unique<juce::BufferedInputStream>(new juce::FileInputStream(file), 1 << 16, true);
        input.reader = std::make_unique<Float64WavReader>(stream.release(), *wavFacts.float64);
        input.formatName = "wav";
    }
    // Recognised by content, not by name: each format checks the file's header.
    for (const char* name : {"wav", "aiff", "flac"})
    {
        if (input.reader != nullptr)
            break;
        auto fileStream = std::make_unique<juce::FileInputStream>(file);
        if (!fileStream->openedOk())
            fail(exitBadInput, "input cannot be read: " + path);
        // A render reads a block (a few kilobytes) at a time; reading ahead saves a system call each.
        std::unique_ptr<juce::InputStream> stream =
            std::make_unique<juce::BufferedInputStream>(fileStream.release(), 1 << 16, true);
        // patchedHeader is non-empty only when inspectWav found a WAV whose sizes were zero or
        // unknown. Its bytes replace the start of the file for every format tried, so the reader
        // sees sizes taken from the file's length.
        if (wavFacts.patchedHeader.getSize() > 0)
            stream = std::make_unique<PatchedHeaderStream>(stream.release(), wavFacts.patchedHeader);
        auto format = makeFormat(name);
        // The stream is not handed over when opening fails, so the unique_ptr frees it at the end
        // of this pass. On success the reader owns it, hence the release.
        if (auto* reader = format->createReaderFor(stream.get(), false))
        {
            stream.release();
            input.reader.reset(reader);
            input.formatName = name;
            break;
        }
    }
    if (input.reader == nullptr)
        fail(exitBadInput, "not a WAV, AIFF or FLAC file, or a damaged one: " + path);

    const auto& r = *input.reader;
    if (r.numChannels < 1 || r.numChannels > 2)
        fail(exitBadInput,
             "the input has " + juce::String(r.numChannels) + " channels; Vortrel renders mono or stereo: " + path);
    // Written as a negated range so that a NaN rate fails the test too.
    if (!(r.sampleRate >= MIN_RATE && r.sampleRate <= MAX_RATE))
        fail(exitBadInput, "unsupported sample rate " + juce::String(r.sampleRate) + " Hz: " + path);
    if (r.lengthInSamples < 0 || r.bitsPerSample < 8 || r.bitsPerSample > 64)
        fail(exitBadInput, "damaged audio file: " + path);

    // A WAV reuses the facts already gathered. A FLAC file is inspected only with checkFlacLength,
    // because that decodes the whole file.
    HeaderFacts facts;
    if (input.formatName == "wav")
        facts = wavFacts;
    else if (input.formatName == "aiff")
        facts = inspectAiff(file);
    else if (checkFlacLength)
        facts = inspectFlac(file);
    const auto held = facts.heldFrames;
    // For example, at 44100 Hz a header promising 88200 frames over a file holding 44100 reports
    // "2.00 s (88200 samples) but it holds 1.00 s (44100 samples)".
    if (held && *held < r.lengthInSamples)
    {
        const auto length = [&](juce::int64 frames) {
            return juce::String(static_cast<double>(frames) / r.sampleRate, 2) + " s (" + juce::String(frames) +
                   " samples)";
        };
        fail(exitBadInput, "damaged audio file: its header promises " + length(r.lengthInSamples) + " but it holds " +
                               length(*held) + ": " + path);
    }
    if (facts.damage.isNotEmpty())
        fail(exitBadInput, "damaged audio file: " + facts.damage + ": " + path);

    input.sampleRate = r.sampleRate;
    input.channels = static_cast<int>(r.numChannels);
    input.length = r.lengthInSamples;
    return input;
}

// With no reader, read() copies from this buffer; file and formatName stay empty.
InputAudio InputAudio::fromBuffer(juce::AudioBuffer<float> buffer, double rate)
{
    InputAudio input;
    input.memory = std::move(buffer);
    input.sampleRate = rate;
    input.channels = input.memory.getNumChannels();
    input.length = input.memory.getNumSamples();
    return input;
}

// Every channel of dest is cleared first, so whatever lies past the end of the input is silence.
// available is the part inside it: with length 1000, pos 900 and n 256 it is 100.
void InputAudio::read(juce::AudioBuffer<float>& dest, juce::int64 pos, int n)
{
    for (int ch = 0; ch < dest.getNumChannels(); ++ch)
        dest.clear(ch, 0, n);
    const auto available = static_cast<int>(std::clamp<juce::int64>(length - pos, 0, n));
    if (available <= 0)
        return;
    if (reader == nullptr)
    {
        // A mono buffer in memory is repeated into every channel of dest.
        for (int ch = 0; ch < dest.getNumChannels(); ++ch)
            dest.copyFrom(ch, 0, memory, juce::jmin(ch, channels - 1), static_cast<int>(pos), available);
        return;
    }
    // Samples that are not numbers (damaged float data) go through as they are: the plug-in treats
    // them as silence at its input, as it does for any host.
    if (!reader->read(&dest, 0, available, pos, true, true))
        fail(exitBadInput, "reading failed part-way through: " + file.getFullPathName());
}

juce::AudioBuffer<float> InputAudio::readAll(juce::int64 maxSamples)
{
    // Limited to maxSamples and to the input's length, and narrowed to int for the buffer size.
    const auto n = static_cast<int>(juce::jmin(length, maxSamples));
    juce::AudioBuffer<float> all(channels, n);
    read(all, 0, n);
    return all;
}

// The checks run in order: the format and bit depth (usage errors), then the target's folder, then
// the temporary file and its writer (output errors). The temporary file is registered with the
// interrupt handler before any audio is written.
OutputAudio::OutputAudio(const juce::File& targetFile, const juce::String& format, double sampleRate, int numChannels,
                         int bitDepth)
    : target(targetFile), formatName(format), channels(numChannels), bits(bitDepth)
{
    auto audioFormat = makeFormat(formatName);
    if (audioFormat == nullptr)
        fail(exitUsage, "unknown output format \"" + formatName + "\"");
    if (!audioFormat->getPossibleBitDepths().contains(bits))
        fail(exitUsage, formatName.toUpperCase() + " cannot hold " + juce::String(bits) + "-bit samples");

    const auto dir = target.getParentDirectory();
    if (!dir.isDirectory())
        fail(exitBadOutput, "the output's folder does not exist: " + dir.getFullPathName());

    // The record a stop prints names the output: its JSON is made now, so the handler only copies it.
    const auto outputJson = jsonText(target.getFullPathName()).toStdString();
    {
        const CreatingTemporaryFile creating;
        partial = std::make_unique<PartialFile>(target);
        // The slot is kept so that discard() and commit() can remove the entry again.
        pendingSlot = noteTemporaryFile(partial->getFile(), outputJson);
    }
    auto out = partial->createStream();
    // On success the writer takes over the stream, which is why out is released at the end.
    writer.reset(audioFormat->createWriterFor(out.get(), sampleRate, static_cast<unsigned>(channels), bits, {}, 0));
    if (writer == nullptr)
    {
        discard();
        fail(exitBadOutput, "cannot write " + formatName.toUpperCase() + " at " + juce::String(sampleRate) + " Hz");
    }
    out.release();
}

OutputAudio::~OutputAudio()
{
    discard();
}

// The writer goes first so its last writes reach the stream before the partial file is removed.
// The slot is reset to -1 so the interrupt table entry is only forgotten once.
void OutputAudio::discard()
{
    writer.reset();
    partial.reset();
    forgetTemporaryFile(pendingSlot);
    pendingSlot = -1;
}

void OutputAudio::write(const juce::AudioBuffer<float>& buffer, int numSamples)
{
    // Both the writer's result and the error the partial file has recorded are checked, since a
    // failed write can show up in either.
    if (!writer->writeFromAudioSampleBuffer(buffer, 0, numSamples) || partial->writeError().isNotEmpty())
    {
        const auto why = partial->writeError();
        fail(exitBadOutput, "writing failed (is the disk full?): " + target.getFullPathName() +
                                (why.isEmpty() ? juce::String() : " (" + why + ")"));
    }
}

void OutputAudio::commit()
{
    // Deleting the writer writes what it still holds (a FLAC file's last frame) and completes the
    // header; every one of those writes is checked, and so are the sync to disk and the close.
    writer.reset();
    // The digest is taken after the writer is gone, so it covers the completed header and final
    // frame.
    digest = partial->writtenDigest();
    partial->moveTo(target);
    partial.reset();
    // The interrupt table entry is dropped only after the move, so an interrupt up to that point
    // still removes the temporary file.
    forgetTemporaryFile(pendingSlot);
    pendingSlot = -1;
}

juce::String specialKind(const juce::File& path, bool followLinks)
{
    struct stat entry
    {
    };
    const auto name = path.getFullPathName().toStdString();
    // A path that cannot be examined is reported as empty, the same as a regular file, so callers
    // handle a missing path separately.
    if ((followLinks ? ::stat(name.c_str(), &entry) : ::lstat(name.c_str(), &entry)) != 0 || S_ISREG(entry.st_mode))
        return {};
    // Only possible without followLinks, since stat reports on the link's target.
    if (S_ISLNK(entry.st_mode))
        return "a symbolic link";
    if (S_ISDIR(entry.st_mode))
        return "a folder";
    if (S_ISFIFO(entry.st_mode))
        return "a FIFO (named pipe)";
    if (S_ISCHR(entry.st_mode))
        return "a character device";
    if (S_ISBLK(entry.st_mode))
        return "a block device";
    if (S_ISSOCK(entry.st_mode))
        return "a socket";
    return "not a regular file";
}
} // namespace render
