#pragma once

#include <atomic>

// The engine settings the parameters are mirrored into. Each is written whole by the parameter
// listener, on whatever thread changed the parameter (the audio thread for host automation and the
// MIDI freeze toggle, the message thread for the editor and preset loads), and read once per block
// by the audio thread; they are atomics, so no lock is taken on either side. The initial values are
// the parameters' defaults (ParametersTest holds them to the table).
struct EngineSettings
{
    std::atomic<bool> freezeOn{false};
    std::atomic<bool> syncOn{false};
    std::atomic<bool> zcReverse{false};
    std::atomic<bool> singleWin{false};
    std::atomic<float> rate{1.0f};
    std::atomic<float> dcOffset{0.0f};
    std::atomic<float> chaos{0.0f};
    std::atomic<float> glitchProb{0.0f};
    std::atomic<float> reverseProb{0.0f};
    std::atomic<int> bitDepth{24};
    std::atomic<int> srReduction{1};
    std::atomic<float> dryWet{0.5f};
    std::atomic<float> drive{1.0f};
    std::atomic<float> leveler{0.0f};
    std::atomic<float> quant{0.0f};
    std::atomic<float> trans{0.0f};
};
