#pragma once

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <vector>

#include "engine/MersenneTwister.h"
#include "engine/SnapshotExchange.h"

// One channel's segment engine: records the input in segments cut at upward zero crossings into a
// ring of up to 16 slots, and plays recorded segments back in their place, with jumps, reverse,
// bounces, crossfades, sample-and-hold, silence gate, leveler and bit-depth quantiser.
//
// Threads: reset() and seed() on the preparing thread, everything else on the audio thread, never
// both at once. The message thread only calls getInfo().
class Chopper
{
public:
    static constexpr int maxSlots = 16;
    static constexpr int pictureSize = 32;

    // Plain snapshot of the slot state, copied whole by the editor.
    struct SegmentInfo
    {
        int playSlot = 0;
        int recSlot = 0;
        float recProgress = 0.0f;
        float waveforms[maxSlots][pictureSize] = {};
    };

    // Why the playing segment changes.
    enum class JumpType
    {
        endOfSegment = 0,
        randomGlitch = 1,
        externalTrigger = 2
    };

    Chopper();

    // Prepares for a sample rate: sizes the slot memory (the only allocation) and clears all
    // recording and playback state. Settings and the random generator are left alone.
    void reset(double newSampleRate);

    // Restarts the random generator from a fixed seed, so that the same input gives the same
    // output (tests, benchmarks, offline renders). The plug-in keeps the seed from the OS.
    void seed(std::uint32_t value);

    // Consumes one input sample and returns one wet sample. Audio thread; allocates nothing.
    float processSample(float x) noexcept;

    // What the block loop asks of the chopper before one sample, one byte per sample.
    static constexpr std::uint8_t eventJumpRequest = 1; // set `triggerPending`
    static constexpr std::uint8_t eventGateUpdate = 2;  // set `quantGateOpen` to the next bit
    static constexpr std::uint8_t eventGateOpen = 4;

    // The same as processSample on every sample of `samples` in turn (in place), with `events[i]`
    // applied just before sample i. The settings are taken once for the whole block, and `info`'s
    // playSlot and recSlot are brought up to date at its end. Audio thread; allocates nothing.
    void processBlock(float* samples, int numSamples, const std::uint8_t* events) noexcept;

    // Chooses the next segment and starts the crossfade to it. Called from processSample.
    void triggerSegmentChange(bool restartFadeIn, JumpType type) noexcept
    {
        triggerSegmentChange(live, restartFadeIn, type);
    }

    // Copies the audio thread's working snapshot (`info`) into the exchange. The processor calls it
    // once at the end of every block, so a reader sees the state after the last finished block;
    // reset() publishes too. Only the slot pictures redrawn since the last publish are copied.
    void publishInfo() noexcept;

    // Message thread: the last published snapshot, always one whole moment of the chopper.
    SegmentInfo getInfo() const noexcept { return infoExchange.read(); }

    double getSampleRate() const noexcept { return sampleRate; }
    int getSlotCapacity() const noexcept { return capacity; }
    int getSlotLength(int slot) const noexcept { return slotLength[slot]; }
    float getSlotRms(int slot) const noexcept { return slotRms[slot]; }
    const float* getSlotAudio(int slot) const noexcept { return slotAudio.data() + (size_t)slot * (size_t)capacity; }

    // Settings, overwritten by the owner at the start of every block, already clamped by it:
    // numSlots 1 or 16, bitDepth 1..24, holdSamples 1..64, levelerAmount and quantAmount 0..1.
    int numSlots = 16; // 16, or 1 in single-window mode
    bool recordEnabled = true;
    float rate = 1.0f;
    float dcOffset = 0.0f;
    float chaos = 0.0f;
    float glitchProb = 0.0f; // per sample, in thousandths
    float reverseProb = 0.0f;
    bool zcReverse = false;
    int bitDepth = 24; // 24 means no quantising
    int holdSamples = 1;
    float levelerAmount = 0.0f;
    float quantAmount = 0.0f;

