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
    juce::Label& bpm() const { return *editor.bpmLabel; }
    PresetComboBox& presetBox() const { return editor.presetBox; }
    juce::TextButton& presetButton(const juce::String& text) const;
    SegmentGrid& grid() const { return editor.segmentGrid; }
    GlitchWaveformViewer& viewer() const { return editor.waveformViewer; }
    AboutPanel* about() const { return editor.aboutPanel.get(); }
    const juce::String& cpuText() const { return editor.cpuText; }
    bool presetDirty() const { return editor.presetDirty; }

    void tick() const { editor.timerCallback(); }
    void chooseMenuItem(int item) const { editor.menuItemChosen(item); }
    // The "MENU" items by their place in the menu.
    static constexpr int MENU_ABOUT = 2;

    // Every child the window places, by name, with its bounds as the window shows them.
    std::vector<std::pair<juce::String, juce::Component*>> placedChildren() const;
};

// Runs the message loop for a while: async notifications, modal completions and timers.
void pumpMessages(int milliseconds);

// True when a display is there to put windows on (dialogs, pop-up menus, the standalone app).
bool haveDisplay();

// A synthetic mouse event on `component` at `position` (its own coordinates).
juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, int clicks = 1,
                              juce::ModifierKeys modifiers = juce::ModifierKeys::leftButtonModifier);
