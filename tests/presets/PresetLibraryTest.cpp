/*
 * Checks how the preset manager builds and keeps its library: the folders it creates, which .vtp
 * files it lists and in what order, and which files it marks damaged. The tests also cover how
 * loading, saving, resetting and deleting change the parameters and the current preset's
 * bookkeeping of name, folder, index and snapshot. Each test writes files before constructing a
 * processor, because construction scans the library and loads its first entry; files added later
 * appear only after a rescan. The listing helper flattens entries into folder and name pairs so
 * whole listings compare at once.
 */
#include "PresetTestSupport.h"

using namespace ptest;

namespace
{
std::vector<std::pair<juce::String, juce::String>> listing(const PresetManager& presets)
{
    // Keeps the order of getEntries, so comparing listings also checks the sorting.
    std::vector<std::pair<juce::String, juce::String>> result;
    for (const auto& entry : presets.getEntries())
        result.emplace_back(entry.folder, entry.name);
    return result;
}

using Listing = std::vector<std::pair<juce::String, juce::String>>;
} // namespace

TEST_F(PresetTest, EmptyLibraryCreatesFoldersAndKeepsDefaults)
{
    VortrelProcessor processor;
    const auto& presets = processor.presetManager;

    // Construction creates the Factory and User folders even when there is nothing to list.
    EXPECT_TRUE(libraryRoot().getChildFile("Factory").isDirectory());
    EXPECT_TRUE(libraryRoot().getChildFile("User").isDirectory());
    EXPECT_EQ(presets.getLibraryRoot(), libraryRoot());
    EXPECT_TRUE(presets.getEntries().isEmpty());
    EXPECT_EQ(presets.getCurrentIndex(), -1);
    EXPECT_TRUE(presets.getCurrentName().isEmpty());
    EXPECT_TRUE(presets.getSnapshot().isEmpty());
    // With no preset loaded, every parameter stays at its default.
    for (auto* parameter : processor.getParameters())
        EXPECT_EQ(parameter->getValue(), parameter->getDefaultValue()) << parameter->getName(64);
}

TEST_F(PresetTest, FoldersAndNamesAreListedCaseInsensitivelyAndFirstPresetLoads)
{
    writePreset("User", "Mine", {{"Rate", "3"}});
    writePreset("drums", "Preset 2", {{"Rate", "4"}});
    writePreset("drums", "preset 1", {{"Rate", "5"}});
    writePreset("drums", "Preset 10", {{"Rate", "6"}});
    writePreset("Factory", "Kick", {{"Rate", "7"}});

    VortrelProcessor processor;
    const auto& presets = processor.presetManager;

    // Folders and names sort without regard to case, and names compare as text, not as numbers:
    // 'Preset 10' comes before 'Preset 2'.
    EXPECT_EQ(listing(presets), (Listing{{"drums", "preset 1"},
                                         {"drums", "Preset 10"},
                                         {"drums", "Preset 2"},
                                         {"Factory", "Kick"},
                                         {"User", "Mine"}}));
    // The first entry in that order is loaded at construction, which is why Rate is 5.
    EXPECT_EQ(presets.getCurrentIndex(), 0);
    EXPECT_EQ(presets.getCurrentName(), "preset 1");
    EXPECT_EQ(presets.getCurrentFolder(), "drums");
    EXPECT_FLOAT_EQ(plain(processor, "Rate"), 5.0f);
    EXPECT_EQ(presets.getEntries()[2].file, libraryRoot().getChildFile("drums/Preset 2.vtp"));
}

