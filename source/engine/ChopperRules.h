#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

// The chopper's per-sample rules, each once, beside its constants: the reference step
// (Chopper::step, in ChopperReference.h), the block loop's lane (ChopperBlock.cpp) and the kernels
// (ChopperKernels.cpp) all call these, so that a change to the sound is made in one place. The
// vector forms in the kernels take the same operations lane by lane and say so where they stand.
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

// Sample-and-hold: the count goes on by one and at `holdSamples` the input is taken (and the count
// starts again). Returns the sample held.
inline float hold(int& counter, float& held, float x, int holdSamples) noexcept
{
    const int next = counter + 1;
    if (next >= holdSamples)
    {
        counter = 0;
        held = x;
    }
    else
    {
        counter = next;
    }
    return held;
}

// A jump fades the new segment in over this many samples, from silence.
constexpr int fadeInLength = 64;

// The fade-in at `position`, which then moves on; past its end the sample passes as it is.
inline float fadeIn(float v, int& position) noexcept
{
    if (position >= fadeInLength)
        return v;
    v *= (float)position * (1.0f / fadeInLength);
    ++position;
    return v;
}

// The share of the way to its target the leveler's gain moves each sample.
constexpr float levelerRate = 0.003f;

// The leveler's gain one sample on towards `target`.
inline float levelerStep(float gain, float target) noexcept
{
    return gain + (target - gain) * levelerRate;
}

// The crossfade's angle one sample on: (c, s) rotated by (stepC, stepS), which a crossfade takes
// from its length (see triggerSegmentChange); also the slot-close taper's angle.
inline void rotate(double& c, double& s, double stepC, double stepS) noexcept
{
    const double nc = c * stepC - s * stepS;
    s = s * stepC + c * stepS;
    c = nc;
}

// The equal-power crossfade of the outgoing and incoming sides at gains cos and sin of its angle.
inline float crossfade(float out, float in, float gainOut, float gainIn) noexcept
{
    return out * gainOut + in * gainIn;
}

// Whether a read position has passed the end of the segment being played: below 0 backwards, at
// or past its length forwards.
inline bool pastSegmentEnd(float pos, bool reversed, float end) noexcept
{
    return reversed ? pos < 0.0f : pos >= end;
}

// A bounce at a segment's end: play carries on from the end just reached, the other way round,
// without a jump. Turns `reversed` round and returns where play carries on from: the start after
// playing backwards, `lastPosition` (the segment's last sample) after playing forwards.
inline float bounce(bool& reversed, float lastPosition) noexcept
{
    const float from = reversed ? 0.0f : lastPosition;
    reversed = !reversed;
    return from;
}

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

// A read at `pos` inside the slot and before its last sample: linear interpolation towards the
// next sample, with no wrap and no clamp.
inline float readInside(const float* s, float pos) noexcept
{
    const int i0 = (int)pos;
    const float f = pos - (float)i0;
    return s[i0] + (s[i0 + 1] - s[i0]) * f;
}

// A read at the whole position `p` inside the slot and before its last sample: readInside() with
// its weight an exact 0, so the same bits (a NaN or infinite neighbour still makes it NaN).
inline float readWhole(const float* s, int p) noexcept
{
    return s[p] + (s[p + 1] - s[p]) * 0.0f;
}

// The slot read at `pos`. `lengthF` and `last` are the length and the last index as floats.
inline float interpolate(const float* s, int lastIndex, float lengthF, float last, float pos) noexcept
{
    // Inside the slot and before its last sample (the common case).
    if (pos >= 0.0f && pos < last)
        return readInside(s, pos);
    return interpolateAt(s, lastIndex, readPosition(pos, lengthF, last));
}

// Truncation toward zero without a library call: floats at or above 2^23 are already whole.
inline float truncate(float v) noexcept
{
    return std::fabs(v) < 8388608.0f ? (float)(int)v : v;
}

// Rounds to the nearest of `q` steps per unit, halves away from zero; just under one half, so that
// a value just under a half step is not pushed over by the addition's rounding.
constexpr float quantiseHalf = 0.49999997f;
inline float quantise(float x, float q) noexcept
{
    const float scaled = x * q;
    return truncate(scaled + std::copysign(quantiseHalf, scaled)) / q;
}
} // namespace ChopperDetail
