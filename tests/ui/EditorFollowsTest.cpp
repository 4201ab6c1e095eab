// The window follows changes made outside it, and the tempo readout sets "BPM" directly.

#include "EditorFixture.h"

namespace
{
// Counts the host's view of one parameter: gestures begun and ended, values sent.
struct GestureCounter : juce::AudioProcessorListener
{
    // `index` is the watched parameter; each counter grows by one only when a callback names that
    // index, because the bool comparison adds 1 or 0.
    int index, begun = 0, ended = 0, changes = 0;
    explicit GestureCounter(int parameterIndex) : index(parameterIndex) {}
    void audioProcessorParameterChanged(juce::AudioProcessor*, int i, float) override { changes += i == index; }
    void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    void audioProcessorParameterChangeGestureBegin(juce::AudioProcessor*, int i) override { begun += i == index; }
    void audioProcessorParameterChangeGestureEnd(juce::AudioProcessor*, int i) override { ended += i == index; }
};

// Builds an event at `now` whose press began at `down`, so a receiver measuring the distance from
// the drag start sees `now - down`; both times are the same instant, with a click count of 1.
juce::MouseEvent dragEvent(juce::Component& c, juce::Point<float> down, juce::Point<float> now,
                           juce::ModifierKeys mods = juce::ModifierKeys::leftButtonModifier)
{
    const auto t = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), now, mods,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &c, &c, t, down, t, 1, false);
}

// The cast assumes the ID exists and names a ranged parameter; otherwise it dereferences null.
int parameterIndex(VortrelProcessor& processor, const juce::String& id)
{
    return dynamic_cast<juce::RangedAudioParameter*>(processor.apvts.getParameter(id))->getParameterIndex();
}
} // namespace

class EditorFollowsTest : public EditorFixture
{
protected:
    // The presets are written before the tested processor exists, so its preset manager finds Kick
    // (120 BPM) at index 0 and Fast (174 BPM) at index 1. The reference processor is gone before
    // the tested one is made.
    void SetUp() override
    {
        {
            VortrelProcessor reference;
            library.write(reference, "Factory", "Kick", {{"Chaos", 0.1f}, {"BPM", 120.0f}});
            library.write(reference, "User", "Fast", {{"Chaos", 0.3f}, {"BPM", 174.0f}});
        }
        makeProcessor();
    }
};

TEST_F(EditorFollowsTest, HostStateNamingAnotherPresetShowsOnTheNextTick)
{
    // The state comes from another processor that loaded Fast, so it names a different preset than
    // the window shows.
    juce::MemoryBlock state;
    {
        VortrelProcessor other;
        ASSERT_TRUE(other.presetManager.loadPresetByIndex(1));
        other.getStateInformation(state);
    }
    auto& p = openEditor();
    p.tick();
    ASSERT_EQ(p.presetBox().getText(), "Kick");

    // The state is restored behind the editor's back; the window only shows it after its next
    // refresh tick.
    processor->setStateInformation(state.getData(), (int)state.getSize());
    p.tick();
    EXPECT_EQ(p.presetBox().getText(), "Fast");
    // The box's ids are one above the preset index, so Fast at index 1 has id 2.
    EXPECT_EQ(p.presetBox().getSelectedId(), 2);
    EXPECT_FALSE(p.presetDirty());
    EXPECT_EQ(p.bpm().getText(), "174.0");
}

TEST_F(EditorFollowsTest, TempoReadoutFollowsPresetLoadsAutomationAndUndo)
{
    auto& p = openEditor();
    EXPECT_EQ(p.bpm().getText(), "120.0");
    // The preset is loaded through the manager, not the window, so only the tick can bring the
    // readout up to date.
    processor->presetManager.loadPresetByIndex(1); // not through the window
    p.tick();
    EXPECT_EQ(p.bpm().getText(), "174.0");

    // Host automation, from the audio thread's side of the parameter.
    processor->apvts.getParameter("BPM")->setValue(processor->apvts.getParameter("BPM")->convertTo0to1(96.5f));
    p.tick();
    EXPECT_EQ(p.bpm().getText(), "96.5");
}

