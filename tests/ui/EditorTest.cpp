/*
 * Tests the plugin window through EditorProbe, which reaches into the editor's private controls,
 * timer and menu. Each test calls openEditor first and uses the probe it returns. It then drives a
 * control, a parameter, a timer tick, a key press or a menu item, and checks the other side:
 * parameter values, undo history, label texts, slot counts or rendered pixels. The processor, the
 * editor and playPosition are shared between a test's steps. A test that needs a parameter set
 * before the window exists calls makeProcessor or makePreparedProcessor before openEditor.
 */
#include "EditorFixture.h"
#include "UiTestHelpers.h"

#include "ui/Palette.h"

#include <cmath>
#include <random>

namespace
{
using Rect = juce::Rectangle<int>;

// Reads one pixel. Snapshots here are made at scale 1, so image coordinates are window
// coordinates.
juce::Colour pixel(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y);
}

::testing::AssertionResult sameColour(juce::Colour actual, juce::Colour expected, int tolerance = 0)
{
    // Each channel is cast to int before subtracting, so the difference can go negative before
    // abs. For example, 0x10 against 0x14 gives 4.
    const auto diff = [](juce::uint8 a, juce::uint8 b) { return std::abs((int)a - (int)b); };
    // Only red, green and blue are compared, each within the tolerance, and alpha is ignored. A
    // tolerance of 0 demands an exact match.
    if (diff(actual.getRed(), expected.getRed()) <= tolerance &&
        diff(actual.getGreen(), expected.getGreen()) <= tolerance &&
        diff(actual.getBlue(), expected.getBlue()) <= tolerance)
        return ::testing::AssertionSuccess();
    // The message gives both colours without alpha, matching what the comparison looked at.
    return ::testing::AssertionFailure() << "got " << actual.toDisplayString(false) << ", expected "
                                         << expected.toDisplayString(false);
}

juce::KeyPress key(juce::juce_wchar c, int modifiers)
{
    // The key code and the text character are both the given character, so 'z' and 'Z' make
    // different key presses. The undo table tests both.
    return juce::KeyPress((int)c, juce::ModifierKeys(modifiers), c);
}
} // namespace

TEST_F(EditorFixture, WindowIsFixedAt700By490AndEveryChildSitsAtItsPlace)
{
    auto& p = openEditor();
    EXPECT_EQ(editor->getWidth(), 700);
    EXPECT_EQ(editor->getHeight(), 490);
    EXPECT_FALSE(editor->isResizable());

    // Bounds keyed by the names placedChildren reports. Each knob label is 2 pixels wider on each
    // side than its knob and sits above it. For example, the GAIN label is at x 8 with width 76,
    // and the knob is at x 10 with width 72, starting at y 210 right under the 12-pixel label at y
    // 196.
    const std::map<juce::String, Rect> expected = {
        {"GAIN label", {8, 196, 76, 12}},
        {"GAIN", {10, 210, 72, 80}},
        {"DC OFFSET label", {90, 196, 88, 12}},
        {"DC OFFSET", {92, 210, 84, 80}},
        {"RATE label", {192, 196, 72, 12}},
        {"RATE", {194, 210, 68, 80}},
        {"CHAOS label", {268, 196, 72, 12}},
        {"CHAOS", {270, 210, 68, 80}},
        {"GLITCH label", {344, 196, 72, 12}},
        {"GLITCH", {346, 210, 68, 80}},
        {"REVERSE label", {420, 196, 72, 12}},
        {"REVERSE", {422, 210, 68, 80}},
        {"DRY/WET label", {508, 196, 88, 12}},
        {"DRY/WET", {510, 210, 84, 80}},
        {"DRIVE label", {600, 196, 88, 12}},
        {"DRIVE", {602, 210, 84, 80}},
        {"BITS label", {8, 312, 82, 12}},
        {"BITS", {10, 325, 78, 58}},
        {"SR-RED label", {94, 312, 82, 12}},
        {"SR-RED", {96, 325, 78, 58}},
        {"LEVEL label", {180, 312, 82, 12}},
        {"LEVEL", {182, 325, 78, 58}},
        {"QUANT label", {266, 312, 82, 12}},
        {"QUANT", {268, 325, 78, 58}},
        {"TRANS label", {352, 312, 82, 12}},
        {"TRANS", {354, 325, 78, 58}},
        {"FREEZE", {8, 394, 68, 24}},
        {"ZC REV", {80, 394, 68, 24}},
        {"1-WIN", {152, 394, 68, 24}},
        {"SYNC", {444, 337, 58, 24}},
        {"subdivision", {508, 337, 72, 24}},
        {"bpmLabel", {586, 337, 60, 24}},
        {"TAP", {652, 337, 44, 24}},
        {"<", {4, 30, 28, 22}},
        {"preset box", {36, 30, 272, 22}},
        {">", {312, 30, 28, 22}},
        {"SAV", {354, 30, 44, 22}},
        {"OVR", {402, 30, 44, 22}},
        {"DEL", {450, 30, 44, 22}},
        {"RST", {498, 30, 44, 22}},
        {"MENU", {648, 30, 48, 22}},
        {"waveform viewer", {5, 58, 690, 118}},
        {"segment grid", {4, 426, 692, 50}},
    };

    const auto placed = p.placedChildren();
    // The counts must match first. expected.at throws for a name that is not in the map, and the
    // loop would then stop on an exception instead of a readable failure.
    ASSERT_EQ(placed.size(), expected.size());
    for (const auto& [name, component] : placed)
    {
        ASSERT_NE(component, nullptr) << name;
        EXPECT_EQ(component->getParentComponent(), editor.get()) << name;
        EXPECT_TRUE(component->isVisible()) << name;
        EXPECT_EQ(component->getBounds(), expected.at(name)) << name;
    }
    // Nothing else is a child, and the stacking order follows the order of construction.
    EXPECT_EQ(editor->getNumChildComponents(), (int)expected.size());
    // Child 0 is painted first and so lies underneath. The grid and viewer are at the back, and
    // MENU is last and on top of everything.
    EXPECT_EQ(editor->getChildComponent(0), &p.grid());
    EXPECT_EQ(editor->getChildComponent(1), &p.viewer());
    EXPECT_EQ(editor->getChildComponent(2), &p.knobLabel("GAIN"));
    EXPECT_EQ(editor->getChildComponent(3), &p.slider("GAIN"));
    EXPECT_EQ(editor->getChildComponent(4), &p.knobLabel("DC OFFSET"));
    EXPECT_EQ(editor->getChildComponent(editor->getNumChildComponents() - 1), &p.presetButton("MENU"));
}