TEST_F(PresetTest, SameNameInTwoFoldersGivesTwoEntriesAndTheIndexFollowsTheFolder)
{
    writePreset("Factory", "Pad", {{"Rate", "2"}});
    writePreset("User", "Pad", {{"Rate", "3"}});
    VortrelProcessor processor;
    auto& presets = processor.presetManager;

    ASSERT_EQ(presets.getEntries().size(), 2);
    // Index 1 is User/Pad, since Factory sorts before User.
    EXPECT_TRUE(presets.loadPresetByIndex(1));
    EXPECT_EQ(presets.getCurrentFolder(), "User");
    EXPECT_FLOAT_EQ(plain(processor, "Rate"), 3.0f);

    // A rescan finds the index again from the current name and folder.
    presets.rescan();
    EXPECT_EQ(presets.getCurrentIndex(), 1);
    presets.setCurrent(presets.getCurrentName(), "Factory", presets.getSnapshot());
    presets.rescan();
    EXPECT_EQ(presets.getCurrentIndex(), 0);
    presets.setCurrent(presets.getCurrentName(), "user", presets.getSnapshot()); // folder comparison is exact
    presets.rescan();
    EXPECT_EQ(presets.getCurrentIndex(), -1);
}

// Whoever names the current preset (a host state, a tool), its index is the entry of exactly that
// name and folder, at once and after any rescan; the parameters are not touched.
TEST_F(PresetTest, SetCurrentPointsTheIndexAtTheEntryOfThatNameAndFolder)
{
    writePreset("Factory", "Pad", {{"Rate", "2"}});
    writePreset("User", "Pad", {{"Rate", "3"}});
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    const auto values = normalisedValues(processor);

    struct Case
    {
        juce::String name, folder;
        int index;
    };
    // The index is -1 unless both the name and the folder match an entry exactly. Lower-case
    // 'user' or 'pad' find nothing, and neither does an unknown or an empty name.
    const Case cases[] = {
        {"Pad", "User", 1},  {"Pad", "Factory", 0}, {"Pad", "user", -1},
        {"pad", "User", -1}, {"Gone", "User", -1},  {"", "", -1},
    };
    // Two values, fewer than the number of parameters, which setCurrent stores as given.
    const juce::Array<float> snapshot{0.25f, 0.5f};
    for (const auto& c : cases)
    {
        presets.setCurrent(c.name, c.folder, snapshot);
        EXPECT_EQ(presets.getCurrentIndex(), c.index) << c.name << " in " << c.folder;
        EXPECT_EQ(presets.getCurrentName(), c.name);
        EXPECT_EQ(presets.getCurrentFolder(), c.folder);
        EXPECT_EQ(presets.getSnapshot(), snapshot);
        presets.rescan();
        EXPECT_EQ(presets.getCurrentIndex(), c.index) << c.name << " in " << c.folder << " after a rescan";
    }
    // setCurrent changes only the bookkeeping; the normalised parameter values are the same as
    // before the loop.
    EXPECT_EQ(normalisedValues(processor), values);
}

TEST_F(PresetTest, RootFileIsMovedToFactoryAtConstructionOnly)
{
    writeFile(libraryRoot().getChildFile("Loose.vtp"), presetText({{"Rate", "4"}}));
    writePreset("Factory", "Loose", {{"Rate", "9"}}); // replaced by the root file of the same name
    {
        VortrelProcessor processor;
        // Construction moves the root file into Factory, so it no longer exists at the root. Its
        // Rate of 4 wins over the 9 in the file it replaced.
        EXPECT_FALSE(libraryRoot().getChildFile("Loose.vtp").exists());
        EXPECT_EQ(listing(processor.presetManager), (Listing{{"Factory", "Loose"}}));
        EXPECT_FLOAT_EQ(plain(processor, "Rate"), 4.0f);

        // Dropped in while running: not listed by a rescan, only by the next construction.
        writeFile(libraryRoot().getChildFile("Later.vtp"), presetText({{"Rate", "1"}}));
        processor.presetManager.rescan();
        // There is still only one entry: the new root file stays unlisted until a processor is
        // constructed again.
        EXPECT_EQ(processor.presetManager.getEntries().size(), 1);
    }
    VortrelProcessor second;
    EXPECT_EQ(listing(second.presetManager), (Listing{{"Factory", "Later"}, {"Factory", "Loose"}}));
}

