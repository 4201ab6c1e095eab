#include "PresetTestSupport.h"

#include "FactoryPresets.h"

#include <set>

using namespace ptest;

namespace
{
juce::File committedFolder()
{
    return juce::File(VORTREL_SOURCE_DIR).getChildFile("presets/factory");
}
} // namespace

TEST_F(PresetTest, CommittedFactoryPresetsAreWhatTheGeneratorSaves)
{
    VortrelProcessor processor;
    const auto generated = saveFactoryPresets(processor);
    ASSERT_EQ(generated.size(), (int)getFactoryPresets().size());
    ASSERT_GE(generated.size(), 12);

    std::set<juce::String> committedNames;
    for (const auto& file : committedFolder().findChildFiles(juce::File::findFiles, false, "*.vtp"))
        committedNames.insert(file.getFileName());
    std::set<juce::String> generatedNames;
    for (const auto& file : generated)
        generatedNames.insert(file.getFileName());
    EXPECT_EQ(committedNames, generatedNames) << "run vortrel-factory-presets presets/factory";

    for (const auto& file : generated)
    {
        juce::MemoryBlock expected, actual;
        ASSERT_TRUE(file.loadFileAsData(actual));
        ASSERT_TRUE(committedFolder().getChildFile(file.getFileName()).loadFileAsData(expected)) << file.getFileName();
        EXPECT_EQ(actual, expected) << file.getFileName() << " differs: run vortrel-factory-presets presets/factory";
    }
}

TEST_F(PresetTest, InstalledFactoryPresetsAreListedLoadAndDiffer)
{
    // What the install step does: the files go into the library root.
    ASSERT_TRUE(libraryRoot().createDirectory().wasOk());
    for (const auto& file : committedFolder().findChildFiles(juce::File::findFiles, false, "*.vtp"))
        ASSERT_TRUE(file.copyFileTo(libraryRoot().getChildFile(file.getFileName())));

    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    const auto& table = getFactoryPresets();
    ASSERT_EQ(presets.entries.size(), (int)table.size());
    EXPECT_EQ(presets.currentIndex, 0);

    std::set<std::vector<float>> distinct;
    for (const auto& preset : table)
    {
        const int index = presets.indexOf(preset.name, "Factory");
        ASSERT_GE(index, 0) << preset.name;
        randomise(processor, (unsigned)index + 1); // every value must come from the file
        ASSERT_TRUE(presets.loadPresetByIndex(index)) << preset.name;

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ASSERT_NE(ranged, nullptr);
            float expected = ranged->convertFrom0to1(ranged->getDefaultValue());
            for (const auto& [id, value] : preset.values)
                if (ranged->getParameterID() == id)
                    expected = ranged->convertFrom0to1(ranged->convertTo0to1(value));
            EXPECT_FLOAT_EQ(plain(processor, ranged->getParameterID().toRawUTF8()), expected)
                << preset.name << " " << ranged->getParameterID();
        }
        distinct.insert(normalisedValues(processor));
    }
    EXPECT_EQ(distinct.size(), table.size());
}
