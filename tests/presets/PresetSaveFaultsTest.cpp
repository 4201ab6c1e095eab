#include "PresetTestSupport.h"

#include "plugin/PluginState.h"

#include <csignal>
#include <set>
#include <sys/resource.h>

using namespace ptest;

namespace
{
// Every file and folder below a directory, as relative paths.
std::set<juce::String> treeOf(const juce::File& dir)
{
    std::set<juce::String> paths;
    for (const auto& entry : juce::RangedDirectoryIterator(dir, true, "*", juce::File::findFilesAndDirectories))
        paths.insert(entry.getFile().getRelativePathFrom(dir));
    return paths;
}

juce::File userHome()
{
    return juce::File("~");
}

// Lets no file grow past a few hundred bytes while it lives: writes fail with EFBIG, as on a full
// disk (a limit that holds for root as well).
struct FileSizeLimit
{
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &saved);
        previousHandler = std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &saved);
        std::signal(SIGXFSZ, previousHandler);
    }
    rlimit saved{};
    void (*previousHandler)(int) = nullptr;
};
} // namespace

TEST_F(PresetTest, NamesThatAreNotOneFileNameAreRefusedWithoutAnyEffect)
{
    writePreset("User", "Existing", {{"Rate", "2"}});
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    setPlain(processor, "Rate", 7.0f);

    const auto homeBefore = treeOf(userHome());
    const auto workingDirBefore = treeOf(juce::File::getCurrentWorkingDirectory());
    const Bookkeeping before(presets);
    using Status = PresetSaveResult::Status;

    const struct
    {
        juce::String name, folder;
        Status expected;
    } cases[] = {
        {"", "User", Status::invalidName},
        {".", "User", Status::invalidName},
        {"..", "User", Status::invalidName},
        {"...", "User", Status::invalidName},
        {"../Escaped", "User", Status::invalidName},
        {"../../../../Escaped", "User", Status::invalidName},
        {"..\\Escaped", "User", Status::invalidName},
        {"/tmp/Escaped", "User", Status::invalidName},
        {"sub/Escaped", "User", Status::invalidName},
        {"~/Escaped", "User", Status::invalidName},
        {"colon:name", "User", Status::invalidName},
        {"star*", "User", Status::invalidName},
        {"what?", "User", Status::invalidName},
        {"say \"hi\"", "User", Status::invalidName},
        {"<angle>", "User", Status::invalidName},
        {"pipe|", "User", Status::invalidName},
        {"tab\there", "User", Status::invalidName},
        {"line\nbreak", "User", Status::invalidName},
        {juce::String::repeatedString("n", 201), "User", Status::invalidName},
        {"Fine", "", Status::invalidFolder},
        {"Fine", ".", Status::invalidFolder},
        {"Fine", "..", Status::invalidFolder},
        {"Fine", "../..", Status::invalidFolder},
        {"Fine", "/tmp", Status::invalidFolder},
        {"Fine", "User/Deeper", Status::invalidFolder},
        {"Fine", "~/", Status::invalidFolder},
        {"Fine", "C:", Status::invalidFolder},
    };
    for (const auto& c : cases)
    {
        const auto result = presets.savePreset(c.name, c.folder);
        EXPECT_EQ(result.status, c.expected) << "\"" << c.name << "\" in \"" << c.folder << "\"";
        EXPECT_FALSE(result.wasOk());
        EXPECT_TRUE(result.getErrorMessage().isNotEmpty());
        EXPECT_EQ(Bookkeeping(presets), before) << c.name;
    }

    EXPECT_EQ(treeOf(userHome()), homeBefore);
    EXPECT_EQ(treeOf(juce::File::getCurrentWorkingDirectory()), workingDirBefore);
}

