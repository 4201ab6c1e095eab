#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <map>

class VortrelProcessor;

// Writes preset files straight into a (temporary) library, the way a user's folder would hold them.
struct PresetLibrary
{
    juce::File root; // <user data>/Audio/Presets/Kelvane/Vortrel

    PresetLibrary();

    // A preset file naming every parameter of `reference`: the plain values given, defaults for
    // the rest.
    juce::File write(VortrelProcessor& reference, const juce::String& folder, const juce::String& name,
                     const std::map<juce::String, float>& plainValues) const;

    // The plain value a preset file stores for one parameter, or NaN when it has none.
    static float storedValue(const juce::File& presetFile, const juce::String& parameterID);
};

float plainValue(VortrelProcessor& processor, const juce::String& parameterID);
void setPlainValue(VortrelProcessor& processor, const juce::String& parameterID, float plain);
