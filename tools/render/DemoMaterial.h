#pragma once

#include <juce_audio_basics/juce_audio_basics.h>

// The demo's built-in material, made in code: eight bars of drums (kick, snare, hats) and a bass
// line at 120 BPM, stereo. The same every time.
namespace render
{
inline constexpr double DEMO_BPM = 120.0;
inline constexpr int DEMO_BARS = 8;

juce::AudioBuffer<float> makeDemoLoop(double sampleRate);
} // namespace render
