/*
 * Builds the MENU pop-up and carries out the item chosen in it. show fills the menu, marks it open
 * and passes the result to itemChosen later, through a weak reference, so a choice made after this
 * object is gone does nothing. A window-size item stores the scale in the settings and then calls
 * the window's applyScale. Restoring factory presets first checks the library, asks for
 * confirmation and only then writes, telling the window to read the list again and reporting any
 * preset that could not be written.
 */
#include "ui/EditorMenu.h"

#include "ui/Brand.h"
#include "ui/WindowScale.h"

namespace
{
// The "MENU" pop-up's item IDs.
enum MenuItem
{
    // IDs start at 1 because a menu closed without a choice reports 0.
    menuManual = 1,
    menuAbout,
    menuWebsite,
    menuRestoreFactory,
    // "Window Size": Auto, then one item per size, in the order of WindowScale::CHOICES.
    menuWindowSizeAuto = 100,
    // menuWindowSizeFirst + i is entry i of WindowScale::CHOICES, so the sizes take IDs from 101
    // upwards.
    menuWindowSizeFirst
};

// A scale of 1.25 reads "125 %".
juce::String percentText(float scale)
{
    return juce::String(juce::roundToInt(scale * 100.0f)) + " %";
}

// Adds an "s" to every count but 1, including 0: countOf(0, "preset") is "0 presets".
juce::String countOf(int n, const juce::String& what)
{
    return juce::String(n) + " " + what + (n == 1 ? "" : "s");
}
} // namespace

EditorMenu::EditorMenu(PresetManager& library_, UserSettings& settings_, PresetDialogs& dialogs_,
                       juce::LookAndFeel& look_, Window window_)
    : library(library_), settings(settings_), dialogs(dialogs_), look(look_), window(std::move(window_))
{
}

EditorMenu::~EditorMenu() = default;

void EditorMenu::dismissIfOpen()
{
    // Dismissing closes any pop-up that is up, so the flag keeps this from closing a menu this
    // object did not open.
    if (open)
        juce::PopupMenu::dismissAllActiveMenus();
}

void EditorMenu::show(juce::Component& button)
{
    juce::PopupMenu menu;
    menu.setLookAndFeel(&look);
    menu.addSectionHeader(juce::String(VTBrand::PRODUCT_TITLE) + " " + VTBrand::VERSION_TEXT);
    menu.addItem(menuManual, "Download Manual...");
    menu.addSeparator();
    menu.addItem(menuAbout, "About...");
    {
        juce::PopupMenu sizes;
        const auto chosen = settings.windowScale();
        // A stored scale of 0 or below is Auto, and only then is Auto ticked.
        sizes.addItem(menuWindowSizeAuto, "Auto", true, chosen <= 0.0f);
        // A size is ticked only when the stored scale equals its CHOICES entry exactly, so a scale
        // not in CHOICES ticks none of them.
        for (int i = 0; i < (int)std::size(WindowScale::CHOICES); ++i)
            sizes.addItem(menuWindowSizeFirst + i, percentText(WindowScale::CHOICES[i]), true,
                          juce::exactlyEqual(chosen, WindowScale::CHOICES[i]));
        menu.addSubMenu("Window Size", sizes);
    }
    menu.addItem(menuRestoreFactory, "Restore Factory Presets...");
    menu.addItem(menuWebsite, VTBrand::WEB_HOST);

    // The reference goes null once this object is destroyed, so the callback then neither clears
    // open nor acts on the result.
    juce::WeakReference<EditorMenu> safeThis(this);
    // Set before the menu shows; cleared only by a callback that finds this object still alive.
    open = true;
    menu.showMenuAsync(juce::PopupMenu::Options().withTargetComponent(&button),
                       [safeThis](int result)
                       {
                           if (auto* self = safeThis.get())
                           {
                               self->open = false;
                               self->itemChosen(result);
                           }
                       });
}

