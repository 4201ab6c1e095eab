/*
 * Exercises the preset bar against a small library: the folder-grouped menu, "<" and ">" wrapping
 * around, damaged files, the changed marker, reset, save, overwrite and delete with their dialogs
 * and alerts, changes made by another process, and restoring the factory presets. SetUp writes
 * Kick and Snare into "Factory" and Pad into "User" before the processor is made, and the
 * processor then starts with Kick loaded. Most tests drive a PresetBarProbe from openBar, while
 * those that need the menu, the timer tick or the desktop open the full editor. answerDialog fills
 * in and closes whichever dialog is modal and then pumps messages so that the bar's handler runs.
 * TearDown destroys the probe before the fixture releases the processor the probe refers to.
 */
#include "EditorFixture.h"
#include "PresetBarProbe.h"

#include "ui/DialogLAF.h"

#include <random>

namespace
{
// Kick and Snare in "Factory", Pad in "User": each with its own "Chaos" and "Drive".
struct Library
{
    // The files written in SetUp, kept so that tests can read, edit or delete them directly.
    juce::File kick, snare, pad;
};
} // namespace

class PresetBarTest : public EditorFixture
{
protected:
    Library files;

    // The presets are written before makeProcessor, so the processor's preset manager finds them
    // when it is made.
    void SetUp() override
    {
        {
            // This processor only supplies the state that is written, and it is destroyed before
            // the test's own processor is made.
            VortrelProcessor reference;
            files.kick = library.write(reference, "Factory", "Kick", {{"Chaos", 0.1f}, {"Drive", 2.0f}});
            files.snare = library.write(reference, "Factory", "Snare", {{"Chaos", 0.2f}, {"Drive", 3.0f}});
            files.pad = library.write(reference, "User", "Pad", {{"Chaos", 0.3f}, {"Drive", 4.0f}});
        }
        makeProcessor();
    }

    void TearDown() override
    {
        // The probe holds references to the processor's preset manager and undo manager, so it has
        // to go first.
        bar.reset();
        EditorFixture::TearDown();
    }

    PresetManager& presets() { return processor->presetManager; }

    // The preset bar without an editor around it.
    std::unique_ptr<PresetBarProbe> bar;
    // Replaces any earlier probe, which is destroyed along with its window.
    PresetBarProbe& openBar()
    {
        bar = std::make_unique<PresetBarProbe>(processor->presetManager, processor->undoManager);
        return *bar;
    }

    // The box draws its "nothing selected" text when no item is selected and its own text is empty.
    static bool showsNoPreset(juce::ComboBox& box)
    {
        // All three conditions must hold: no item id, no text of the box's own, and the
        // placeholder set.
        return box.getSelectedId() == 0 && box.getText().isEmpty() &&
               box.getTextWhenNothingSelected() == "-- no preset --";
    }

    // Lists entries as "folder/name" in the manager's order; tests compare these lists before and
    // after an action to show that nothing was added or removed.
    juce::StringArray listedNames()
    {
        juce::StringArray names;
        for (const auto& entry : presets().getEntries())
            names.add(entry.folder + "/" + entry.name);
        return names;
    }

    // Accepts or cancels the dialog that is up, after typing into its "name" field if it has one.
    void answerDialog(int result, const juce::String* typed = nullptr)
    {
        // A failed ASSERT here returns only from this helper, and the calling test carries on.
        auto* dialog = modalDialog();
        ASSERT_NE(dialog, nullptr);
        if (typed != nullptr)
        {
            auto* field = dialog->getTextEditor("name");
            ASSERT_NE(field, nullptr);
            // The text is set without notifying listeners; the dialog reads the field when it
            // exits.
            field->setText(*typed, juce::dontSendNotification);
        }
        // The tests use 1 to accept and 0 to cancel, and the pump lets the result's callback run.
        dialog->exitModalState(result);
        pumpMessages(50);
    }
};

