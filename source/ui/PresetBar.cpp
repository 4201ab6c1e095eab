#include "ui/PresetBar.h"

namespace
{
const juce::String USER_FOLDER = PresetManager::USER_FOLDER;
const juce::String SAVE_TITLE = "Save Preset";
const juce::String SAVE_MESSAGE = "Enter a name for this preset:";
} // namespace

PresetBar::PresetBar(PresetManager& library_, juce::UndoManager& undoManager_, PresetDialogs& dialogs_,
                     juce::LookAndFeel& look_)
    : library(library_), presets(library_), undoManager(undoManager_), dialogs(dialogs_), look(look_)
{
    prevButton.setTooltip("Load the previous preset.");
    nextButton.setTooltip("Load the next preset.");
    presetBox.setTooltip("The current preset; a * shows it has been changed. Click to pick another one.");
    saveButton.setTooltip("Save the current sound as a new preset in the User folder.");
    overwriteButton.setTooltip("Write the current sound over the current preset; with none, save it under a new name.");
    deleteButton.setTooltip("Delete the current preset from the library (it asks first).");
    resetButton.setTooltip("Forget the current preset and keep the sound as it is.");
}

PresetBar::~PresetBar()
{
    for (auto* control : std::initializer_list<juce::Component*>{
             &prevButton, &nextButton, &saveButton, &overwriteButton, &deleteButton, &resetButton, &presetBox})
        control->setLookAndFeel(nullptr);
}

void PresetBar::addTo(juce::Component& window)
{
    for (auto* control : std::initializer_list<juce::Component*>{
             &prevButton, &nextButton, &saveButton, &overwriteButton, &deleteButton, &resetButton, &presetBox})
    {
        window.addAndMakeVisible(*control);
        control->setLookAndFeel(&look);
    }

    presetBox.library = &presets;
    presetBox.popupLookAndFeel = &look;
    presetBox.setTextWhenNothingSelected(PresetManager::NO_PRESET_TEXT);
    // The list is read again from disk whenever the user looks at it, so presets that another
    // instance or program saved, renamed or removed show up without a restart.
    presetBox.onBeforePopup = [this] { refreshList(); };

    prevButton.onClick = [this] { previousPreset(); };
    nextButton.onClick = [this] { nextPreset(); };
    saveButton.onClick = [this] { saveAsPressed(); };
    overwriteButton.onClick = [this] { overwritePressed(); };
    deleteButton.onClick = [this] { deletePressed(); };
    resetButton.onClick = [this] { resetPressed(); };
    presetBox.onChange = [this] { boxChanged(); };

    updateBox();
}

void PresetBar::layOut()
{
    prevButton.setBounds(4, 30, 28, 22);
    presetBox.setBounds(36, 30, 272, 22);
    nextButton.setBounds(312, 30, 28, 22);
    saveButton.setBounds(354, 30, 44, 22);
    overwriteButton.setBounds(402, 30, 44, 22);
    deleteButton.setBounds(450, 30, 44, 22);
    resetButton.setBounds(498, 30, 44, 22);
}

bool PresetBar::followLibrary()
{
    if (presets.getCurrentIndex() == shownPresetIndex && presets.getEntries().size() == shownEntryCount &&
        presets.getCurrentName() == shownPresetName && presets.getCurrentFolder() == shownPresetFolder)
        return false;
    updateBox();
    return true;
}

void PresetBar::showChanged(bool changed)
{
    if (changed == dirty)
        return;
    dirty = changed;
    if (changed)
        showChangedMarker();
    else
        updateBox();
}

void PresetBar::updateBox()
{
    const auto& entries = presets.getEntries();
    presetBox.clear(juce::dontSendNotification);
    for (int i = 0; i < entries.size(); ++i)
        presetBox.addItem(entries.getReference(i).name, i + 1);
    const int current = presets.getCurrentIndex();
    presetBox.setSelectedId(current < 0 ? 0 : current + 1, juce::dontSendNotification);
    dirty = false;
    shownPresetIndex = current;
    shownEntryCount = entries.size();
    shownPresetName = presets.getCurrentName();
    shownPresetFolder = presets.getCurrentFolder();
}

void PresetBar::showChangedMarker()
{
    presetBox.setText("* " + presets.getShownName(), juce::dontSendNotification);
    dirty = true;
}

void PresetBar::refreshList()
{
    // The current preset keeps its place by name and folder; a marker that was showing stays.
    library.rescan();
    const bool wasDirty = dirty;
    updateBox();
    if (wasDirty)
        showChangedMarker();
}

void PresetBar::previousPreset()
{
    library.rescan();
    const int n = library.getEntries().size();
    // Damaged entries are stepped over.
    for (int step = 1, from = juce::jmax(library.getCurrentIndex(), 0); step <= n; ++step)
        if (library.loadPresetByIndex((from + n - step % n) % n))
            break;
    undoManager.clearUndoHistory();
    updateBox();
}

