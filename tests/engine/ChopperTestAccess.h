#pragma once

#include "engine/Chopper.h"

// Reaches into a Chopper's private state where a test must start from, or look at, a state that
// would take hours of audio to reach or that no output sample shows directly.
struct ChopperTestAccess
{
    static void setSilenceCount(Chopper& c, int v) { c.silenceCount = v; }
    static int silenceCount(const Chopper& c) { return c.silenceCount; }
    static void setSamplesSinceJump(Chopper& c, int v) { c.samplesSinceJump = v; }
    static int samplesSinceJump(const Chopper& c) { return c.samplesSinceJump; }
    static int xfadeLength(const Chopper& c) { return c.xfadeLength; }
    static bool crossfading(const Chopper& c) { return c.xfadePos < c.xfadeLength && c.nextSlot >= 0; }
};
