#pragma once

// The chopper's per-sample reference: step(), the readable account of what one sample does, which
// the block loop (ChopperBlock.cpp) reproduces bit for bit, and processSample() around it. The
// rules it shares with the block loop and the kernels are in ChopperRules.h. Included at the end of
// Chopper.h, so that every caller gets these inline.
#include "engine/Chopper.h"

#include <algorithm>
#include <climits>
#include <cmath>

// Defined inline: the library is built position-independent, where an ordinary member function
// would be kept out of line in case it is interposed, and these run on every sample.
inline float Chopper::drawUniform() noexcept
{
    // The generator's outputs are 32-bit; converting them as such is a single instruction.
    return (float)rng() * 0x1p-32f;
}

inline float Chopper::readSlot(int slot, float pos) const noexcept
{
    const int length = std::min(playedLength(slot), capacity);
    if (length <= 0)
        return 0.0f;
    return ChopperDetail::interpolate(getSlotAudio(slot), length - 1, (float)length, (float)(length - 1), pos);
}

inline Chopper::Fixed Chopper::fixedSettings() noexcept
{
    if (!ChopperDetail::sameBits(levelerAmount, levelerTargetsAmount))
        updateLevelerTargets();

    Fixed k;
    k.audio = slotAudio.data();
    k.capacity = capacity;
    k.fadeStart = capacity - ChopperDetail::capacityFade;
    k.holdSamples = holdSamples;
    k.dcOffset = dcOffset;
    k.rate = rate;
    k.glitchProb = glitchProb;
    k.minGlitchGap = minGlitchGap;
    k.minTriggerGap = minTriggerGap;
    k.quantise = bitDepth <= 23;
    k.q = k.quantise ? (float)((1 << bitDepth) - 1) : 1.0f;
    k.gateAlwaysOpen = quantAmount <= ChopperDetail::gateBound;
    k.recordEnabled = recordEnabled;
    k.zcReverse = zcReverse;
    return k;
}

// One sample: the readable reference of what the chopper does, which the block loop reproduces.
template <bool Publish> inline float Chopper::step(Running& r, const Fixed& k, float x) noexcept
{
    using namespace ChopperDetail;

    // Sample-and-hold.
    const float a = hold(r.holdCounter, r.heldSample, x, k.holdSamples);

    // Silence is judged on the raw input, so a held sample cannot prolong or cut a silent run.
    const bool quiet = std::fabs(x) <= silenceBound;
    if (quiet && r.prevQuiet)
    {
        r.silent = r.silenceCount >= silenceRun;
        if (r.silenceCount < INT_MAX)
            ++r.silenceCount;
    }
    else
    {
        r.silenceCount = 0;
        r.silent = false;
    }

    const float level = a + k.dcOffset;
    r.prevQuiet = quiet;

    if (r.prevLevel < 0.0f && level > 0.0f && k.recordEnabled)
        closeSlot(r);

    if (r.recPos < k.capacity)
    {
        float g = 1.0f;
        if (r.recPos >= k.fadeStart)
            g = 1.0f - (float)(r.recPos - k.fadeStart) / (float)capacityFade;
        k.audio[(size_t)r.recSlot * (size_t)k.capacity + (size_t)r.recPos] = a * g;
        ++r.recPos;
    }

    r.prevLevel = level;
    if constexpr (Publish)
        info.recSlot = r.recSlot;

    if (r.silent)
        return 0.0f;

    float v;
    if (r.nextSlot >= 0)
    {
        // Equal-power crossfade; the outgoing side holds its position while the incoming one moves.
        v = crossfade(readSlot(r.playSlot, r.playPos), readSlot(r.nextSlot, r.nextPos), (float)r.xfadeCos,
                      (float)r.xfadeSin);
        ++r.xfadePos;
        r.nextPos += r.nextReversed ? -k.rate : k.rate;
        rotate(r.xfadeCos, r.xfadeSin, r.xfadeStepCos, r.xfadeStepSin);
        if (r.xfadePos >= r.xfadeLength)
        {
            r.playSlot = r.nextSlot;
            r.playPos = r.nextPos;
            r.playReversed = r.nextReversed;
            r.nextSlot = -1;
        }
    }
    else
    {
        v = readSlot(r.playSlot, r.playPos);
    }

    v = fadeIn(v, r.fadeInPos);

    r.levelerGain = levelerStep(r.levelerGain, levelerTargets[r.playSlot]);

    if (r.samplesSinceJump < INT_MAX)
        ++r.samplesSinceJump;

    bool segmentEnded = false;
    if (r.nextSlot < 0)
    {
        r.playPos += r.playReversed ? -k.rate : k.rate;
        const int length = playedLength(r.playSlot);
        segmentEnded = pastSegmentEnd(r.playPos, r.playReversed, (float)length);
        if (segmentEnded)
        {
            if (k.zcReverse)
                r.playPos = bounce(r.playReversed, (float)(length - 1));
            else
                triggerSegmentChange(r, false, JumpType::endOfSegment);
        }
    }

    if (!segmentEnded)
    {
        if (r.triggerPending)
        {
            // A request too close to the last jump is dropped, not kept for later.
            r.triggerPending = false;
            if (r.samplesSinceJump >= k.minTriggerGap)
                triggerSegmentChange(r, true, JumpType::externalTrigger);
        }
        else if (k.glitchProb > 0.0f && r.samplesSinceJump >= k.minGlitchGap && (k.gateAlwaysOpen || r.quantGateOpen))
        {
            const float u = drawUniform();
            if ((double)k.glitchProb * 0.001 > (double)u)
                triggerSegmentChange(r, true, JumpType::randomGlitch);
        }
    }

    float out = v * r.levelerGain;
    if (k.quantise)
        out = quantise(out, k.q);

    if constexpr (Publish)
        info.playSlot = r.playSlot;
    return out;
}

inline float Chopper::processSample(float x) noexcept
{
    const Fixed k = fixedSettings();
    live.triggerPending = triggerPending;
    live.quantGateOpen = quantGateOpen;
    const float out = step<true>(live, k, x);
    triggerPending = live.triggerPending;
    return out;
}
