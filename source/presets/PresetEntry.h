#pragma once

#include <juce_core/juce_core.h>

// One listed preset: the folder that holds it, its name (the file name without its last extension)
// and the file itself; damaged when the file was not a preset the library can load as it was listed
// (not XML, another document, a value no parameter can take). A damaged entry is listed as such and
// never loaded.
struct PresetEntry
{
    juce::String folder;
    juce::String name;
    juce::File file;
    bool damaged = false;
};
