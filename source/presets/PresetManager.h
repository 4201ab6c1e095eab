#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "presets/PresetEntry.h"

// What a save did; the editor tells the user when a preset was not written.
struct PresetSaveResult
{
    enum class Status
    {
        saved,
        invalidName,   // empty, a path, "." or "..", or not a legal file name
        invalidFolder, // the same for the folder
        writeFailed    // the folder or the file could not be written; any older file is intact
    };

    Status status = Status::saved;
    // The name and folder the save was asked for.
    juce::String name, folder;

    bool wasOk() const noexcept { return status == Status::saved; }
    // What the user is told when the preset was not saved; empty when it was.
    juce::String getErrorMessage() const;
};

// The preset library: named parameter settings as XML files in one level of folders under the
// user's application-data folder, listed in a fixed order, applied to and captured from the
// processor's parameter state. Message thread only.
class PresetManager
{
public:
    static inline const juce::String EXT{".vtp"};
    static inline const juce::String FACTORY_FOLDER{"Factory"};
    static inline const juce::String USER_FOLDER{"User"};
    // The only home of these texts. What the host state names and the preset box shows when no
    // preset is current; neither is ever the name of a new preset.
    static constexpr const char* UNSAVED_NAME = "-- unsaved --";
    static constexpr const char* NO_PRESET_TEXT = "-- no preset --";

    // The library in the user's application-data folder.
    explicit PresetManager(juce::AudioProcessorValueTreeState& state);
    // The library at another root (tests, tools).
    PresetManager(juce::AudioProcessorValueTreeState& state, const juce::File& libraryRoot);
    ~PresetManager() = default;

    static juce::File getDefaultLibraryRoot();
    const juce::File& getLibraryRoot() const noexcept { return root; }

    // The root's child of that name; an empty name gives the root itself.
    juce::File getFolderDir(const juce::String& folder) const;

    void rescan();
    bool loadPresetByIndex(int index);
    PresetSaveResult savePreset(const juce::String& name, const juce::String& folder);

    // The preset bar's reset: a fresh parameter tree with every value kept, and no current preset.
    void resetCurrentPreset();

    // No current preset: empty name and folder, index -1, empty snapshot. The parameters stay.
    void forgetCurrentPreset();

    // Makes the preset of that name and folder current, with the parameter values it is compared
    // against; the index is the entry's of that name and folder, or -1 when none is listed. The
    // parameters stay.
    void setCurrent(const juce::String& name, const juce::String& folder, const juce::Array<float>& snapshotValues);

    // The listed presets, in library order (as of the last rescan).
    const juce::Array<PresetEntry>& getEntries() const noexcept { return entries; }
    // The current preset: its entry's index (-1 when it is not listed or there is none), name and
    // folder (empty when there is none), and the normalised parameter values it was loaded or saved
    // with, in host index order (empty when there is none).
    int getCurrentIndex() const noexcept { return currentIndex; }
    const juce::String& getCurrentName() const noexcept { return currentName; }
    const juce::String& getCurrentFolder() const noexcept { return currentFolder; }
    const juce::Array<float>& getSnapshot() const noexcept { return snapshot; }
    // The current preset's name as the host state and the preset box give it: UNSAVED_NAME when
    // there is none.
    juce::String getShownName() const;

    // The factory presets built into the plug-in against what the "Factory" folder holds now.
    struct FactoryCheck
    {
        int total = 0;   // built-in factory presets
        int missing = 0; // no file of that name in "Factory"
        int changed = 0; // a file whose bytes differ from the built-in ones
    };
    FactoryCheck checkFactoryPresets() const;

    // Writes every built-in factory preset into "Factory" (each file replaced whole, as a save is),
    // bringing back deleted ones and replacing edited ones; other files and folders are not touched.
    // Rescans. Returns how many could not be written.
    int restoreFactoryPresets();

    // Deletes the current preset's file (if it is listed), forgets the current preset and
    // rescans. True when the file is gone. When it cannot be removed, nothing changes: the current
    // preset and its snapshot stay.
    bool deleteCurrentPreset();

    // The index of the first entry with exactly this name and folder, or -1.
    int indexOf(const juce::String& name, const juce::String& folder) const;

    // A name or folder that the user may give to a new preset: one file name inside the library
    // (not empty, no path separator, not only dots, no control character, not too long) that every
    // system the library may travel to accepts, so none of : * ? " < > | either. An entry the
    // library listed itself is saved over and deleted whatever its name holds.
    static bool isValidName(const juce::String& name);

    // Why a name typed for a new preset (trimmed) cannot be used, in plain words with a name to try
    // instead, as the user is told it; empty when the library takes it.
    static juce::String refusalFor(const juce::String& typed);

    // True when the entry's file lies directly in a folder directly below the library's root: the
    // only files that saving over an entry or deleting it may touch.
    bool isLibraryFile(const PresetEntry& entry) const;

    // A copy of the parameter state in which every parameter's "PARAM" child carries its current
    // plain value (a load or reset leaves children without one).
    static juce::ValueTree copyStateWithAllValues(juce::AudioProcessorValueTreeState& state);

    // True when the element may replace the parameter state: root tag "VortrelV2" in any letter
    // case, and no child "value" that reads as not-a-number or has an exponent of more than six
    // digits.
    static bool isStateDocument(const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& state);

    // The element as a parameter state tree of the state's own type, to hand to replaceState: every
    // parameter it does not mention gets a child with its current value, so that it keeps it.
    static juce::ValueTree toStateTree(const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& state);

    // Appends a "PARAM" child with the current plain value for each parameter the tree lacks.
    static void addMissingParameters(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state);

private:
    juce::AudioProcessorValueTreeState& apvts;
    juce::File root;
    juce::Array<PresetEntry> entries;
    // Always the index of the first entry named currentName in currentFolder, or -1 (setCurrent and
    // rescan keep it so).
    int currentIndex = -1;
    juce::String currentName;
    juce::String currentFolder;
    juce::Array<float> snapshot;

    // The first time the library has no "Factory" folder: the folder with all the built-in presets,
    // or none when they could not all be written. A folder made meanwhile by another process keeps
    // its files; the presets it lacks are added.
    void installFactoryPresetsIfNew();
    // Tests: runs once the presets are staged, right before the staging folder takes the name
    // "Factory" (where another process may write first).
    static inline std::function<void(const juce::File& factory)> beforeFactoryFolderNamed;

    // Every parameter's normalised value, in host index order: what a preset's snapshot holds.
    juce::Array<float> normalisedValues() const;

    // Tests reach the entries to point one at a file the library would never list.
    friend struct PresetLibraryProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetManager)
};