TEST_F(EditorFixture, ControlsCarryTheirTextsLooksAndTheParameterRanges)
{
    auto& p = openEditor();
    struct Knob
    {
        const char* label;
        const char* parameterID;
    };
    // Maps each knob's label to the ID of the parameter it is attached to. The same pairs are used
    // by the two knob tests that follow.
    const Knob knobs[] = {{"GAIN", "Input Gain"},     {"DC OFFSET", "DCoffset"}, {"RATE", "Rate"},
                          {"CHAOS", "Chaos"},         {"GLITCH", "Glitch Prob"}, {"REVERSE", "Reverse Prob"},
                          {"DRY/WET", "DryWet"},      {"DRIVE", "Drive"},        {"BITS", "Bit Depth"},
                          {"SR-RED", "SR Reduction"}, {"LEVEL", "Leveler"},      {"QUANT", "Quant"},
                          {"TRANS", "Trans"}};
    for (const auto& knob : knobs)
    {
        auto& slider = p.slider(knob.label);
        auto* parameter = processor->apvts.getParameter(knob.parameterID);
        ASSERT_NE(parameter, nullptr) << knob.parameterID;
        const auto range = parameter->getNormalisableRange();
        EXPECT_EQ(slider.getSliderStyle(), juce::Slider::RotaryVerticalDrag) << knob.label;
        EXPECT_EQ(slider.getTextBoxPosition(), juce::Slider::TextBoxBelow) << knob.label;
        EXPECT_TRUE(slider.isTextBoxEditable()) << knob.label;
        EXPECT_EQ(slider.getTextBoxWidth(), 58) << knob.label;
        EXPECT_EQ(slider.getTextBoxHeight(), 20) << knob.label;
        // The slider's range must be the parameter's normalisable range from start to end, so a
        // knob can reach exactly the values the parameter allows.
        EXPECT_DOUBLE_EQ(slider.getMinimum(), range.start) << knob.label;
        EXPECT_DOUBLE_EQ(slider.getMaximum(), range.end) << knob.label;
        EXPECT_EQ(p.knobLabel(knob.label).getJustificationType(), juce::Justification::centred);
        EXPECT_NE(dynamic_cast<IndustrialLAF*>(&slider.getLookAndFeel()), nullptr) << knob.label;
        // Every knob's text box is the one the window's look makes: monospaced, 10 pixels, grey text.
        juce::Label* textBox = nullptr;
        // Keeps the last Label child found. This relies on the slider's text box being the only
        // Label among its children.
        for (auto* child : slider.getChildren())
            if (auto* label = dynamic_cast<juce::Label*>(child))
                textBox = label;
        ASSERT_NE(textBox, nullptr) << knob.label;
        EXPECT_FLOAT_EQ(textBox->getFont().getHeight(), 10.0f) << knob.label;
        EXPECT_EQ(textBox->getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName()) << knob.label;
        EXPECT_EQ(textBox->findColour(juce::Label::textColourId), VT::TextGrey) << knob.label;
    }

    auto& dc = p.slider("DC OFFSET");
    // DC OFFSET is the only knob with its own accent for fill and thumb. GAIN has no fill colour
    // specified, so it takes the look-and-feel's colour.
    EXPECT_EQ(dc.findColour(juce::Slider::rotarySliderFillColourId), VTCol::DCOffAccent);
    EXPECT_EQ(dc.findColour(juce::Slider::thumbColourId), VTCol::DCOffAccent);
    EXPECT_FALSE(p.slider("GAIN").isColourSpecified(juce::Slider::rotarySliderFillColourId));
    // The BPM readout shares the DC OFFSET accent. It starts at the parameter's value with one
    // decimal.
    EXPECT_EQ(p.bpm().findColour(juce::Label::textColourId), VTCol::DCOffAccent);
    EXPECT_EQ(p.bpm().getName(), "bpmLabel");
    EXPECT_EQ(p.bpm().getText(), "120.0");

    // The four switches flip on click, while TAP stays momentary, so a tap never latches.
    for (const char* text : {"FREEZE", "ZC REV", "1-WIN", "SYNC"})
        EXPECT_TRUE(p.toggle(text).getClickingTogglesState()) << text;
    EXPECT_FALSE(p.tap().getClickingTogglesState());

    for (const char* text : {"<", ">", "SAV", "OVR", "DEL", "RST", "MENU"})
        EXPECT_NE(dynamic_cast<LookPreset*>(&p.presetButton(text).getLookAndFeel()), nullptr) << text;
    EXPECT_NE(dynamic_cast<LookPreset*>(&p.presetBox().getLookAndFeel()), nullptr);
    // The preset box's pop-up uses the same look object as the MENU button, so both menus are
    // drawn alike.
    EXPECT_EQ(p.presetBox().popupLookAndFeel, &p.presetButton("MENU").getLookAndFeel());
    // The box reads its preset list from the processor's preset manager.
    EXPECT_EQ(p.presetBox().library, &processor->presetManager);
    EXPECT_NE(dynamic_cast<IndustrialLAF*>(&editor->getLookAndFeel()), nullptr);
}