TEST_F(PresetBarTest, PopupGroupsPresetsByFolderAndTicksTheCurrentOne)
{
    auto& p = openBar();
    ASSERT_EQ(presets().getCurrentName(), "Kick"); // the first preset is loaded at start
    EXPECT_EQ(p.presetBox().getText(), "Kick");
    // Menu ids are the entry index plus 1, so Kick, at index 0, is 1.
    EXPECT_EQ(p.presetBox().getSelectedId(), 1);

    const auto menu = p.presetBox().buildPopupMenu();
    struct Row
    {
        int id;
        juce::String text;
        bool ticked;
    };
    std::vector<std::pair<juce::String, std::vector<Row>>> shown;
    // The top level holds one item per folder, each with a submenu; the folder items themselves
    // are never ticked.
    for (juce::PopupMenu::MenuItemIterator top(menu); top.next();)
    {
        const auto& item = top.getItem();
        ASSERT_NE(item.subMenu, nullptr) << item.text;
        EXPECT_FALSE(item.isTicked);
        EXPECT_TRUE(item.isEnabled);
        std::vector<Row> rows;
        for (juce::PopupMenu::MenuItemIterator sub(*item.subMenu); sub.next();)
            rows.push_back({sub.getItem().itemID, sub.getItem().text, sub.getItem().isTicked});
        shown.emplace_back(item.text, rows);
    }
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[0].first, "Factory");
    EXPECT_EQ(shown[1].first, "User");
    ASSERT_EQ(shown[0].second.size(), 2u);
    ASSERT_EQ(shown[1].second.size(), 1u);
    // Ids continue across folders (Factory 1 and 2, User 3), so they are library-wide and not
    // counted within each submenu.
    EXPECT_EQ(shown[0].second[0].id, 1);
    EXPECT_EQ(shown[0].second[0].text, "Kick");
    EXPECT_TRUE(shown[0].second[0].ticked);
    EXPECT_EQ(shown[0].second[1].id, 2);
    EXPECT_EQ(shown[0].second[1].text, "Snare");
    EXPECT_FALSE(shown[0].second[1].ticked);
    EXPECT_EQ(shown[1].second[0].id, 3);
    EXPECT_EQ(shown[1].second[0].text, "Pad");
    EXPECT_FALSE(shown[1].second[0].ticked);

    // Choosing Pad loads it through the box's change notification.
    p.presetBox().popupClosed(3);
    pumpMessages(30);
    EXPECT_EQ(presets().getCurrentName(), "Pad");
    EXPECT_EQ(presets().getCurrentFolder(), "User");
    EXPECT_NEAR(plainValue(*processor, "Chaos"), 0.3f, 1e-6);
    EXPECT_EQ(p.presetBox().getText(), "Pad");

    // A dismissed pop-up changes nothing.
    p.presetBox().popupClosed(0);
    pumpMessages(30);
    EXPECT_EQ(presets().getCurrentName(), "Pad");
}

TEST_F(PresetBarTest, PopupOpensOnScreenAndClosingTheWindowUnderItIsHarmless)
{
    VORTREL_NEED_DISPLAY();
    auto& p = openEditor();
    // Puts the editor on the desktop so that the pop-up has a screen to open on.
    editor->addToDesktop(0);
    p.presetBox().showPopup();
    pumpMessages(100);
    // dismissAllActiveMenus returns true only if a menu was open, which shows that the first
    // pop-up really opened.
    EXPECT_GT(juce::PopupMenu::dismissAllActiveMenus() ? 1 : 0, 0);
    p.presetBox().showPopup();
    pumpMessages(50);
    // Closes the editor while the second pop-up is still up; this must neither crash nor load a
    // preset.
    closeEditor();
    pumpMessages(200);
    EXPECT_EQ(presets().getCurrentName(), "Kick");
}

TEST_F(PresetBarTest, PreviousAndNextWrapAroundTheLibrary)
{
    auto& p = openBar();
    auto& prev = p.presetButton("<");
    auto& next = p.presetButton(">");

    struct Step
    {
        juce::Button* button;
        const char* expected;
    };
    // Traced from Kick: "<" wraps to Pad, the last; ">" goes from Pad back to Kick; then Snare,
    // Pad and Kick again; then "<" gives Pad and Snare.
    const Step steps[] = {{&prev, "Pad"},  {&next, "Kick"}, {&next, "Snare"}, {&next, "Pad"},
                          {&next, "Kick"}, {&prev, "Pad"},  {&prev, "Snare"}};
    for (const auto& step : steps)
    {
        // Each step first makes an undoable change, so canUndo being false after the click shows
        // that loading cleared the history.
        processor->undoManager.beginNewTransaction();
        setPlainValue(*processor, "Leveler", 0.5f);
        processor->apvts.copyState();
        click(*step.button);
        EXPECT_EQ(presets().getCurrentName(), step.expected);
        EXPECT_EQ(p.presetBox().getText(), step.expected);
        EXPECT_FALSE(processor->undoManager.canUndo()) << "history cleared";
    }

    // With no current preset, ">" goes to the first and "<" to the last.
    click(p.presetButton("RST"));
    // RST leaves no current preset, which the manager reports as index -1.
    ASSERT_EQ(presets().getCurrentIndex(), -1);
    click(next);
    EXPECT_EQ(presets().getCurrentName(), "Kick");
    click(p.presetButton("RST"));
    click(prev);
    EXPECT_EQ(presets().getCurrentName(), "Pad");
}

