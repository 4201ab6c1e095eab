#include "engine/Chopper.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Below this the input counts as silence; a run longer than silenceRun samples mutes the output.
constexpr double silenceThreshold = 1.0e-6;
constexpr int silenceRun = 2000;

// Length of the fade at the end of a slot's capacity, so a full slot does not end in a click.
constexpr int capacityFade = 4100;
constexpr int fadeInLength = 64;

// Per-sample rotation (cos, sin) of a crossfade of each length up to the usual cap, so starting a
// crossfade costs a table look-up instead of a sine and a cosine.
constexpr int rotationTableSize = 129;
struct Rotation
{
    double c, s;
};
const std::array<Rotation, rotationTableSize> crossfadeRotations = []
{
    std::array<Rotation, rotationTableSize> t{};
    for (int n = 1; n < rotationTableSize; ++n)
        t[(size_t)n] = {std::cos(0.5 * pi / n), std::sin(0.5 * pi / n)};
    return t;
}();

int saturatingInt(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= (double)INT_MAX ? INT_MAX : (int)v;
}

// p modulo a whole length, made non-negative: the floating remainder, plus the length when negative.
// Below 2^23 the quotient times the length and the differences are exact, so this equals the library
// remainder bit for bit at a fraction of its cost (short slots during a crossfade need it often).
inline float wrapPosition(float p, float length)
{
    if (p >= 0.0f && p < length)
        return p;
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
        if (p < 0.0f)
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

// Truncation toward zero without a library call: floats at or above 2^23 are already whole.
inline float truncate(float v)
{
    return std::fabs(v) < 8388608.0f ? (float)(int)v : v;
}
} // namespace

Chopper::Chopper()
{
    std::random_device device;
    rng.seed(device());
    reset(44100.0);
}

void Chopper::publishInfo() noexcept
{
    info.recProgress = (float)recPos / (float)std::max(slotLength[recSlot], 1);
    infoExchange.publish(info);
}

void Chopper::seed(std::uint32_t value)
{
    rng.seed(value);
}

void Chopper::reset(double newSampleRate)
{
    sampleRate = newSampleRate;

    // Each slot holds at most two seconds; 16 of them sit one after another in one block.
    const int newCapacity = std::min(saturatingInt(2.0 * newSampleRate), INT_MAX / maxSlots);
    if (newCapacity != capacity || slotAudio.size() != (size_t)newCapacity * maxSlots)
    {
        std::vector<float>((size_t)newCapacity * maxSlots, 0.0f).swap(slotAudio);
        capacity = newCapacity;
    }

    std::fill(std::begin(slotLength), std::end(slotLength), saturatingInt(newSampleRate * 0.1));

    recPos = recSlot = 0;
    playPos = 0.0f;
    playSlot = 0;
    playReversed = false;
    xfadePos = xfadeLength = 0;
    xfadeCos = 1.0;
    xfadeSin = 0.0;
    xfadeStepCos = 1.0;
    xfadeStepSin = 0.0;
    nextSlot = -1;
    nextPos = 0.0f;
    nextReversed = false;
    fadeInPos = holdCounter = 0;
    heldSample = prevInput = 0.0f;
    prevLevel = 1.0f;
    silenceCount = 0;
    silent = false;
    samplesSinceJump = 0;
    triggerPending = false;

    info = SegmentInfo{};
    std::fill(std::begin(slotRms), std::end(slotRms), 0.0f);
    std::fill(std::begin(levelerRatio), std::end(levelerRatio), 1.0f);
    levelerGain = levelerTarget = 1.0f;
    quantGateOpen = true;

    publishInfo();
}

// Defined inline: the library is built position-independent, where an ordinary member function
// would be kept out of line in case it is interposed, and these run on every sample.
inline float Chopper::drawUniform() noexcept
{
    return (float)rng() * 0x1p-32f;
}

int Chopper::drawSlot() noexcept
{
    // Outputs below 2^32 mod n are rejected, leaving a range that is a whole multiple of n.
    const auto n = (std::uint32_t)numSlots;
    const std::uint32_t rejectBelow = (0u - n) % n;
    for (;;)
    {
        const std::uint32_t x = rng();
        if (x >= rejectBelow)
            return (int)(x % n);
    }
}