TEST_F(EditorFixture, SubdivisionItemsMapToTheChoiceIndex)
{
    auto& p = openEditor();
    auto& box = p.subdivision();
    const juce::StringArray texts{"1/4", "1/8", "1/16", "1/8T", "1/16T", "1/32", "1/64", "1/8.", "1/16."};
    // The box must hold exactly these nine items, in the same order as the parameter's choices.
    ASSERT_EQ(box.getNumItems(), texts.size());
    auto* choice = dynamic_cast<juce::AudioParameterChoice*>(processor->apvts.getParameter("Subdivision"));
    ASSERT_NE(choice, nullptr);
    for (int i = 0; i < texts.size(); ++i)
    {
        EXPECT_EQ(box.getItemText(i), texts[i]);
        // Item IDs are index plus 1, because a ComboBox treats ID 0 as nothing selected.
        EXPECT_EQ(box.getItemId(i), i + 1);
        EXPECT_EQ(choice->choices[i], texts[i]);
    }

    // ID 5 is index 4, which the table above names "1/16T".
    box.setSelectedId(5, juce::sendNotificationSync);
    EXPECT_EQ(choice->getIndex(), 4);
    EXPECT_EQ(box.getText(), "1/16T");

    // setValueNotifyingHost takes a 0..1 value, so index 7 is converted first. The box must follow
    // to ID 8, which is "1/8.".
    choice->setValueNotifyingHost(choice->convertTo0to1(7.0f));
    EXPECT_EQ(box.getSelectedId(), 8);
}