TEST_F(PresetBarTest, AFileThatIsNotAPresetIsListedAsDamagedAndNeverLoaded)
{
    // Written beside Pad, so it sits in "User" and sorts before Pad: Kick 0, Snare 1, Junk 2, Pad
    // 3.
    const auto junk = files.pad.getSiblingFile("Junk.vtp");
    ASSERT_TRUE(junk.replaceWithText("keep me: not a preset\n"));
    const auto junkText = junk.loadFileAsString();
    auto& p = openBar();
    click(p.presetButton(">")); // Snare
    ASSERT_EQ(presets().getCurrentName(), "Snare");
    // Index 2 plus 1 gives id 3, the id the menu uses.
    const int junkId = presets().indexOf("Junk", "User") + 1;
    ASSERT_EQ(junkId, 3);

    // Listed, marked and greyed out.
    bool listed = false;
    const auto menu = p.presetBox().buildPopupMenu();
    // The second argument makes the iterator walk into the folder submenus.
    for (juce::PopupMenu::MenuItemIterator items(menu, true); items.next();)
        if (items.getItem().itemID == junkId)
        {
            listed = true;
            EXPECT_EQ(items.getItem().text, "Junk (damaged)");
            EXPECT_FALSE(items.getItem().isEnabled);
        }
    EXPECT_TRUE(listed);

    // Chosen anyway (the box's own list), it does not load and does not show as current.
    const auto chaos = plainValue(*processor, "Chaos");
    // Selects the id directly, getting past the disabled menu item as the box's own list would.
    p.presetBox().setSelectedId(junkId, juce::sendNotificationSync);
    pumpMessages(30);
    EXPECT_EQ(presets().getCurrentName(), "Snare");
    EXPECT_EQ(p.presetBox().getText(), "Snare");
    EXPECT_FLOAT_EQ(plainValue(*processor, "Chaos"), chaos);

    // "<" and ">" step over it; the file is left as it was.
    click(p.presetButton(">"));
    EXPECT_EQ(presets().getCurrentName(), "Pad");
    click(p.presetButton("<"));
    EXPECT_EQ(presets().getCurrentName(), "Snare");
    // Neither listing the damaged file nor stepping over it writes to it.
    EXPECT_EQ(junk.loadFileAsString(), junkText);
}

TEST_F(PresetBarTest, ChangedMarkerAppearsAndGoesAway)
{
    auto& p = openEditor();
    // The marker is updated only on a tick, so every change below is followed by one.
    p.tick();
    EXPECT_FALSE(p.presetDirty());
    EXPECT_EQ(p.presetBox().getText(), "Kick");

    setPlainValue(*processor, "Chaos", 0.5f);
    p.tick();
    EXPECT_TRUE(p.presetDirty());
    EXPECT_EQ(p.presetBox().getText(), "* Kick");
    // "* Kick" is not an item, so no id is selected while the marker shows.
    EXPECT_EQ(p.presetBox().getSelectedId(), 0);

    // Kick's stored Chaos is 0.1, so the marker goes because the values match the preset again,
    // even though they were changed twice.
    setPlainValue(*processor, "Chaos", 0.1f);
    p.tick();
    EXPECT_FALSE(p.presetDirty());
    EXPECT_EQ(p.presetBox().getText(), "Kick");
    EXPECT_EQ(p.presetBox().getSelectedId(), 1);

    // While marked, picking the current preset loads it again and discards the change.
    setPlainValue(*processor, "Drive", 7.0f);
    p.tick();
    ASSERT_EQ(p.presetBox().getText(), "* Kick");
    // Picking id 1, the current preset, reloads it from its file, so Drive returns from 7.0 to
    // Kick's 2.0.
    p.presetBox().popupClosed(1);
    pumpMessages(30);
    EXPECT_NEAR(plainValue(*processor, "Drive"), 2.0f, 1e-6);
    p.tick();
    EXPECT_EQ(p.presetBox().getText(), "Kick");
}

