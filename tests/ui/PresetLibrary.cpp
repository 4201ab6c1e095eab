/*
 * Builds and reads preset files for tests. write stores one PARAM child with an id and a value for
 * each ranged parameter of a processor, inside a VortrelV2 element, under root/folder/name.vtp.
 * storedValue reads one such value back. The two free functions read and set a parameter through
 * the processor's apvts in plain units.
 */
#include "PresetLibrary.h"

#include "plugin/VortrelProcessor.h"

#include <limits>

PresetLibrary::PresetLibrary()
    : root(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
               .getChildFile("Audio/Presets/Kelvane/Vortrel"))
{
}

juce::File PresetLibrary::write(VortrelProcessor& reference, const juce::String& folder, const juce::String& name,
                                const std::map<juce::String, float>& plainValues) const
{
    juce::XmlElement xml("VortrelV2");
    for (auto* parameter : reference.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        auto* child = xml.createNewChildElement("PARAM");
        child->setAttribute("id", ranged->paramID);
        const auto found = plainValues.find(ranged->paramID);
        // getDefaultValue is normalised, so convertFrom0to1 turns it into the parameter's plain
        // range; entries in plainValues whose id matches no parameter are never written.
        const float value =
            found != plainValues.end() ? found->second : ranged->convertFrom0to1(ranged->getDefaultValue());
        child->setAttribute("value", value);
    }
    auto file = root.getChildFile(folder).getChildFile(name + ".vtp");
    // Creates the folder first so that a new folder name can be written to.
    file.getParentDirectory().createDirectory();
    xml.writeTo(file);
    return file;
}

float PresetLibrary::storedValue(const juce::File& presetFile, const juce::String& parameterID)
{
    // The first PARAM with a matching id and a value attribute wins; an unparsable file or no
    // match falls through to NaN.
    if (auto xml = juce::XmlDocument::parse(presetFile))
        for (auto* child : xml->getChildWithTagNameIterator("PARAM"))
            if (child->getStringAttribute("id") == parameterID && child->hasAttribute("value"))
                return (float)child->getDoubleAttribute("value");
    return std::numeric_limits<float>::quiet_NaN();
}

float plainValue(VortrelProcessor& processor, const juce::String& parameterID)
{
    return processor.apvts.getRawParameterValue(parameterID)->load();
}

void setPlainValue(VortrelProcessor& processor, const juce::String& parameterID, float plain)
{
    auto* parameter = processor.apvts.getParameter(parameterID);
    // setValueNotifyingHost takes a normalised value, so the plain value is converted first.
    parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
}
