#pragma once

#include <juce_core/juce_core.h>

#include <optional>

// What an audio file's header promises, against what the file holds. A WAV written by a recorder
// or into a pipe that did not know its length says so with sizes of 0xFFFFFFFF (or 0); a file cut
// short keeps the header of the whole.
namespace render
{
struct HeaderFacts
{
    // Not empty: the file's first bytes with its size fields set from the file's length, for the
    // reader to see in their place.
    juce::MemoryBlock patchedHeader;
    // Sample frames the file's audio data holds, when the header could be followed that far.
    std::optional<juce::int64> heldFrames;
    // Not empty: why the file is damaged whatever its length ("its FLAC data is corrupt ...").
    juce::String damage;
    // A WAV of 64-bit floating-point samples, which the framework's reader does not take: where its
    // audio is, for the tool's own reader.
    struct Float64Wav
    {
        int channels = 0;
        double sampleRate = 0.0;
        juce::int64 dataStart = 0, dataBytes = 0;
    };
    std::optional<Float64Wav> float64;
};

HeaderFacts inspectWav(const juce::File& file);
HeaderFacts inspectAiff(const juce::File& file);
// Decodes a FLAC file through, counts the sample frames it holds and notes the first error the
// decoder meets (lost sync, a frame that fails its checksum, audio that fails the file's MD5).
HeaderFacts inspectFlac(const juce::File& file);

// Reads a stream with its first bytes replaced by `header`.
class PatchedHeaderStream : public juce::InputStream
{
public:
    PatchedHeaderStream(juce::InputStream* sourceToOwn, juce::MemoryBlock header);

    juce::int64 getTotalLength() override { return source->getTotalLength(); }
    bool isExhausted() override { return source->isExhausted(); }
    int read(void* destBuffer, int maxBytesToRead) override;
    juce::int64 getPosition() override { return source->getPosition(); }
    bool setPosition(juce::int64 newPosition) override { return source->setPosition(newPosition); }

private:
    std::unique_ptr<juce::InputStream> source;
    juce::MemoryBlock header;
};
} // namespace render
