#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The plug-in's automatable parameters. The IDs are what hosts, presets and saved projects key on:
// they never change.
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
inline constexpr int NUM_PARAMETERS = 19;

// Every parameter ID in host index order.
inline constexpr const char* ALL_IDS[NUM_PARAMETERS] = {
    INPUT_GAIN, DRYWET,       DRIVE,      FREEZE,    RATE,         DC_OFFSET,  CHAOS,
    GLITCH_PROB, REVERSE_PROB, ZC_REVERSE, SYNC_ON,  SUBDIVISION,  BPM,        BIT_DEPTH,
    SR_REDUCTION, SINGLE_WIN,  LEVELER,    QUANT,     TRANS};

// The "Subdivision" items; the index is what the tempo clock receives.
inline const juce::StringArray SUBDIVISION_ITEMS{"1/4", "1/8", "1/16", "1/8T", "1/16T", "1/32", "1/64", "1/8.", "1/16."};

// Float parameters show two decimals and read the leading number of whatever is typed.
juce::String floatToText(float value, int maximumLength);
float textToFloat(const juce::String& text);
} // namespace VTParam

juce::AudioProcessorValueTreeState::ParameterLayout createParameterLayout();