    bool quantGateOpen = true;   // set per sample by the tempo clock
    bool triggerPending = false; // a jump request from the tempo clock or the transient detector

    int maxCrossfade = 128;
    float slotFade = 0.15f;
    int minGlitchGap = 512;
    int minTriggerGap = 256;

    // Audio thread's working snapshot; other threads use getInfo(). playSlot, recSlot and the
    // pictures follow every sample; recProgress (a division) is brought up to date by publishInfo().
    SegmentInfo info;

private:
    friend struct ChopperTestAccess;

    // Recording and playback state that changes from sample to sample. The block loop holds it in
    // locals (see Chopper.cpp) and writes it back here around every call that works on it.
    struct Running
    {
        int holdCounter = 0;
        float heldSample = 0.0f;
        bool prevQuiet = true; // whether the previous input sample counted as silent
        float prevLevel = 1.0f;
        int silenceCount = 0;
        bool silent = false;
        bool triggerPending = false;
        bool quantGateOpen = true;
        int recSlot = 0;
        int recPos = 0;

        int playSlot = 0;
        float playPos = 0.0f;
        bool playReversed = false;
        bool nextReversed = false;
        int nextSlot = -1;
        float nextPos = 0.0f;
        int xfadePos = 0;
        int xfadeLength = 0;
        // cos and sin of the crossfade angle, advanced by rotation so a crossfade needs no per-sample trig
        double xfadeCos = 1.0, xfadeSin = 0.0, xfadeStepCos = 1.0, xfadeStepSin = 0.0;
        int fadeInPos = 0;
        int samplesSinceJump = 0;
        float levelerGain = 1.0f;
    };

    // The settings as one block (or one processSample call) uses them.
    struct Fixed
    {
        float* audio;
        int capacity;
        int fadeStart;
        int holdSamples;
        float dcOffset;
        float rate;
        float glitchProb;
        int minGlitchGap;
        int minTriggerGap;
        float q; // quantiser steps per unit, when quantising
        bool quantise;
        bool gateAlwaysOpen;
        bool recordEnabled;
        bool zcReverse;
    };

    Fixed fixedSettings() noexcept;
    // One sample on `r` (`live`, or the block loop's parked state); Publish also updates `info`.
    template <bool Publish> float step(Running& r, const Fixed& k, float x) noexcept;

    // The block loop: a Lane holds one chopper's state in locals for a whole block and takes every
    // sample it can itself, handing the rest to step() (see ChopperBlock.cpp). With Sse2 its scans
    // and kernels use the SSE2 loops (the SSE2 and AVX2 paths), otherwise the plain ones.
    template <bool Hold, bool Leveler, bool Sse2> class Lane;
    template <bool Hold, bool Leveler, bool Sse2>
    void runBlock(const Fixed& k, float* samples, int numSamples, const std::uint8_t* events) noexcept;
    template <bool Sse2> static void quantiseAll(float* samples, int numSamples, float q) noexcept;

    // On `r`; false when it changes nothing (an end of segment while crossfading).
    bool triggerSegmentChange(Running& r, bool restartFadeIn, JumpType type) noexcept;
    void updateLevelerTargets() noexcept;
    // One slot's target, for the amount `levelerTargetsAmount`.
    void updateLevelerTarget(int slot) noexcept;

    float readSlot(int slot, float pos) const noexcept;
    void closeSlot(Running& r) noexcept;
    float drawUniform() noexcept;
    int drawSlot() noexcept;

    std::vector<float> slotAudio; // maxSlots slots of `capacity` samples each, slot after slot
    int capacity = 0;
    int slotLength[maxSlots] = {};
    float slotRms[maxSlots] = {};
    float levelerRatio[maxSlots] = {}; // clamp(0.25 / slotRms): the leveler's full-strength gain per slot
    // The leveler's target while each slot plays, for the amount `levelerTargetsAmount`.
    float levelerTargets[maxSlots] = {};
    float levelerTargetsAmount = 0.0f;
    double sampleRate = 44100.0;