TEST_F(EditorFixture, KnobsAndSwitchesMoveTheirParametersBothWays)
{
    auto& p = openEditor();
    // A fixed seed makes the random values the same on every run.
    std::mt19937 random(1234);
    struct Knob
    {
        const char* label;
        const char* parameterID;
    };
    const Knob knobs[] = {{"GAIN", "Input Gain"},     {"DC OFFSET", "DCoffset"}, {"RATE", "Rate"},
                          {"CHAOS", "Chaos"},         {"GLITCH", "Glitch Prob"}, {"REVERSE", "Reverse Prob"},
                          {"DRY/WET", "DryWet"},      {"DRIVE", "Drive"},        {"BITS", "Bit Depth"},
                          {"SR-RED", "SR Reduction"}, {"LEVEL", "Leveler"},      {"QUANT", "Quant"},
                          {"TRANS", "Trans"}};
    // Proportions stay away from both ends, so a value is never clipped at the range's limits.
    std::uniform_real_distribution<float> proportion(0.05f, 0.95f);
    for (const auto& knob : knobs)
    {
        auto& slider = p.slider(knob.label);
        auto* parameter = processor->apvts.getParameter(knob.parameterID);

        // Control to parameter.
        const auto wanted = parameter->convertFrom0to1(proportion(random));
        slider.setValue(wanted, juce::sendNotificationSync);
        EXPECT_NEAR(plainValue(*processor, knob.parameterID), slider.getValue(), 1e-4) << knob.label;
        // The slider may snap to the parameter's step, so the tolerance is one interval. For a
        // continuous range with interval 0, it shrinks to 1e-4.
        EXPECT_NEAR(slider.getValue(), wanted, parameter->getNormalisableRange().interval + 1e-4) << knob.label;

        // Parameter to control.
        const auto normalised = proportion(random);
        // The parameter is moved the way a host would move it. The slider is checked at once, with
        // no message pump, so it must follow synchronously.
        parameter->setValueNotifyingHost(normalised);
        EXPECT_NEAR(slider.getValue(), plainValue(*processor, knob.parameterID), 1e-4) << knob.label;
    }

    const std::pair<const char*, const char*> toggles[] = {
        {"FREEZE", "Freeze"}, {"ZC REV", "ZC Reverse"}, {"1-WIN", "Single Win"}, {"SYNC", "Sync On"}};
    for (const auto& [text, id] : toggles)
    {
        auto& button = p.toggle(text);
        auto* parameter = processor->apvts.getParameter(id);
        // Each switch is reset to off first, so the click always goes from off to on.
        parameter->setValueNotifyingHost(0.0f);
        EXPECT_FALSE(button.getToggleState()) << text;
        click(button);
        EXPECT_TRUE(button.getToggleState()) << text;
        // getValue is normalised, so on reads 1.0.
        EXPECT_EQ(parameter->getValue(), 1.0f) << text;
        parameter->setValueNotifyingHost(0.0f);
        EXPECT_FALSE(button.getToggleState()) << text;
    }
}

TEST_F(EditorFixture, ADragIsOneUndoStep)
{
    auto& p = openEditor();
    auto& slider = p.slider("CHAOS");
    processor->apvts.copyState(); // the tree holds every value before the gesture
    // Only the drag's own changes are left in the history.
    processor->undoManager.clearUndoHistory();
    const float before = plainValue(*processor, "Chaos");

    // RotaryVerticalDrag raises the value when the mouse goes up. The drag therefore runs from the
    // centre in six steps of 8 pixels, ending 48 pixels above.
    const auto centre = slider.getLocalBounds().getCentre().toFloat();
    slider.mouseDown(mouseEventAt(slider, centre));
    for (int step = 1; step <= 6; ++step)
    {
        slider.mouseDrag(mouseEventAt(slider, centre.translated(0.0f, -8.0f * (float)step)));
        pumpMessages(40); // lets the parameter state write its tree several times during the drag
    }
    slider.mouseUp(mouseEventAt(slider, centre.translated(0.0f, -48.0f)));
    // Writes the final value into the tree, so the last part of the drag belongs to the
    // transaction before undo is tried.
    processor->apvts.copyState();

    const float after = plainValue(*processor, "Chaos");
    // The drag must have moved the knob by at least 0.05; otherwise the undo checks below would
    // prove nothing.
    ASSERT_GT(after, before + 0.05f);
    ASSERT_TRUE(processor->undoManager.canUndo());
    processor->undoManager.undo();
    EXPECT_NEAR(plainValue(*processor, "Chaos"), before, 1e-6);
    // After one undo, nothing is left. The whole drag, through all the tree writes the pumping
    // allowed, was therefore one transaction.
    EXPECT_FALSE(processor->undoManager.canUndo());
    processor->undoManager.redo();
    EXPECT_NEAR(plainValue(*processor, "Chaos"), after, 1e-6);
}

