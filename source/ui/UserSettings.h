#pragma once

#include <juce_core/juce_core.h>

#include <functional>

// What one user sets for every window of the plug-in (today the window size), kept in a small file
// beside the preset library. A choice made in one window reaches every other open window: those in
// the same process at once, those in other processes when they next look at the file.
class UserSettings
{
public:
    static juce::File defaultFile();

    explicit UserSettings(juce::File settingsFile = defaultFile());
    ~UserSettings();

    // The chosen window scale, or 0 when the user has made no choice ("Auto"). A missing, damaged or
    // unknown file counts as no choice.
    float windowScale() const noexcept { return scale; }

    // Stores the choice (0 for "Auto"), written whole or not at all, and tells every other settings
    // object of this process that reads the same file. False when the file could not be written.
    bool setWindowScale(float newScale);

    // Reads the file again when it changed on disk since it was last read; true when the window
    // scale changed with it.
    bool reloadIfChanged();

    // Called after the window scale changed through another object of this process.
    std::function<void()> onChange;

    // The text of the file for a scale, and the scale a file's text holds (0 when none or damaged).
    static juce::String toText(float windowScale);
    static float windowScaleIn(const juce::String& text);

private:
    void read();

    juce::File file;
    juce::Time readStamp;
    float scale = 0.0f;

    JUCE_DECLARE_NON_COPYABLE(UserSettings)
};
