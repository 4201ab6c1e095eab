/*
 * Tests the factory presets in the library under the fixture's root. The committed files, the
 * copies built into the binary and the generator's output must match byte for byte. The preset
 * manager must fill a new library once, leave deleted or edited files alone later, and restore
 * only missing or changed presets. FileSizeLimit simulates a full disk during the first fill, and
 * PresetLibraryProbe lets a test write into the new Factory folder as another process would.
 * Either way, the library must end either with the complete folder or with none, and no staging
 * folder or dot file may be left.
 */
#include "PresetTestSupport.h"

#include "FactoryPresets.h"
#include "presets/FactoryPresetData.h"

#include <csignal>
#include <map>
#include <set>
#include <sys/resource.h>

using namespace ptest;

namespace
{
// VORTREL_SOURCE_DIR is a build-time macro pointing at the source tree, so this reads the
// committed presets, not installed copies.
juce::File committedFolder()
{
    return juce::File(VORTREL_SOURCE_DIR).getChildFile("presets/factory");
}

// Linear search by name after UTF-8 decoding; returns nullptr when no built-in preset has that
// name.
const FactoryPresetData::Preset* builtInPreset(const juce::String& name)
{
    for (int i = 0; i < FactoryPresetData::count; ++i)
        if (juce::String::fromUTF8(FactoryPresetData::presets[i].name) == name)
            return &FactoryPresetData::presets[i];
    return nullptr;
}
// While it lives, no file of this process can grow past `bytes` (as on a full disk or a quota):
// a write past it fails instead of stopping the process.
struct FileSizeLimit
{
    // The limits and handler found at construction, which the destructor puts back.
    rlimit before{};
    void (*handlerBefore)(int) = nullptr;
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &before);
        // SIGXFSZ is ignored before the limit is lowered, so no write can hit the limit while the
        // default action would still end the process.
        handlerBefore = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limited = before;
        // Only the soft limit is lowered; the hard limit is kept, so the destructor can raise the
        // soft limit back.
        limited.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limited);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &before);
        std::signal(SIGXFSZ, handlerBefore);
    }
};

// Counts the .vtp files directly in the folder, not in subfolders.
int presetFilesIn(const juce::File& folder)
{
    return folder.findChildFiles(juce::File::findFiles, false, "*.vtp").size();
}

// Any entry other than Factory or User, such as a staging folder, makes this false.
bool onlyPresetFoldersIn(const juce::File& root)
{
    for (const auto& item : root.findChildFiles(juce::File::findFilesAndDirectories, false, "*"))
        if (item.getFileName() != "Factory" && item.getFileName() != "User")
            return false;
    return true;
}
} // namespace