TEST_F(EditorFixture, DoubleClickReturnsEveryKnobToItsDefault)
{
    auto& p = openEditor();
    const char* knobs[][2] = {{"GAIN", "Input Gain"},     {"DC OFFSET", "DCoffset"}, {"RATE", "Rate"},
                              {"CHAOS", "Chaos"},         {"GLITCH", "Glitch Prob"}, {"REVERSE", "Reverse Prob"},
                              {"DRY/WET", "DryWet"},      {"DRIVE", "Drive"},        {"BITS", "Bit Depth"},
                              {"SR-RED", "SR Reduction"}, {"LEVEL", "Leveler"},      {"QUANT", "Quant"},
                              {"TRANS", "Trans"}};
    for (const auto& knob : knobs)
    {
        auto* parameter = processor->apvts.getParameter(knob[1]);
        const float defaultValue = parameter->getDefaultValue();
        // Moves each parameter well away from its default first: to 0.9 when the default is below
        // 0.5, otherwise to 0.1. For example, a default of 0.25 goes to 0.9, so the double-click
        // always has something to undo.
        parameter->setValueNotifyingHost(defaultValue < 0.5f ? 0.9f : 0.1f);
        auto& slider = p.slider(knob[0]);
        slider.mouseDoubleClick(mouseEventAt(slider, slider.getLocalBounds().getCentre().toFloat(), 2));
        // The comparison is made on normalised values, because getDefaultValue is normalised too.
        EXPECT_NEAR(parameter->getValue(), defaultValue, 1e-6) << knob[0];
    }
}

TEST_F(EditorFixture, TypingIntoTheGainTextBoxReadsTheLeadingNumber)
{
    auto& p = openEditor();
    auto& slider = p.slider("GAIN");
    // The same search as above finds the slider's text box.
    juce::Label* textBox = nullptr;
    for (auto* child : slider.getChildren())
        if (auto* label = dynamic_cast<juce::Label*>(child))
            textBox = label;
    ASSERT_NE(textBox, nullptr);
    EXPECT_TRUE(textBox->isEditable());

    // Text after the number, here " dB", is ignored, and the sign of "-12.5" is kept.
    textBox->setText("3 dB", juce::sendNotificationSync);
    EXPECT_NEAR(plainValue(*processor, "Input Gain"), 3.0f, 1e-4);
    textBox->setText("-12.5", juce::sendNotificationSync);
    EXPECT_NEAR(plainValue(*processor, "Input Gain"), -12.5f, 1e-4);
}

TEST_F(EditorFixture, UndoAndRedoKeysFollowTheTableExactly)
{
    openEditor();
    auto& undo = processor->undoManager;
    const int command = juce::ModifierKeys::commandModifier;
    const int shift = juce::ModifierKeys::shiftModifier;
    const int alt = juce::ModifierKeys::altModifier;

    struct Case
    {
        juce::juce_wchar character;
        int modifiers;
        bool handled;
        int effect; // -1 undo, +1 redo, 0 nothing
    };
    // Command+Z undoes in either case. Command+Shift+Z and Command+Y redo. Alt, a missing Command,
    // Command+Shift+Y and other letters are not handled and change nothing.
    const Case cases[] = {
        {'z', command, true, -1},         {'Z', command, true, -1}, {'z', command | shift, true, 1},
        {'Z', command | shift, true, 1},  {'y', command, true, 1},  {'Y', command, true, 1},
        {'z', command | alt, false, 0},   {'z', 0, false, 0},       {'z', shift, false, 0},
        {'y', command | shift, false, 0}, {'x', command, false, 0}, {'z', command | shift | alt, false, 0},
    };

    for (const auto& c : cases)
    {
        // One undoable change, undone once, so that both undo and redo have something to do.
        processor->apvts.copyState();
        undo.clearUndoHistory();
        undo.beginNewTransaction();
        setPlainValue(*processor, "Chaos", 0.2f);
        processor->apvts.copyState();
        undo.beginNewTransaction();
        setPlainValue(*processor, "Chaos", 0.4f);
        processor->apvts.copyState();
        undo.undo();
        ASSERT_NEAR(plainValue(*processor, "Chaos"), 0.2f, 1e-6);

        const bool handled = editor->keyPressed(key(c.character, c.modifiers));
        EXPECT_EQ(handled, c.handled) << (char)c.character << " modifiers " << c.modifiers;
        // Converts each case's effect into the Chaos value it must leave, using the three outcomes
        // set up above.
        const float expected = c.effect < 0 ? 0.0f : (c.effect > 0 ? 0.4f : 0.2f);
        EXPECT_NEAR(plainValue(*processor, "Chaos"), expected, 1e-6)
            << (char)c.character << " modifiers " << c.modifiers;
    }

    // Nothing to undo or redo: still handled.
    undo.clearUndoHistory();
    // Undo and redo keys are still consumed when the history is empty, so they do not pass through
    // to the host.
    EXPECT_TRUE(editor->keyPressed(key('z', command)));
    EXPECT_TRUE(editor->keyPressed(key('y', command)));
}

