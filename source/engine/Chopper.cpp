// The chopper's slots: preparation, closing a recorded slot, the choice of the next segment and
// the snapshot for the editor. The block loop is in ChopperBlock.cpp.
#include "engine/Chopper.h"
#include "engine/ChopperKernels.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

namespace
{
constexpr double pi = 3.14159265358979323846;

// Decided while the library loads, so the audio thread only reads a constant.
const KernelPath activePath = KernelPaths::active();

// Where the slot-close picture reads a short segment: i * length / 32 for each of its 32 points.
constexpr int pictureTableSize = 256;
const auto picturePositions = []
{
    std::array<std::array<std::uint8_t, Chopper::pictureSize>, pictureTableSize> t{};
    for (int length = 0; length < pictureTableSize; ++length)
        for (int i = 0; i < Chopper::pictureSize; ++i)
            t[(size_t)length][(size_t)i] = (std::uint8_t)(i * length / Chopper::pictureSize);
    return t;
}();

int saturatingInt(double v)
{
    if (!(v > 0.0))
        return 0;
    return v >= (double)INT_MAX ? INT_MAX : (int)v;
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
    info.recProgress = (float)live.recPos / (float)playedLength(live.recSlot);

    // The slot numbers and the progress, then each row of neighbouring pictures redrawn since the
    // last publish as one range (a row starting at slot 0 continues the first range): when every
    // slot closed, the whole snapshot is one copy.
    using Range = SnapshotExchange<SegmentInfo>::ByteRange;
    constexpr std::size_t pictureBytes = sizeof(info.waveforms[0]);
    Range ranges[1 + maxSlots];
    int count = 0;
    ranges[count++] = {0, offsetof(SegmentInfo, waveforms)};
    std::uint32_t changed = picturesChanged & ((1u << maxSlots) - 1u);
    while (changed != 0)
    {
        // Bits above the slots are clear, so the row ends at or before bit maxSlots.
        const int first = __builtin_ctz(changed);
        const int length = __builtin_ctz(~(changed >> first));
        changed &= ~0u << (first + length);
        const Range row = {offsetof(SegmentInfo, waveforms) + pictureBytes * (size_t)first,
                           pictureBytes * (size_t)length};
        Range& last = ranges[count - 1];
        if (last.offset + last.size == row.offset)
            last.size += row.size;
        else
            ranges[count++] = row;
    }
    picturesChanged = 0;
    infoExchange.publishRanges(info, ranges, (std::size_t)count);
}

void Chopper::updateLevelerTargets() noexcept
{
    levelerTargetsAmount = levelerAmount;
    for (int slot = 0; slot < maxSlots; ++slot)
        updateLevelerTarget(slot);
}

inline void Chopper::updateLevelerTarget(int slot) noexcept
{
    const float amount = levelerTargetsAmount;
    levelerTargets[slot] = amount >= ChopperDetail::levelerBound && slotRms[slot] >= ChopperDetail::levelerBound
                               ? 1.0f + amount * (levelerRatio[slot] - 1.0f)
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
    // A new size comes from the system as untouched zero pages, so nothing is cleared here and
    // memory is committed only as recording fills the slots.
    if (newCapacity != capacity || slotAudio.size() != (size_t)newCapacity * maxSlots)
    {
        slotAudio.allocate((size_t)newCapacity * maxSlots);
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

inline int Chopper::drawSlot() noexcept
{
    // Outputs below 2^32 mod n are rejected, leaving a range that is a whole multiple of n.
    const auto n = (std::uint32_t)numSlots;
    // A power of two divides 2^32: nothing is rejected, and the remainder is the low bits.
    if ((n & (n - 1)) == 0)
        return (int)(rng() & (n - 1));
    const std::uint32_t rejectBelow = (0u - n) % n;
    for (;;)
    {
        const std::uint32_t x = rng();
        if (x >= rejectBelow)
            return (int)(x % n);
    }
}

void Chopper::closeSlot(Running& run) noexcept
{
    const int r = run.recPos;
    const int d = run.recSlot;
    float* s = slotAudio.data() + (size_t)d * (size_t)capacity;

    const int taperLength = std::min(r, capacity);
    if (taperLength >= 2 && slotFade > 0.0f)
    {
        // Raised-cosine fade over both ends. The tail's gains mirror the head's, so only the head's
        // angles are generated (by rotation), and the untouched middle is never visited.
        const int length = taperLength;
        // Short segments come back at the same lengths again and again: their rotation is kept.
        Taper fresh;
        Taper& t = length < taperCacheSize ? taperCache[length] : fresh;
        if (length >= taperCacheSize || !ChopperDetail::sameBits(t.fade, slotFade))
        {
            const double headZone = (double)slotFade * 0.5 * (double)(length - 1); // head: index < headZone
            const double step = pi / headZone;
            t = {slotFade, (int)std::min((double)length, std::ceil(headZone)), std::cos(step), std::sin(step)};
        }
        const int headCount = t.headCount;
        const double stepCos = t.stepCos, stepSin = t.stepSin;
        double c = 1.0, sn = 0.0;
        for (int j = 0; j < headCount; ++j)
        {
            const auto gain = (float)((1.0 - c) * 0.5);
            s[j] *= gain;
            const int mirror = length - 1 - j;
            if (mirror >= headCount)
                s[mirror] *= gain;
            ChopperDetail::rotate(c, sn, stepCos, stepSin);
        }
    }

    slotLength[d] = r < 2 ? 1 : r;

    auto& picture = info.waveforms[d];
    if (capacity > 0)
    {
        const int length = std::min(slotLength[d], capacity);
        // The picture: the sample at i * length / pictureSize for each point i (below length for
        // every i). Sparse RMS: about 256 points are plenty to level a segment, added in index order.
        static_assert(pictureSize == 32, "the picture's positions are divided by a shift");
        const int stride = std::max(1, length / 256);
        double sum = 0.0;
        if (length < pictureTableSize)
        {
            // Short: the picture's positions from a table, and every point in the RMS.
            const std::uint8_t* const at = picturePositions[(size_t)length].data();
            sum = ChopperKernels::measureShort(s, at, picture, length, activePath);
        }
        else
        {
            if (length <= (1 << 26))
            {
                // Up to 2^26 samples the products fit 32 bits.
                const auto step = (std::uint32_t)length;
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 32
#endif
                for (int i = 0; i < pictureSize; ++i)
                    picture[i] = s[((std::uint32_t)i * step) >> 5];
            }
            else
            {
                for (int i = 0; i < pictureSize; ++i)
                    picture[i] = s[(std::uint64_t)i * (std::uint64_t)length / pictureSize];
            }

            if (stride == 1)
            {
                sum = ChopperKernels::sumOfSquares(s, length);
            }
            else
            {
                // Four points a turn, added in the same order as one at a time.
                const auto square = [](float v) { return (double)v * (double)v; };
                int i = 0;
                for (; i + 3 * stride < length; i += 4 * stride)
                {
                    sum += square(s[i]);
                    sum += square(s[i + stride]);
                    sum += square(s[i + 2 * stride]);
                    sum += square(s[i + 3 * stride]);
                }
                for (; i < length; i += stride)
                    sum += square(s[i]);
            }
        }
        const int count = (length + stride - 1) / stride;
        slotRms[d] = (float)std::sqrt(sum / count);
        levelerRatio[d] = slotRms[d] > 0.0f ? std::clamp(0.25f / slotRms[d], 0.1f, 5.0f) : 5.0f;
    }
    else
    {
        std::fill(std::begin(picture), std::end(picture), 0.0f);
        slotRms[d] = 0.0f;
    }
    picturesChanged |= 1u << d;
    updateLevelerTarget(d);

    run.recPos = 0;
    run.recSlot = (d + 1) % numSlots;
}

bool Chopper::triggerSegmentChange(Running& r, bool restartFadeIn, JumpType type) noexcept
{
    const bool crossfading = r.nextSlot >= 0;
    int cap = maxCrossfade;
    switch (type)
    {
    case JumpType::endOfSegment:
        if (crossfading)
            return false;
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
    const int recorded = r.recSlot;
    const int newest = recorded >= 1 && recorded <= numSlots ? recorded - 1
                       : recorded == 0                       ? numSlots - 1
                                                             : ((recorded - 1) % numSlots + numSlots) % numSlots;
    int target = newest;
    if (ChopperDetail::drawsForChaos(chaos, numSlots))
    {
        const float u = drawUniform();
        if (chaos > u)
        {
            // A few tries for a slot with real content; otherwise stay on the playing slot.
            target = r.playSlot;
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
    if (ChopperDetail::drawsForReverse(reverseProb))
        reversed = reverseProb > drawUniform();

    const int targetLength = playedLength(target);
    r.xfadeLength = std::max(8, std::min(cap, std::min(targetLength, slotLength[r.playSlot]) / 4));
    r.xfadePos = 0;
    r.xfadeCos = 1.0;
    r.xfadeSin = 0.0;
    if (r.xfadeLength < ChopperKernels::crossfadeLengths)
    {
        r.xfadeStepCos = ChopperKernels::crossfadeRotations[(size_t)r.xfadeLength].c;
        r.xfadeStepSin = ChopperKernels::crossfadeRotations[(size_t)r.xfadeLength].s;
    }
    else
    {
        r.xfadeStepCos = std::cos(0.5 * pi / r.xfadeLength);
        r.xfadeStepSin = std::sin(0.5 * pi / r.xfadeLength);
    }

    r.nextSlot = target;
    r.nextReversed = reversed;
    r.nextPos = reversed ? (float)(targetLength - 1) : 0.0f;
    r.samplesSinceJump = 0;
    if (restartFadeIn)
        r.fadeInPos = 0;
    return true;
}
