#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <memory>

#include "ui/DialogLAF.h"

// The preset bar's dialogs and alerts, drawn in the window's own look: asynchronous, modal, sized to
// their text, deleting themselves when answered. The editor owns one; whatever it still has open
// when it goes is dismissed with it, and the answers to those never reach the editor. Each opens
// over the window it belongs to and at that window's scale on screen (350 x 174 device pixels at 1x
// is 700 x 348 at 2x), through the framework's own scale for a window tied to a component.
class PresetDialogs
{
public:
    explicit PresetDialogs(juce::Component& window);
    ~PresetDialogs();

    // Asks for a preset name in a field named "name" that has the keyboard focus, with its text
    // selected; "Save" (Return) and "Cancel" (Escape). "Save" runs `refusal` on the trimmed name: a
    // non-empty answer replaces the message and the dialog stays open with the text as typed;
    // otherwise the dialog closes and `accepted` gets the trimmed name.
    void askName(const juce::String& title, const juce::String& message, const juce::String& initialText,
                 std::function<juce::String(const juce::String&)> refusal,
                 std::function<void(const juce::String&)> accepted);

    // A question with a warning icon and two buttons: `confirmText` (answers true) and "Cancel".
    // Keys: `confirmKey` for the first (none when it is invalid), Escape for "Cancel".
    void ask(const juce::String& title, const juce::String& message, const juce::String& confirmText,
             const juce::KeyPress& confirmKey, std::function<void(bool)> answered);

    // A warning with one "OK" button (Return or Escape); `dismissed` runs once it is closed.
    void showAlert(const juce::String& title, const juce::String& message, std::function<void()> dismissed = {});

    // The newest dialog this object opened that is still up, or null.
    juce::AlertWindow* current() const;

    DialogLAF& getLook() noexcept { return look; }

private:
    juce::AlertWindow* makeWindow(const juce::String& title, const juce::String& message,
                                  juce::MessageBoxIconType icon);
    void show(juce::AlertWindow* window, std::function<void(int)> finished, juce::Component* focus);

    juce::Component& owner;
    DialogLAF look;
    // Answers that arrive after this object is gone find the token expired and do nothing more.
    std::shared_ptr<PresetDialogs*> self = std::make_shared<PresetDialogs*>(this);
    juce::Array<juce::Component::SafePointer<juce::AlertWindow>> openWindows;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetDialogs)
};
