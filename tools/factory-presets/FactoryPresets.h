#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <utility>
#include <vector>

class VortrelProcessor;

// The presets that ship with the plug-in, as parameter settings; everything a preset does not name
// stays at its default.
struct FactoryPreset
{
    const char* name;
    std::vector<std::pair<const char*, float>> values; // parameter ID, plain value
};

const std::vector<FactoryPreset>& getFactoryPresets();

// Saves every factory preset through the processor's own preset library into its "Factory"
// folder and returns the files, in table order. Empty when any save fails.
juce::Array<juce::File> saveFactoryPresets(VortrelProcessor& processor);