TEST_F(PresetTest, UnusualButLegalNamesStayInsideTheirFolder)
{
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    const auto homeBefore = treeOf(userHome());

    // '~' starts a home path for the framework's child-file lookup; here it is just a character.
    for (const juce::String name : {"~", "~root", ".hidden", "a.b", "-- unsaved", "#1 @home, ok; fine", "Ärger ♯"})
    {
        ASSERT_TRUE(presets.savePreset(name, "User").wasOk()) << name;
        const juce::File expected(libraryRoot().getFullPathName() + "/User/" + name + ".vtp");
        EXPECT_TRUE(expected.existsAsFile()) << name;
        EXPECT_EQ(presets.getEntries()[presets.getCurrentIndex()].file, expected);
        EXPECT_EQ(presets.getEntries()[presets.getCurrentIndex()].name, name);
    }
    ASSERT_TRUE(presets.savePreset("Tilde", "~").wasOk());
    EXPECT_TRUE(juce::File(libraryRoot().getFullPathName() + "/~/Tilde.vtp").existsAsFile());

    // Nothing appeared anywhere in the user folder outside the library.
    std::set<juce::String> added;
    for (const auto& path : treeOf(userHome()))
        if (homeBefore.count(path) == 0 && !path.startsWith(libraryRoot().getRelativePathFrom(userHome())))
            added.insert(path);
    EXPECT_TRUE(added.empty()) << *added.begin();
}

TEST_F(PresetTest, ANameOrFolderFromAHostStateCannotMakeOverwriteWriteOutside)
{
    VortrelProcessor processor;
    auto& presets = processor.presetManager;

    auto xml = juce::parseXML(presetText({{"Rate", "2"}}));
    xml->setAttribute("currentPresetName", "../../../Escaped");
    xml->setAttribute("currentPresetFolder", "../..");
    juce::MemoryBlock block;
    PluginState::wrapXml(*xml, block);
    processor.setStateInformation(block.getData(), (int)block.getSize());
    ASSERT_EQ(presets.getCurrentName(), "../../../Escaped");
    EXPECT_EQ(presets.getCurrentIndex(), -1);

    const auto homeBefore = treeOf(userHome());
    // What the overwrite button does with the current preset.
    EXPECT_EQ(presets.savePreset(presets.getCurrentName(), presets.getCurrentFolder()).status,
              PresetSaveResult::Status::invalidName);
    presets.setCurrent("Harmless", presets.getCurrentFolder(), presets.getSnapshot());
    EXPECT_EQ(presets.savePreset(presets.getCurrentName(), presets.getCurrentFolder()).status,
              PresetSaveResult::Status::invalidFolder);
    EXPECT_EQ(treeOf(userHome()), homeBefore);
}

TEST_F(PresetTest, AFailedWriteChangesNothingAndKeepsTheOlderFile)
{
    writePreset("User", "Older", {{"Rate", "2"}});
    writePreset("User", "Other", {{"Rate", "3"}});
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    ASSERT_TRUE(presets.loadPresetByIndex(presets.indexOf("Other", "User")));

    const auto olderFile = libraryRoot().getChildFile("User/Older.vtp");
    juce::MemoryBlock olderBytes;
    ASSERT_TRUE(olderFile.loadFileAsData(olderBytes));
    setPlain(processor, "Rate", 9.0f);
    const Bookkeeping before(presets);
    const auto folderBefore = treeOf(libraryRoot());

    PresetSaveResult result;
    {
        FileSizeLimit limit(256);
        result = presets.savePreset("Older", "User");
    }
    EXPECT_EQ(result.status, PresetSaveResult::Status::writeFailed);
    EXPECT_FALSE(result.getErrorMessage().isEmpty());
    EXPECT_EQ(Bookkeeping(presets), before);

    juce::MemoryBlock after;
    ASSERT_TRUE(olderFile.loadFileAsData(after));
    EXPECT_EQ(after, olderBytes) << "the preset that was there is intact";
    EXPECT_EQ(treeOf(libraryRoot()), folderBefore) << "no temporary file is left behind";

    // The same save without the limit succeeds and replaces the file.
    EXPECT_TRUE(presets.savePreset("Older", "User").wasOk());
    ASSERT_TRUE(olderFile.loadFileAsData(after));
    EXPECT_NE(after, olderBytes);
}

