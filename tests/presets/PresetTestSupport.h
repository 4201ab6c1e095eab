#pragma once

#include <gtest/gtest.h>

#include "plugin/VortrelProcessor.h"
#include "presets/PresetManager.h"
#include "support/TestSupport.h"

#include <map>
#include <random>
#include <vector>

// The library's private parts: its own list, to point an entry somewhere the library would never
// list, and the moment before a first start names its staged factory presets.
struct PresetLibraryProbe
{
    static juce::Array<PresetEntry>& entries(PresetManager& presets) { return presets.entries; }
    // What runs right before a first start's staged factory presets take the name "Factory".
    static auto& beforeFactoryFolderNamed() { return PresetManager::beforeFactoryFolderNamed; }
};

namespace ptest
{
inline juce::File libraryRoot()
{
    return PresetManager::getDefaultLibraryRoot();
}

inline juce::File writeFile(const juce::File& file, const juce::String& text)
{
    file.getParentDirectory().createDirectory();
    EXPECT_TRUE(file.replaceWithData(text.toRawUTF8(), text.getNumBytesAsUTF8())) << file.getFullPathName();
    return file;
}

// A preset document naming the given parameters (plain values); ids map to value text, and an
// empty text writes a "PARAM" without "value".
inline juce::String presetText(const std::map<juce::String, juce::String>& params,
                               const juce::String& tag = "VortrelV2")
{
    juce::String text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<" + tag + ">\r\n";
    for (const auto& [id, value] : params)
    {
        text << "  <PARAM id=\"" << id << "\"";
        if (value.isNotEmpty())
            text << " value=\"" << value << "\"";
        text << "/>\r\n";
    }
    return text + "</" + tag + ">\r\n";
}

inline juce::File writePreset(const juce::String& folder, const juce::String& name,
                              const std::map<juce::String, juce::String>& params = {{"Rate", "2"}})
{
    return writeFile(libraryRoot().getChildFile(folder).getChildFile(name + PresetManager::EXT), presetText(params));
}

inline void setPlain(VortrelProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    ASSERT_NE(parameter, nullptr) << id;
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline float plain(VortrelProcessor& processor, const char* id)
{
    return processor.apvts.getRawParameterValue(id)->load();
}

inline std::vector<float> plainValues(VortrelProcessor& processor)
{
    std::vector<float> values;
    for (auto* id : VTParam::ALL_IDS)
        values.push_back(plain(processor, id));
    return values;
}

inline std::vector<float> normalisedValues(VortrelProcessor& processor)
{
    std::vector<float> values;
    for (auto* parameter : processor.getParameters())
        values.push_back(parameter->getValue());
    return values;
}

// Every parameter to a random legal value.
inline void randomise(VortrelProcessor& processor, unsigned seed)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    for (auto* parameter : processor.getParameters())
        parameter->setValueNotifyingHost(unit(rng));
}

// The preset library's current-preset bookkeeping, for before/after comparisons.
struct Bookkeeping
{
    juce::String name, folder;
    int index = -1;
    std::vector<float> snapshot;

    explicit Bookkeeping(const PresetManager& presets)
        : name(presets.getCurrentName()), folder(presets.getCurrentFolder()), index(presets.getCurrentIndex()),
          snapshot(presets.getSnapshot().begin(), presets.getSnapshot().end())
    {
    }

    bool operator==(const Bookkeeping& other) const
    {
        return name == other.name && folder == other.folder && index == other.index && snapshot == other.snapshot;
    }
};

inline std::ostream& operator<<(std::ostream& out, const Bookkeeping& b)
{
    return out << "name=\"" << b.name << "\" folder=\"" << b.folder << "\" index=" << b.index
               << " snapshot size=" << b.snapshot.size();
}

// Each test starts from an empty library in the private user folder and leaves none behind.
class PresetTest : public ::testing::Test
{
protected:
    vtest::TemporaryUserFolder userFolder;
};
} // namespace ptest