TEST_F(EditorFollowsTest, TypedDraggedAndWheeledTempoReachTheParameterAsGestures)
{
    auto& p = openEditor();
    auto& bpm = p.bpm();
    GestureCounter host(parameterIndex(*processor, "BPM"));
    processor->addListener(&host);
    processor->undoManager.clearUndoHistory();

    struct Typed
    {
        const char* text;
        float expected;
    };
    // Within the range, in tenths; a comma reads as the decimal point; nonsense changes nothing.
    const Typed typed[] = {{"174", 174.0f}, {"99,25", 99.3f}, {"500", 240.0f}, {"12", 40.0f}, {"fast", 40.0f}};
    // Traced cases: "99,25" reads as 99.25 and is rounded to tenths, giving 99.3. "500" clamps to
    // 240 and "12" clamps to 40. "fast" leaves the 40 from before.
    for (const auto& t : typed)
    {
        bpm.showEditor();
        ASSERT_NE(bpm.getCurrentTextEditor(), nullptr);
        bpm.getCurrentTextEditor()->setText(t.text, juce::dontSendNotification);
        // Passing false keeps the typed text, so closing the editor commits it.
        bpm.hideEditor(false);
        EXPECT_NEAR(plainValue(*processor, "BPM"), t.expected, 1e-3) << t.text;
        EXPECT_EQ(bpm.getText(), BpmLabel::format(t.expected)) << t.text;
    }
    // Four gestures, not five, because the unreadable "fast" changes nothing and so opens no
    // gesture.
    EXPECT_EQ(host.begun, 4);
    EXPECT_EQ(host.ended, 4);

    // A typed tempo is one undo step (the parameter state records it within half a second).
    setPlainValue(*processor, "BPM", 120.0f);
    // Waiting past the half second makes the reset to 120 its own undo step before the history is
    // cleared, so the undo below can only remove the typed 174.
    pumpMessages(600);
    processor->undoManager.clearUndoHistory();
    bpm.showEditor();
    bpm.getCurrentTextEditor()->setText("174", juce::dontSendNotification);
    bpm.hideEditor(false);
    pumpMessages(600);
    ASSERT_TRUE(processor->undoManager.undo());
    EXPECT_NEAR(plainValue(*processor, "BPM"), 120.0f, 1e-3);
    p.tick();
    EXPECT_EQ(bpm.getText(), "120.0");

    // Dragging 40 pixels up adds 20 BPM as one gesture; Shift is ten times finer.
    setPlainValue(*processor, "BPM", 120.0f);
    const juce::Point<float> down(30.0f, 12.0f);
    host.begun = host.ended = 0;
    bpm.mouseDown(dragEvent(bpm, down, down));
    // There are eight moves of 5 pixels, each measured from the same press point, ending 40 pixels
    // up. At 0.5 BPM per pixel, that takes 120 to 140.
    for (int dy = 5; dy <= 40; dy += 5)
        bpm.mouseDrag(dragEvent(bpm, down, down.translated(0.0f, (float)-dy)));
    bpm.mouseUp(dragEvent(bpm, down, down.translated(0.0f, -40.0f)));
    EXPECT_NEAR(plainValue(*processor, "BPM"), 140.0f, 1e-3);
    EXPECT_EQ(host.begun, 1);
    EXPECT_EQ(host.ended, 1);
    const juce::ModifierKeys fine(juce::ModifierKeys::leftButtonModifier | juce::ModifierKeys::shiftModifier);
    // With Shift, 20 pixels down at 0.05 BPM per pixel gives -1, taking 140 to 139.
    bpm.mouseDown(dragEvent(bpm, down, down, fine));
    bpm.mouseDrag(dragEvent(bpm, down, down.translated(0.0f, 20.0f), fine));
    bpm.mouseUp(dragEvent(bpm, down, down.translated(0.0f, 20.0f), fine));
    EXPECT_NEAR(plainValue(*processor, "BPM"), 139.0f, 1e-3);
    p.tick();
    EXPECT_EQ(bpm.getText(), "139.0");

    // A click without movement is no gesture.
    host.begun = 0;
    bpm.mouseDown(dragEvent(bpm, down, down));
    bpm.mouseUp(dragEvent(bpm, down, down));
    EXPECT_EQ(host.begun, 0);

    // The wheel: one step up, then down past the bottom of the range.
    juce::MouseWheelDetails wheel{0.0f, 0.25f, false, false, false};
    // A wheel step of 0.25 adds 1 BPM, taking 139 to 140. From 40.5, the same step down would give
    // 39.5, which clamps to 40.
    bpm.mouseWheelMove(dragEvent(bpm, down, down, {}), wheel);
    EXPECT_NEAR(plainValue(*processor, "BPM"), 140.0f, 1e-3);
    setPlainValue(*processor, "BPM", 40.5f);
    wheel.deltaY = -0.25f;
    bpm.mouseWheelMove(dragEvent(bpm, down, down, {}), wheel);
    EXPECT_NEAR(plainValue(*processor, "BPM"), 40.0f, 1e-3);
    // The listener must leave before `host` goes out of scope, because the processor lives on
    // until TearDown.
    processor->removeListener(&host);
}