TEST_F(PresetBarTest, ResetKeepsEveryValueAndWhatIsSavedAfterItCarriesThem)
{
    auto& p = openEditor();
    // A fixed seed keeps the random values the same on every run.
    std::mt19937 random(77);
    std::uniform_real_distribution<float> normalised(0.0f, 1.0f);
    // Values a parameter can hold (a switch is 0 or 1, a choice one of its steps).
    for (auto* parameter : processor->getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        // The round trip through the plain value snaps each random number to a value the parameter
        // can hold, as the comment above says.
        parameter->setValueNotifyingHost(ranged->convertTo0to1(ranged->convertFrom0to1(normalised(random))));
    }
    std::vector<float> kept;
    for (auto* parameter : processor->getParameters())
        kept.push_back(parameter->getValue());

    click(p.presetButton("RST"));
    EXPECT_EQ(presets().getCurrentIndex(), -1);
    EXPECT_TRUE(presets().getCurrentName().isEmpty());
    EXPECT_TRUE(presets().getCurrentFolder().isEmpty());
    // RST clears the name, the folder, the snapshot and the undo history, but leaves every value
    // as it was.
    EXPECT_TRUE(presets().getSnapshot().isEmpty());
    EXPECT_TRUE(showsNoPreset(p.presetBox()));
    EXPECT_FALSE(processor->undoManager.canUndo());
    for (int i = 0; i < processor->getParameters().size(); ++i)
        EXPECT_EQ(processor->getParameters()[i]->getValue(), kept[(size_t)i]) << i;
    // The state tree keeps its type and a "value" on every child, so whatever is saved after RST
    // is complete.
    EXPECT_EQ(processor->apvts.state.getType().toString(), "VortrelV2");
    for (const auto& child : processor->apvts.state)
        EXPECT_TRUE(child.hasProperty("value")) << child.getProperty("id").toString();

    // No marker can show until a preset is loaded or saved.
    setPlainValue(*processor, "Chaos", 0.9f);
    p.tick();
    EXPECT_FALSE(p.presetDirty());
    EXPECT_TRUE(showsNoPreset(p.presetBox()));
    // Read again, since Chaos has just changed.
    kept.clear();
    for (auto* parameter : processor->getParameters())
        kept.push_back(parameter->getValue());

    // A host state block saved now restores the kept values into a fresh instance.
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    {
        // A fresh instance, restored only from the block, so no value can come from the current
        // processor.
        VortrelProcessor restored;
        restored.setStateInformation(state.getData(), (int)state.getSize());
        for (int i = 0; i < restored.getParameters().size(); ++i)
            EXPECT_NEAR(restored.getParameters()[i]->getValue(), kept[(size_t)i], 1e-6) << "state, parameter " << i;
    }

    // And so does a preset saved now, once loaded back after other presets.
    presets().savePreset("After Reset", "User");
    // Loading another preset first means that the values checked below come from the saved file,
    // not from what was there before.
    presets().loadPresetByIndex(0);
    // The new file's index depends on sorting, so it is searched for by name after the rescan.
    presets().rescan();
    int index = -1;
    for (int i = 0; i < presets().getEntries().size(); ++i)
        if (presets().getEntries()[i].name == "After Reset")
            index = i;
    ASSERT_GE(index, 0);
    presets().loadPresetByIndex(index);
    for (int i = 0; i < processor->getParameters().size(); ++i)
        EXPECT_NEAR(processor->getParameters()[i]->getValue(), kept[(size_t)i], 1e-6) << "preset, parameter " << i;
}

TEST_F(PresetBarTest, SaveAsTrimsTheNameAndAlwaysSavesIntoUser)
{
    VORTREL_NEED_DISPLAY();
    auto& p = openBar();
    setPlainValue(*processor, "Chaos", 0.65f);

    // The field starts with the current name.
    click(p.presetButton("SAV"));
    auto* dialog = modalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Save Preset");
    EXPECT_EQ(dialog->getTextEditorContents("name"), "Kick");
    EXPECT_EQ(dialog->getNumButtons(), 2);

    // Leading and trailing spaces are trimmed, giving "My Kick.vtp"; it lands in "User" even
    // though the current preset, Kick, is in "Factory".
    const juce::String typed = "   My Kick  ";
    answerDialog(1, &typed);
    const auto saved = library.root.getChildFile("User/My Kick.vtp");
    EXPECT_TRUE(saved.existsAsFile());
    EXPECT_NEAR(PresetLibrary::storedValue(saved, "Chaos"), 0.65f, 1e-4);
    EXPECT_EQ(presets().getCurrentName(), "My Kick");
    EXPECT_EQ(presets().getCurrentFolder(), "User");
    EXPECT_EQ(p.presetBox().getText(), "My Kick");
    EXPECT_NEAR(PresetLibrary::storedValue(files.kick, "Chaos"), 0.1f, 1e-4) << "the factory file is untouched";

    // Blank names, empty names and cancelling save nothing.
    const auto before = listedNames();
    // An empty name, a name of spaces, and one of tabs, a space and a newline.
    for (const juce::String& blank : {juce::String(), juce::String("    "), juce::String("\t \n")})
    {
        click(p.presetButton("SAV"));
        answerDialog(1, &blank);
        EXPECT_EQ(listedNames(), before);
        EXPECT_EQ(presets().getCurrentName(), "My Kick");
        // Refused, not silently: the dialog is back and says what to do.
        auto* again = modalDialog();
        ASSERT_NE(again, nullptr);
        EXPECT_TRUE(again->getDescription().contains("Type a name")) << again->getDescription();
        answerDialog(0);
    }
    const juce::String other = "Never";
    click(p.presetButton("SAV"));
    // Cancelling with a name typed writes nothing.
    answerDialog(0, &other);
    EXPECT_EQ(listedNames(), before);
    EXPECT_FALSE(library.root.getChildFile("User/Never.vtp").exists());
}