TEST_F(PresetTest, CommittedFactoryPresetsAreWhatTheGeneratorSaves)
{
    VortrelProcessor processor;
    const auto generated = saveFactoryPresets(processor);
    ASSERT_EQ(generated.size(), (int)getFactoryPresets().size());
    // The generator must produce at least twelve presets, one file per table entry.
    ASSERT_GE(generated.size(), 12);

    std::set<juce::String> committedNames;
    for (const auto& file : committedFolder().findChildFiles(juce::File::findFiles, false, "*.vtp"))
        committedNames.insert(file.getFileName());
    std::set<juce::String> generatedNames;
    for (const auto& file : generated)
        generatedNames.insert(file.getFileName());
    // The sets of names are compared first, so an added or missing file is reported by name before
    // any contents are compared.
    EXPECT_EQ(committedNames, generatedNames) << "run vortrel-factory-presets presets/factory";

    for (const auto& file : generated)
    {
        juce::MemoryBlock expected, actual;
        ASSERT_TRUE(file.loadFileAsData(actual));
        // Stops at the first generated file with no committed counterpart, naming it.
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
    ASSERT_EQ(presets.getEntries().size(), (int)table.size());
    // After construction the first entry is the current preset.
    EXPECT_EQ(presets.getCurrentIndex(), 0);

    std::set<std::vector<float>> distinct;
    for (const auto& preset : table)
    {
        const int index = presets.indexOf(preset.name, "Factory");
        ASSERT_GE(index, 0) << preset.name;
        // Each load starts from a different random state seeded by index + 1, so a value the load
        // failed to set would be left random and would fail the comparison below.
        randomise(processor, (unsigned)index + 1); // every value must come from the file
        ASSERT_TRUE(presets.loadPresetByIndex(index)) << preset.name;

        for (auto* parameter : processor.getParameters())
        {
            auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
            ASSERT_NE(ranged, nullptr);
            // A parameter the preset does not list must be back at its default. A listed value
            // goes through convertTo0to1 and back, so it gets the same clamping and snapping the
            // parameter applies.
            float expected = ranged->convertFrom0to1(ranged->getDefaultValue());
            for (const auto& [id, value] : preset.values)
                if (ranged->getParameterID() == id)
                    expected = ranged->convertFrom0to1(ranged->convertTo0to1(value));
            EXPECT_FLOAT_EQ(plain(processor, ranged->getParameterID().toRawUTF8()), expected)
                << preset.name << " " << ranged->getParameterID();
        }
        distinct.insert(normalisedValues(processor));
    }
    // Two presets with the same normalised values would collapse into one set element, making the
    // size smaller than the table.
    EXPECT_EQ(distinct.size(), table.size());
}

TEST_F(PresetTest, BuiltInFactoryPresetsAreWhatTheGeneratorSaves)
{
    VortrelProcessor processor;
    const auto generated = saveFactoryPresets(processor);
    ASSERT_EQ(generated.size(), (int)getFactoryPresets().size());
    // The count of presets built into the binary must match the generator's, or the data file is
    // stale.
    ASSERT_EQ(FactoryPresetData::count, generated.size()) << "rebuild after vortrel-factory-presets presets/factory";

    for (const auto& file : generated)
    {
        juce::MemoryBlock fromGenerator;
        ASSERT_TRUE(file.loadFileAsData(fromGenerator));
        // Built-in presets are looked up by file name without the .vtp extension.
        const auto* builtIn = builtInPreset(file.getFileNameWithoutExtension());
        ASSERT_NE(builtIn, nullptr) << file.getFileName();
        EXPECT_EQ(juce::MemoryBlock(builtIn->data, builtIn->size), fromGenerator) << file.getFileName();
    }
}

TEST_F(PresetTest, AFreshLibraryGetsTheFactoryPresetsOnceAndDeletedOnesStayDeleted)
{
    const auto factory = libraryRoot().getChildFile("Factory");
    // With no library root at all, the next processor has to create and fill it.
    libraryRoot().deleteRecursively(); // a user who never installed anything
    writePreset("User", "Mine", {{"Chaos", "0.3"}});
    const auto mine = libraryRoot().getChildFile("User/Mine.vtp").loadFileAsString();
    {
        VortrelProcessor processor;
        const auto& presets = processor.presetManager;
        // The factory presets plus the user's own "Mine".
        ASSERT_EQ(presets.getEntries().size(), FactoryPresetData::count + 1);
        EXPECT_EQ(presets.getCurrentName(), "8-Bit Crunch");
        EXPECT_EQ(presets.getCurrentFolder(), "Factory");
        // The first factory preset becomes current and its values are applied, with Bit Depth at
        // 8.
        EXPECT_FLOAT_EQ(plain(processor, "Bit Depth"), 8.0f);
        for (const auto& file : committedFolder().findChildFiles(juce::File::findFiles, false, "*.vtp"))
        {
            juce::MemoryBlock written, shipped;
            ASSERT_TRUE(factory.getChildFile(file.getFileName()).loadFileAsData(written)) << file.getFileName();
            ASSERT_TRUE(file.loadFileAsData(shipped));
            EXPECT_EQ(written, shipped) << file.getFileName();
        }
        // The pattern matches names starting with a dot, where a temporary file would show up.
        EXPECT_TRUE(factory.findChildFiles(juce::File::findFiles, false, ".*").isEmpty()) << "no temporary file left";
    }
    EXPECT_EQ(libraryRoot().getChildFile("User/Mine.vtp").loadFileAsString(), mine);

    // Deleted (and edited) while the folder exists: a new instance writes nothing back.
    ASSERT_TRUE(factory.getChildFile("8-Bit Crunch.vtp").deleteFile());
    ASSERT_TRUE(factory.getChildFile("Lo-Fi Radio.vtp").deleteFile());
    writePreset("Factory", "Chaos Shuffle", {{"Chaos", "0.1"}});
    const auto edited = factory.getChildFile("Chaos Shuffle.vtp").loadFileAsString();
    {
        VortrelProcessor processor;
        // Two deleted, one user preset: count - 2 + 1, for example 11 if there are 12 factory
        // presets.
        EXPECT_EQ(processor.presetManager.getEntries().size(), FactoryPresetData::count - 2 + 1);
        EXPECT_EQ(processor.presetManager.indexOf("8-Bit Crunch", "Factory"), -1);
        // With "8-Bit Crunch" gone, the starting preset is "Broken Sampler".
        EXPECT_EQ(processor.presetManager.getCurrentName(), "Broken Sampler");
    }
    EXPECT_FALSE(factory.getChildFile("8-Bit Crunch.vtp").exists());
    EXPECT_EQ(factory.getChildFile("Chaos Shuffle.vtp").loadFileAsString(), edited);

    // The whole folder gone: the library is new again.
    ASSERT_TRUE(factory.deleteRecursively());
    VortrelProcessor processor;
    EXPECT_EQ(processor.presetManager.getEntries().size(), FactoryPresetData::count + 1);
}

TEST_F(PresetTest, RestoringFactoryPresetsBringsBackEditedAndDeletedOnesOnly)
{
    const auto factory = libraryRoot().getChildFile("Factory");
    libraryRoot().deleteRecursively();
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    // Right after a fresh fill, all presets are present and unchanged.
    EXPECT_EQ(presets.checkFactoryPresets().total, FactoryPresetData::count);
    EXPECT_EQ(presets.checkFactoryPresets().missing, 0);
    EXPECT_EQ(presets.checkFactoryPresets().changed, 0);

    // Edited through the plug-in (OVR on a factory preset), one deleted, a user preset and a preset
    // of the user's own in "Factory" and in another folder.
    ASSERT_TRUE(presets.loadPresetByIndex(presets.indexOf("Reverse Wash", "Factory")));
    setPlain(processor, "Chaos", 0.9f);
    // Saving over a factory preset counts as one change, and deleting "Frozen Drone" as one
    // missing preset. The three other saves must count as neither.
    ASSERT_TRUE(presets.savePreset("Reverse Wash", "Factory").wasOk());
    ASSERT_TRUE(factory.getChildFile("Frozen Drone.vtp").deleteFile());
    ASSERT_TRUE(presets.savePreset("Reverse Wash", "User").wasOk());
    ASSERT_TRUE(presets.savePreset("My Own", "Factory").wasOk());
    ASSERT_TRUE(presets.savePreset("Kept", "Drums").wasOk());
    std::map<juce::String, juce::String> others;
    for (const char* path : {"User/Reverse Wash.vtp", "Factory/My Own.vtp", "Drums/Kept.vtp"})
        others[path] = libraryRoot().getChildFile(path).loadFileAsString();

    const auto check = presets.checkFactoryPresets();
    EXPECT_EQ(check.missing, 1);
    EXPECT_EQ(check.changed, 1);

    // Returns 0 here, and afterwards every shipped file is back byte for byte.
    EXPECT_EQ(presets.restoreFactoryPresets(), 0);
    for (const auto& file : committedFolder().findChildFiles(juce::File::findFiles, false, "*.vtp"))
    {
        juce::MemoryBlock written, shipped;
        ASSERT_TRUE(factory.getChildFile(file.getFileName()).loadFileAsData(written)) << file.getFileName();
        ASSERT_TRUE(file.loadFileAsData(shipped));
        EXPECT_EQ(written, shipped) << file.getFileName();
    }
    // Restoring leaves the user's files alone, including "My Own", which sits inside Factory.
    for (const auto& [path, text] : others)
        EXPECT_EQ(libraryRoot().getChildFile(path).loadFileAsString(), text) << path;
    // The restored preset is listed at once, without a new scan.
    EXPECT_GE(presets.indexOf("Frozen Drone", "Factory"), 0) << "listed again at once";
    EXPECT_EQ(presets.checkFactoryPresets().missing + presets.checkFactoryPresets().changed, 0);
    EXPECT_TRUE(factory.findChildFiles(juce::File::findFiles, false, ".*").isEmpty()) << "no temporary file left";
}

// Each limit is tried on an empty library; the guard lifts the limit at the end of its block.
TEST_F(PresetTest, AFirstStartThatCannotWriteThePresetsLeavesNoFactoryFolderAndTheNextStartWritesThemAll)
{
    const auto factory = libraryRoot().getChildFile("Factory");
    libraryRoot().deleteRecursively();
    // The limits a first start may meet: no byte can be written, or only the smaller presets can
    // (they are 843 to 912 bytes).
    for (const rlim_t room : {rlim_t(0), rlim_t(880)})
    {
        libraryRoot().deleteRecursively();
        {
            const FileSizeLimit full(room);
            VortrelProcessor processor;
            // A fill that fails lists nothing rather than part of the presets.
            EXPECT_TRUE(processor.presetManager.getEntries().isEmpty()) << room;
        }
        EXPECT_FALSE(factory.exists()) << "a part-filled folder would count as filled for ever (" << room << ")";
        EXPECT_TRUE(onlyPresetFoldersIn(libraryRoot())) << "a staging folder was left behind";

        VortrelProcessor processor;
        // With the limit lifted, the next start writes every factory preset.
        EXPECT_EQ(presetFilesIn(factory), FactoryPresetData::count);
        EXPECT_EQ(processor.presetManager.getEntries().size(), FactoryPresetData::count);
        EXPECT_EQ(processor.presetManager.checkFactoryPresets().missing, 0);
        EXPECT_EQ(processor.presetManager.checkFactoryPresets().changed, 0);
        EXPECT_TRUE(onlyPresetFoldersIn(libraryRoot()));
    }
}

TEST_F(PresetTest, APresetWrittenIntoFactoryByAnotherProcessWhileTheFirstStartSeedsItSurvives)
{
    const auto factory = libraryRoot().getChildFile("Factory");
    libraryRoot().deleteRecursively();
    const auto theirs = presetText({{"Rate", "7"}});
    // Another process makes the folder first, with a file of a factory preset's name and one of its own.
    PresetLibraryProbe::beforeFactoryFolderNamed() = [&theirs](const juce::File& folder)
    {
        writeFile(folder.getChildFile("8-Bit Crunch.vtp"), theirs);
        writeFile(folder.getChildFile("Theirs.vtp"), theirs);
    };
    {
        VortrelProcessor processor;
        // Cleared right after construction so only this fill runs the hook; it is cleared again
        // outside the block so no later test inherits it.
        PresetLibraryProbe::beforeFactoryFolderNamed() = nullptr;
        EXPECT_EQ(processor.presetManager.getEntries().size(), FactoryPresetData::count + 1);
    }
    PresetLibraryProbe::beforeFactoryFolderNamed() = nullptr;
    // The other process's "8-Bit Crunch" is kept, not replaced by the factory version.
    EXPECT_EQ(factory.getChildFile("8-Bit Crunch.vtp").loadFileAsString(), theirs);
    EXPECT_EQ(factory.getChildFile("Theirs.vtp").loadFileAsString(), theirs);
    // All factory names, with theirs standing in for "8-Bit Crunch", plus "Theirs": count + 1
    // files.
    EXPECT_EQ(presetFilesIn(factory), FactoryPresetData::count + 1);
    EXPECT_TRUE(onlyPresetFoldersIn(libraryRoot()));
}
