#pragma once

#include <juce_core/juce_core.h>

// One listed preset: the folder that holds it, its name (the file name without its last extension)
// and the file itself.
struct PresetEntry
{
    juce::String folder;
    juce::String name;
    juce::File file;
};