inline float Chopper::readSlot(int slot, float pos) const noexcept
{
    const int length = std::min(std::max(slotLength[slot], 1), capacity);
    if (length <= 0)
        return 0.0f;

    const auto lengthF = (float)length;
    const float m0 = wrapPosition(pos, lengthF);
    float m = m0 < 0.0f ? 0.0f : m0;
    const auto last = (float)(length - 1);
    if (m > last)
        m = last;

    // Interpolates towards the next sample but never across the slot's end back to its start.
    const int i0 = (int)m;
    const int i1 = std::min(i0 + 1, length - 1);
    const float f = m - (float)i0;
    const float* s = getSlotAudio(slot);
    return s[i0] + (s[i1] - s[i0]) * f;
}

void Chopper::closeSlot() noexcept
{
    const int r = recPos;
    const int d = recSlot;
    float* s = slotAudio.data() + (size_t)d * (size_t)capacity;

    const int taperLength = std::min(r, capacity);
    if (taperLength >= 2 && slotFade > 0.0f)
    {
        // Raised-cosine fade over both ends. The tail's gains mirror the head's, so only the head's
        // angles are generated (by rotation), and the untouched middle is never visited.
        const int length = taperLength;
        const double headZone = (double)slotFade * 0.5 * (double)(length - 1); // head: index < headZone
        const int headCount = (int)std::min((double)length, std::ceil(headZone));
        const double step = pi / headZone;
        const double stepCos = std::cos(step), stepSin = std::sin(step);
        double c = 1.0, sn = 0.0;
        for (int j = 0; j < headCount; ++j)
        {
            const auto gain = (float)((1.0 - c) * 0.5);
            s[j] *= gain;
            const int mirror = length - 1 - j;
            if (mirror >= headCount)
                s[mirror] *= gain;
            const double nc = c * stepCos - sn * stepSin;
            sn = sn * stepCos + c * stepSin;
            c = nc;
        }
    }

    slotLength[d] = r < 2 ? 1 : r;

    auto& picture = info.waveforms[d];
    if (capacity > 0)
    {
        const int length = std::min(slotLength[d], capacity);
        for (int i = 0; i < pictureSize; ++i)
            picture[i] = s[std::min(length - 1, (int)((long long)i * length / pictureSize))];

        // Sparse RMS: about 256 points are plenty to level a segment.
        const int stride = std::max(1, length / 256);
        double sum = 0.0;
        int count = 0;
        for (int i = 0; i < length; i += stride, ++count)
            sum += (double)s[i] * (double)s[i];
        slotRms[d] = (float)std::sqrt(sum / count);
        levelerRatio[d] = slotRms[d] > 0.0f ? std::clamp(0.25f / slotRms[d], 0.1f, 5.0f) : 5.0f;
    }
    else
    {
        std::fill(std::begin(picture), std::end(picture), 0.0f);
        slotRms[d] = 0.0f;
    }

    recPos = 0;
    recSlot = (d + 1) % numSlots;
}

