#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

namespace vtest
{
// The built Vortrel.vst3 bundle, described and loaded through JUCE's VST3 hosting as a DAW does.
std::unique_ptr<juce::PluginDescription> describeBundle(const juce::String& bundlePath = VORTREL_VST3_BUNDLE);
std::unique_ptr<juce::AudioPluginInstance> loadBundle(double sampleRate = 44100.0, int blockSize = 512,
                                                      const juce::String& bundlePath = VORTREL_VST3_BUNDLE);

bool allFinite(const juce::AudioBuffer<float>& buffer);
} // namespace vtest
