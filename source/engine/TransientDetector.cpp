#include "engine/TransientDetector.h"

#include <cmath>

void TransientDetector::reset()
{
    for (int k = 0; k < MAX_CHANNELS; ++k)
    {
        transEnv[k][0] = transEnv[k][1] = 0.0f;
        transHold[k] = 0;
    }
}

void TransientDetector::beginBlock(double sampleRate, float trans)
{
    const float sr = static_cast<float>(sampleRate);
    aFast = std::exp(-1.0f / (0.001f * sr));
    aSlow = std::exp(-1.0f / (0.15f * sr));
    holdOff = static_cast<int>(0.08 * sampleRate);
    threshold = trans * 3.0f + 1.5f;
}