TEST_F(EditorFixture, TapSendsTheTempoAndTwoTaps250msApartGive240)
{
    // The processor is made first, so BPM 90 is set before the window is built, and the label must
    // show it from construction.
    makeProcessor();
    setPlainValue(*processor, "BPM", 90.0f);
    auto& p = openEditor();
    EXPECT_EQ(p.bpm().getText(), "90.0"); // the label shows the parameter from the start

    double now = 50000.0;
    // The tap clock counts milliseconds and is injected, so the gaps between taps are exact. The
    // start of 50000 only gives room for the steps below.
    editor->setTapClock([&now] { return now; });

    // A first tap changes no tempo but re-sends the current manual tempo.
    processor->stutterSync.manualBpm.store(128.27);
    click(p.tap());
    EXPECT_EQ(p.bpm().getText(), "128.3");
    EXPECT_NEAR(plainValue(*processor, "BPM"), 128.3f, 0.051f);

    // A 250 ms gap gives 60000 / 250 = 240 BPM, which is sent to the label, the parameter and the
    // manual tempo.
    now += 250.0;
    click(p.tap());
    EXPECT_EQ(p.bpm().getText(), "240.0");
    EXPECT_NEAR(plainValue(*processor, "BPM"), 240.0f, 1e-3);
    EXPECT_DOUBLE_EQ(processor->stutterSync.manualBpm.load(), 240.0);

    // A 500 ms gap gives 120. The mean of both gaps, 375 ms, would give 160, so the tempo follows
    // the latest gap.
    now += 500.0;
    click(p.tap());
    EXPECT_EQ(p.bpm().getText(), "120.0");
    EXPECT_NEAR(plainValue(*processor, "BPM"), 120.0f, 1e-3);

    // After a pause of 3 s the next tap starts over and keeps the tempo.
    now += 3000.0;
    click(p.tap());
    EXPECT_EQ(p.bpm().getText(), "120.0");
}

TEST_F(EditorFixture, TimerFormatsTheCpuReadoutAndFollowsTheSingleWindowSwitch)
{
    auto& p = openEditor();
    // The readout stays empty until the first tick.
    EXPECT_TRUE(p.cpuText().isEmpty());

    // One decimal followed by "% CPU". 3.25 shows as "3.2", so a halfway value is not rounded up
    // here.
    const std::pair<float, const char*> loads[] = {
        {12.34f, "12.3% CPU"}, {0.0f, "0.0% CPU"}, {3.25f, "3.2% CPU"}, {100.0f, "100.0% CPU"}};
    for (const auto& [load, text] : loads)
    {
        processor->cpuLoadPercent.store(load);
        p.tick();
        EXPECT_EQ(p.cpuText(), juce::String(text));
    }

    // The grid has 16 slots by default. The 1-WIN switch takes effect on the next tick, not on the
    // click.
    EXPECT_EQ(p.grid().getNumSlots(), 16);
    click(p.toggle("1-WIN"));
    p.tick();
    EXPECT_EQ(p.grid().getNumSlots(), 1);
    // Turning the parameter off directly, not through the button, also brings back 16 slots on the
    // next tick.
    setPlainValue(*processor, "Single Win", 0.0f);
    p.tick();
    EXPECT_EQ(p.grid().getNumSlots(), 16);
}