    Running live;

    // The slot-close fade's rotation per segment length, for the short lengths; `fade` is the
    // `slotFade` it was made for (NaN until then).
    struct Taper
    {
        float fade = std::numeric_limits<float>::quiet_NaN();
        int headCount = 0;
        double stepCos = 1.0, stepSin = 0.0;
    };
    static constexpr int taperCacheSize = 256;
    Taper taperCache[taperCacheSize];

    // The same sequence as std::mt19937, drawn in a few instructions (see MersenneTwister.h).
    MersenneTwister rng;
    // Slots whose picture changed since the last publish (bit per slot).
    std::uint32_t picturesChanged = 0;
    SnapshotExchange<SegmentInfo> infoExchange;
};

// The per-sample path is defined here, so that both the block loop (Chopper.cpp) and callers of
// processSample get it inline.
namespace ChopperDetail
{
// Float bounds that compare exactly like the double limits 1e-6, 0.001 and 0.01: each float is
// the nearest to its limit, on the side the comparison needs, so no float lies in between.
constexpr float silenceBound = 1.0e-6f; // |x| < 1e-6   <=>  |x| <= silenceBound
constexpr float levelerBound = 0.001f;  // v > 0.001    <=>  v >= levelerBound
constexpr float gateBound = 0.01f;      // v < 0.01     <=>  v <= gateBound
static_assert((double)silenceBound < 1.0e-6 && (double)levelerBound > 0.001 && (double)gateBound < 0.01,
              "each bound must sit on the side of its limit that makes the float comparison exact");

constexpr int silenceRun = 2000; // more silent samples than this mute the output
// Length of the fade at the end of a slot's capacity, so a full slot does not end in a click.
constexpr int capacityFade = 4100;
constexpr int fadeInLength = 64;

// p modulo a whole length, made non-negative: the floating remainder, plus the length when negative.
// Below 2^23 the quotient times the length and the differences are exact, so this equals the library
// remainder bit for bit at a fraction of its cost (short slots during a crossfade need it often).
inline float wrapPosition(float p, float length) noexcept
{
    // Just past the end, or just before the start (where a segment played backwards ends): the
    // common cases. The remainder is the exact difference p - length (at most p / 2), or p itself
    // (at -length exactly it would be -0, which the general path returns).
    if (p >= length && p < 2.0f * length)
        return p - length;
    if (p < 0.0f && p > -length)
        return p + length;
    float r;
    if (std::fabs(p) < 8388608.0f && length < 8388608.0f)
    {
        // The remainder of |p| from the truncated quotient, corrected by one length where the
        // quotient was off by one; it carries the sign of p, like the library's.
        const float a = std::fabs(p);
        r = a - (float)(int)(a / length) * length;
        if (r < 0.0f)
            r += length;
        else if (r >= length)
            r -= length;
        if (std::signbit(p))
            r = -r;
    }
    else
    {
        r = std::fmod(p, length);
    }
    if (r < 0.0f)
        r += length;
    return r;
}

// Whether two floats are the very same value (bit for bit, so NaN matches itself).
inline bool sameBits(float a, float b) noexcept
{
    std::uint32_t x, y;
    std::memcpy(&x, &a, sizeof x);
    std::memcpy(&y, &b, sizeof y);
    return x == y;
}

// Where a read at `pos` lands in a slot of length `lengthF` whose last index is `last`: wrapped
// into the slot and kept at or before its last sample.
inline float readPosition(float pos, float lengthF, float last) noexcept
{
    float m = pos;
    if (!(pos >= 0.0f && pos < lengthF))
    {
        const float wrapped = wrapPosition(pos, lengthF);
        m = wrapped < 0.0f ? 0.0f : wrapped;
    }
    return m > last ? last : m;
}

// A slot of `lastIndex` + 1 samples read at a position from readPosition(): linear interpolation
// towards the next sample but never across the slot's end back to its start.
inline float interpolateAt(const float* s, int lastIndex, float m) noexcept
{
    const int i0 = (int)m;
    const int i1 = std::min(i0 + 1, lastIndex);
    const float f = m - (float)i0;
    return s[i0] + (s[i1] - s[i0]) * f;
}

// The slot read at `pos`. `lengthF` and `last` are the length and the last index as floats.
inline float interpolate(const float* s, int lastIndex, float lengthF, float last, float pos) noexcept
{
    // Inside the slot and before its last sample (the common case): no wrap, no clamp.
    if (pos >= 0.0f && pos < last)
    {
        const int i0 = (int)pos;
        const float f = pos - (float)i0;
        return s[i0] + (s[i0 + 1] - s[i0]) * f;
    }
    return interpolateAt(s, lastIndex, readPosition(pos, lengthF, last));
}

// Truncation toward zero without a library call: floats at or above 2^23 are already whole.
inline float truncate(float v) noexcept
{
    return std::fabs(v) < 8388608.0f ? (float)(int)v : v;
}
} // namespace ChopperDetail

