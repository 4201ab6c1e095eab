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

    bool wasOk() const noexcept { return status == Status::saved; }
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
    // What the host state names and the preset box shows when no preset is current; neither is ever
    // the name of a new preset.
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
    void captureSnapshot();

    // The preset bar's reset: a fresh parameter tree with every value kept, and no current preset.
    void resetCurrentPreset();

    // No current preset: empty name and folder, index -1, empty snapshot. The parameters stay.
    void forgetCurrentPreset();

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

    juce::AudioProcessorValueTreeState& apvts;
    juce::Array<PresetEntry> entries;
    int currentIndex = -1;
    juce::String currentName;
    juce::String currentFolder;
    juce::Array<float> snapshot;

private:
    juce::File root;

    // The first time the library has no "Factory" folder: the folder with the built-in presets,
    // each written only where no file of its name exists yet.
    void installFactoryPresetsIfNew();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(PresetManager)
};
