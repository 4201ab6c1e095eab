#include "engine/OutputStages.h"

#include <cmath>

namespace
{
bool differs(float a, float b)
{
    return std::fabs(a - b) > OutputStages::GAIN_TOLERANCE;
}
} // namespace

void OutputStages::drive(float* samples, int numSamples, float amount)
{
    if (amount <= MIN_DRIVE)
        return;
    const float scale = 1.0f / std::tanh(amount);
    for (int i = 0; i < numSamples; ++i)
        samples[i] = fastTanh(amount * samples[i]) * scale;
}

void OutputStages::softClip(float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
        samples[i] = softClip(samples[i]);
}

void OutputStages::resetMix(float dryWet)
{
    dryGain = prevDryGain = 0.5f;
    wetGain = prevWetGain = 1.0f;
    mixRampPending = false;
    const float d = std::sqrt(1.0f - dryWet);
    const float w = std::sqrt(dryWet);
    if (differs(d, dryGain) || differs(w, wetGain))
    {
        prevDryGain = dryGain;
        prevWetGain = wetGain;
        dryGain = d;
        wetGain = w;
        mixRampPending = true;
    }
}

void OutputStages::beginMix(float dryWet)
{
    const float d = std::sqrt(1.0f - dryWet);
    const float w = std::sqrt(dryWet);
    rampThisBlock = mixRampPending;
    if (differs(d, dryGain) || differs(w, wetGain))
    {
        prevDryGain = dryGain;
        prevWetGain = wetGain;
        dryGain = d;
        wetGain = w;
        rampThisBlock = true;
    }
}

void OutputStages::mixChannel(float* wet, const float* dry, int numSamples) const
{
    if (numSamples <= 0)
        return;
    if (!rampThisBlock)
    {
        for (int i = 0; i < numSamples; ++i)
            wet[i] = wet[i] * wetGain + dry[i] * dryGain;
        return;
    }
    // The ramps start at the previous gains and step towards the new ones; the new gains hold
    // from the next block on.
    const float wetStep = (wetGain - prevWetGain) / static_cast<float>(numSamples);
    const float dryStep = (dryGain - prevDryGain) / static_cast<float>(numSamples);
    for (int i = 0; i < numSamples; ++i)
    {
        const float t = static_cast<float>(i);
        wet[i] = wet[i] * (prevWetGain + wetStep * t) + dry[i] * (prevDryGain + dryStep * t);
    }
}

void OutputStages::endMix()
{
    if (rampThisBlock)
        mixRampPending = false;
    rampThisBlock = false;
}
