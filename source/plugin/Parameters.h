#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <array>
#include <atomic>
#include <cstddef>

#include "engine/Chopper.h"
#include "plugin/EngineSettings.h"

// The plug-in's automatable parameters, described once in `VTParam::TABLE`: what the host sees (ID,
// name, range, default, unit text), the text on the editor's control, and how the engine takes a
// new value. The layout, the processor's listener, its re-read in prepareToPlay and its per-block
// hand-over to the choppers, and the editor's bindings and preset-changed check are all driven by
// the table. The IDs are what hosts, presets and saved projects key on: they never change, and the
// table's order is the host's parameter index order.
namespace VTParam
{
inline constexpr const char* INPUT_GAIN = "Input Gain";
inline constexpr const char* DRYWET = "DryWet";
inline constexpr const char* DRIVE = "Drive";
inline constexpr const char* FREEZE = "Freeze";
inline constexpr const char* RATE = "Rate";
inline constexpr const char* DC_OFFSET = "DCoffset";
inline constexpr const char* CHAOS = "Chaos";
inline constexpr const char* GLITCH_PROB = "Glitch Prob";
inline constexpr const char* REVERSE_PROB = "Reverse Prob";
inline constexpr const char* ZC_REVERSE = "ZC Reverse";
inline constexpr const char* SYNC_ON = "Sync On";
inline constexpr const char* SUBDIVISION = "Subdivision";
inline constexpr const char* BPM = "BPM";
inline constexpr const char* BIT_DEPTH = "Bit Depth";
inline constexpr const char* SR_REDUCTION = "SR Reduction";
inline constexpr const char* SINGLE_WIN = "Single Win";
inline constexpr const char* LEVELER = "Leveler";
inline constexpr const char* QUANT = "Quant";
inline constexpr const char* TRANS = "Trans";

inline constexpr float DEFAULT_DRYWET = 0.5f;
inline constexpr float DEFAULT_DRIVE = 1.0f;
inline constexpr float DEFAULT_CHAOS = 0.0f;
inline constexpr bool DEFAULT_ZC_REVERSE = false;
inline constexpr bool DEFAULT_SINGLE_WIN = false;
inline constexpr float DEFAULT_LEVELER = 0.0f;
inline constexpr float DEFAULT_QUANT = 0.0f;
inline constexpr float DEFAULT_TRANS = 0.0f;

inline constexpr int VERSION_HINT = 1;

// The "Subdivision" items; the index is what the tempo clock receives.
inline constexpr const char* SUBDIVISION_TEXTS[] = {"1/4",  "1/8",  "1/16", "1/8T", "1/16T",
                                                    "1/32", "1/64", "1/8.", "1/16."};

enum class Kind
{
    real,   // juce::AudioParameterFloat, with the two text conversions below
    toggle, // juce::AudioParameterBool
    choice, // juce::AudioParameterChoice, its items in `items`
    whole   // juce::AudioParameterInt
};

// How the listener takes a new value (and prepareToPlay the current one), on the thread that
// delivers it. A setting is stored whole into exactly one of the three atomics; the other routes
// hand the value to the part of the engine that owns it, which makes it safe to write from any
// thread itself.
struct EngineTake
{
    enum class Route
    {
        setting,     // into the one member pointer below that is set
        inputGainDb, // the input gain stage's target, taken by the audio thread at its next block
        subdivision, // StutterSync::setSubdivision, the item index
        manualBpm    // StutterSync::setManualBpm
    };
    Route route = Route::setting;
    std::atomic<float> EngineSettings::*asIs = nullptr;
    std::atomic<bool> EngineSettings::*onAboveHalf = nullptr; // a switch is on above 0.5
    std::atomic<int> EngineSettings::*truncated = nullptr;    // the value cut to a whole number
};

// How the block hands a setting to both choppers at its start (one read, the same value to both).
// Settings the block loop reads itself ("Drive", "DryWet", "Sync On", "Quant", "Trans") need no field.
struct ChopperField
{
    enum class Rule
    {
        none,
        copy,          // the setting unchanged
        clampToRange,  // the setting held to the parameter's range
        recordWhenOff, // a switch that stops recording when on
        oneSlotWhenOn  // a switch that leaves one slot instead of Chopper::maxSlots
    };
    Rule rule = Rule::none;
    float Chopper::*real = nullptr;
    int Chopper::*whole = nullptr;
    bool Chopper::*flag = nullptr;
};

struct Spec
{
    const char* id;
    const char* name;
    Kind kind;
    float minimum, maximum, step, defaultValue;
    const char* label;                  // the unit text a host shows beside the value
    const char* caption;                // the text on the editor's control; empty when the control shows none
    const char* const* items = nullptr; // a choice's item texts, `numItems` of them
    int numItems = 0;
    EngineTake take = {};
    ChopperField chopper = {};
};

// The engine routes, as the table writes them.
constexpr EngineTake asIs(std::atomic<float> EngineSettings::*setting)
{
    EngineTake take;
    take.asIs = setting;
    return take;
}
constexpr EngineTake onAboveHalf(std::atomic<bool> EngineSettings::*setting)
{
    EngineTake take;
    take.onAboveHalf = setting;
    return take;
}
constexpr EngineTake truncated(std::atomic<int> EngineSettings::*setting)
{
    EngineTake take;
    take.truncated = setting;
    return take;
}
constexpr EngineTake routedTo(EngineTake::Route route)
{
    EngineTake take;
    take.route = route;
    return take;
}
constexpr ChopperField copyTo(float Chopper::*field)
{
    ChopperField to;
    to.rule = ChopperField::Rule::copy;
    to.real = field;
    return to;
}
constexpr ChopperField copyTo(bool Chopper::*field)
{
    ChopperField to;
    to.rule = ChopperField::Rule::copy;
    to.flag = field;
    return to;
}
constexpr ChopperField clampedInto(float Chopper::*field)
{
    ChopperField to = copyTo(field);
    to.rule = ChopperField::Rule::clampToRange;
    return to;
}
constexpr ChopperField clampedInto(int Chopper::*field)
{
    ChopperField to;
    to.rule = ChopperField::Rule::clampToRange;
    to.whole = field;
    return to;
}
constexpr ChopperField recordWhenOff(bool Chopper::*field)
{
    ChopperField to = copyTo(field);
    to.rule = ChopperField::Rule::recordWhenOff;
    return to;
}
constexpr ChopperField oneSlotWhenOn(int Chopper::*field)
{
    ChopperField to;
    to.rule = ChopperField::Rule::oneSlotWhenOn;
    to.whole = field;
    return to;
}

// The rows, by kind.
constexpr Spec real(const char* id, const char* name, float minimum, float maximum, float step, float defaultValue,
                    const char* label, const char* caption, EngineTake take, ChopperField chopper = {})
{
    return {id, name, Kind::real, minimum, maximum, step, defaultValue, label, caption, nullptr, 0, take, chopper};
}
constexpr Spec toggle(const char* id, const char* name, bool defaultValue, const char* caption, EngineTake take,
                      ChopperField chopper = {})
{
    return {id, name,    Kind::toggle, 0.0f, 1.0f, 1.0f,   defaultValue ? 1.0f : 0.0f,
            "", caption, nullptr,      0,    take, chopper};
}
constexpr Spec whole(const char* id, const char* name, int minimum, int maximum, int defaultValue, const char* caption,
                     EngineTake take, ChopperField chopper = {})
{
    return {id,
            name,
            Kind::whole,
            static_cast<float>(minimum),
            static_cast<float>(maximum),
            1.0f,
            static_cast<float>(defaultValue),
            "",
            caption,
            nullptr,
            0,
            take,
            chopper};
}
template <std::size_t N>
constexpr Spec choice(const char* id, const char* name, const char* const (&items)[N], int defaultIndex,
                      const char* caption, EngineTake take)
{
    return {id,
            name,
            Kind::choice,
            0.0f,
            static_cast<float>(N - 1),
            1.0f,
            static_cast<float>(defaultIndex),
            "",
            caption,
            items,
            static_cast<int>(N),
            take,
            {}};
}

// Every parameter, in host index order. A new parameter is a row here (with its setting in
// EngineSettings when it has one) and its use in the engine.
inline constexpr Spec TABLE[] = {
    real(INPUT_GAIN, "Input Gain", -72.0f, 36.0f, 0.001f, 0.0f, "dB", "GAIN", routedTo(EngineTake::Route::inputGainDb)),
    real(DRYWET, "Dry/Wet", 0.0f, 1.0f, 0.001f, DEFAULT_DRYWET, "", "DRY/WET", asIs(&EngineSettings::dryWet)),
    real(DRIVE, "Drive", 1.0f, 8.0f, 0.01f, DEFAULT_DRIVE, "", "DRIVE", asIs(&EngineSettings::drive)),
    toggle(FREEZE, "Freeze", false, "FREEZE", onAboveHalf(&EngineSettings::freezeOn),
           recordWhenOff(&Chopper::recordEnabled)),
    real(RATE, "Rate", 0.0f, 10.0f, 0.001f, 1.0f, "", "RATE", asIs(&EngineSettings::rate), copyTo(&Chopper::rate)),
    real(DC_OFFSET, "DC Offset", 0.0f, 0.5f, 0.0001f, 0.0f, "", "DC OFFSET", asIs(&EngineSettings::dcOffset),
         copyTo(&Chopper::dcOffset)),
    real(CHAOS, "Chaos", 0.0f, 1.0f, 0.001f, DEFAULT_CHAOS, "", "CHAOS", asIs(&EngineSettings::chaos),
         copyTo(&Chopper::chaos)),
    real(GLITCH_PROB, "Glitch Prob", 0.0f, 1.0f, 0.001f, 0.0f, "", "GLITCH", asIs(&EngineSettings::glitchProb),
         copyTo(&Chopper::glitchProb)),
    real(REVERSE_PROB, "Reverse Prob", 0.0f, 1.0f, 0.001f, 0.0f, "", "REVERSE", asIs(&EngineSettings::reverseProb),
         copyTo(&Chopper::reverseProb)),
    toggle(ZC_REVERSE, "ZC Reverse", DEFAULT_ZC_REVERSE, "ZC REV", onAboveHalf(&EngineSettings::zcReverse),
           copyTo(&Chopper::zcReverse)),
    toggle(SYNC_ON, "Sync On", false, "SYNC", onAboveHalf(&EngineSettings::syncOn)),
    choice(SUBDIVISION, "Subdivision", SUBDIVISION_TEXTS, 1, "", routedTo(EngineTake::Route::subdivision)),
    real(BPM, "BPM", 40.0f, 240.0f, 0.1f, 120.0f, " BPM", "", routedTo(EngineTake::Route::manualBpm)),
    whole(BIT_DEPTH, "Bit Depth", 1, 24, 24, "BITS", truncated(&EngineSettings::bitDepth),
          clampedInto(&Chopper::bitDepth)),
    whole(SR_REDUCTION, "SR Reduction", 1, 64, 1, "SR-RED", truncated(&EngineSettings::srReduction),
          clampedInto(&Chopper::holdSamples)),
    toggle(SINGLE_WIN, "Single Win", DEFAULT_SINGLE_WIN, "1-WIN", onAboveHalf(&EngineSettings::singleWin),
           oneSlotWhenOn(&Chopper::numSlots)),
    real(LEVELER, "Leveler", 0.0f, 1.0f, 0.001f, DEFAULT_LEVELER, "", "LEVEL", asIs(&EngineSettings::leveler),
         clampedInto(&Chopper::levelerAmount)),
    real(QUANT, "Quant", 0.0f, 1.0f, 0.001f, DEFAULT_QUANT, "", "QUANT", asIs(&EngineSettings::quant),
         clampedInto(&Chopper::quantAmount)),
    real(TRANS, "Trans", 0.0f, 1.0f, 0.001f, DEFAULT_TRANS, "", "TRANS", asIs(&EngineSettings::trans)),
};

inline constexpr int NUM_PARAMETERS = static_cast<int>(std::size(TABLE));

// Every parameter ID in host index order.
inline constexpr std::array<const char*, NUM_PARAMETERS> ALL_IDS = []
{
    std::array<const char*, NUM_PARAMETERS> ids{};
    for (int i = 0; i < NUM_PARAMETERS; ++i)
        ids[static_cast<std::size_t>(i)] = TABLE[i].id;
    return ids;
}();

// The row of an ID; nullptr for an ID that names no parameter.
const Spec* find(const juce::String& parameterID);
// The row of an ID that names a parameter.
const Spec& spec(const char* parameterID);

// The "Subdivision" items as the framework takes them.
inline const juce::StringArray SUBDIVISION_ITEMS(SUBDIVISION_TEXTS, static_cast<int>(std::size(SUBDIVISION_TEXTS)));

// Whether any parameter's normalised value is more than `tolerance` away from its entry in
// `snapshot`, which holds one entry per parameter in host index order (a preset's snapshot).
// Entries beyond the snapshot's end are not compared.
bool anyAwayFrom(const juce::AudioProcessorValueTreeState& state, const juce::Array<float>& snapshot, float tolerance);

// Float parameters show two decimals and read the leading number of whatever is typed.
juce::String floatToText(float value, int maximumLength);
float textToFloat(const juce::String& text);

// A parameter object for a row, as the layout holds it (kind, range, step, default, texts).
std::unique_ptr<juce::RangedAudioParameter> makeParameter(const Spec& row);
} // namespace VTParam

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