// Defined inline: the library is built position-independent, where an ordinary member function
// would be kept out of line in case it is interposed, and these run on every sample.
inline float Chopper::drawUniform() noexcept
{
    // The generator's outputs are 32-bit; converting them as such is a single instruction.
    return (float)rng() * 0x1p-32f;
}

inline float Chopper::readSlot(int slot, float pos) const noexcept
{
    const int length = std::min(std::max(slotLength[slot], 1), capacity);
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
    float a;
    if (++r.holdCounter < k.holdSamples)
    {
        a = r.heldSample;
    }
    else
    {
        r.holdCounter = 0;
        r.heldSample = x;
        a = x;
    }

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
        v = readSlot(r.playSlot, r.playPos) * (float)r.xfadeCos + readSlot(r.nextSlot, r.nextPos) * (float)r.xfadeSin;
        ++r.xfadePos;
        r.nextPos += r.nextReversed ? -k.rate : k.rate;
        const double nc = r.xfadeCos * r.xfadeStepCos - r.xfadeSin * r.xfadeStepSin;
        r.xfadeSin = r.xfadeSin * r.xfadeStepCos + r.xfadeCos * r.xfadeStepSin;
        r.xfadeCos = nc;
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

    if (r.fadeInPos < fadeInLength)
    {
        v *= (float)r.fadeInPos * (1.0f / fadeInLength);
        ++r.fadeInPos;
    }

    r.levelerGain += (levelerTargets[r.playSlot] - r.levelerGain) * 0.003f;

    if (r.samplesSinceJump < INT_MAX)
        ++r.samplesSinceJump;

    bool segmentEnded = false;
    if (r.nextSlot < 0)
    {
        r.playPos += r.playReversed ? -k.rate : k.rate;
        const int length = std::max(slotLength[r.playSlot], 1);
        segmentEnded = r.playReversed ? r.playPos < 0.0f : r.playPos >= (float)length;
        if (segmentEnded)
        {
            if (k.zcReverse)
            {
                // Bounce: carry on from the end just reached, the other way round, without a jump.
                r.playPos = r.playReversed ? 0.0f : (float)(length - 1);
                r.playReversed = !r.playReversed;
            }
            else
            {
                triggerSegmentChange(r, false, JumpType::endOfSegment);
            }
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
    {
        // Rounds to the nearest step, halves away from zero; just under one half so that a value
        // just under a half step is not pushed over by the addition's rounding.
        const float scaled = out * k.q;
        out = ChopperDetail::truncate(scaled + std::copysign(0.49999997f, scaled)) / k.q;
    }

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
