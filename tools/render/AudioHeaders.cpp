/*
 * Examines audio file headers directly, apart from JUCE's readers, to learn how much audio a file
 * really holds and whether it is damaged. inspectWav walks the RIFF chunks and notes a 64-bit
 * float layout for the float reader. When the writer left the sizes zero or unknown, it also
 * builds a replacement header with sizes taken from the file's length. PatchedHeaderStream lays
 * those bytes over the start of the file as it is read, so a format reader sees the patched sizes.
 * inspectAiff only counts the frames after the SSND chunk, and inspectFlac decodes the whole file
 * to count samples and check its MD5 sum.
 */
#include "AudioHeaders.h"

#include <FLAC/stream_decoder.h>

#include <algorithm>
#include <cstring>

namespace render
{
namespace
{
// A chunk size with every bit set, which the code treats as "size unknown".
constexpr juce::uint32 UNKNOWN_SIZE = 0xffffffffu;

juce::uint32 littleEndian32(const juce::uint8* p)
{
    return static_cast<juce::uint32>(p[0]) | static_cast<juce::uint32>(p[1]) << 8 |
           static_cast<juce::uint32>(p[2]) << 16 | static_cast<juce::uint32>(p[3]) << 24;
}

juce::uint32 bigEndian32(const juce::uint8* p)
{
    return static_cast<juce::uint32>(p[3]) | static_cast<juce::uint32>(p[2]) << 8 |
           static_cast<juce::uint32>(p[1]) << 16 | static_cast<juce::uint32>(p[0]) << 24;
}

// Writes value in little-endian order at byte offset at; the caller keeps at + 4 within the block.
void putLittleEndian32(juce::MemoryBlock& block, std::size_t at, juce::uint32 value)
{
    auto* p = static_cast<juce::uint8*>(block.getData()) + at;
    for (int i = 0; i < 4; ++i)
        p[i] = static_cast<juce::uint8>(value >> (8 * i));
}

bool readExactly(juce::InputStream& in, void* dest, int bytes)
{
    return in.read(dest, bytes) == bytes;
}

// Four printable characters: the start of another chunk rather than audio.
bool looksLikeChunkId(const juce::uint8* p)
{
    // Bytes from space to tilde, the printable ASCII range.
    for (int i = 0; i < 4; ++i)
        if (p[i] < 0x20 || p[i] > 0x7e)
            return false;
    return true;
}

// Shared by the decoder callbacks through their client data pointer.
struct FlacCount
{
    juce::int64 frames = 0;
    bool failed = false;
    juce::int64 failedAt = 0;
    juce::String error;
};

FLAC__StreamDecoderWriteStatus countFrame(const FLAC__StreamDecoder*, const FLAC__Frame* frame,
                                          const FLAC__int32* const[], void* data)
{
    // blocksize is samples per channel, so frames ends up as the stream's length in samples per
    // channel.
    static_cast<FlacCount*>(data)->frames += frame->header.blocksize;
    return FLAC__STREAM_DECODER_WRITE_STATUS_CONTINUE;
}

void noteError(const FLAC__StreamDecoder*, FLAC__StreamDecoderErrorStatus status, void* data)
{
    auto& count = *static_cast<FlacCount*>(data);
    // Only the first error is kept. failedAt is the number of samples decoded before it.
    if (count.failed)
        return;
    count.failed = true;
    count.failedAt = count.frames;
    count.error = status == FLAC__STREAM_DECODER_ERROR_STATUS_LOST_SYNC            ? "lost sync"
                  : status == FLAC__STREAM_DECODER_ERROR_STATUS_BAD_HEADER         ? "a bad frame header"
                  : status == FLAC__STREAM_DECODER_ERROR_STATUS_FRAME_CRC_MISMATCH ? "a frame that fails its checksum"
                                                                                   : "data it cannot decode";
}
} // namespace

HeaderFacts inspectWav(const juce::File& file)
{
    HeaderFacts facts;
    juce::FileInputStream in(file);
    juce::uint8 head[12];
    // RF64 carries its sizes in a chunk of their own, which the reader follows.
    if (!in.openedOk() || !readExactly(in, head, 12) || std::memcmp(head, "RIFF", 4) != 0 ||
        std::memcmp(head + 8, "WAVE", 4) != 0)
        return facts;
    const auto fileSize = in.getTotalLength();
    const auto riffSize = littleEndian32(head + 4);
    // Stays zero until a fmt chunk is read; a data chunk met while it is zero is treated as
    // damage.
    int blockAlign = 0;
    std::optional<HeaderFacts::Float64Wav> float64;
    for (juce::int64 pos = 12; pos + 8 <= fileSize;)
    {
        juce::uint8 chunk[8];
        if (!in.setPosition(pos) || !readExactly(in, chunk, 8))
            break;
        const auto length = littleEndian32(chunk + 4);
        const auto start = pos + 8;
        if (std::memcmp(chunk, "fmt ", 4) == 0)
        {
            juce::uint8 format[40] = {};
            // Up to 40 bytes of the fmt chunk are read: enough for WAVE_FORMAT_EXTENSIBLE, whose
            // sub-format starts at offset 24.
            if (length >= 16 && readExactly(in, format, static_cast<int>(std::min<juce::uint32>(length, 40))))
            {
                blockAlign = format[12] | format[13] << 8;
                // IEEE float, given as such or as the sub-format of WAVE_FORMAT_EXTENSIBLE.
                const int tag = format[0] | format[1] << 8;
                const bool isFloat = tag == 3 || (tag == 0xfffe && length >= 40 && (format[24] | format[25] << 8) == 3);
                const int channels = format[2] | format[3] << 8;
                // A 64-bit float layout needs whole 8-byte samples per channel; for stereo,
                // blockAlign must be 16. The sample rate is read from offset 4.
                if (isFloat && (format[14] | format[15] << 8) == 64 && channels > 0 && blockAlign == 8 * channels)
                    float64 = HeaderFacts::Float64Wav{channels, static_cast<double>(littleEndian32(format + 4)), 0, 0};
            }
        }
        else if (std::memcmp(chunk, "data", 4) == 0)
        {
            if (blockAlign <= 0)
            {
                facts.damage = "its audio (data chunk) comes before its format (fmt chunk)";
                return facts;
            }
            const auto available = fileSize - start;
            juce::uint8 next[4] = {};
            // A zero-length data chunk followed by what looks like another chunk's ID is taken as
            // truly empty. Any other zero length with bytes after it is taken as an unfinished
            // size.
            const bool emptyChunk = length == 0 && available >= 4 && readExactly(in, next, 4) && looksLikeChunkId(next);
            const bool unknown = length == UNKNOWN_SIZE || (length == 0 && available > 0 && !emptyChunk);
            // Counts whole frames actually present: 1000 bytes with blockAlign 4 give 250.
            facts.heldFrames = available / blockAlign;
            if (float64)
            {
                float64->dataStart = start;
                float64->dataBytes = unknown ? available - available % blockAlign : static_cast<juce::int64>(length);
                facts.float64 = float64;
            }
            // A patch is needed when the data size is unknown or the RIFF size is zero or all
            // ones.
            if (unknown || riffSize == 0 || riffSize == UNKNOWN_SIZE)
            {
                // The sizes the header would have had, had its writer known the length.
                const auto data = unknown ? available - available % blockAlign : static_cast<juce::int64>(length);
                // The patch copies the file's own bytes up to the start of the audio, then
                // overwrites the two sizes.
                facts.patchedHeader.setSize(static_cast<std::size_t>(start), true);
                in.setPosition(0);
                readExactly(in, facts.patchedHeader.getData(), static_cast<int>(start));
                // The RIFF size is the file's length minus its 8-byte header, kept below the
                // "unknown" value.
                putLittleEndian32(facts.patchedHeader, 4,
                                  static_cast<juce::uint32>(std::min<juce::int64>(fileSize - 8, UNKNOWN_SIZE - 1)));
                // The largest whole number of frames below the "unknown" value: with blockAlign 6
                // that is 4294967292.
                const auto largest = static_cast<juce::int64>(UNKNOWN_SIZE - 1) -
                                     static_cast<juce::int64>(UNKNOWN_SIZE - 1) % blockAlign;
                // The data chunk's size field is the last four bytes before the audio.
                putLittleEndian32(facts.patchedHeader, static_cast<std::size_t>(start - 4),
                                  static_cast<juce::uint32>(std::min(data, largest)));
            }
            return facts;
        }
        // Chunks are padded to even lengths, so a 7-byte chunk is followed by one pad byte.
        pos = start + length + (length & 1);
    }
    // Also reached when a chunk header cannot be read before any data chunk.
    facts.damage = "it holds no audio (no data chunk)";
    return facts;
}

HeaderFacts inspectAiff(const juce::File& file)
{
    HeaderFacts facts;
    juce::FileInputStream in(file);
    juce::uint8 head[12];
    if (!in.openedOk() || !readExactly(in, head, 12) || std::memcmp(head, "FORM", 4) != 0 ||
        (std::memcmp(head + 8, "AIFF", 4) != 0 && std::memcmp(head + 8, "AIFC", 4) != 0))
        return facts;
    const auto fileSize = in.getTotalLength();
    int bytesPerFrame = 0;
    for (juce::int64 pos = 12; pos + 8 <= fileSize;)
    {
        juce::uint8 chunk[8];
        if (!in.setPosition(pos) || !readExactly(in, chunk, 8))
            break;
        const auto length = bigEndian32(chunk + 4);
        if (std::memcmp(chunk, "COMM", 4) == 0)
        {
            juce::uint8 common[8];
            // numChannels is at offset 0 and sampleSize at offset 6, after the frame count. A
            // stereo 24-bit file gives 2 * 3 = 6 bytes per frame.
            if (length >= 8 && readExactly(in, common, 8))
                bytesPerFrame = (common[0] << 8 | common[1]) * (((common[6] << 8 | common[7]) + 7) / 8);
        }
        else if (std::memcmp(chunk, "SSND", 4) == 0)
        {
            juce::uint8 offset[4];
            if (bytesPerFrame <= 0 || !readExactly(in, offset, 4))
                return facts;
            // The audio starts after the 8-byte chunk header, the 4-byte offset and the 4-byte
            // block size (16 bytes), plus the offset.
            const auto start = pos + 16 + bigEndian32(offset);
            // Clamped so that an offset pointing past the end gives zero frames, not a negative
            // count.
            facts.heldFrames = std::max<juce::int64>(0, fileSize - start) / bytesPerFrame;
            return facts;
        }
        pos += 8 + static_cast<juce::int64>(length) + (length & 1);
    }
    return facts;
}

HeaderFacts inspectFlac(const juce::File& file)
{
    HeaderFacts facts;
    FlacCount count;
    auto* decoder = FLAC__stream_decoder_new();
    if (decoder == nullptr)
        return facts;
    FLAC__stream_decoder_set_md5_checking(decoder, true);
    bool decoded = false;
    // No metadata callback is given; only decoded frames and errors are reported.
    if (FLAC__stream_decoder_init_file(decoder, file.getFullPathName().toRawUTF8(), countFrame, nullptr, noteError,
                                       &count) == FLAC__STREAM_DECODER_INIT_STATUS_OK)
        decoded = FLAC__stream_decoder_process_until_end_of_stream(decoder);
    // Finishing compares the decoded audio with the MD5 sum in the header, when it has one.
    const bool sumMatches = FLAC__stream_decoder_finish(decoder);
    FLAC__stream_decoder_delete(decoder);
    // Set even after a failure, to the samples decoded before decoding stopped.
    facts.heldFrames = count.frames;
    // A decoder error is reported first, then a failed decode, then an MD5 mismatch.
    if (count.failed)
        facts.damage =
            "its FLAC data is corrupt (" + count.error + " after " + juce::String(count.failedAt) + " samples)";
    else if (!decoded)
        facts.damage = "its FLAC data cannot be decoded";
    else if (!sumMatches)
        facts.damage = "its decoded audio does not match the MD5 sum in its header";
    return facts;
}

PatchedHeaderStream::PatchedHeaderStream(juce::InputStream* sourceToOwn, juce::MemoryBlock headerBytes)
    : source(sourceToOwn), header(std::move(headerBytes))
{
}

// Reads from the source, then overwrites whatever part of the read falls within the header with
// the patched bytes. For example, with a 44-byte header, a 100-byte read from position 40 has its
// first 4 bytes replaced.
int PatchedHeaderStream::read(void* destBuffer, int maxBytesToRead)
{
    const auto from = source->getPosition();
    const int got = source->read(destBuffer, maxBytesToRead);
    const auto size = static_cast<juce::int64>(header.getSize());
    if (got > 0 && from < size)
    {
        const auto n = std::min<juce::int64>(got, size - from);
        std::memcpy(destBuffer, static_cast<const char*>(header.getData()) + from, static_cast<std::size_t>(n));
    }
    return got;
}
} // namespace render