void EditorMenu::itemChosen(int result)
{
    switch (result)
    {
    case menuManual:
        // Any outcome but notOpened counts as done; on notOpened the alert points to the installed
        // file if it exists, otherwise to the manual's web address.
        manualLink->open(manualFile,
                         [this](ManualLink::Outcome outcome)
                         {
                             if (outcome != ManualLink::Outcome::notOpened)
                                 return;
                             dialogs.showAlert("Manual",
                                               manualFile.existsAsFile()
                                                   ? "Nothing on this computer could open the manual. It is here:\n" +
                                                         manualFile.getFullPathName() + "\nOpen it in a web browser."
                                                   : "Nothing on this computer could open the manual's web address:\n" +
                                                         VTBrand::manualUrl().toString(false));
                         });
        break;
    case menuAbout:
        window.openAbout();
        break;
    case menuWebsite:
        VTBrand::websiteUrl().launchInDefaultBrowser();
        break;
    case menuRestoreFactory:
        restoreFactoryPressed();
        break;
    default:
        // Auto is stored as scale 0, and an ID from 101 to 100 plus the number of CHOICES picks
        // that entry; anything else, such as 0 from a closed menu, breaks out without calling
        // applyScale.
        if (result == menuWindowSizeAuto)
            settings.setWindowScale(0.0f);
        else if (juce::isPositiveAndBelow(result - menuWindowSizeFirst, (int)std::size(WindowScale::CHOICES)))
            settings.setWindowScale(WindowScale::CHOICES[result - menuWindowSizeFirst]);
        else
            break;
        // The other windows of this process hear it from the settings; this one applies it here.
        window.applyScale();
        break;
    }
}

void EditorMenu::restoreFactoryPressed()
{
    // The check counts the factory presets missing from disk and those that differ from their
    // originals; with neither, only a notice is shown and nothing is written.
    const auto check = library.checkFactoryPresets();
    if (check.missing == 0 && check.changed == 0)
    {
        dialogs.showAlert("Restore Factory Presets", "All " + juce::String(check.total) +
                                                         " factory presets are in place and unchanged: "
                                                         "there is nothing to restore.");
        return;
    }

    // Only the kinds that apply are named: 2 missing and 1 changed reads "2 deleted factory
    // presets will be restored and 1 edited factory preset will be replaced by the original."
    juce::StringArray what;
    if (check.missing > 0)
        what.add(countOf(check.missing, "deleted factory preset") + " will be restored");
    if (check.changed > 0)
        what.add(countOf(check.changed, "edited factory preset") + " will be replaced by the original" +
                 (check.changed == 1 ? "" : "s"));
    auto message = what.joinIntoString(" and ") + ".";
    if (check.changed > 0)
        message << " The changes made to " << (check.changed == 1 ? "it" : "them") << " are lost.";
    message << " Presets in " << PresetManager::USER_FOLDER << " and your other folders are not touched.";

    juce::WeakReference<EditorMenu> safeThis(this);
    // Return confirms; the callback checks the weak reference first, so a dialog answered after
    // this object is gone writes nothing.
    dialogs.ask("Restore Factory Presets", message, "Restore", juce::KeyPress(juce::KeyPress::returnKey),
                [safeThis](bool confirmed)
                {
                    if (auto* self = safeThis.get(); self != nullptr && confirmed)
                        self->restoreFactoryConfirmed();
                });
}

void EditorMenu::restoreFactoryConfirmed()
{
    // The count of factory presets that could not be written; the window reads the library again
    // even when some failed.
    const int failed = library.restoreFactoryPresets();
    window.presetsRestored();
    if (failed > 0)
        dialogs.showAlert("Factory Presets Not Restored",
                          countOf(failed, "factory preset") + " could not be written to " +
                              library.getFolderDir(PresetManager::FACTORY_FOLDER).getFullPathName() +
                              ". Check that the preset folder can be written to.");
}
