#include "ui/PresetDialogs.h"

namespace
{
// A window that is not mapped yet cannot take the focus; the grab is tried again for a moment.
void focusWhenShown(juce::Component::SafePointer<juce::Component> target, int triesLeft)
{
    auto* c = target.getComponent();
    if (c == nullptr || triesLeft <= 0)
        return;
    if (c->isShowing() && !c->hasKeyboardFocus(false))
    {
        if (auto* top = c->getTopLevelComponent(); top != nullptr && !top->hasKeyboardFocus(true))
            top->toFront(true);
        c->grabKeyboardFocus();
    }
    if (!c->hasKeyboardFocus(false) || triesLeft > 15)
        juce::Timer::callAfterDelay(40, [target, triesLeft] { focusWhenShown(target, triesLeft - 1); });
}
} // namespace

PresetDialogs::PresetDialogs(juce::Component& window) : owner(window) {}

PresetDialogs::~PresetDialogs()
{
    for (auto& window : openWindows)
        if (auto* w = window.getComponent())
        {
            // The window outlives this object until its asynchronous deletion: it must not keep the look.
            w->setLookAndFeel(nullptr);
            w->exitModalState(0);
        }
}

juce::AlertWindow* PresetDialogs::makeWindow(const juce::String& title, const juce::String& message,
                                             juce::MessageBoxIconType icon)
{
    // Tied to the window: drawn at its scale, and centred over it.
    auto* window = new juce::AlertWindow(title, message, icon, &owner);
    // What a screen reader says about the dialog: its message.
    window->setDescription(message);
    // Before anything is added, so that fonts, button sizes and the layout are this look's.
    window->setLookAndFeel(&look);
    return window;
}

void PresetDialogs::show(juce::AlertWindow* window, std::function<void(int)> finished, juce::Component* focus)
{
    openWindows.removeAllInstancesOf(nullptr);
    openWindows.add(window);
    window->enterModalState(true, juce::ModalCallbackFunction::create(std::move(finished)), true);
    focusWhenShown(focus != nullptr ? focus : window, 20);
}

void PresetDialogs::askName(const juce::String& title, const juce::String& message, const juce::String& initialText,
                            std::function<juce::String(const juce::String&)> refusal,
                            std::function<void(const juce::String&)> accepted)
{
    auto* window = makeWindow(title, message, juce::MessageBoxIconType::NoIcon);
    window->addTextEditor("name", initialText, juce::String(), false);
    window->addButton("Save", 1, juce::KeyPress(juce::KeyPress::returnKey));
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    auto* field = window->getTextEditor("name");

    // "Save" (and Return, which clicks it) closes the dialog only for a name the library takes.
    window->getButton("Save")->onClick = [window, refusal]
    {
        const auto why = refusal(window->getTextEditorContents("name").trim());
        if (why.isEmpty())
        {
            window->exitModalState(1);
            return;
        }
        window->setMessage(why);
        window->setDescription(why);
        if (auto* f = window->getTextEditor("name"))
            f->grabKeyboardFocus();
    };

    juce::Component::SafePointer<juce::AlertWindow> safeWindow(window);
    std::weak_ptr<PresetDialogs*> owner = self;
    show(
        window,
        [owner, safeWindow, title, refusal, accepted](int result)
        {
            auto* w = safeWindow.getComponent();
            const auto dialogs = owner.lock();
            if (result != 1 || w == nullptr || dialogs == nullptr)
                return;
            const auto typed = w->getTextEditorContents("name");
            const auto why = refusal(typed.trim());
            // Closed with "Save" however it was closed: a refused name brings the dialog back as typed.
            if (why.isNotEmpty())
                (*dialogs)->askName(title, why, typed, refusal, accepted);
            else
                accepted(typed.trim());
        },
        field);
}

void PresetDialogs::ask(const juce::String& title, const juce::String& message, const juce::String& confirmText,
                        const juce::KeyPress& confirmKey, std::function<void(bool)> answered)
{
    auto* window = makeWindow(title, message, juce::MessageBoxIconType::WarningIcon);
    window->addButton(confirmText, 1, confirmKey);
    window->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    show(
        window, [answered](int result) { answered(result == 1); }, window->getButton(1));
}

void PresetDialogs::showAlert(const juce::String& title, const juce::String& message, std::function<void()> dismissed)
{
    auto* window = makeWindow(title, message, juce::MessageBoxIconType::WarningIcon);
    window->addButton("OK", 0, juce::KeyPress(juce::KeyPress::returnKey), juce::KeyPress(juce::KeyPress::escapeKey));
    show(
        window,
        [dismissed](int)
        {
            if (dismissed)
                dismissed();
        },
        window->getButton(0));
}

juce::AlertWindow* PresetDialogs::current() const
{
    for (int i = openWindows.size(); --i >= 0;)
        if (auto* w = openWindows.getReference(i).getComponent(); w != nullptr && w->isCurrentlyModal(false))
            return w;
    return nullptr;
}
