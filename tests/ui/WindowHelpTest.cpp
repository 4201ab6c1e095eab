// Tooltips, the preset dialogs and alerts in the window's own look, and Escape.

#include "EditorFixture.h"
#include "UiTestHelpers.h"

#include "ui/DialogLAF.h"
#include "ui/Palette.h"

namespace
{
// Rows and columns of `image` (inside `area`) that hold pixels near `colour`.
juce::Rectangle<int> extentOf(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int left = INT_MAX, top = INT_MAX, right = INT_MIN, bottom = INT_MIN;
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (uitest::channelDistance(image.getPixelAt(x, y), colour) <= tolerance)
            {
                left = juce::jmin(left, x);
                right = juce::jmax(right, x + 1);
                top = juce::jmin(top, y);
                bottom = juce::jmax(bottom, y + 1);
            }
    return left > right ? juce::Rectangle<int>() : juce::Rectangle<int>(left, top, right - left, bottom - top);
}

// A window drawn into a larger transparent picture, 20 pixels in from each side, so that anything
// drawn outside its bounds would show.
juce::Image renderWithMargin(juce::Component& window, const juce::String& snapshotName)
{
    // Twenty pixels of margin on each side, so the picture is 40 wider and 40 taller than the
    // window.
    auto image = uitest::blankImage(window.getWidth() + 40, window.getHeight() + 40);
    {
        juce::Graphics g(image);
        // Moving the origin puts the window's (0, 0) at (20, 20) in the picture. Anything painted
        // at negative coordinates or past its size lands in the margin.
        g.setOrigin({20, 20});
        window.paintEntireComponent(g, true);
    }
    // The snapshot is cut to the window itself. The returned picture keeps the margin so that
    // nothingOutside can inspect it.
    vtest::saveSnapshot(image.getClippedImage({20, 20, window.getWidth(), window.getHeight()}), snapshotName);
    return image;
}

::testing::AssertionResult nothingOutside(const juce::Image& image, juce::Rectangle<int> inside)
{
    // Scans every pixel and fails at the first one outside `inside` that is not fully transparent,
    // naming its coordinates.
    for (int y = 0; y < image.getHeight(); ++y)
        for (int x = 0; x < image.getWidth(); ++x)
            if (!inside.contains(x, y) && image.getPixelAt(x, y).getAlpha() != 0)
                return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") drawn outside";
    return ::testing::AssertionSuccess();
}

// Checks the parts of an alert window: face, text inside it and clear of the buttons and the field,
// and a warning icon wholly in its place.
void expectFitsItsText(juce::AlertWindow& window, const juce::String& snapshotName, bool warning)
{
    const auto image = renderWithMargin(window, snapshotName);
    // The window's bounds in picture coordinates, offset by the 20-pixel margin.
    const juce::Rectangle<int> bounds(20, 20, window.getWidth(), window.getHeight());
    EXPECT_TRUE(nothingOutside(image, bounds)) << snapshotName;
    // A point 3 pixels in from the lower left corner must be the face fill. The midpoint of the
    // left edge must be the border colour.
    EXPECT_TRUE(uitest::pixelIs(image, bounds.getX() + 3, bounds.getBottom() - 3, juce::Colour(0xFF0D0D0Du)));
    EXPECT_TRUE(uitest::pixelIs(image, bounds.getX(), bounds.getCentreY(), VT::CyanDim));

    // The message and title: white and cyan text above everything the window holds below it.
    int firstControl = window.getHeight();
    // firstControl starts at the window's height, so with no visible button or text editor the
    // text area is the whole window.
    for (auto* child : window.getChildren())
        if (child->isVisible() && (dynamic_cast<juce::Button*>(child) || dynamic_cast<juce::TextEditor*>(child)))
            firstControl = juce::jmin(firstControl, child->getY());
    // Trimming height minus firstControl leaves the rows above the first control. Example: height
    // 174 with the first button at y 130 trims 44 rows, leaving picture rows 20 to 150.
    const auto textArea = bounds.withTrimmedBottom(window.getHeight() - firstControl);
    // A tolerance of 60 lets antialiased edges of the glyphs count as text.
    const auto message = extentOf(image, textArea, VT::White, 60);
    ASSERT_FALSE(message.isEmpty()) << snapshotName;
    EXPECT_GE(message.getX(), bounds.getX() + 4) << snapshotName;
    EXPECT_LE(message.getRight(), bounds.getRight() - 4) << snapshotName << ": the text reaches the edge";
    // firstControl is in window coordinates, so the margin offset is added before comparing.
    EXPECT_LE(message.getBottom(), bounds.getY() + firstControl) << snapshotName;

    const auto iconArea = DialogLAF::alertIconArea().translated(20, 20);
    // The whole picture is searched, margin included, so amber drawn anywhere is found.
    const auto amber = extentOf(image, image.getBounds(), VTCol::DCOffAccent, 40);
    // A window without a warning must hold no amber pixel at all.
    if (!warning)
    {
        EXPECT_TRUE(amber.isEmpty()) << snapshotName;
        return;
    }
    ASSERT_FALSE(amber.isEmpty()) << snapshotName << ": no icon";
    // The whole extent of the amber must lie in the icon's area, not just touch it.
    EXPECT_TRUE(iconArea.contains(amber)) << snapshotName << ": icon at " << amber.toString();
    EXPECT_TRUE(bounds.reduced(4).contains(iconArea));
    EXPECT_FALSE(message.intersects(iconArea)) << snapshotName << ": text over the icon";
}
} // namespace

