#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

#include "presets/PresetManager.h"
#include "ui/PresetComboBox.h"
#include "ui/PresetDialogs.h"

// The preset bar: its buttons and box, and what they do with the library. "<" and ">" step through
// the presets, the box lists them, SAV keeps the settings under a new name in the User folder, OVR
// writes them over the current preset, DEL deletes it (it asks first), RST forgets it; the box shows
// a "*" before the name while the settings are away from the preset's. It reads and changes the
// library through PresetManager alone and asks and tells through the window's dialogs. The window
// holds the controls among its own children (each lies on the window's background, as every other
// control, for the window's paint cache), hands over the window's undo history (cleared when a
// preset loads) and tells the bar on each refresh tick whether the settings are away from the
// preset's.
class PresetBar
{
public:
    PresetBar(PresetManager& library, juce::UndoManager& undoManager, PresetDialogs& dialogs, juce::LookAndFeel& look);
    ~PresetBar();

    // Makes the controls children of `window`, from left to right, and fills the box.
    void addTo(juce::Component& window);
    // Places the controls in the window's top bar (window units).
    void layOut();

    // The refresh tick: refills the box when something other than this bar changed the library's
    // current preset or its list (a host restoring a project, another window of the same instance).
    // True when it did.
    bool followLibrary();
    // The changed marker: shown while `changed` (the settings are away from the preset's snapshot).
    void showChanged(bool changed);
    // Reads the library again and refills the box (the marker stays if it was showing).
    void refreshList();

    bool isMarkerShown() const noexcept { return dirty; }

private:
    void updateBox();
    void showChangedMarker();

    void previousPreset();
    void nextPreset();
    void saveAsPressed();
    void askPresetName(const juce::String& initialText, const juce::String& message);
    void saveAsNamed(const juce::String& name);
    void saveIntoUser(const juce::String& name);
    void overwritePressed();
    void deletePressed();
    void deleteConfirmed();
    void resetPressed();
    void boxChanged();
    // Saves through the library and tells the user when the name was refused or nothing was written;
    // `afterAlert` runs once that message is closed.
    bool savePresetReporting(const juce::String& name, const juce::String& folder,
                             std::function<void()> afterAlert = {});

    PresetManager& library;
    const PresetManager& presets;
    juce::UndoManager& undoManager;
    PresetDialogs& dialogs;
    juce::LookAndFeel& look;

    juce::TextButton prevButton{"<"}, nextButton{">"}, saveButton{"SAV"}, overwriteButton{"OVR"}, deleteButton{"DEL"},
        resetButton{"RST"};
    PresetComboBox presetBox;

    bool dirty = false;
    // What the box was last filled from.
    int shownPresetIndex = -1, shownEntryCount = 0;
    juce::String shownPresetName, shownPresetFolder;

    friend struct EditorProbe;

    JUCE_DECLARE_WEAK_REFERENCEABLE(PresetBar)
    JUCE_DECLARE_NON_COPYABLE(PresetBar)
};
