#include "DemoMaterial.h"

#include "DrumLoop.h"

#include <algorithm>
#include <cmath>

namespace render
{
juce::AudioBuffer<float> makeDemoLoop(double sampleRate)
{
    const double beatSeconds = 60.0 / DEMO_BPM;
    const int length = static_cast<int>(std::lround(sampleRate * beatSeconds * 4 * DEMO_BARS));
    juce::AudioBuffer<float> loop(2, length);

    DrumLoop drums(sampleRate, 2024);
    drums.render(loop.getWritePointer(0), length);

    // Bass: a two-bar figure of eighth notes in A minor (0 = rest), a saw through a one-pole
    // low-pass with a plucked envelope.
    static constexpr double notes[16] = {55.0, 0.0, 55.0, 65.41, 0.0, 55.0, 73.42, 65.41,
                                         49.0, 0.0, 49.0, 58.27, 0.0, 49.0, 65.41, 61.74};
    const double eighth = beatSeconds / 2.0;
    double phase = 0.0, lowPass = 0.0;
    const double lowPassCoeff = 1.0 - std::exp(-juce::MathConstants<double>::twoPi * 420.0 / sampleRate);
    auto* left = loop.getWritePointer(0);
    auto* right = loop.getWritePointer(1);
    for (int i = 0; i < length; ++i)
    {
        const double t = i / sampleRate;
        const auto step = static_cast<long>(t / eighth);
        const double inStep = t - static_cast<double>(step) * eighth;
        const double frequency = notes[step % 16];
        double saw = 0.0;
        if (frequency > 0.0)
        {
            phase += frequency / sampleRate;
            phase -= std::floor(phase);
            saw = (2.0 * phase - 1.0) * std::exp(-5.0 * inStep) * std::min(1.0, inStep * 400.0);
        }
        lowPass += (saw - lowPass) * lowPassCoeff;
        const double bass = 0.55 * lowPass;
        const double drum = 0.8 * left[i];
        // The bass sits a little left of the drums, so the two channels differ.
        left[i] = static_cast<float>(drum + bass * 1.1);
        right[i] = static_cast<float>(drum + bass * 0.9);
    }
    // Mixed to peak at -6 dBFS, leaving the effect's drive and leveler room above it.
    float peak = 0.0f;
    for (int ch = 0; ch < 2; ++ch)
        peak = std::max(peak, loop.getMagnitude(ch, 0, length));
    if (peak > 0.0f)
        loop.applyGain(0.5f / peak);
    return loop;
}
} // namespace render
