#pragma once

#include "PartialFile.h"

#include <juce_audio_formats/juce_audio_formats.h>

#include <memory>

// Audio in and out of vortrel-render: WAV, AIFF and FLAC, mono or stereo. Input comes from a file
// or from memory; output goes to a temporary file beside the target that only replaces it once it
// is complete.
namespace render
{
// The name of a format we read and write ("wav", "aiff", "flac") from a file's extension, or empty.
juce::String formatForExtension(const juce::File& file);

class InputAudio
{
public:
    // Opens a file; throws ToolError (exitBadInput) when it is missing, not a regular file (a FIFO is
    // refused without waiting for a writer), unreadable, not one of our formats, corrupt, damaged
    // (its header promises more audio than it holds, a WAV's audio before its format or missing, FLAC
    // data the decoder fails on), or has more than two channels. A WAV whose sizes say "unknown" is
    // read to the end of the file. A FLAC file is only decoded through with checkFlacLength.
    static InputAudio open(const juce::File& file, bool checkFlacLength = true);
    // Audio already in memory (one or two channels).
    static InputAudio fromBuffer(juce::AudioBuffer<float> buffer, double sampleRate);

    double getSampleRate() const noexcept { return sampleRate; }
    int getNumChannels() const noexcept { return channels; }
    juce::int64 getLength() const noexcept { return length; }
    // "wav", "aiff" or "flac"; empty for audio from memory.
    const juce::String& getFormatName() const noexcept { return formatName; }

    // Fills the first n samples of every channel of dest from position pos; past the end is silence.
    // Throws ToolError (exitBadInput) when the file cannot be read.
    void read(juce::AudioBuffer<float>& dest, juce::int64 pos, int n);

    // The whole input in memory (for pictures); at most maxSamples samples.
    juce::AudioBuffer<float> readAll(juce::int64 maxSamples);

private:
    std::unique_ptr<juce::AudioFormatReader> reader;
    juce::AudioBuffer<float> memory;
    juce::File file;
    juce::String formatName;
    double sampleRate = 44100.0;
    int channels = 2;
    juce::int64 length = 0;
};

// Writes to a PartialFile beside the target and renames it over the target in commit(); a writer
// that is destroyed without commit() removes its temporary file, and so does an interrupt (Ctrl-C).
class OutputAudio
{
public:
    OutputAudio(const juce::File& target, const juce::String& formatName, double sampleRate, int channels, int bits);
    ~OutputAudio();

    void write(const juce::AudioBuffer<float>& buffer, int numSamples);
    // Closes the file, checks what was written and moves it into place. Throws ToolError.
    void commit();

    const juce::File& getTarget() const noexcept { return target; }
    // After commit(): a digest of the file's bytes as they were written, the same for two files
    // that came out the same.
    const ContentDigest::Value& getDigest() const noexcept { return digest; }

private:
    void discard();

    juce::File target;
    juce::String formatName;
    int channels, bits;
    int pendingSlot = -1; // in the interrupt handler's table
    std::unique_ptr<PartialFile> partial;
    std::unique_ptr<juce::AudioFormatWriter> writer;
    ContentDigest::Value digest{};
};

// What a path names when it is neither missing nor a regular file ("a FIFO (named pipe)", "a
// symbolic link", ...), or empty. With followLinks, a link is judged by what it points to.
juce::String specialKind(const juce::File& path, bool followLinks);
} // namespace render
