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

#include "engine/ChopperRules.h"
#include "engine/MersenneTwister.h"
#include "engine/SnapshotExchange.h"
#include "engine/ZeroPages.h"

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
    // recording and playback state. Settings and the random generator are left alone. At the rate
    // the memory already has, the audio in the slots stays; at another, the slots are fresh zero
    // pages, none of them touched (see ZeroPages.h).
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

    // Whether a chopper with these settings can draw random numbers, and so whether its output can
    // depend on the seed (anything else it does is fixed by the input): the draws' own conditions,
    // from ChopperRules.h. A caller whose settings change over a run passes the highest of each
    // probability and the most slots they take.
    static bool drawsRandomNumbers(float glitchProb, float reverseProb, float chaos, int numSlots) noexcept
    {
        return ChopperDetail::drawsForGlitch(glitchProb) || ChopperDetail::drawsForReverse(reverseProb) ||
               ChopperDetail::drawsForChaos(chaos, numSlots);
    }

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
    // locals (see ChopperBlock.cpp) and writes it back here around every call that works on it.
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
    // sample it can itself, handing the rest to step() (see ChopperBlock.cpp). With Vec4 its scans
    // and kernels use the loops of four lanes (SSE2 on the SSE2 and AVX2 paths, NEON on the NEON
    // path), otherwise the plain ones.
    template <bool Hold, bool Leveler, bool Vec4> class Lane;
    template <bool Hold, bool Leveler, bool Vec4>
    void runBlock(const Fixed& k, float* samples, int numSamples, const std::uint8_t* events) noexcept;
    template <bool Vec4> static void quantiseAll(float* samples, int numSamples, float q) noexcept;

    // On `r`; false when it changes nothing (an end of segment while crossfading).
    bool triggerSegmentChange(Running& r, bool restartFadeIn, JumpType type) noexcept;
    void updateLevelerTargets() noexcept;
    // One slot's target, for the amount `levelerTargetsAmount`.
    void updateLevelerTarget(int slot) noexcept;

    // The length a slot plays: its recorded length, at least one sample.
    int playedLength(int slot) const noexcept { return std::max(slotLength[slot], 1); }
    float readSlot(int slot, float pos) const noexcept;
    void closeSlot(Running& r) noexcept;
    float drawUniform() noexcept;
    int drawSlot() noexcept;

    ZeroPages slotAudio; // maxSlots slots of `capacity` samples each, slot after slot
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

// The per-sample reference (step() and processSample()) is defined inline, so that the block loop
// and callers of processSample get it inline.
#include "engine/ChopperReference.h"
