#include "plugin/Parameters.h"

#include "plugin/DecimalText.h"

#include <limits>

namespace VTParam
{
juce::String floatToText(float value, int /*maximumLength*/)
{
    return juce::String(value, 2, false);
}

float textToFloat(const juce::String& text)
{
    // The leading decimal number; anything after it (a unit, say) is ignored, and no number at all
    // reads as 0.
    const auto value = DecimalText::readLeading(text.toRawUTF8());
    if (!value)
        return 0.0f;
    // Beyond the float range (1e300 as much as an overflowing exponent) the narrowing itself would
    // be undefined: hold to the largest float of that sign.
    if (!(*value <= std::numeric_limits<float>::max()))
        return std::numeric_limits<float>::max();
    if (!(*value >= std::numeric_limits<float>::lowest()))
        return std::numeric_limits<float>::lowest();
    return static_cast<float>(*value);
}
} // namespace VTParam

namespace
{
std::unique_ptr<juce::AudioParameterFloat> makeFloat(const char* id, const char* name, float start, float end,
                                                     float step, float defaultValue, const char* label = "")
{
    return std::make_unique<juce::AudioParameterFloat>(
        juce::ParameterID{id, VTParam::VERSION_HINT}, name, juce::NormalisableRange<float>(start, end, step, 1.0f),
        defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel(label)
            .withCategory(juce::AudioProcessorParameter::genericParameter)
            .withStringFromValueFunction(&VTParam::floatToText)
            .withValueFromStringFunction(&VTParam::textToFloat));
}

std::unique_ptr<juce::AudioParameterBool> makeBool(const char* id, const char* name, bool defaultValue)
{
    return std::make_unique<juce::AudioParameterBool>(juce::ParameterID{id, VTParam::VERSION_HINT}, name,
                                                      defaultValue);
}

std::unique_ptr<juce::AudioParameterInt> makeInt(const char* id, const char* name, int minimum, int maximum,
                                                 int defaultValue)
{
    return std::make_unique<juce::AudioParameterInt>(juce::ParameterID{id, VTParam::VERSION_HINT}, name, minimum,
                                                     maximum, defaultValue);
}
} // namespace

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    using namespace VTParam;
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;

    params.push_back(makeFloat(INPUT_GAIN, "Input Gain", -72.0f, 36.0f, 0.001f, 0.0f, "dB"));
    params.push_back(makeFloat(DRYWET, "Dry/Wet", 0.0f, 1.0f, 0.001f, DEFAULT_DRYWET));
    params.push_back(makeFloat(DRIVE, "Drive", 1.0f, 8.0f, 0.01f, DEFAULT_DRIVE));
    params.push_back(makeBool(FREEZE, "Freeze", false));
    params.push_back(makeFloat(RATE, "Rate", 0.0f, 10.0f, 0.001f, 1.0f));
    params.push_back(makeFloat(DC_OFFSET, "DC Offset", 0.0f, 0.5f, 0.0001f, 0.0f));
    params.push_back(makeFloat(CHAOS, "Chaos", 0.0f, 1.0f, 0.001f, DEFAULT_CHAOS));
    params.push_back(makeFloat(GLITCH_PROB, "Glitch Prob", 0.0f, 1.0f, 0.001f, 0.0f));
    params.push_back(makeFloat(REVERSE_PROB, "Reverse Prob", 0.0f, 1.0f, 0.001f, 0.0f));
    params.push_back(makeBool(ZC_REVERSE, "ZC Reverse", DEFAULT_ZC_REVERSE));
    params.push_back(makeBool(SYNC_ON, "Sync On", false));
    params.push_back(std::make_unique<juce::AudioParameterChoice>(juce::ParameterID{SUBDIVISION, VERSION_HINT},
                                                                  "Subdivision", SUBDIVISION_ITEMS, 1));
    params.push_back(makeFloat(BPM, "BPM", 40.0f, 240.0f, 0.1f, 120.0f, " BPM"));
    params.push_back(makeInt(BIT_DEPTH, "Bit Depth", 1, 24, 24));
    params.push_back(makeInt(SR_REDUCTION, "SR Reduction", 1, 64, 1));
    params.push_back(makeBool(SINGLE_WIN, "Single Win", DEFAULT_SINGLE_WIN));
    params.push_back(makeFloat(LEVELER, "Leveler", 0.0f, 1.0f, 0.001f, DEFAULT_LEVELER));
    params.push_back(makeFloat(QUANT, "Quant", 0.0f, 1.0f, 0.001f, DEFAULT_QUANT));
    params.push_back(makeFloat(TRANS, "Trans", 0.0f, 1.0f, 0.001f, DEFAULT_TRANS));

    return {params.begin(), params.end()};
}