TEST_F(PresetTest, NestedFoldersAndOtherExtensionsAreNotListed)
{
    // A preset one folder too deep, and files whose names do not end in .vtp; none of them may be
    // listed.
    writePreset("User/Deeper", "Hidden");
    writeFile(libraryRoot().getChildFile("User/notes.txt"), "x");
    writeFile(libraryRoot().getChildFile("User/Preset.vtp.bak"), presetText({}));
    writeFile(libraryRoot().getChildFile("User/noextension"), presetText({}));
    writePreset("User", "Real");
    VortrelProcessor processor;
    EXPECT_EQ(listing(processor.presetManager), (Listing{{"User", "Real"}}));
}

TEST_F(PresetTest, NameWithDotsKeepsAllButTheLastExtensionAndSavingItReplacesTheFile)
{
    // The file is a.b.vtp, and only the final .vtp is stripped to form the name.
    writePreset("User", "a.b", {{"Rate", "2"}});
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    ASSERT_EQ(listing(presets), (Listing{{"User", "a.b"}}));

    setPlain(processor, "Rate", 6.5f);
    // Saving under the same name writes a.b.vtp again instead of adding a second entry.
    EXPECT_TRUE(presets.savePreset("a.b", "User").wasOk());
    EXPECT_EQ(listing(presets), (Listing{{"User", "a.b"}}));
    EXPECT_EQ(presets.getCurrentIndex(), 0);

    setPlain(processor, "Rate", 1.0f);
    // Loading brings back the 6.5 that the save wrote over the original 2.
    EXPECT_TRUE(presets.loadPresetByIndex(0));
    EXPECT_FLOAT_EQ(plain(processor, "Rate"), 6.5f);
}

TEST_F(PresetTest, SavingOverAnExistingNameKeepsTheCountAndPointsAtIt)
{
    writePreset("User", "A");
    writePreset("User", "B");
    writePreset("User", "C");
    VortrelProcessor processor;
    auto& presets = processor.presetManager;

    setPlain(processor, "Chaos", 0.75f);
    // B is the second of three entries, so the index after saving is 1.
    const auto result = presets.savePreset("B", "User");
    EXPECT_TRUE(result.wasOk());
    EXPECT_EQ(presets.getEntries().size(), 3);
    EXPECT_EQ(presets.getCurrentIndex(), 1);
    EXPECT_EQ(presets.getCurrentName(), "B");
    // The snapshot holds one normalised value per parameter, taken when the preset was saved.
    EXPECT_EQ(presets.getSnapshot().size(), processor.getParameters().size());
    EXPECT_EQ(std::vector<float>(presets.getSnapshot().begin(), presets.getSnapshot().end()),
              normalisedValues(processor));

    // The saved file records its own name and folder as attributes of the root.
    const auto xml = juce::parseXML(presets.getEntries()[1].file);
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("presetName"), "B");
    EXPECT_EQ(xml->getStringAttribute("presetFolder"), "User");
}

TEST_F(PresetTest, SavingIntoANewFolderCreatesAndListsIt)
{
    writePreset("Factory", "Kick");
    VortrelProcessor processor;
    auto& presets = processor.presetManager;

    EXPECT_TRUE(presets.savePreset("Groove", "Beats").wasOk());
    EXPECT_TRUE(libraryRoot().getChildFile("Beats").isDirectory());
    // Beats sorts before Factory, so the new entry is at index 0.
    EXPECT_EQ(listing(presets), (Listing{{"Beats", "Groove"}, {"Factory", "Kick"}}));
    EXPECT_EQ(presets.getCurrentIndex(), 0);
    EXPECT_EQ(presets.getCurrentFolder(), "Beats");
}

