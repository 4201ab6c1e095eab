#include "engine/Chopper.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>

namespace
{
constexpr double pi = 3.14159265358979323846;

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

} // namespace

float ChopperDetail::wrapPositionSlow(float p, float length) noexcept
{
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

Chopper::Chopper()
{
    std::random_device device;
    rng.seed(device());
    reset(44100.0);
}

void Chopper::publishInfo() noexcept
{
    info.recProgress = (float)live.recPos / (float)std::max(slotLength[live.recSlot], 1);

    // The slot numbers and the progress, then each picture redrawn since the last publish.
    using Range = SnapshotExchange<SegmentInfo>::ByteRange;
    Range ranges[1 + maxSlots];
    int count = 0;
    ranges[count++] = {0, offsetof(SegmentInfo, waveforms)};
    for (int slot = 0; slot < maxSlots; ++slot)
        if ((picturesChanged >> slot) & 1u)
            ranges[count++] = {offsetof(SegmentInfo, waveforms) + sizeof(info.waveforms[0]) * (size_t)slot,
                               sizeof(info.waveforms[0])};
    picturesChanged = 0;
    infoExchange.publishRanges(info, ranges, (std::size_t)count);
}

void Chopper::updateLevelerTargets() noexcept
{
    levelerTargetsAmount = levelerAmount;
    for (int slot = 0; slot < maxSlots; ++slot)
        levelerTargets[slot] =
            levelerAmount >= ChopperDetail::levelerBound && slotRms[slot] >= ChopperDetail::levelerBound
                ? 1.0f + levelerAmount * (levelerRatio[slot] - 1.0f)
                : 1.0f;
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

    live = Running{};
    triggerPending = false;

    info = SegmentInfo{};
    std::fill(std::begin(slotRms), std::end(slotRms), 0.0f);
    std::fill(std::begin(levelerRatio), std::end(levelerRatio), 1.0f);
    updateLevelerTargets();
    quantGateOpen = true;

    picturesChanged = ~0u;
    publishInfo();
}

int Chopper::drawSlot() noexcept
{
    // Outputs below 2^32 mod n are rejected, leaving a range that is a whole multiple of n.
    const auto n = (std::uint32_t)numSlots;
    // A power of two divides 2^32: nothing is rejected, and the remainder is the low bits.
    if ((n & (n - 1)) == 0)
        return (int)((std::uint32_t)rng() & (n - 1));
    const std::uint32_t rejectBelow = (0u - n) % n;
    for (;;)
    {
        const std::uint32_t x = rng();
        if (x >= rejectBelow)
            return (int)(x % n);
    }
}

void Chopper::closeSlot() noexcept
{
    const int r = live.recPos;
    const int d = live.recSlot;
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
    picturesChanged |= 1u << d;
    const float amount = levelerTargetsAmount;
    levelerTargets[d] = amount >= ChopperDetail::levelerBound && slotRms[d] >= ChopperDetail::levelerBound
                            ? 1.0f + amount * (levelerRatio[d] - 1.0f)
                            : 1.0f;

    live.recPos = 0;
    live.recSlot = (d + 1) % numSlots;
}

void Chopper::triggerSegmentChange(bool restartFadeIn, JumpType type) noexcept
{
    const bool crossfading = live.xfadePos < live.xfadeLength && live.nextSlot >= 0;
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

    // The slot before the one being recorded, wrapping round; the remainders only for a slot
    // number left over from more slots in use.
    const int recorded = live.recSlot;
    const int newest = recorded >= 1 && recorded <= numSlots ? recorded - 1
                       : recorded == 0                       ? numSlots - 1
                                                             : ((recorded - 1) % numSlots + numSlots) % numSlots;
    int target = newest;
    if (chaos > 0.001 && numSlots != 1)
    {
        const float u = drawUniform();
        if (chaos > u)
        {
            // A few tries for a slot with real content; otherwise stay on the playing slot.
            target = live.playSlot;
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
    live.xfadeLength = std::max(8, std::min(cap, std::min(targetLength, slotLength[live.playSlot]) / 4));
    live.xfadePos = 0;
    live.xfadeCos = 1.0;
    live.xfadeSin = 0.0;
    if (live.xfadeLength < rotationTableSize)
    {
        live.xfadeStepCos = crossfadeRotations[(size_t)live.xfadeLength].c;
        live.xfadeStepSin = crossfadeRotations[(size_t)live.xfadeLength].s;
    }
    else
    {
        live.xfadeStepCos = std::cos(0.5 * pi / live.xfadeLength);
        live.xfadeStepSin = std::sin(0.5 * pi / live.xfadeLength);
    }

    live.nextSlot = target;
    live.nextReversed = reversed;
    live.nextPos = reversed ? (float)(targetLength - 1) : 0.0f;
    live.samplesSinceJump = 0;
    if (restartFadeIn)
        live.fadeInPos = 0;
}
