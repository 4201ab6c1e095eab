#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "presets/PresetManager.h"
#include "ui/ManualLink.h"
#include "ui/PresetDialogs.h"
#include "ui/UserSettings.h"

// The window's "MENU" and what its items do: the manual, the about panel, the window size and
// "Restore Factory Presets". It reads and changes the library and the settings itself, asks and
// tells through the window's dialogs, and leaves the window to the window: the editor is told to
// open its about panel, to take its scale again and to read the library again.
class EditorMenu
{
public:
    struct Window
    {
        std::function<void()> openAbout;
        // The user chose a window size (kept in the settings already).
        std::function<void()> applyScale;
        // The factory presets were written again: the preset list is out of date.
        std::function<void()> presetsRestored;
    };

    EditorMenu(PresetManager& library, UserSettings& settings, PresetDialogs& dialogs, juce::LookAndFeel& look,
               Window window);
    ~EditorMenu();

    // Shows the menu below `button`; the choice arrives later, if this object is still there.
    void show(juce::Component& button);
    // Only one menu can be up at a time; when it is this one, it goes.
    void dismissIfOpen();
    void itemChosen(int result);

private:
    void restoreFactoryPressed();
    void restoreFactoryConfirmed();

    PresetManager& library;
    UserSettings& settings;
    PresetDialogs& dialogs;
    juce::LookAndFeel& look;
    Window window;
    bool open = false;
    // "Download Manual...": the copy installed with this binary, and what opens it.
    juce::File manualFile = ManualLink::installed();
    std::unique_ptr<ManualLink> manualLink = std::make_unique<ManualLink>();

    friend struct EditorProbe;

    JUCE_DECLARE_WEAK_REFERENCEABLE(EditorMenu)
    JUCE_DECLARE_NON_COPYABLE(EditorMenu)
};