TEST_F(PresetBarTest, WithNoPresetSaveStartsEmptyRefusesPlaceholdersAndOverwriteAsksForAName)
{
    VORTREL_NEED_DISPLAY();
    auto& p = openBar();
    click(p.presetButton("RST"));
    setPlainValue(*processor, "Chaos", 0.44f);
    const auto before = listedNames();

    // No name to offer; what the box shows for "no preset" is refused in the dialog's own words.
    click(p.presetButton("SAV"));
    auto* dialog = modalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getTextEditorContents("name"), "");
    // The second placeholder has spaces around it, so it is refused only because the name is
    // trimmed before it is compared.
    for (const juce::String placeholder : {"-- unsaved --", " -- no preset -- "})
    {
        answerDialog(1, &placeholder);
        auto* again = modalDialog();
        ASSERT_NE(again, nullptr) << placeholder;
        EXPECT_TRUE(again->getDescription().contains("no preset is chosen")) << again->getDescription();
        EXPECT_EQ(listedNames(), before);
        EXPECT_EQ(presets().getCurrentName(), "");
    }
    // Cancels the dialog that came back after the last refusal.
    answerDialog(0);
    EXPECT_FALSE(library.root.getChildFile("User/-- unsaved --.vtp").exists());

    // OVR with nothing to overwrite asks for a name instead of doing nothing.
    click(p.presetButton("OVR"));
    dialog = modalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Save Preset");
    EXPECT_EQ(dialog->getTextEditorContents("name"), "");
    const juce::String typed = "Kept Chaos";
    answerDialog(1, &typed);
    const auto saved = library.root.getChildFile("User/Kept Chaos.vtp");
    ASSERT_TRUE(saved.existsAsFile());
    EXPECT_NEAR(PresetLibrary::storedValue(saved, "Chaos"), 0.44f, 1e-4);
    EXPECT_EQ(presets().getCurrentName(), "Kept Chaos");
    EXPECT_EQ(p.presetBox().getText(), "Kept Chaos");
}

// Another program (a second host, the standalone, a file manager) adds, renames and removes presets
// while the window is open: opening the box's menu, "<" and ">" see the library as it is now.
TEST_F(PresetBarTest, PresetsChangedByAnotherProcessAreSeenOnTheNextLook)
{
    VORTREL_NEED_DISPLAY();
    auto& p = openEditor();
    ASSERT_EQ(presets().getCurrentName(), "Kick");
    // Runs a real shell, so the files change outside this process, as they would when another
    // program edits them.
    const auto runInShell = [](const juce::String& script)
    {
        juce::ChildProcess shell;
        ASSERT_TRUE(shell.start(juce::StringArray{"/bin/sh", "-c", script}));
        ASSERT_TRUE(shell.waitForProcessToFinish(10000));
        ASSERT_EQ(shell.getExitCode(), 0u) << script;
    };
    // Single quotes keep paths with spaces as one shell word.
    const auto quoted = [](const juce::File& f) { return "'" + f.getFullPathName() + "'"; };

    // Added: nothing reads the disk until the user looks.
    const auto added = library.root.getChildFile("User/Added Elsewhere.vtp");
    runInShell("cp " + quoted(files.pad) + " " + quoted(added));
    p.tick();
    // The tick does not rescan, so the copied file is not listed yet.
    EXPECT_EQ(presets().getEntries().size(), 3) << "not in the refresh timer";
    editor->addToDesktop(0);
    // Opening the menu rescans; the new entry sorts before Pad within "User".
    p.presetBox().showPopup();
    pumpMessages(50);
    juce::PopupMenu::dismissAllActiveMenus();
    pumpMessages(50);
    EXPECT_EQ(listedNames(), juce::StringArray({"Factory/Kick", "Factory/Snare", "User/Added Elsewhere", "User/Pad"}));
    EXPECT_EQ(p.presetBox().getNumItems(), 4);
    // Kick keeps id 1 because it is found again by its name and folder.
    EXPECT_EQ(p.presetBox().getSelectedId(), 1) << "the current preset keeps its place by name and folder";
    EXPECT_EQ(presets().getCurrentName(), "Kick");

    // Snare renamed, Pad removed: ">" from Kick steps to what is there now.
    runInShell("mv " + quoted(files.snare) + " " + quoted(files.snare.getSiblingFile("Zither.vtp")) + " && rm " +
               quoted(files.pad));
    // ">" rescans as well: Snare is gone, and Zither now follows Kick.
    click(p.presetButton(">"));
    EXPECT_EQ(presets().getCurrentName(), "Zither");
    EXPECT_EQ(listedNames(), juce::StringArray({"Factory/Kick", "Factory/Zither", "User/Added Elsewhere"}));
    runInShell("rm " + quoted(files.kick));
    click(p.presetButton("<"));
    // With Kick gone the list is Zither and then Added Elsewhere, so "<" from Zither, at index 0,
    // wraps to Added Elsewhere, the last entry.
    EXPECT_EQ(presets().getCurrentName(), "Added Elsewhere") << "from Zither, now the first, back to the last";
}

