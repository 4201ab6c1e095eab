/*
 * Loads the bundle through JUCE's VST3 hosting and checks output for NaN or infinity.
 */
#include <gtest/gtest.h>

#include "HostedPlugin.h"

namespace vtest
{
std::unique_ptr<juce::PluginDescription> describeBundle(const juce::String& bundlePath)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundlePath);
    if (types.isEmpty())
        return nullptr;
    // Only the first type found in the bundle is used; none gives nullptr.
    return std::make_unique<juce::PluginDescription>(*types[0]);
}

std::unique_ptr<juce::AudioPluginInstance> loadBundle(double sampleRate, int blockSize, const juce::String& bundlePath)
{
    const auto desc = describeBundle(bundlePath);
    if (desc == nullptr)
        return nullptr;
    juce::VST3PluginFormat format;
    juce::String error;
    auto instance = format.createInstanceFromDescription(*desc, sampleRate, blockSize, error);
    // A failed load records a test failure with JUCE's error text yet still returns nullptr, so
    // the caller's own null check stops the test.
    if (instance == nullptr)
        ADD_FAILURE() << "the bundle did not load: " << error;
    return instance;
}

bool allFinite(const juce::AudioBuffer<float>& buffer)
{
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < buffer.getNumSamples(); ++i)
            if (!std::isfinite(buffer.getSample(ch, i)))
                return false;
    // An empty buffer has nothing to check and counts as finite.
    return true;
}
} // namespace vtest
