#pragma once

#include "engine/Chopper.h"

// Reaches into a Chopper's private state where a test must start from, or look at, a state that
// would take hours of audio to reach or that no output sample shows directly.
struct ChopperTestAccess
{
    static void setSilenceCount(Chopper& c, int v) { c.live.silenceCount = v; }
    static int silenceCount(const Chopper& c) { return c.live.silenceCount; }
    static void setSamplesSinceJump(Chopper& c, int v) { c.live.samplesSinceJump = v; }
    static int samplesSinceJump(const Chopper& c) { return c.live.samplesSinceJump; }
    static int xfadeLength(const Chopper& c) { return c.live.xfadeLength; }
    static void markPicturesChanged(Chopper& c, std::uint32_t slots) { c.picturesChanged = slots; }
    static bool crossfading(const Chopper& c) { return c.live.xfadePos < c.live.xfadeLength && c.live.nextSlot >= 0; }
    // The block's quantiser with its loop of four lanes (SSE2 or NEON) or its plain one.
    static void quantiseAll(float* samples, int numSamples, float q, bool vec4)
    {
        if (vec4)
            Chopper::quantiseAll<true>(samples, numSamples, q);
        else
            Chopper::quantiseAll<false>(samples, numSamples, q);
    }
};