// What the preset bar's alert says when a save fails: the name and folder it was asked for, why,
// and what to do.
TEST_F(PresetTest, AFailedSaveSaysWhatWasNotSavedAndWhy)
{
    writeFile(libraryRoot().getChildFile("Blocked"), "a file where a folder would go");
    VortrelProcessor processor;
    auto& presets = processor.presetManager;

    struct Case
    {
        juce::String name, folder, message;
    };
    const Case cases[] = {
        {"Drums/Fill", "User",
         "\"Drums/Fill\" was not saved. Preset names can't contain / \\ : * ? \" < > |. Try \"Drums - Fill\"."},
        {"-- unsaved --", "User",
         "\"-- unsaved --\" was not saved. \"-- unsaved --\" is what the preset box shows when no preset is chosen, "
         "so it can't name one. Type a name of your own, for example \"My Preset\"."},
        {"Pad", "../..", "\"Pad\" was not saved: the folder \"../..\" can't be used. Save it with SAV instead."},
        {"Pad", "Blocked",
         "\"Pad\" could not be written to the Blocked folder. Check that the preset folder can be written to, or "
         "try another name."},
    };
    for (const auto& c : cases)
        EXPECT_EQ(presets.savePreset(c.name, c.folder).getErrorMessage(), c.message) << c.name << " in " << c.folder;

    EXPECT_EQ(presets.savePreset("Pad", "User").getErrorMessage(), "") << "a save that worked has nothing to say";
}

TEST_F(PresetTest, AFolderThatCannotBeCreatedIsAFailedWrite)
{
    writeFile(libraryRoot().getChildFile("Blocked"), "a file where a folder would go");
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    const Bookkeeping before(presets);

    EXPECT_EQ(presets.savePreset("Any", "Blocked").status, PresetSaveResult::Status::writeFailed);
    EXPECT_EQ(Bookkeeping(presets), before);
    EXPECT_TRUE(libraryRoot().getChildFile("Blocked").existsAsFile());
}

TEST_F(PresetTest, DeleteNeverRemovesAFileOutsideTheLibraryFolders)
{
    writePreset("User", "Listed");
    const auto outside = writeFile(libraryRoot().getParentDirectory().getChildFile("Outside.vtp"), "keep me");
    const auto atRoot = writeFile(libraryRoot().getChildFile("User/../Root.txt"), "keep me too");
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    ASSERT_EQ(presets.getCurrentIndex(), 0);

    for (const auto& target : {outside, atRoot})
    {
        // An entry that another part of the program pointed elsewhere.
        ASSERT_TRUE(presets.loadPresetByIndex(0));
        PresetLibraryProbe::entries(presets).getReference(0).file = target;
        EXPECT_FALSE(presets.deleteCurrentPreset());
        EXPECT_TRUE(target.existsAsFile()) << target.getFullPathName();
    }
    outside.deleteFile();
}

