/*
 * Replaces the combo box's own pop-up with a menu built from the library's entries, putting each
 * run of neighbouring entries that share a folder into one submenu. showPopup runs the pre-open
 * hook, builds the menu and shows it asynchronously. The menu's result comes back through
 * popupClosed, which selects the chosen entry with an asynchronous notification. With no library,
 * or an empty one, the framework's own pop-up is shown instead.
 */
#include "ui/PresetComboBox.h"

PresetComboBox::PresetComboBox() : juce::ComboBox(juce::String()) {}

PresetComboBox::~PresetComboBox()
{
    // A pop-up left open would outlive its box; its result is dropped by the guard in showPopup.
    if (isPopupActive())
        juce::PopupMenu::dismissAllActiveMenus();
}

juce::PopupMenu PresetComboBox::buildPopupMenu() const
{
    juce::PopupMenu menu;
    if (popupLookAndFeel != nullptr)
        menu.setLookAndFeel(popupLookAndFeel);
    // Nothing is grouped without entries; the caller then falls back to the plain pop-up.
    if (library == nullptr || library->getEntries().isEmpty())
        return menu;

    const auto& entries = library->getEntries();
    const int selected = getSelectedId();
    // A submenu ends only where the folder differs from the previous entry's, so a folder whose
    // entries are not adjacent shows as two submenus of the same name.
    juce::String folder = entries.getReference(0).folder;
    juce::PopupMenu submenu;
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries.getReference(i);
        if (entry.folder != folder)
        {
            menu.addSubMenu(folder, submenu, true);
            submenu = juce::PopupMenu();
            folder = entry.folder;
        }
        // A file that is not a preset is listed as such and cannot be chosen.
        if (entry.damaged)
            submenu.addItem(i + 1, entry.name + " (damaged)", false, false);
        else
            submenu.addItem(i + 1, entry.name, true, i + 1 == selected);
    }
    // The last run meets no change of folder inside the loop, so its submenu is added here.
    menu.addSubMenu(folder, submenu, true);
    return menu;
}

void PresetComboBox::showPopup()
{
    if (onBeforePopup)
        onBeforePopup();
    if (library == nullptr || library->getEntries().isEmpty())
    {
        juce::ComboBox::showPopup();
        return;
    }

    // The menu is at least as wide as the box.
    auto options = juce::PopupMenu::Options().withTargetComponent(this).withMinimumWidth(getWidth());
    buildPopupMenu().showMenuAsync(options,
                                   [safeThis = juce::Component::SafePointer<PresetComboBox>(this)](int r)
                                   {
                                       if (auto* box = safeThis.getComponent())
                                           box->popupClosed(r);
                                   });
}

void PresetComboBox::popupClosed(int result)
{
    hidePopup();
    // A result of 0 means dismissed and selects nothing; IDs are index + 1, so the first entry
    // comes back as 1.
    if (result > 0)
        setSelectedId(result, juce::sendNotificationAsync);
}