// Editor tests with a Factory "Kick" and a User "Pad" preset written before the processor is made.
class WindowHelpTest : public EditorFixture
{
protected:
    // The User "Pad" file, read back later to compare its bytes and stored values.
    juce::File pad;

    void SetUp() override
    {
        {
            // The presets are written from a separate processor inside this block, which ends
            // before makeProcessor creates the one under test.
            VortrelProcessor reference;
            library.write(reference, "Factory", "Kick", {{"Chaos", 0.1f}});
            pad = library.write(reference, "User", "Pad", {{"Chaos", 0.3f}});
        }
        makeProcessor();
    }

    // The save dialog, opened with SAV, after typing into its field and pressing "Save".
    juce::AlertWindow* typeAndSave(EditorProbe& p, const juce::String& typed)
    {
        click(p.presetButton("SAV"));
        // If SAV opened no dialog with a "name" field, null is returned and the caller's assertion
        // reports it.
        auto* dialog = modalDialog();
        if (dialog == nullptr || dialog->getTextEditor("name") == nullptr)
            return nullptr;
        // The text is set without sending change notifications.
        dialog->getTextEditor("name")->setText(typed, juce::dontSendNotification);
        dialog->getButton("Save")->triggerClick();
        // Pumping lets the Save button's handling run, so whatever it opens next becomes modal.
        pumpMessages(40);
        // Whatever is modal after Save: an alert, the replace question or the reopened dialog.
        // Null means the dialog closed.
        return modalDialog();
    }
};

TEST_F(WindowHelpTest, EveryControlHasATipAndOffscreenWindowsHaveNoTipWindow)
{
    auto& p = openEditor();
    for (const auto& [name, child] : p.placedChildren())
    {
        // These two placed children are exempt from the tooltip rule.
        if (name == "waveform viewer" || name == "segment grid")
            continue;
        auto* client = dynamic_cast<juce::TooltipClient*>(child);
        ASSERT_NE(client, nullptr) << name;
        // A tip must be longer than 20 characters.
        EXPECT_GT(client->getTooltip().length(), 20) << name;
    }
    // A knob's caption and value box say what the knob says.
    EXPECT_EQ(p.knobLabel("TRANS").getTooltip(), p.slider("TRANS").getTooltip());
    EXPECT_TRUE(p.slider("TRANS").getTooltip().contains("0 is off"));
    p.tick();
    EXPECT_EQ(p.tooltips(), nullptr) << "no tip window in an offscreen render";
}

TEST_F(WindowHelpTest, TooltipIsDrawnInTheWindowsLookBesideThePointer)
{
    auto& p = openEditor();
    DialogLAF look;
    // With the editor as parent, the tip becomes its child. That is why its bounds are checked in
    // editor coordinates and why rendering the editor draws it.
    juce::TooltipWindow tip(editor.get(), 700);
    tip.setLookAndFeel(&look);
    const auto pointer = p.slider("QUANT").getBounds().getCentre();
    tip.displayTip(pointer, p.slider("QUANT").getTooltip());
    ASSERT_TRUE(tip.isVisible());
    const auto box = tip.getBounds();
    EXPECT_TRUE(editor->getLocalBounds().contains(box));
    EXPECT_FALSE(box.contains(pointer)) << "the tip does not cover the pointer";
    // Two pixels of slack over the look's maximum width.
    EXPECT_LE(box.getWidth(), DialogLAF::TOOLTIP_MAX_WIDTH + 2);

    const auto image = uitest::renderComponent(*editor, "tooltip");
    EXPECT_TRUE(uitest::pixelIs(image, box.getX(), box.getCentreY(), VT::CyanDim));
    EXPECT_TRUE(uitest::pixelIs(image, box.getX() + 2, box.getBottom() - 2, juce::Colour(0xFF0D0D0Du)));
    const auto text = extentOf(image, box, VT::White, 60);
    ASSERT_FALSE(text.isEmpty());
    // The text must stay at least 3 pixels inside the box.
    EXPECT_TRUE(box.reduced(3).contains(text)) << text.toString() << " in " << box.toString();
    tip.setLookAndFeel(nullptr);
}