// "Restore Factory Presets..." in the MENU asks first, naming what it will do, then brings back the
// built-in presets and touches nothing else.
TEST_F(PresetBarTest, RestoreFactoryPresetsAsksThenBringsBackEditedAndDeletedOnes)
{
    VORTREL_NEED_DISPLAY();
    const auto factory = library.root.getChildFile("Factory");
    // Without its "Factory" folder the library looks new, so the remade processor writes the
    // factory presets and loads 8-Bit Crunch first.
    ASSERT_TRUE(factory.deleteRecursively());
    processor.reset();
    makeProcessor(); // a new user's library: the factory presets are written
    auto& p = openEditor();
    ASSERT_EQ(presets().getCurrentName(), "8-Bit Crunch");

    // One factory preset edited with OVR, one deleted with DEL; a user preset of the same name.
    setPlainValue(*processor, "Bit Depth", 20.0f);
    click(p.presetButton("OVR"));
    ASSERT_NEAR(PresetLibrary::storedValue(factory.getChildFile("8-Bit Crunch.vtp"), "Bit Depth"), 20.0f, 1e-4);
    // A user preset with the same name as a factory one, which must survive the restore unchanged.
    const auto userCopy = library.write(*processor, "User", "8-Bit Crunch", {{"Chaos", 0.5f}});
    const auto userText = userCopy.loadFileAsString();
    ASSERT_TRUE(factory.getChildFile("Lo-Fi Radio.vtp").deleteFile());
    const auto padText = files.pad.loadFileAsString();

    // Cancelled: nothing happens.
    p.chooseMenuItem(EditorProbe::MENU_RESTORE_FACTORY);
    auto* dialog = modalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Restore Factory Presets");
    // The message counts what will change: one preset deleted and one edited.
    EXPECT_TRUE(dialog->getDescription().contains("1 deleted factory preset will be restored"))
        << dialog->getDescription();
    EXPECT_TRUE(dialog->getDescription().contains("1 edited factory preset will be replaced"))
        << dialog->getDescription();
    EXPECT_TRUE(dialog->getDescription().contains("User")) << dialog->getDescription();
    // Cancelling leaves the deleted preset missing.
    answerDialog(0);
    EXPECT_FALSE(factory.getChildFile("Lo-Fi Radio.vtp").exists());

    p.chooseMenuItem(EditorProbe::MENU_RESTORE_FACTORY);
    answerDialog(1);
    EXPECT_NEAR(PresetLibrary::storedValue(factory.getChildFile("8-Bit Crunch.vtp"), "Bit Depth"), 8.0f, 1e-4);
    EXPECT_TRUE(factory.getChildFile("Lo-Fi Radio.vtp").existsAsFile());
    EXPECT_EQ(userCopy.loadFileAsString(), userText);
    EXPECT_EQ(files.pad.loadFileAsString(), padText);
    // After the restore the manager finds no factory preset missing or changed.
    EXPECT_EQ(presets().checkFactoryPresets().missing + presets().checkFactoryPresets().changed, 0);
    EXPECT_EQ(p.presetBox().getNumItems(), presets().getEntries().size()) << "the box lists them at once";

    // With everything in place there is nothing to ask.
    p.chooseMenuItem(EditorProbe::MENU_RESTORE_FACTORY);
    dialog = modalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_TRUE(dialog->getDescription().contains("nothing to restore")) << dialog->getDescription();
    answerDialog(0);
}