// Files made by a file manager, another machine or macOS (where a folder typed as "Drums/Perc" is
// stored as "Drums:Perc") may hold characters that a new preset name may not. What the library
// lists, it can load, save over and delete.
TEST_F(PresetTest, ListedPresetsWithAnyNameLoadOverwriteAndDelete)
{
    const auto kit = writePreset("Drums:Perc", "Kit", {{"Rate", "2"}});
    const auto what = writePreset("User", "What?", {{"Rate", "3"}});
    VortrelProcessor processor;
    auto& presets = processor.presetManager;

    // Names like these stay refused where they are not a listed preset.
    EXPECT_EQ(presets.savePreset("Other?", "User").status, PresetSaveResult::Status::invalidName);
    EXPECT_EQ(presets.savePreset("Kit2", "Drums:Perc").status, PresetSaveResult::Status::invalidFolder);
    EXPECT_FALSE(libraryRoot().getChildFile("User/Other?.vtp").exists());
    EXPECT_FALSE(libraryRoot().getChildFile("Drums:Perc/Kit2.vtp").exists());

    const struct
    {
        const char *folder, *name;
        juce::File file;
        float rate;
    } cases[] = {{"Drums:Perc", "Kit", kit, 2.0f}, {"User", "What?", what, 3.0f}};
    for (const auto& c : cases)
    {
        SCOPED_TRACE(juce::String(c.folder) + "/" + c.name);
        const auto count = presets.getEntries().size();
        ASSERT_TRUE(presets.loadPresetByIndex(presets.indexOf(c.name, c.folder)));
        EXPECT_FLOAT_EQ(plain(processor, "Rate"), c.rate);

        setPlain(processor, "Rate", 5.0f);
        ASSERT_TRUE(presets.savePreset(presets.getCurrentName(), presets.getCurrentFolder()).wasOk());
        EXPECT_TRUE(c.file.loadFileAsString().contains("id=\"Rate\" value=\"5.0\""));
        EXPECT_EQ(presets.getEntries().size(), count);
        EXPECT_EQ(presets.getEntries()[presets.getCurrentIndex()].file, c.file);

        EXPECT_TRUE(presets.deleteCurrentPreset());
        EXPECT_FALSE(c.file.exists());
        EXPECT_EQ(presets.indexOf(c.name, c.folder), -1);
        EXPECT_EQ(presets.getCurrentIndex(), -1);
        EXPECT_TRUE(presets.getCurrentName().isEmpty());
        EXPECT_TRUE(presets.getSnapshot().isEmpty());
    }
}

TEST_F(PresetTest, ADeleteThatFailsKeepsThePresetAndItsBookkeeping)
{
    const auto file = writePreset("User", "Locked", {{"Rate", "2"}});
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    ASSERT_TRUE(presets.loadPresetByIndex(presets.indexOf("Locked", "User")));
    setPlain(processor, "Rate", 4.0f);
    const Bookkeeping before(presets);
    const auto listed = presets.getEntries().size();

    {
        vtest::UndeletableFile locked(file);
        ASSERT_TRUE(locked.active) << locked.why;
        EXPECT_FALSE(presets.deleteCurrentPreset());
    }
    EXPECT_TRUE(file.existsAsFile());
    EXPECT_EQ(Bookkeeping(presets), before);
    EXPECT_EQ(presets.getEntries().size(), listed);

    // A file that is already gone is as good as deleted.
    ASSERT_TRUE(file.deleteFile());
    EXPECT_TRUE(presets.deleteCurrentPreset());
    EXPECT_EQ(presets.getCurrentIndex(), -1);
    EXPECT_TRUE(presets.getSnapshot().isEmpty());
}

// What the host state and the preset box show for "no preset" can never become a preset's name; a
// file that already carries one (an older version saved it) still lists, loads, saves and deletes.
TEST_F(PresetTest, PlaceholderNamesAreRefusedButAnExistingFileOfThatNameStillWorks)
{
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    for (const juce::String name : {"-- unsaved --", "-- no preset --"})
    {
        EXPECT_FALSE(PresetManager::isValidName(name)) << name;
        EXPECT_EQ(presets.savePreset(name, "User").status, PresetSaveResult::Status::invalidName) << name;
        EXPECT_FALSE(libraryRoot().getChildFile("User/" + name + ".vtp").exists()) << name;
        EXPECT_EQ(presets.getCurrentName(), "") << name;
    }

    const auto old = writePreset("User", "-- unsaved --", {{"Chaos", "0.4"}});
    presets.rescan();
    const int index = presets.indexOf("-- unsaved --", "User");
    ASSERT_GE(index, 0);
    ASSERT_TRUE(presets.loadPresetByIndex(index));
    EXPECT_FLOAT_EQ(plain(processor, "Chaos"), 0.4f);
    setPlain(processor, "Chaos", 0.6f);
    ASSERT_TRUE(presets.savePreset("-- unsaved --", "User").wasOk()) << "listed: saved over";
    EXPECT_TRUE(old.loadFileAsString().contains("value=\"0.6")) << old.loadFileAsString();
    EXPECT_TRUE(presets.deleteCurrentPreset());
    EXPECT_FALSE(old.exists());
}