// The two channels' slots are shown from their own choppers: with different material in the left
// and the right channel, the window's grid is pixel for pixel the grid of the left chopper's
// snapshot over the right one's, and the right row could not pass with the left's snapshot.
TEST_F(EditorFixture, SlotGridShowsEachChannelFromItsOwnChopper)
{
    // A prepared processor is needed so processBlock can run below.
    makePreparedProcessor();
    auto& p = openEditor();
    const std::pair<float, const char*> modes[] = {{0.0f, "editor-grid-channels"}, {1.0f, "editor-grid-channels-1win"}};
    for (const auto& [singleWindow, name] : modes)
    {
        setPlainValue(*processor, "Single Win", singleWindow);
        // Left: a decaying 80 Hz hit four times a second; right: a steady 330 Hz tone, quieter.
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        // 120 blocks of 512 samples make 61440 samples, about 1.39 s at 44100 Hz, which is enough
        // material for both choppers.
        for (int b = 0; b < 120; ++b)
        {
            for (int i = 0; i < 512; ++i, ++playPosition)
            {
                // t restarts every 11025 samples, a quarter second at 44100 Hz, which gives the
                // left channel its repeating hit. u runs on without restarting.
                const auto t = (float)(playPosition % 11025) / 44100.0f;
                const auto u = (float)playPosition / 44100.0f;
                buffer.setSample(0, i,
                                 0.8f * std::sin(juce::MathConstants<float>::twoPi * 80.0f * t) * std::exp(-20.0f * t));
                buffer.setSample(1, i, 0.3f * std::sin(juce::MathConstants<float>::twoPi * 330.0f * u));
            }
            processor->processBlock(buffer, midi);
        }
        // The editor's tick hands the choppers' state to the grid, and the grid's own timer then
        // repaints it.
        p.tickWithGrid();

        // Snapshots are taken after the tick, with no processing in between, so they are the state
        // the grid was given.
        const auto left = processor->chopperL.getInfo(), right = processor->chopperR.getInfo();
        const int slots = singleWindow > 0.5f ? 1 : 16;
        ASSERT_EQ(p.grid().getNumSlots(), slots) << name;
        const auto shown = uitest::renderComponent(p.grid(), name);
        // Renders a fresh grid of the same size from two given snapshots. This is the picture the
        // window's grid must match.
        const auto gridOf = [&](const Chopper::SegmentInfo& l, const Chopper::SegmentInfo& r)
        {
            SegmentGrid reference;
            reference.setSize(p.grid().getWidth(), p.grid().getHeight());
            reference.setSnapshots(l, r, slots);
            return uitest::renderComponent(reference, juce::String(name) + "-reference");
        };
        // leftTwice is what the grid would show if the right row were drawn from the left chopper.
        // It is the control that proves the right row is really checked.
        const auto expected = gridOf(left, right), leftTwice = gridOf(left, left);
        int differing = 0, tellsApart = 0;
        for (int y = 0; y < shown.getHeight(); ++y)
            for (int x = 0; x < shown.getWidth(); ++x)
            {
                differing += shown.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
                tellsApart += leftTwice.getPixelAt(x, y) != expected.getPixelAt(x, y) ? 1 : 0;
            }
        EXPECT_EQ(differing, 0) << name;
        // The material makes the channels' pictures differ where the right channel's are drawn.
        EXPECT_GT(tellsApart, 500) << name;
    }
}