TEST_F(PresetBarTest, OverwriteWritesTheCurrentPresetInItsOwnFolder)
{
    auto& p = openBar();
    setPlainValue(*processor, "Chaos", 0.77f);
    click(p.presetButton("OVR"));
    EXPECT_NEAR(PresetLibrary::storedValue(files.kick, "Chaos"), 0.77f, 1e-4);
    // OVR writes to Kick's own file in "Factory" and makes no copy in "User".
    EXPECT_FALSE(library.root.getChildFile("User/Kick.vtp").exists());
    EXPECT_EQ(presets().getCurrentFolder(), "Factory");
    EXPECT_EQ(p.presetBox().getText(), "Kick");

    // With no current preset there is nothing to overwrite.
    click(p.presetButton("RST"));
    const auto before = listedNames();
    click(p.presetButton("OVR"));
    // No file is added, and the box still shows the placeholder.
    EXPECT_EQ(listedNames(), before);
    EXPECT_TRUE(showsNoPreset(p.presetBox()));
}

TEST_F(PresetBarTest, DeleteAsksThenRemovesTheFile)
{
    auto& p = openBar();
    // Nothing to delete, no dialog.
    click(p.presetButton("RST"));
    click(p.presetButton("DEL"));
    // Checked before the display requirement, so this part runs even without a display.
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);

    VORTREL_NEED_DISPLAY();

    // With no current preset, ">" goes to the first preset, Kick.
    click(p.presetButton(">")); // Kick
    click(p.presetButton("DEL"));
    auto* dialog = modalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getName(), "Delete Preset");
    EXPECT_EQ(dialog->getNumButtons(), 2);
    // Cancelled: the file stays and Kick stays current.
    answerDialog(0);
    EXPECT_TRUE(files.kick.existsAsFile());
    EXPECT_EQ(presets().getCurrentName(), "Kick");

    click(p.presetButton("DEL"));
    // Confirmed: the file goes and no preset is current any more.
    answerDialog(1);
    EXPECT_FALSE(files.kick.exists());
    EXPECT_EQ(presets().getCurrentIndex(), -1);
    EXPECT_TRUE(presets().getCurrentName().isEmpty());
    EXPECT_TRUE(presets().getSnapshot().isEmpty());
    EXPECT_TRUE(showsNoPreset(p.presetBox()));
    EXPECT_EQ(listedNames(), juce::StringArray({"Factory/Snare", "User/Pad"}));
    EXPECT_EQ(p.presetBox().getNumItems(), 2);
}

TEST_F(PresetBarTest, RefusedNamesAndFailedWritesAreReportedAndNothingIsMarkedSaved)
{
    VORTREL_NEED_DISPLAY();
    auto& p = openBar();
    // A directory where the preset file would go makes the write fail.
    ASSERT_TRUE(library.root.getChildFile("User/Blocked.vtp").createDirectory());

    struct Case
    {
        juce::String typed;
        juce::String file;
        bool refusedInTheDialog;
    };
    // Names containing "/" or ".." are refused inside the dialog; "Blocked" passes the name check,
    // but its write fails on the directory and an alert follows. "User/...vtp" is where ".." plus
    // ".vtp" would land.
    const Case cases[] = {{"bad/name", "User/bad/name.vtp", true}, {"..", "User/...vtp", true}, {"Blocked", "", false}};
    for (const auto& c : cases)
    {
        const auto before = listedNames();
        click(p.presetButton("SAV"));
        auto* dialog = modalDialog();
        ASSERT_NE(dialog, nullptr);
        dialog->getTextEditor("name")->setText(c.typed, juce::dontSendNotification);
        // Clicks the dialog's own "Save" button so that its check runs, instead of closing the
        // dialog with a result.
        dialog->getButton("Save")->triggerClick();
        pumpMessages(50);

        auto* shown = modalDialog();
        ASSERT_NE(shown, nullptr) << c.typed;
        if (c.refusedInTheDialog)
        {
            // The dialog stays, with the text as typed and the reason in place of its message.
            EXPECT_EQ(shown, dialog) << c.typed;
            EXPECT_EQ(shown->getTextEditorContents("name"), c.typed);
            EXPECT_TRUE(shown->getDescription().contains("Try \"")) << shown->getDescription();
        }
        else
        {
            EXPECT_EQ(shown->getName(), "Preset Not Saved") << c.typed;
            // The window's accessible description is its title and message.
            EXPECT_TRUE(shown->getDescription().contains("\"" + c.typed + "\"")) << shown->getDescription();
            // Dismissing the alert brings the save dialog back with the typed name kept.
            shown->exitModalState(0);
            pumpMessages(50);
            shown = modalDialog();
            ASSERT_NE(shown, nullptr) << "the dialog comes back after the alert";
            EXPECT_EQ(shown->getTextEditorContents("name"), c.typed);
        }
        shown->exitModalState(0);
        pumpMessages(30);

        EXPECT_EQ(presets().getCurrentName(), "Kick") << c.typed;
        EXPECT_EQ(presets().getCurrentFolder(), "Factory") << c.typed;
        EXPECT_EQ(p.presetBox().getText(), "Kick") << c.typed;
        EXPECT_EQ(listedNames(), before) << c.typed;
        // The failed write has no file to look for; only the directory is there.
        if (c.file.isNotEmpty())
        {
            EXPECT_FALSE(library.root.getChildFile(c.file).existsAsFile()) << c.typed;
        }
    }
}

