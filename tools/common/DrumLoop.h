#pragma once

#include <juce_core/juce_core.h>

// A seeded, drum-like test loop at 120 BPM: kick on every beat, snare on 2 and 4, closed hats on
// the eighths. Enough transients and zero crossings to keep the chopper and the displays busy.
class DrumLoop
{
public:
    DrumLoop(double sampleRate, juce::int64 seed);

    // Fills one mono block; successive calls continue the loop.
    void render(float* out, int numSamples);

private:
    double sampleRate;
    juce::Random random;
    juce::int64 position = 0;
    float hatState = 0.0f;
};