TEST_F(WindowHelpTest, SaveDialogAndAlertFitTheirTextInTheWindowsLook)
{
    VORTREL_NEED_DISPLAY();
    auto& p = openEditor();
    click(p.presetButton("SAV"));
    auto* dialog = modalDialog();
    ASSERT_NE(dialog, nullptr);
    auto* field = dialog->getTextEditor("name");
    ASSERT_NE(field, nullptr);
    // Many messages are pumped so that focus and the selection can settle before they are checked.
    pumpMessages(200);
    EXPECT_TRUE(field->hasKeyboardFocus(false)) << "typing goes into the name at once";
    // The whole current name is selected, so the first typed character replaces it.
    EXPECT_EQ(field->getHighlightedText(), "Kick") << "and replaces it";
    // The reference dynamic_cast throws std::bad_cast unless the dialog's look is a DialogLAF.
    EXPECT_EQ(&dialog->getLookAndFeel(), &dynamic_cast<DialogLAF&>(dialog->getLookAndFeel()));
    expectFitsItsText(*dialog, "save-dialog", false);

    // Escape cancels; Return accepts.
    EXPECT_TRUE(static_cast<juce::Component*>(dialog)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey)));
    pumpMessages(40);
    EXPECT_EQ(modalDialog(), nullptr);
    click(p.presetButton("SAV"));
    dialog = modalDialog();
    ASSERT_NE(dialog, nullptr);
    dialog->getTextEditor("name")->setText("Return Key", juce::dontSendNotification);
    EXPECT_TRUE(static_cast<juce::Component*>(dialog)->keyPressed(juce::KeyPress(juce::KeyPress::returnKey)));
    pumpMessages(40);
    // Return saved under the typed name in the User folder.
    EXPECT_TRUE(library.root.getChildFile("User/Return Key.vtp").existsAsFile());

    // An alert: a write that fails (a folder stands where the file would go).
    ASSERT_TRUE(library.root.getChildFile("User/Blocked.vtp").createDirectory());
    auto* alert = typeAndSave(p, "Blocked");
    ASSERT_NE(alert, nullptr);
    EXPECT_EQ(alert->getName(), "Preset Not Saved");
    EXPECT_EQ(alert->getAlertType(), juce::MessageBoxIconType::WarningIcon);
    expectFitsItsText(*alert, "alert", true);
    // After the alert the dialog comes back with the name, to try another.
    alert->exitModalState(0);
    pumpMessages(40);
    auto* again = modalDialog();
    ASSERT_NE(again, nullptr);
    EXPECT_EQ(again->getTextEditorContents("name"), "Blocked");
}

TEST_F(WindowHelpTest, RefusedAndEmptyNamesKeepTheDialogOpenWithTheTextAsTyped)
{
    VORTREL_NEED_DISPLAY();
    auto& p = openEditor();
    // Counted before the cases and compared at the end: no refused name may write a file.
    const auto before = library.root.getChildFile("User").findChildFiles(juce::File::findFiles, false).size();
    struct Case
    {
        juce::String typed, says;
    };
    const Case cases[] = {
        {"", "Type a name"},
        {"   ", "Type a name"},
        {"Drums/Fill", "Preset names can't contain / \\ : * ? \" < > |. Try \"Drums - Fill\"."},
        {"a:b?", "Try \"a - b\"."},
        {"..", "only dots"},
    };
    for (const auto& c : cases)
    {
        auto* dialog = typeAndSave(p, c.typed);
        ASSERT_NE(dialog, nullptr) << "[" << c.typed << "] closed the dialog";
        EXPECT_EQ(dialog->getName(), "Save Preset");
        EXPECT_EQ(dialog->getTextEditorContents("name"), c.typed);
        EXPECT_TRUE(dialog->getDescription().contains(c.says)) << dialog->getDescription();
        // Each case closes its dialog, so the next typeAndSave starts from SAV again.
        dialog->exitModalState(0);
        pumpMessages(30);
        EXPECT_EQ(modalDialog(), nullptr);
    }
    EXPECT_EQ(library.root.getChildFile("User").findChildFiles(juce::File::findFiles, false).size(), before);
    // Refused names leave the current preset unchanged.
    EXPECT_EQ(processor->presetManager.getCurrentName(), "Kick");
}