TEST_F(PresetTest, SavedFileHasTheFrameworkTextFormat)
{
    VortrelProcessor processor;
    setPlain(processor, "BPM", 97.5f);
    ASSERT_TRUE(processor.presetManager.savePreset("Format", "User").wasOk());

    juce::MemoryBlock bytes;
    ASSERT_TRUE(libraryRoot().getChildFile("User/Format.vtp").loadFileAsData(bytes));
    const auto text = bytes.toString();
    // The file starts with the XML declaration and a blank line, then the root with presetName as
    // its first attribute.
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VortrelV2 presetName=\"Format\""));
    // Once every CR LF pair is removed, no bare newline may remain.
    EXPECT_FALSE(text.replace("\r\n", "").containsChar('\n')) << "every line ends in CR LF";
    EXPECT_TRUE(text.contains("<PARAM id=\"BPM\" value=\"97.5\"/>"));

    // The same bytes as the framework's own writer gives for the document.
    const auto xml = juce::parseXML(text);
    ASSERT_NE(xml, nullptr);
    // Parsing the file and writing it with the framework's default output gives back the same
    // text.
    EXPECT_EQ(xml->toString(), text);
    EXPECT_EQ(xml->getChildElement(0)->getTagName(), "PARAM");
}

TEST_F(PresetTest, LoadingAppliesParamsByTheFrameworksRules)
{
    // "Rate" is named with a value, "Chaos" without one, "Drive" not at all, plus an unknown id.
    writePreset("User", "Partial", {{"Rate", "4.5"}, {"Chaos", ""}, {"No Such", "3"}});
    writePreset("User", "Upper", {{"Rate", "2"}});
    writeFile(libraryRoot().getChildFile("User/Lower.vtp"), presetText({{"Rate", "3"}}, "vortrelv2"));
    writeFile(libraryRoot().getChildFile("User/Other.vtp"), presetText({{"Rate", "9"}}, "SomethingElse"));
    writeFile(libraryRoot().getChildFile("User/Broken.vtp"), "<VortrelV2><PARAM id=\"Rate\" value=");
    writePreset("User", "NotANumber", {{"Rate", "-nan"}});
    // After its leading zeros this exponent still has eleven digits, and the file is marked
    // damaged.
    writePreset("User", "LongExponent", {{"Rate", "0.5e0000012345678901"}});
    // Once the leading zeros are dropped this exponent is -1, so the value read is 0.5.
    writePreset("User", "ShortExponent", {{"Rate", "5e-0000001"}});
    writeFile(libraryRoot().getChildFile("User/Junk.vtp"), "keep me: not a preset at all\n");

    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    // All of these files are in User, so entries are looked up by name in that folder.
    auto indexOf = [&](const char* name) { return presets.indexOf(name, "User"); };

    setPlain(processor, "Chaos", 0.6f);
    setPlain(processor, "Drive", 3.0f);
    // Chaos and Drive were moved away from their defaults first, so the load's effect on each one
    // shows.
    ASSERT_TRUE(presets.loadPresetByIndex(indexOf("Partial")));
    EXPECT_FLOAT_EQ(plain(processor, "Rate"), 4.5f);
    EXPECT_FLOAT_EQ(plain(processor, "Chaos"), VTParam::DEFAULT_CHAOS);
    EXPECT_FLOAT_EQ(plain(processor, "Drive"), 3.0f);
    EXPECT_EQ(presets.getCurrentName(), "Partial");

    // Root tag in other letter case loads, and the tree keeps its own type.
    ASSERT_TRUE(presets.loadPresetByIndex(indexOf("Lower")));
    EXPECT_FLOAT_EQ(plain(processor, "Rate"), 3.0f);
    EXPECT_EQ(processor.apvts.state.getType().toString(), "VortrelV2");

    // Leading zeros of an exponent do not count towards its length.
    ASSERT_TRUE(presets.loadPresetByIndex(indexOf("ShortExponent")));
    EXPECT_FLOAT_EQ(plain(processor, "Rate"), 0.5f);

    // Another root tag, a damaged file (or junk), a value that is no number or that the framework
    // cannot read safely are listed as damaged; they, or an index out of range, change nothing.
    for (const auto& entry : presets.getEntries())
        EXPECT_EQ(entry.damaged,
                  juce::StringArray({"Other", "Broken", "NotANumber", "LongExponent", "Junk"}).contains(entry.name))
            << entry.name;
    const Bookkeeping before(presets);
    const auto values = plainValues(processor);
    // The damaged entries plus -1 and one past the last index. Each must fail and leave the
    // bookkeeping and the values as they were.
    for (int index : {indexOf("Other"), indexOf("Broken"), indexOf("NotANumber"), indexOf("LongExponent"),
                      indexOf("Junk"), -1, presets.getEntries().size()})
    {
        EXPECT_FALSE(presets.loadPresetByIndex(index)) << index;
        EXPECT_EQ(Bookkeeping(presets), before);
        EXPECT_EQ(plainValues(processor), values);
    }
}

