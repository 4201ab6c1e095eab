#pragma once

#include "plugin/Parameters.h"

#include <cstdint>
#include <string>

// The LV2 plug-in's ports, in index order: the two audio inputs, the two audio outputs, the event
// input (MIDI notes and the host's time position) and then one control input per parameter, in
// VTParam::TABLE's order, with what each control port is called and takes. The bundle's description
// and the wrapper both read the layout here.
namespace Lv2Ports
{
inline constexpr std::uint32_t AUDIO_IN_1 = 0;
inline constexpr std::uint32_t AUDIO_IN_2 = 1;
inline constexpr std::uint32_t AUDIO_OUT_1 = 2;
inline constexpr std::uint32_t AUDIO_OUT_2 = 3;
inline constexpr std::uint32_t EVENTS_IN = 4;
inline constexpr std::uint32_t FIRST_CONTROL = 5;
inline constexpr std::uint32_t NUM_PORTS = FIRST_CONTROL + static_cast<std::uint32_t>(VTParam::NUM_PARAMETERS);

// The control port of a parameter, by its row in VTParam::TABLE.
constexpr std::uint32_t controlPort(int row)
{
    return FIRST_CONTROL + static_cast<std::uint32_t>(row);
}

// A text's ASCII letters and digits in lower case, every run of other characters between them one
// `separator`: the form of the port symbols and the preset URIs.
std::string lowerCaseWords(const char* text, char separator);

// A parameter's port symbol: its ID's lower-case words joined by "_" ("Input Gain" is "input_gain",
// "DCoffset" is "dcoffset"), with a "_" in front should it start with a digit.
std::string symbol(const VTParam::Spec& row);

// The value a parameter takes from what a host wrote to its port: held to the range, switches on
// above zero (as LV2 defines a toggled port), whole-number and list parameters rounded.
float portToPlain(const VTParam::Spec& row, float portValue);
} // namespace Lv2Ports