float Chopper::processSample(float x) noexcept
{
    // Sample-and-hold.
    float a;
    if (++holdCounter < holdSamples)
    {
        a = heldSample;
    }
    else
    {
        holdCounter = 0;
        heldSample = x;
        a = x;
    }

    // Silence is judged on the raw input, so a held sample cannot prolong or cut a silent run.
    if (std::fabs(x) < silenceThreshold && std::fabs(prevInput) < silenceThreshold)
    {
        silent = silenceCount >= silenceRun;
        if (silenceCount < INT_MAX)
            ++silenceCount;
    }
    else
    {
        silenceCount = 0;
        silent = false;
    }

    const float level = a + dcOffset;
    prevInput = x;

    if (prevLevel < 0.0f && level > 0.0f && recordEnabled)
        closeSlot();

    if (recPos < capacity)
    {
        const int fadeStart = capacity - capacityFade;
        float g = 1.0f;
        if (recPos >= fadeStart)
            g = 1.0f - (float)(recPos - fadeStart) / (float)capacityFade;
        slotAudio[(size_t)recSlot * (size_t)capacity + (size_t)recPos] = a * g;
        ++recPos;
    }

    prevLevel = level;
    info.recSlot = recSlot;

    if (silent)
        return 0.0f;

    float v;
    if (xfadePos < xfadeLength && nextSlot >= 0)
    {
        // Equal-power crossfade; the outgoing side holds its position while the incoming one moves.
        v = readSlot(playSlot, playPos) * (float)xfadeCos + readSlot(nextSlot, nextPos) * (float)xfadeSin;
        ++xfadePos;
        nextPos += nextReversed ? -rate : rate;
        const double nc = xfadeCos * xfadeStepCos - xfadeSin * xfadeStepSin;
        xfadeSin = xfadeSin * xfadeStepCos + xfadeCos * xfadeStepSin;
        xfadeCos = nc;
        if (xfadePos >= xfadeLength)
        {
            playSlot = nextSlot;
            playPos = nextPos;
            playReversed = nextReversed;
            nextSlot = -1;
        }
    }
    else
    {
        v = readSlot(playSlot, playPos);
    }

    if (fadeInPos < fadeInLength)
    {
        v *= (float)fadeInPos * (1.0f / fadeInLength);
        ++fadeInPos;
    }

    if (levelerAmount > 0.001 && slotRms[playSlot] > 0.001)
        levelerTarget = 1.0f + levelerAmount * (levelerRatio[playSlot] - 1.0f);
    else
        levelerTarget = 1.0f;
    levelerGain += (levelerTarget - levelerGain) * 0.003f;

    if (samplesSinceJump < INT_MAX)
        ++samplesSinceJump;

    bool segmentEnded = false;
    if (!(xfadePos < xfadeLength && nextSlot >= 0))
    {
        playPos += playReversed ? -rate : rate;
        const int length = std::max(slotLength[playSlot], 1);
        segmentEnded = playReversed ? playPos < 0.0f : playPos >= (float)length;
        if (segmentEnded)
        {
            if (zcReverse)
            {
                // Bounce: carry on from the end just reached, the other way round, without a jump.
                playPos = playReversed ? 0.0f : (float)(length - 1);
                playReversed = !playReversed;
            }
            else
            {
                triggerSegmentChange(false, JumpType::endOfSegment);
            }
        }
    }

    if (!segmentEnded)
    {
        if (triggerPending)
        {
            // A request too close to the last jump is dropped, not kept for later.
            triggerPending = false;
            if (samplesSinceJump >= minTriggerGap)
                triggerSegmentChange(true, JumpType::externalTrigger);
        }
        else if (glitchProb > 0.0f && samplesSinceJump >= minGlitchGap && (quantAmount < 0.01 || quantGateOpen))
        {
            const float u = drawUniform();
            if ((double)glitchProb * 0.001 > (double)u)
                triggerSegmentChange(true, JumpType::randomGlitch);
        }
    }

    float out = v * levelerGain;
    if (bitDepth <= 23)
    {
        // Rounds to the nearest step, halves away from zero; just under one half so that a value
        // just under a half step is not pushed over by the addition's rounding.
        const auto q = (float)((1 << bitDepth) - 1);
        const float scaled = out * q;
        out = truncate(scaled + std::copysign(0.49999997f, scaled)) / q;
    }

    info.playSlot = playSlot;
    return out;
}

void Chopper::triggerSegmentChange(bool restartFadeIn, JumpType type) noexcept
{
    const bool crossfading = xfadePos < xfadeLength && nextSlot >= 0;
    int cap = maxCrossfade;
    switch (type)
    {
    case JumpType::endOfSegment:
        if (crossfading)
            return;
        break;
    case JumpType::randomGlitch:
        cap = std::min(maxCrossfade, 32);
        break;
    case JumpType::externalTrigger:
        cap = std::min(maxCrossfade, 64);
        break;
    }

    const int newest = ((recSlot - 1) % numSlots + numSlots) % numSlots;
    int target = newest;
    if (chaos > 0.001 && numSlots != 1)
    {
        const float u = drawUniform();
        if (chaos > u)
        {
            // A few tries for a slot with real content; otherwise stay on the playing slot.
            target = playSlot;
            for (int attempt = 0; attempt < 8; ++attempt)
            {
                const int candidate = drawSlot();
                if (slotLength[candidate] >= 2)
                {
                    target = candidate;
                    break;
                }
            }
        }
    }

    bool reversed = false;
    if (reverseProb > 0.0f)
        reversed = reverseProb > drawUniform();

    const int targetLength = std::max(slotLength[target], 1);
    xfadeLength = std::max(8, std::min(cap, std::min(targetLength, slotLength[playSlot]) / 4));
    xfadePos = 0;
    xfadeCos = 1.0;
    xfadeSin = 0.0;
    if (xfadeLength < rotationTableSize)
    {
        xfadeStepCos = crossfadeRotations[(size_t)xfadeLength].c;
        xfadeStepSin = crossfadeRotations[(size_t)xfadeLength].s;
    }
    else
    {
        xfadeStepCos = std::cos(0.5 * pi / xfadeLength);
        xfadeStepSin = std::sin(0.5 * pi / xfadeLength);
    }

    nextSlot = target;
    nextReversed = reversed;
    nextPos = reversed ? (float)(targetLength - 1) : 0.0f;
    samplesSinceJump = 0;
    if (restartFadeIn)
        fadeInPos = 0;
}
