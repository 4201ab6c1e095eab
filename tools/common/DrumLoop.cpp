#include "DrumLoop.h"

#include <cmath>

DrumLoop::DrumLoop(double rate, juce::int64 seed) : sampleRate(rate), random(seed) {}

void DrumLoop::render(float* out, int numSamples)
{
    const auto beat = (juce::int64)(sampleRate * 0.5); // 120 BPM
    const auto eighth = beat / 2;
    const double twoPi = juce::MathConstants<double>::twoPi;

    for (int i = 0; i < numSamples; ++i, ++position)
    {
        const auto inBeat = position % beat;
        const auto beatIndex = (position / beat) % 4;
        const double tk = (double)inBeat / sampleRate;

        // Kick: a falling sine sweep with a fast decay.
        const double kickPhase = twoPi * (45.0 * tk + (110.0 / 25.0) * (1.0 - std::exp(-25.0 * tk)));
        double value = 0.9 * std::sin(kickPhase) * std::exp(-7.0 * tk);

        // Snare on beats 2 and 4: a tone plus a noise burst.
        const float noise = random.nextFloat() * 2.0f - 1.0f;
        if (beatIndex == 1 || beatIndex == 3)
            value += (0.25 * std::sin(twoPi * 190.0 * tk) + 0.45 * noise) * std::exp(-18.0 * tk);

        // Hats on the eighths: high-passed noise, very short.
        hatState = 0.6f * hatState + 0.4f * noise;
        const double th = (double)(position % eighth) / sampleRate;
        value += 0.18 * (double)(noise - hatState) * std::exp(-90.0 * th);

        out[i] = (float)juce::jlimit(-1.0, 1.0, value);
    }
}
