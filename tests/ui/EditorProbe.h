#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "ui/VortrelEditor.h"

// Test access to the editor's own controls and handlers, which the window keeps private.
struct EditorProbe
{
    VortrelEditor& editor;

    juce::Slider& slider(const juce::String& labelText) const;
    juce::Label& knobLabel(const juce::String& labelText) const;
    juce::TextButton& toggle(const juce::String& text) const;
    juce::TextButton& tap() const { return *editor.tapButton; }
    juce::ComboBox& subdivision() const { return *editor.subdivisionBox; }
    BpmLabel& bpm() const { return *editor.bpmLabel; }
    PresetComboBox& presetBox() const { return editor.presetBar.presetBox; }
    juce::TextButton& presetButton(const juce::String& text) const;
    SegmentGrid& grid() const { return editor.segmentGrid; }
    GlitchWaveformViewer& viewer() const { return editor.waveformViewer; }
    AboutPanel* about() const { return editor.aboutPanel.get(); }
    const juce::String& cpuText() const { return editor.cpuText; }
    bool presetDirty() const { return editor.presetBar.isMarkerShown(); }

    void tick() const { editor.timerCallback(); }
    // A tick, then the segment grid's own timer, as both fire in a running window.
    void tickWithGrid() const
    {
        editor.timerCallback();
        editor.segmentGrid.timerCallback();
    }
    void setPaintCache(bool on) const { editor.paintCache.setEnabled(on); }
    // Milliseconds between two refresh ticks as the window's timer runs now.
    int refreshInterval() const { return static_cast<juce::Timer&>(editor).getTimerInterval(); }
    juce::TooltipWindow* tooltips() const { return editor.tooltipWindow.get(); }
    juce::AlertWindow* dialog() const { return editor.dialogs.current(); }
    void chooseMenuItem(int item) const { editor.menu.itemChosen(item); }
    // "Download Manual..." opens `manual` with `opener` instead of the installed copy and xdg-open.
    void useManual(const juce::File& manual, const juce::String& opener) const
    {
        editor.menu.manualFile = manual;
        editor.menu.manualLink = std::make_unique<ManualLink>(opener);
    }
    // The "MENU" items by their place in the menu.
    static constexpr int MENU_MANUAL = 1;
    static constexpr int MENU_ABOUT = 2;
    static constexpr int MENU_RESTORE_FACTORY = 4;
    // "Window Size": Auto, then 100 % to 300 % in the order of WindowScale::CHOICES.
    static constexpr int MENU_WINDOW_SIZE_AUTO = 100;
    static constexpr int MENU_WINDOW_SIZE_FIRST = 101;

    // Every child the window places, by name, with its bounds as the window shows them.
    std::vector<std::pair<juce::String, juce::Component*>> placedChildren() const;
};

// Runs the message loop for a while: async notifications, modal completions and timers.
void pumpMessages(int milliseconds);

// True when a display is there to put windows on (dialogs, pop-up menus, the standalone app).
bool haveDisplay();

// True when the test command expects a display (CTest sets VORTREL_UI_DISPLAY=required): a test
// that needs one then fails without it, so that a broken set-up cannot hide it as "skipped".
bool displayRequired();

// Stops a test that needs a display (or a tool) it does not have: a failure when the test command
// expects one, a skip when the program is run by hand without it.
#define VORTREL_NEED(condition, what)                                                                                  \
    do                                                                                                                 \
    {                                                                                                                  \
        if (!(condition))                                                                                              \
        {                                                                                                              \
            if (displayRequired())                                                                                     \
                FAIL() << (what) << " is needed and the test command expects it";                                      \
            else                                                                                                       \
                GTEST_SKIP() << (what) << " is needed";                                                                \
        }                                                                                                              \
    } while (false)
#define VORTREL_NEED_DISPLAY() VORTREL_NEED(haveDisplay(), "a display")

// A synthetic mouse event on `component` at `position` (its own coordinates).
juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, int clicks = 1,
                              juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);