void PresetBar::nextPreset()
{
    library.rescan();
    const int n = library.getEntries().size();
    // Damaged entries are stepped over.
    for (int step = 1, from = library.getCurrentIndex(); step <= n; ++step)
        if (library.loadPresetByIndex((from + step + n) % n))
            break;
    undoManager.clearUndoHistory();
    updateBox();
}

void PresetBar::saveAsPressed()
{
    // With no current preset the field starts empty: there is no name to offer.
    askPresetName(presets.getCurrentName(), SAVE_MESSAGE);
}

void PresetBar::askPresetName(const juce::String& initialText, const juce::String& message)
{
    juce::WeakReference<PresetBar> safeThis(this);
    dialogs.askName(SAVE_TITLE, message, initialText, &PresetManager::refusalFor,
                    [safeThis](const juce::String& name)
                    {
                        if (auto* bar = safeThis.get())
                            bar->saveAsNamed(name);
                    });
}

void PresetBar::saveAsNamed(const juce::String& name)
{
    const bool exists = presets.indexOf(name, USER_FOLDER) >= 0 ||
                        presets.getFolderDir(USER_FOLDER).getChildFile(name + PresetManager::EXT).existsAsFile();
    if (!exists)
    {
        saveIntoUser(name);
        return;
    }

    // An older preset of that name is not lost without a question; "Cancel" goes back to the name.
    juce::WeakReference<PresetBar> safeThis(this);
    dialogs.ask("Replace Preset", "Replace the preset \"" + name + "\" in " + USER_FOLDER + "?", "Replace",
                juce::KeyPress(juce::KeyPress::returnKey),
                [safeThis, name](bool replace)
                {
                    if (auto* bar = safeThis.get())
                    {
                        if (replace)
                            bar->saveIntoUser(name);
                        else
                            bar->askPresetName(name, SAVE_MESSAGE);
                    }
                });
}

void PresetBar::saveIntoUser(const juce::String& name)
{
    juce::WeakReference<PresetBar> safeThis(this);
    // After a failure the dialog comes back with the name, to try another one.
    savePresetReporting(name, USER_FOLDER,
                        [safeThis, name]
                        {
                            if (auto* bar = safeThis.get())
                                bar->askPresetName(name, SAVE_MESSAGE);
                        });
    updateBox();
}

void PresetBar::overwritePressed()
{
    // Nothing to overwrite: the settings are kept under a new name instead.
    if (presets.getCurrentName().isEmpty())
    {
        saveAsPressed();
        return;
    }
    const auto& folder = presets.getCurrentFolder();
    savePresetReporting(presets.getCurrentName(), folder.isEmpty() ? USER_FOLDER : folder);
    updateBox();
}

bool PresetBar::savePresetReporting(const juce::String& name, const juce::String& folder,
                                    std::function<void()> afterAlert)
{
    const auto outcome = library.savePreset(name, folder);
    if (outcome.wasOk())
        return true;
    dialogs.showAlert("Preset Not Saved", outcome.getErrorMessage(), std::move(afterAlert));
    return false;
}

void PresetBar::deletePressed()
{
    if (presets.getCurrentIndex() < 0)
        return;

    const auto name = presets.getShownName();
    juce::WeakReference<PresetBar> safeThis(this);
    dialogs.ask("Delete Preset", "Delete \"" + name + "\"?", "Delete", juce::KeyPress(),
                [safeThis](bool confirmed)
                {
                    if (auto* bar = safeThis.get(); bar != nullptr && confirmed)
                        bar->deleteConfirmed();
                });
}

void PresetBar::deleteConfirmed()
{
    // The library reads the current index now: it may have changed while the dialog was open.
    const auto& entries = presets.getEntries();
    if (!juce::isPositiveAndBelow(presets.getCurrentIndex(), entries.size()))
        return;
    const auto entry = entries[presets.getCurrentIndex()];
    if (!library.deleteCurrentPreset())
    {
        // The preset stays current and listed; the user learns why nothing happened.
        dialogs.showAlert("Preset Not Deleted", "\"" + entry.name + "\" could not be deleted from \"" + entry.folder +
                                                    "\": the file " + entry.file.getFullPathName() +
                                                    " could not be removed. Check that it is not locked or read-only.");
    }
    updateBox();
}

void PresetBar::resetPressed()
{
    // Every parameter keeps its value; only the preset bookkeeping goes.
    library.resetCurrentPreset();
    updateBox();
}

void PresetBar::boxChanged()
{
    const int id = presetBox.getSelectedId();
    if (id <= 0)
        return;
    // A preset that did not load (its file changed since it was listed) is not shown as current.
    if (!library.loadPresetByIndex(id - 1))
    {
        library.rescan();
        updateBox();
        return;
    }
    undoManager.clearUndoHistory();
}