TEST_F(PresetBarTest, EveryListedPresetCanBeOverwrittenAndDeletedWhateverItsName)
{
    VORTREL_NEED_DISPLAY();
    {
        VortrelProcessor reference;
        // A folder name with ":" and a preset name with "?".
        library.write(reference, "Drums:Perc", "Kit", {{"Chaos", 0.4f}});
        library.write(reference, "User", "What?", {{"Chaos", 0.5f}});
    }
    // Makes the processor again so that its manager lists the two extra presets.
    makeProcessor();
    auto& p = openBar();

    for (const auto& [folder, name] : {std::pair{"Drums:Perc", "Kit"}, std::pair{"User", "What?"}})
    {
        SCOPED_TRACE(juce::String(folder) + "/" + name);
        const int index = presets().indexOf(name, folder);
        ASSERT_GE(index, 0);
        const auto file = presets().getEntries()[index].file;
        // Selects by index plus 1, the box's id for that entry.
        p.presetBox().setSelectedId(index + 1, juce::sendNotificationSync);
        pumpMessages(30);
        ASSERT_EQ(presets().getCurrentName(), name);

        setPlainValue(*processor, "Chaos", 0.9f);
        click(p.presetButton("OVR"));
        // No alert is open after the overwrite.
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr) << "no alert";
        EXPECT_NEAR(PresetLibrary::storedValue(file, "Chaos"), 0.9f, 1e-4);

        click(p.presetButton("DEL"));
        answerDialog(1);
        EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr) << "no alert";
        EXPECT_FALSE(file.exists());
        EXPECT_EQ(presets().indexOf(name, folder), -1);
        EXPECT_TRUE(showsNoPreset(p.presetBox()));
    }
}

TEST_F(PresetBarTest, ADeleteThatFailsSaysSoAndKeepsThePreset)
{
    VORTREL_NEED_DISPLAY();
    auto& p = openBar();
    ASSERT_EQ(presets().getCurrentName(), "Kick");
    const auto index = presets().getCurrentIndex();
    const auto snapshot = presets().getSnapshot();
    const auto listed = listedNames();

    // Makes Kick's file impossible to delete; if that cannot be arranged, why says so.
    vtest::UndeletableFile locked(files.kick);
    ASSERT_TRUE(locked.active) << locked.why;
    click(p.presetButton("DEL"));
    answerDialog(1);

    auto* alert = modalDialog();
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Preset Not Deleted");
    // The alert is drawn with DialogLAF.
    EXPECT_NE(dynamic_cast<DialogLAF*>(&alert->getLookAndFeel()), nullptr) << "drawn in the window's look";
    EXPECT_TRUE(alert->getDescription().contains("\"Kick\"")) << alert->getDescription();
    alert->exitModalState(0);
    pumpMessages(30);

    EXPECT_TRUE(files.kick.existsAsFile());
    EXPECT_EQ(presets().getCurrentName(), "Kick");
    EXPECT_EQ(presets().getCurrentFolder(), "Factory");
    EXPECT_EQ(presets().getCurrentIndex(), index);
    // The snapshot is unchanged, so the failed delete leaves the loaded state exactly as it was.
    EXPECT_EQ(presets().getSnapshot(), snapshot);
    EXPECT_EQ(listedNames(), listed);
    EXPECT_EQ(p.presetBox().getText(), "Kick");
}
