#include <gtest/gtest.h>

#include "HostedPlugin.h"
#include "presets/PresetManager.h"
#include "support/TestSupport.h"

// What a host saves in a project and gives back, through the built bundle.

namespace
{
// The plug-in's own state block inside what the host keeps: JUCE's VST3 hosting wraps the
// component's state (our block, then the wrapper's private data) as base64 in "IComponent".
std::unique_ptr<juce::XmlElement> stateXml(juce::AudioPluginInstance& plugin)
{
    juce::MemoryBlock hostState;
    plugin.getStateInformation(hostState);
    const auto outer =
        juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize()));
    if (outer == nullptr || outer->getChildByName("IComponent") == nullptr)
        return {};
    juce::MemoryBlock component;
    if (!component.fromBase64Encoding(outer->getChildByName("IComponent")->getAllSubText()))
        return {};
    return juce::AudioProcessor::getXmlFromBinary(component.getData(), static_cast<int>(component.getSize()));
}

double storedValue(const juce::XmlElement& state, const juce::String& id)
{
    for (const auto* param : state.getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == id)
            return param->getDoubleAttribute("value");
    return -1.0;
}
} // namespace

// A project saved while no preset was current, reopened where the library has the factory
// presets: the new instance starts on "8-Bit Crunch", and the restore must leave it on no preset
// with the project's settings, not name a preset whose settings it does not hold.
TEST(HostPresetState, AProjectSavedWithNoPresetReopensWithNoPresetOverTheFactoryPresets)
{
    vtest::TemporaryUserFolder userFolder;
    juce::MemoryBlock project;
    {
        auto plugin = vtest::loadBundle();
        ASSERT_NE(plugin, nullptr);
        plugin->getStateInformation(project);
        const auto saved = stateXml(*plugin);
        ASSERT_NE(saved, nullptr);
        ASSERT_EQ(saved->getStringAttribute("currentPresetName"), "-- unsaved --");
    }

    // A new user's library: the instance writes the factory presets and starts on the first.
    PresetManager::getDefaultLibraryRoot().getChildFile("Factory").deleteRecursively();
    auto plugin = vtest::loadBundle();
    ASSERT_NE(plugin, nullptr);
    const auto fresh = stateXml(*plugin);
    ASSERT_NE(fresh, nullptr);
    ASSERT_EQ(fresh->getStringAttribute("currentPresetName"), "8-Bit Crunch");
    ASSERT_EQ(storedValue(*fresh, "Bit Depth"), 8.0);

    plugin->setStateInformation(project.getData(), static_cast<int>(project.getSize()));
    const auto restored = stateXml(*plugin);
    ASSERT_NE(restored, nullptr);
    EXPECT_EQ(restored->getStringAttribute("currentPresetName"), "-- unsaved --");
    EXPECT_EQ(restored->getStringAttribute("currentPresetFolder"), "");
    EXPECT_EQ(restored->getChildByName("PresetSnapshot"), nullptr);
    EXPECT_EQ(storedValue(*restored, "Bit Depth"), 24.0);
    EXPECT_EQ(storedValue(*restored, "SR Reduction"), 1.0);
    EXPECT_EQ(storedValue(*restored, "DryWet"), 0.5);
}