TEST_F(EditorFixture, OffscreenRenderShowsTheFixedBackground)
{
    auto& p = openEditor();
    // A fixed load makes the CPU readout's pixels the same on every run.
    processor->cpuLoadPercent.store(3.2f);
    p.tick();
    // Scale 1.0 makes the image 700 by 490, one pixel per window unit, so the marks below can use
    // window coordinates.
    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    vtest::saveSnapshot(image, "editor-offscreen");
    ASSERT_EQ(image.getWidth(), 700);
    ASSERT_EQ(image.getHeight(), 490);

    // Three fill colours of the window, compared exactly.
    const juce::Colour background(0xFF0A0A0A), header(0xFF141414), band(0xFF0A0E0E);
    struct Mark
    {
        int x, y;
        juce::Colour colour;
        const char* what;
    };
    // Single-pixel probes on separators, fills and borders. For example, the INPUT panel's borders
    // are at x 0 and 181, column 182 is background, and CHOPPER's border starts at 183, so a panel
    // one pixel off fails.
    const Mark marks[] = {
        {400, 2, header, "header band"},
        {320, 24, header, "header band"},
        {345, 40, band, "preset band between > and SAV"},
        {600, 27, band, "preset band"},
        {2, 56, VTCol::SepLine, "separator 56"},
        {698, 56, VTCol::SepLine, "separator 56"},
        {2, 57, background, "window below separator 56"},
        {350, 177, VTCol::SepLine, "separator 177"},
        {350, 294, VTCol::SepLine, "separator 294"},
        {350, 295, background, "gap between upper and lower panels"},
        {350, 386, VTCol::SepLine, "separator 386"},
        {350, 424, VTCol::SepLine, "separator 424"},
        {2, 425, background, "window above the grid"},
        {350, 476, VTCol::SepLine, "separator 476"},
        {10, 482, background, "footer"},
        {150, 185, VTCol::InputBg, "INPUT fill"},
        {450, 185, VTCol::ChopperBg, "CHOPPER fill"},
        {650, 185, VTCol::OutputBg, "OUTPUT fill"},
        {400, 300, VTCol::DecimBg, "DECIMATOR fill"},
        {680, 300, VTCol::StutterBg, "STUTTER fill"},
        {0, 250, VTCol::InputBdr, "INPUT left border"},
        {181, 250, VTCol::InputBdr, "INPUT right border"},
        {100, 178, VTCol::InputBdr, "INPUT top border"},
        {100, 293, VTCol::InputBdr, "INPUT bottom border"},
        {182, 250, background, "column between INPUT and CHOPPER"},
        {183, 250, VTCol::ChopperBdr, "CHOPPER left border"},
        {495, 250, VTCol::ChopperBdr, "CHOPPER right border"},
        {496, 250, background, "columns between CHOPPER and OUTPUT"},
        {497, 250, background, "columns between CHOPPER and OUTPUT"},
        {498, 250, VTCol::OutputBdr, "OUTPUT left border"},
        {699, 250, VTCol::OutputBdr, "OUTPUT right border"},
        {0, 340, VTCol::DecimBdr, "DECIMATOR left border"},
        {433, 340, VTCol::DecimBdr, "DECIMATOR right border"},
        {300, 296, VTCol::DecimBdr, "DECIMATOR top border"},
        {300, 385, VTCol::DecimBdr, "DECIMATOR bottom border"},
        {434, 340, background, "columns between the lower panels"},
        {435, 340, background, "columns between the lower panels"},
        {436, 340, VTCol::StutterBdr, "STUTTER left border"},
        {699, 340, VTCol::StutterBdr, "STUTTER right border"},
        {181, 195, VTCol::InputBdr, "INPUT rule stops short of the border"},
    };
    // Tolerance 0: fills and one-pixel lines must come out exact.
    for (const auto& mark : marks)
        EXPECT_TRUE(sameColour(pixel(image, mark.x, mark.y), mark.colour))
            << mark.what << " at " << mark.x << "," << mark.y;

    // Title rules: the section's title colour at alpha 0x4C over its fill.
    const std::tuple<int, int, juce::Colour, juce::Colour> rules[] = {
        {100, 195, VTCol::InputBg, VTCol::InputLbl},     {450, 195, VTCol::ChopperBg, VTCol::ChopperLbl},
        {650, 195, VTCol::OutputBg, VTCol::OutputLbl},   {400, 311, VTCol::DecimBg, VTCol::DecimLbl},
        {680, 311, VTCol::StutterBg, VTCol::StutterLbl}, {1, 195, VTCol::InputBg, VTCol::InputLbl}};
    // The rule is the title colour at alpha 0x4C blended over the fill. A tolerance of 2 per
    // channel allows for rounding in the blend.
    for (const auto& [x, y, fill, title] : rules)
        EXPECT_TRUE(sameColour(pixel(image, x, y), fill.overlaidWith(title.withAlpha((juce::uint8)0x4C)), 2))
            << "rule at " << x << "," << y;

    // Texts: the title in its cyan, section titles in their colours, the grey CPU readout and footer.
    const auto countColour = [&image](Rect area, juce::Colour colour, int tolerance)
    {
        int n = 0;
        for (int y = area.getY(); y < area.getBottom(); ++y)
            for (int x = area.getX(); x < area.getRight(); ++x)
                if (sameColour(image.getPixelAt(x, y), colour, tolerance))
                    ++n;
        return n;
    };
    // The thresholds are small on purpose. They show that text of that colour is drawn there,
    // without pinning its glyph shapes.
    EXPECT_GT(countColour({10, 0, 300, 26}, juce::Colour(0xFF00FFCC), 0), 20) << "title";
    EXPECT_GT(countColour({6, 179, 170, 16}, VTCol::InputLbl, 0), 5) << "INPUT title";
    EXPECT_GT(countColour({442, 297, 252, 14}, VTCol::StutterLbl, 0), 5) << "STUTTER SYNC title";
    EXPECT_GT(countColour({612, 0, 84, 26}, juce::Colour(0xFF555555), 24), 10) << "CPU readout";
    // No grey pixel appears in the title area, so the CPU readout stays at the right of the
    // header.
    EXPECT_EQ(countColour({10, 0, 300, 26}, juce::Colour(0xFF555555), 24), 0) << "nothing grey in the title";
    EXPECT_GT(countColour({380, 477, 300, 13}, juce::Colour(0xFF4A4A4A), 20), 10) << "footer text";
    // 300 × 13 = 3900, so every pixel of the footer's left part is background.
    EXPECT_EQ(countColour({0, 477, 300, 13}, background, 0), 300 * 13) << "footer's left part is empty";
}

TEST_F(EditorFixture, ClosingTheEditorDestroysAnOpenAboutPanel)
{
    auto& p = openEditor();
    p.chooseMenuItem(EditorProbe::MENU_ABOUT);
    ASSERT_NE(p.about(), nullptr);
    // A SafePointer becomes null when its component is deleted, so destruction can be checked
    // without touching freed memory.
    juce::Component::SafePointer<juce::Component> about(p.about());
    // Closing the editor while the About panel is open must take the panel with it.
    closeEditor();
    EXPECT_EQ(about.getComponent(), nullptr);
}
