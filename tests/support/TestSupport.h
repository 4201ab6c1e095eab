#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vtest
{
// Writes an image as a PNG into the build's snapshot folder so a person can look at it.
juce::File saveSnapshot(const juce::Image& image, const juce::String& name);

// A private, empty preset library root for one test; removed when the guard goes.
struct TemporaryUserFolder
{
    TemporaryUserFolder();
    ~TemporaryUserFolder();
    juce::File root;
};
} // namespace vtest