TEST_F(WindowHelpTest, SavingOntoAUserPresetAsksAndCancelKeepsTheFile)
{
    VORTREL_NEED_DISPLAY();
    auto& p = openEditor();
    juce::MemoryBlock original;
    ASSERT_TRUE(pad.loadFileAsData(original));
    // 0.9 differs from Pad's stored 0.3, so a replaced file would show the new value.
    setPlainValue(*processor, "Chaos", 0.9f);

    // With surrounding spaces trimmed, the name matches the existing "Pad". Both the question and
    // the reopened field show the trimmed form.
    auto* question = typeAndSave(p, "  Pad ");
    ASSERT_NE(question, nullptr);
    EXPECT_EQ(question->getName(), "Replace Preset");
    EXPECT_TRUE(question->getDescription().contains("Replace the preset \"Pad\"")) << question->getDescription();
    // The buttons come in this order: Replace first, Cancel second.
    EXPECT_EQ(question->getButton(0)->getButtonText(), "Replace");
    EXPECT_EQ(question->getButton(1)->getButtonText(), "Cancel");
    question->getButton("Cancel")->triggerClick();
    pumpMessages(40);
    juce::MemoryBlock after;
    ASSERT_TRUE(pad.loadFileAsData(after));
    EXPECT_EQ(after, original) << "Cancel leaves the file byte for byte";
    EXPECT_EQ(processor->presetManager.getCurrentName(), "Kick");
    // The name comes back, to change it.
    auto* dialog = modalDialog();
    ASSERT_NE(dialog, nullptr);
    EXPECT_EQ(dialog->getTextEditorContents("name"), "Pad");
    dialog->exitModalState(0);
    pumpMessages(30);

    question = typeAndSave(p, "Pad");
    ASSERT_NE(question, nullptr);
    question->getButton("Replace")->triggerClick();
    pumpMessages(40);
    // Replace wrote the processor's current Chaos value into Pad.
    EXPECT_NEAR(PresetLibrary::storedValue(pad, "Chaos"), 0.9f, 1e-4);
    EXPECT_EQ(processor->presetManager.getCurrentName(), "Pad");
    EXPECT_EQ(modalDialog(), nullptr);

    // OVR still overwrites without asking.
    setPlainValue(*processor, "Chaos", 0.2f);
    // Pad is now the current preset, and OVR rewrites it with Chaos 0.2 without opening any
    // dialog.
    click(p.presetButton("OVR"));
    EXPECT_EQ(modalDialog(), nullptr);
    EXPECT_NEAR(PresetLibrary::storedValue(pad, "Chaos"), 0.2f, 1e-4);
}

TEST_F(WindowHelpTest, EscapeClosesTheAboutPanelAndTheMenu)
{
    auto& p = openEditor();
    const juce::KeyPress escape(juce::KeyPress::escapeKey);
    // False means the editor did not handle the key.
    EXPECT_FALSE(editor->keyPressed(escape)) << "nothing open: the key goes on to the host";
    p.chooseMenuItem(EditorProbe::MENU_ABOUT);
    ASSERT_NE(p.about(), nullptr);
    EXPECT_TRUE(editor->keyPressed(escape));
    EXPECT_EQ(p.about(), nullptr);

    // The About panel works without a display, but the menu needs one.
    VORTREL_NEED_DISPLAY();
    // Putting the editor on the desktop gives the menu a window to open from, so it can become
    // modal.
    editor->addToDesktop(0);
    click(p.presetButton("MENU"));
    pumpMessages(100);
    ASSERT_NE(juce::Component::getCurrentlyModalComponent(), nullptr) << "the menu is up";
    EXPECT_TRUE(editor->keyPressed(escape));
    pumpMessages(50);
    EXPECT_EQ(juce::Component::getCurrentlyModalComponent(), nullptr);
}
