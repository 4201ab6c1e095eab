#include "ui/UserSettings.h"

#include "plugin/DecimalText.h"
#include "presets/PresetManager.h"
#include "ui/WindowScale.h"

namespace
{
const juce::String ROOT_TAG = "VortrelSettings";
const juce::String SCALE_ATTRIBUTE = "windowScale";
const juce::String AUTO_TEXT = "auto";

// Every settings object alive in this process; all live on the message thread.
juce::Array<UserSettings*>& everyInstance()
{
    static juce::Array<UserSettings*> instances;
    return instances;
}
} // namespace

juce::File UserSettings::defaultFile()
{
    return PresetManager::getDefaultLibraryRoot().getSiblingFile("Vortrel Settings.xml");
}

UserSettings::UserSettings(juce::File settingsFile) : file(std::move(settingsFile))
{
    read();
    everyInstance().add(this);
}

UserSettings::~UserSettings()
{
    everyInstance().removeFirstMatchingValue(this);
}

juce::String UserSettings::toText(float windowScale)
{
    juce::XmlElement xml(ROOT_TAG);
    // juce::String writes a number with '.' whatever the process's language.
    xml.setAttribute(SCALE_ATTRIBUTE, windowScale > 0.0f ? juce::String(windowScale) : AUTO_TEXT);
    return xml.toString();
}

float UserSettings::windowScaleIn(const juce::String& text)
{
    const auto xml = juce::parseXML(text);
    if (xml == nullptr || !xml->hasTagName(ROOT_TAG))
        return 0.0f;
    const auto value = xml->getStringAttribute(SCALE_ATTRIBUTE).trim();
    const char* end = nullptr;
    const auto number = DecimalText::readLeading(value.toRawUTF8(), &end);
    if (!number || *end != '\0')
        return 0.0f;
    // Only the sizes the menu offers: anything else is a damaged file.
    for (auto choice : WindowScale::CHOICES)
        if (std::abs(*number - (double)choice) < 1.0e-6)
            return choice;
    return 0.0f;
}

void UserSettings::read()
{
    readStamp = file.getLastModificationTime();
    scale = file.existsAsFile() ? windowScaleIn(file.loadFileAsString()) : 0.0f;
}

bool UserSettings::reloadIfChanged()
{
    if (file.getLastModificationTime() == readStamp)
        return false;
    const auto before = scale;
    read();
    return !juce::exactlyEqual(before, scale);
}

bool UserSettings::setWindowScale(float newScale)
{
    scale = juce::jmax(0.0f, newScale);
    bool written = file.getParentDirectory().createDirectory().wasOk();
    if (written)
    {
        // Written beside the file, then renamed over it: a reader sees the old file or the new one.
        juce::TemporaryFile temporary(file);
        written = temporary.getFile().replaceWithText(toText(scale)) && temporary.overwriteTargetFileWithTemporary();
    }
    readStamp = file.getLastModificationTime();

    for (auto* other : everyInstance())
        if (other != this && other->file == file)
        {
            const auto before = other->scale;
            other->scale = scale;
            other->readStamp = readStamp;
            if (!juce::exactlyEqual(before, scale) && other->onChange)
                other->onChange();
        }
    return written;
}