TEST_F(PresetTest, EveryParameterValueIsSavedAfterAPartialLoadAndAfterAReset)
{
    writePreset("User", "OnlyRate", {{"Rate", "2.5"}});
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    setPlain(processor, "Drive", 4.0f);
    setPlain(processor, "BPM", 150.0f);
    ASSERT_TRUE(presets.loadPresetByIndex(0)); // leaves Drive and BPM without a "value" in the tree

    // This save comes right after the partial load, while the tree still lacks values for Drive
    // and BPM.
    ASSERT_TRUE(presets.savePreset("Copy", "User").wasOk());
    const auto beforeReset = plainValues(processor);
    presets.resetCurrentPreset(); // the preset bar's reset
    EXPECT_EQ(plainValues(processor), beforeReset);
    // The reset forgets the current preset but keeps every value.
    EXPECT_EQ(presets.getCurrentIndex(), -1);
    EXPECT_TRUE(presets.getCurrentName().isEmpty());
    EXPECT_TRUE(presets.getSnapshot().isEmpty());
    ASSERT_TRUE(presets.savePreset("AfterReset", "User").wasOk());

    for (const char* name : {"Copy", "AfterReset"})
    {
        const auto xml = juce::parseXML(libraryRoot().getChildFile("User").getChildFile(juce::String(name) + ".vtp"));
        ASSERT_NE(xml, nullptr);
        int count = 0;
        // In both files every parameter must appear once, with a value equal to its current plain
        // value.
        for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
        {
            ++count;
            ASSERT_TRUE(param->hasAttribute("value")) << name << " " << param->getStringAttribute("id");
            EXPECT_EQ((float)param->getDoubleAttribute("value"),
                      plain(processor, param->getStringAttribute("id").toRawUTF8()))
                << name << " " << param->getStringAttribute("id");
        }
        EXPECT_EQ(count, VTParam::NUM_PARAMETERS) << name;
    }

    // Loading the copy on a changed processor brings the values back.
    setPlain(processor, "Drive", 1.0f);
    setPlain(processor, "BPM", 60.0f);
    ASSERT_TRUE(presets.loadPresetByIndex(presets.indexOf("Copy", "User")));
    EXPECT_FLOAT_EQ(plain(processor, "Drive"), 4.0f);
    EXPECT_FLOAT_EQ(plain(processor, "BPM"), 150.0f);
    EXPECT_FLOAT_EQ(plain(processor, "Rate"), 2.5f);
}

TEST_F(PresetTest, DeleteRemovesTheCurrentFileAndForgetsIt)
{
    writePreset("User", "Keep");
    writePreset("User", "Gone");
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    ASSERT_TRUE(presets.loadPresetByIndex(presets.indexOf("Gone", "User")));

    // Deleting removes the file of the current entry and clears all of the current bookkeeping.
    EXPECT_TRUE(presets.deleteCurrentPreset());
    EXPECT_FALSE(libraryRoot().getChildFile("User/Gone.vtp").exists());
    EXPECT_EQ(listing(presets), (Listing{{"User", "Keep"}}));
    EXPECT_EQ(presets.getCurrentIndex(), -1);
    EXPECT_TRUE(presets.getCurrentName().isEmpty());
    EXPECT_TRUE(presets.getCurrentFolder().isEmpty());
    EXPECT_TRUE(presets.getSnapshot().isEmpty());

    // No listed current preset: nothing to delete.
    EXPECT_FALSE(presets.deleteCurrentPreset());
    // The failed call removed nothing else.
    EXPECT_TRUE(libraryRoot().getChildFile("User/Keep.vtp").existsAsFile());
}
