/*
 * Builds the host-facing parameter objects from `VTParam::TABLE` and provides the row lookups and
 * text conversions the rest of the plug-in uses. createParameterLayout makes one object per row in
 * table order through makeParameter, so host indexes follow the table. Float rows get floatToText
 * and textToFloat as their text conversions. find and spec look rows up by ID with a linear scan.
 * anyAwayFrom compares the live normalised values against a preset's snapshot.
 */
#include "plugin/Parameters.h"

#include "plugin/DecimalText.h"

#include <cmath>
#include <limits>

namespace VTParam
{
juce::String floatToText(float value, int /*maximumLength*/)
{
    // The text always has two decimals. Steps finer than 0.01, such as DC Offset's 0.0001, do not
    // show.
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
// A toggle is on when its default is above 0.5. Choice defaults and whole ranges are cut to ints.
// Real rows leave the switch and fall through to a linear float range with skew 1.0.
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const Spec& row)
{
    const juce::ParameterID id{row.id, VTParam::VERSION_HINT};
    switch (row.kind)
    {
    case VTParam::Kind::toggle:
        return std::make_unique<juce::AudioParameterBool>(id, row.name, row.defaultValue > 0.5f);
    case VTParam::Kind::choice:
        return std::make_unique<juce::AudioParameterChoice>(id, row.name, juce::StringArray(row.items, row.numItems),
                                                            static_cast<int>(row.defaultValue));
    case VTParam::Kind::whole:
        return std::make_unique<juce::AudioParameterInt>(id, row.name, static_cast<int>(row.minimum),
                                                         static_cast<int>(row.maximum),
                                                         static_cast<int>(row.defaultValue));
    case VTParam::Kind::real:
        break;
    }
    // Only float parameters get the unit label and the two text conversions. The other kinds keep
    // the framework's own.
    return std::make_unique<juce::AudioParameterFloat>(
        id, row.name, juce::NormalisableRange<float>(row.minimum, row.maximum, row.step, 1.0f), row.defaultValue,
        juce::AudioParameterFloatAttributes()
            .withLabel(row.label)
            .withCategory(juce::AudioProcessorParameter::genericParameter)
            .withStringFromValueFunction(&VTParam::floatToText)
            .withValueFromStringFunction(&VTParam::textToFloat));
}

const Spec* find(const juce::String& parameterID)
{
    for (const auto& row : TABLE)
        if (parameterID == row.id)
            return &row;
    return nullptr;
}

const Spec& spec(const char* parameterID)
{
    const auto* row = find(parameterID);
    // Debug builds stop here on an unknown ID. Release builds fall back to the first row, so the
    // caller always gets a reference.
    jassert(row != nullptr);
    return row != nullptr ? *row : TABLE[0];
}

bool anyAwayFrom(const juce::AudioProcessorValueTreeState& state, const juce::Array<float>& snapshot, float tolerance)
{
    // Only as many parameters as the snapshot has entries are compared, and an ID the state lacks
    // is skipped. For example, a snapshot DryWet of 0.5 against a live 0.502 with a tolerance of
    // 0.001 counts as away.
    const int n = juce::jmin(snapshot.size(), NUM_PARAMETERS);
    for (int i = 0; i < n; ++i)
        if (const auto* parameter = state.getParameter(TABLE[i].id))
            if (std::abs(parameter->getValue() - snapshot[i]) > tolerance)
                return true;
    return false;
}
} // namespace VTParam

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout()
{
    std::vector<std::unique_ptr<juce::RangedAudioParameter>> params;
    // There is one object per row, pushed in table order, which becomes the host's parameter index
    // order.
    for (const auto& row : VTParam::TABLE)
        params.push_back(VTParam::makeParameter(row));
    return {params.begin(), params.end()};
}
