#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "presets/PresetManager.h"

// The preset bar's box: the framework's combo box with a pop-up that groups the library's presets
// into one submenu per folder.
class PresetComboBox : public juce::ComboBox
{
public:
    PresetComboBox();
    ~PresetComboBox() override;

    void showPopup() override;

    // The pop-up as it would be shown now: one submenu per folder in library order, the selected
    // preset ticked, a damaged one greyed out and marked "(damaged)". Item IDs are entry indices + 1.
    juce::PopupMenu buildPopupMenu() const;
    // What the pop-up's closing does with its result (0 when dismissed).
    void popupClosed(int result);

    // The library whose entries the pop-up lists, read only; null until the editor hands it over.
    const PresetManager* library = nullptr;
    juce::LookAndFeel* popupLookAndFeel = nullptr;
    // Runs on the message thread each time the pop-up is about to open, before it is built.
    std::function<void()> onBeforePopup;

private:
    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetComboBox)
};
