#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <stdexcept>

#include "ui/LookPreset.h"
#include "ui/PresetBar.h"
#include "ui/PresetDialogs.h"

// The preset bar alone, in a plain window of the editor's size, over `library`: its controls and
// dialogs without the rest of the editor.
struct PresetBarProbe
{
    juce::Component window;
    LookPreset look;
    PresetDialogs dialogs{window};
    PresetBar bar;

    PresetBarProbe(PresetManager& library, juce::UndoManager& undoManager) : bar(library, undoManager, dialogs, look)
    {
        window.setSize(700, 490);
        bar.addTo(window);
        bar.layOut();
        window.setVisible(true); // as a host shows the editor; it is not put on the desktop
    }

    // The bar's controls are the window's only children.
    PresetComboBox& presetBox()
    {
        for (auto* child : window.getChildren())
            if (auto* box = dynamic_cast<PresetComboBox*>(child))
                return *box;
        throw std::runtime_error("no preset box");
    }

    juce::TextButton& presetButton(const juce::String& text)
    {
        for (auto* child : window.getChildren())
            if (auto* b = dynamic_cast<juce::TextButton*>(child); b != nullptr && b->getButtonText() == text)
                return *b;
        throw std::runtime_error(("no preset-bar button " + text).toStdString());
    }
};
