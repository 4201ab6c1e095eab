#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <string>

namespace vtest
{
// Writes an image as a PNG into the build's snapshot folder so a person can look at it.
juce::File saveSnapshot(const juce::Image& image, const juce::String& name);

// Empties the preset library in the user folder, leaving an empty "Factory" folder: a library whose
// factory presets were all deleted, so a fresh instance starts on the parameters' defaults and
// writes no factory presets.
void emptyPresetLibrary();

// True when the user folder lies in the build's test home (CTest runs every program so), where
// the test programs may empty the library.
bool userFolderIsTheTestHome();

// A private, empty preset library (see emptyPresetLibrary) for one test, emptied again when the
// guard goes.
struct TemporaryUserFolder
{
    TemporaryUserFolder();
    ~TemporaryUserFolder();
    juce::File root;
};

// Makes a file impossible to delete while the guard lives, even for root: the file gets the
// immutable attribute (what a file manager shows as a locked file). Without the right to set it,
// the folder is made read-only instead, which stops every user but root. `active` tells whether
// either took.
struct UndeletableFile
{
    explicit UndeletableFile(const juce::File& file);
    ~UndeletableFile();
    UndeletableFile(const UndeletableFile&) = delete;
    UndeletableFile& operator=(const UndeletableFile&) = delete;

    bool active = false;
    std::string why;

private:
    juce::File file;
    bool immutable = false, folderLocked = false;
};

// Switches the whole process to a language that writes decimals with a comma (German), as the
// framework does with the user's language the first time it draws text, and as hosts may do. Child
// processes inherit it through LC_ALL (and LOCPATH when the locale had to be generated: a machine
// without it gets one compiled with localedef from the system's locale sources into a temporary
// folder). The previous locale comes back when the guard goes. `active` tells whether the switch
// took effect, which callers assert: a test that silently ran under "C" would show nothing.
struct CommaDecimalLocale
{
    CommaDecimalLocale();
    ~CommaDecimalLocale();
    CommaDecimalLocale(const CommaDecimalLocale&) = delete;
    CommaDecimalLocale& operator=(const CommaDecimalLocale&) = delete;

    bool active = false;
    std::string name;
    std::string why; // what went wrong when not active

private:
    std::string previousLocale, previousLcAll;
    bool hadLcAll = false, setLocPath = false;
};
} // namespace vtest
