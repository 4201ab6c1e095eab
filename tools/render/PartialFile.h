#pragma once

#include "ContentDigest.h"

#include <juce_core/juce_core.h>

#include <memory>

// The hidden file an output is written into before it replaces the target: "<dir>/.<name>.partial".
// It is created exclusively and locked while it is written, so a second run writing the same output
// at the same time is refused instead of both finishing with one render lost; a leftover of a run
// that was killed is not locked and is written over. Every write, the sync to disk and the close are
// checked, so a full disk is found even when it only shows at the last write.
namespace render
{
class PartialFile
{
public:
    // Throws ToolError (exitBadOutput) when the file cannot be made or another run is writing the
    // same output.
    explicit PartialFile(const juce::File& target);
    ~PartialFile(); // closes and removes the file unless it was moved into place

    PartialFile(const PartialFile&) = delete;
    PartialFile& operator=(const PartialFile&) = delete;

    // ".<name>.partial", shortened with a hash of the name where that would pass the 255-byte limit
    // of a file name.
    static juce::String nameFor(const juce::String& targetName);
    // Whether a file name is one of this tool's partial files (of this or an earlier version).
    static bool isPartialName(const juce::String& fileName);

    const juce::File& getFile() const noexcept { return file; }

    // A stream onto the file for a format writer, which owns it; the file stays open when it is deleted.
    std::unique_ptr<juce::OutputStream> createStream();

    // The first error a write met ("" when none).
    juce::String writeError() const;

    // A digest of every write so far, with its position: two files written alike have the same one.
    ContentDigest::Value writtenDigest() const noexcept { return digest.value(); }

    // Syncs the file to disk, renames it over the target and closes it. Throws ToolError
    // (exitBadOutput) with what failed; the file is removed then.
    void moveTo(const juce::File& target);

private:
    class Stream;
    bool write(juce::int64 at, const void* data, std::size_t bytes);
    void remove();

    juce::File file;
    int fd = -1;
    int error = 0; // errno of the first failed write
    ContentDigest digest;
};

// Removes the partial files of this tool older than a day in a folder (left by a run that was killed
// outright), except those still being written; returns their paths.
juce::StringArray removeStalePartialFiles(const juce::File& folder);
} // namespace render
