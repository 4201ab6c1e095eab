#include "engine/Chopper.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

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

// The common case: no crossfade, no fade-in, no request waiting, a rate that is a finite number
// of at least 0, the playing slot within its capacity and a read position of at least 0, and per
// sample neither silence, nor a slot close, nor the capacity fade, nor an event. Those samples
// take the same steps as step(), with everything that cannot change during such a run worked out
// once: with such a rate the position moves only towards the segment's end, so reads stay inside
// the slot, except when playing backwards from beyond the end of a slot that closed shorter. A
// lane is one chopper's run, held in locals: canTake(i) says whether sample i is such a sample
// (without changing anything), take(i) processes it, finish() writes the state back and makes the
// segment change that ended the run.
template <bool Quantise> class Chopper::SteadyLane
{
public:
    SteadyLane(Chopper& owner, const Running& r, const Fixed& k, float* samplesIn)
        : chopper(owner), samples(samplesIn), slot(r.playSlot), s(k.audio + (size_t)r.playSlot * (size_t)k.capacity),
          length(std::max(owner.slotLength[r.playSlot], 1)), lengthF((float)length), lastIndex(length - 1),
          last((float)lastIndex), target(owner.levelerTargets[r.playSlot]),
          record(k.audio + (size_t)r.recSlot * (size_t)k.capacity),
          // A crossing closes a slot only while recording is on; otherwise no level is below -infinity.
          crossingBelow(k.recordEnabled ? 0.0f : -std::numeric_limits<float>::infinity()),
          // The gate does not change during a run, and sinceJump stays below INT_MAX in it: without
          // glitches, or with the gate shut, the test never passes.
          glitchGap(k.glitchProb > 0.0f && (k.gateAlwaysOpen || r.quantGateOpen) ? k.minGlitchGap : INT_MAX),
          glitchProb(k.glitchProb), q(k.q), dcOffset(k.dcOffset), holdSamples(k.holdSamples), zcReverse(k.zcReverse),
          holdCounter(r.holdCounter), heldSample(r.heldSample), prevInput(r.prevInput),
          prevQuiet(std::fabs(r.prevInput) <= ChopperDetail::silenceBound), prevLevel(r.prevLevel), recPos(r.recPos),
          playPos(r.playPos), reversed(r.playReversed), advance(reversed ? -k.rate : k.rate), gain(r.levelerGain),
          sinceJump(r.samplesSinceJump)
    {
    }

    // The end of the run at the latest: below it the write gain is 1 (no capacity fade).
    static int limit(const Running& r, const Fixed& k, int from, int to) noexcept
    {
        const int recordLimit = std::max(0, std::min(k.capacity, k.fadeStart));
        return std::min(to, from + std::max(0, recordLimit - r.recPos));
    }

    bool canTake(int i) noexcept
    {
        x = samples[i];
        quiet = std::fabs(x) <= ChopperDetail::silenceBound;
        nextHold = holdCounter + 1;
        takeHeld = nextHold >= holdSamples;
        a = takeHeld ? x : heldSample;
        level = a + dcOffset;
        return !((quiet && prevQuiet) || (prevLevel < crossingBelow && level > 0.0f));
    }

    void take(int i) noexcept
    {
        holdCounter = takeHeld ? 0 : nextHold;
        heldSample = a;
        prevInput = x;
        prevQuiet = quiet;
        record[recPos++] = a;
        prevLevel = level;

        float v;
        if (playPos < lengthF)
        {
            const float m = playPos > last ? last : playPos;
            const int i0 = (int)m;
            const int i1 = std::min(i0 + 1, lastIndex);
            const float f = m - (float)i0;
            v = s[i0] + (s[i1] - s[i0]) * f;
        }
        else
        {
            // Playing backwards from beyond the end of a slot that closed shorter: reads wrap.
            v = chopper.readSlot(slot, playPos);
        }

        gain += (target - gain) * 0.003f;
        ++sinceJump;

        playPos += advance;
        if (reversed ? playPos < 0.0f : playPos >= lengthF)
        {
            if (zcReverse)
            {
                // Bounce: carry on from the end just reached, the other way round, without a jump.
                playPos = reversed ? 0.0f : last;
                reversed = !reversed;
                advance = -advance;
            }
            else
            {
                jumped = true;
                jump = JumpType::endOfSegment;
            }
        }
        else if (sinceJump >= glitchGap)
        {
            const float u = chopper.drawUniform();
            jumped = (double)glitchProb * 0.001 > (double)u;
        }

        float out = v * gain;
        if constexpr (Quantise)
        {
            const float scaled = out * q;
            out = ChopperDetail::truncate(scaled + std::copysign(0.49999997f, scaled)) / q;
        }
        samples[i] = out;
    }

    // After `taken` samples: the state back into `r`, then the segment change if one ended the run
    // (in step() it comes before the output is formed, but changes nothing that forms it).
    void finish(Running& r, int taken) noexcept
    {
        if (taken <= 0)
            return;
        r.holdCounter = holdCounter;
        r.heldSample = heldSample;
        r.prevInput = prevInput;
        r.prevLevel = prevLevel;
        r.recPos = recPos;
        r.playPos = playPos;
        r.playReversed = reversed;
        r.levelerGain = gain;
        r.samplesSinceJump = sinceJump;
        r.silenceCount = 0;
        r.silent = false;
        r.levelerTarget = target;
        if (jumped)
        {
            chopper.live = r;
            chopper.triggerSegmentChange(jump != JumpType::endOfSegment, jump);
            r = chopper.live;
        }
    }

    bool jumped = false;

private:
    Chopper& chopper;
    float* const samples;
    const int slot;
    const float* const s;
    const int length;
    const float lengthF;
    const int lastIndex;
    const float last;
    const float target;
    float* const record;
    const float crossingBelow;
    const int glitchGap;
    const float glitchProb;
    const float q;
    const float dcOffset;
    const int holdSamples;
    const bool zcReverse;

    int holdCounter;
    float heldSample;
    float prevInput;
    bool prevQuiet;
    float prevLevel;
    int recPos;
    float playPos;
    bool reversed;
    float advance;
    float gain;
    int sinceJump;
    JumpType jump = JumpType::randomGlitch;

    // The sample under test, kept for take().
    float x = 0.0f;
    bool quiet = false;
    int nextHold = 0;
    bool takeHeld = false;
    float a = 0.0f;
    float level = 0.0f;
};

inline bool Chopper::steadyReady(const Running& r, const Fixed& k, int from, int to) const noexcept
{
    return !r.triggerPending && k.capacity > 0 && !(r.xfadePos < r.xfadeLength && r.nextSlot >= 0) &&
           r.fadeInPos >= ChopperDetail::fadeInLength &&
           // Finite and not negative: the playing position then moves only towards the segment's end.
           k.rate >= 0.0f && k.rate <= std::numeric_limits<float>::max() && slotLength[r.playSlot] <= k.capacity &&
           r.playPos >= 0.0f && r.samplesSinceJump < INT_MAX - (to - from);
}

template <bool Quantise>
inline int Chopper::steadyRun(Running& r, const Fixed& k, float* samples, int from, int to) noexcept
{
    to = SteadyLane<Quantise>::limit(r, k, from, to);
    SteadyLane<Quantise> lane(*this, r, k, samples);
    int i = from;
    while (i < to && lane.canTake(i))
    {
        lane.take(i++);
        if (lane.jumped)
            break;
    }
    lane.finish(r, i - from);
    return i;
}

// The samples of a crossfade, the one that completes it included, with no request waiting, a rate
// that is a finite number of at least 0, the incoming slot within its capacity and its read
// position inside it, and per sample neither silence, nor a slot close, nor the capacity fade, nor
// an event: the
// same steps as step(), with the state in locals. The outgoing side holds its position, so unless
// it is the slot being recorded its value is read once. Returns the index of the first sample it
// did not process; the completing sample, or a jump, ends the run after its sample.
inline int Chopper::crossfadeRun(Running& r, const Fixed& k, float* samples, int from, int to) noexcept
{
    using namespace ChopperDetail;

    if (!(k.rate >= 0.0f && k.rate <= std::numeric_limits<float>::max()) || slotLength[r.nextSlot] > k.capacity)
        return from;

    const int outSlot = r.playSlot;
    const bool outgoingFixed = outSlot != r.recSlot;
    const float outgoing = readSlot(outSlot, r.playPos);
    const float outTarget = levelerTargets[outSlot];
    const int inSlot = r.nextSlot;
    const float* const in = k.audio + (size_t)inSlot * (size_t)k.capacity;
    const int inLength = std::max(slotLength[inSlot], 1);
    const auto inLengthF = (float)inLength;
    const int inLastIndex = inLength - 1;
    const auto inLast = (float)inLastIndex;
    float* const record = k.audio + (size_t)r.recSlot * (size_t)k.capacity;
    const int recordLimit = std::max(0, std::min(k.capacity, k.fadeStart)); // below it the write gain is 1
    to = std::min(to, from + std::max(0, recordLimit - r.recPos));
    if (r.samplesSinceJump >= INT_MAX - (to - from))
        return from;
    const float crossingBelow = k.recordEnabled ? 0.0f : -std::numeric_limits<float>::infinity();
    const float nextAdvance = r.nextReversed ? -k.rate : k.rate;
    // The gate does not change during a run: without glitches, or with the gate shut, no draw.
    const int glitchGap = k.glitchProb > 0.0f && (k.gateAlwaysOpen || r.quantGateOpen) ? k.minGlitchGap : INT_MAX;

    int holdCounter = r.holdCounter;
    float heldSample = r.heldSample;
    float prevInput = r.prevInput;
    bool prevQuiet = std::fabs(prevInput) <= silenceBound;
    float prevLevel = r.prevLevel;
    int recPos = r.recPos;
    float nextPos = r.nextPos;
    int xfadePos = r.xfadePos;
    double xfadeCos = r.xfadeCos, xfadeSin = r.xfadeSin;
    const double stepCos = r.xfadeStepCos, stepSin = r.xfadeStepSin;
    int fadeInPos = r.fadeInPos;
    float gain = r.levelerGain;
    float target = r.levelerTarget;
    int sinceJump = r.samplesSinceJump;

    bool completed = false;
    float playPos = r.playPos;
    bool reversed = r.playReversed;
    bool jumped = false;
    auto jump = JumpType::randomGlitch;

    int i = from;
    while (i < to)
    {
        const float x = samples[i];
        const bool quiet = std::fabs(x) <= silenceBound;
        const int nextHold = holdCounter + 1;
        const bool takeHeld = nextHold >= k.holdSamples;
        const float a = takeHeld ? x : heldSample;
        const float level = a + k.dcOffset;
        if ((quiet && prevQuiet) || (prevLevel < crossingBelow && level > 0.0f) ||
            !(nextPos >= 0.0f && nextPos < inLengthF))
            break;

        holdCounter = takeHeld ? 0 : nextHold;
        heldSample = a;
        prevInput = x;
        prevQuiet = quiet;
        record[recPos++] = a;
        prevLevel = level;

        // Equal-power crossfade; the outgoing side holds its position while the incoming one moves.
        const float from0 = outgoingFixed ? outgoing : readSlot(outSlot, r.playPos);
        const float m = nextPos > inLast ? inLast : nextPos;
        const int i0 = (int)m;
        const int i1 = std::min(i0 + 1, inLastIndex);
        const float f = m - (float)i0;
        const float to0 = in[i0] + (in[i1] - in[i0]) * f;
        float v = from0 * (float)xfadeCos + to0 * (float)xfadeSin;
        ++xfadePos;
        nextPos += nextAdvance;
        const double nc = xfadeCos * stepCos - xfadeSin * stepSin;
        xfadeSin = xfadeSin * stepCos + xfadeCos * stepSin;
        xfadeCos = nc;
        completed = xfadePos >= r.xfadeLength;

        if (fadeInPos < fadeInLength)
        {
            v *= (float)fadeInPos * (1.0f / fadeInLength);
            ++fadeInPos;
        }

        target = completed ? levelerTargets[inSlot] : outTarget;
        gain += (target - gain) * 0.003f;
        ++sinceJump;

        bool ended = false;
        if (completed)
        {
            // The incoming side now plays on its own and moves on from where it got to.
            reversed = r.nextReversed;
            playPos = nextPos + (reversed ? -k.rate : k.rate);
            ended = !(playPos >= 0.0f && playPos < inLengthF);
            if (ended)
            {
                if (k.zcReverse)
                {
                    playPos = reversed ? 0.0f : inLast;
                    reversed = !reversed;
                }
                else
                {
                    jumped = true;
                    jump = JumpType::endOfSegment;
                }
            }
        }
        if (!ended && sinceJump >= glitchGap)
        {
            const float u = drawUniform();
            jumped = (double)k.glitchProb * 0.001 > (double)u;
        }

        float out = v * gain;
        if (k.quantise)
        {
            const float scaled = out * k.q;
            out = truncate(scaled + std::copysign(0.49999997f, scaled)) / k.q;
        }
        samples[i++] = out;
        if (completed || jumped)
            break;
    }

    if (i > from)
    {
        r.holdCounter = holdCounter;
        r.heldSample = heldSample;
        r.prevInput = prevInput;
        r.prevLevel = prevLevel;
        r.recPos = recPos;
        r.nextPos = nextPos;
        r.xfadePos = xfadePos;
        r.xfadeCos = xfadeCos;
        r.xfadeSin = xfadeSin;
        r.fadeInPos = fadeInPos;
        r.levelerGain = gain;
        r.levelerTarget = target;
        r.samplesSinceJump = sinceJump;
        r.silenceCount = 0;
        r.silent = false;
        if (completed)
        {
            r.playSlot = inSlot;
            r.playPos = playPos;
            r.playReversed = reversed;
            r.nextSlot = -1;
        }
        if (jumped)
        {
            live = r;
            triggerSegmentChange(jump != JumpType::endOfSegment, jump);
            r = live;
        }
    }
    return i;
}

inline int Chopper::runEnd(Running& r, const std::uint8_t* events, int from, int to) noexcept
{
    auto next = [events, to](int i)
    {
        // Eight events at a time while they are all empty.
        for (std::uint64_t word; i + 8 <= to; i += 8)
        {
            std::memcpy(&word, events + i, sizeof word);
            if (word != 0)
                break;
        }
        while (i < to && events[i] == 0)
            ++i;
        return i;
    };
    if (from >= to)
        return to;
    const int at = next(from);
    if (at != from || (events[from] & eventJumpRequest))
        return at;
    if (events[from] & eventGateUpdate)
        r.quantGateOpen = (events[from] & eventGateOpen) != 0;
    return next(from + 1);
}

inline int Chopper::otherRun(Running& r, const Fixed& k, float* samples, const std::uint8_t* events, int from,
                             int to) noexcept
{
    if (!r.triggerPending && k.capacity > 0 && r.xfadePos < r.xfadeLength && r.nextSlot >= 0)
    {
        const int i = crossfadeRun(r, k, samples, from, runEnd(r, events, from, to));
        if (i > from)
            return i;
    }
    const std::uint8_t e = events[from];
    if (e & eventJumpRequest)
        r.triggerPending = true;
    if (e & eventGateUpdate)
        r.quantGateOpen = (e & eventGateOpen) != 0;
    samples[from] = step<true>(r, k, samples[from]);
    return from + 1;
}

void Chopper::processBlock(float* samples, int numSamples, const std::uint8_t* events) noexcept
{
    const Fixed k = fixedSettings();
    Running r = live;
    r.triggerPending = triggerPending;
    r.quantGateOpen = quantGateOpen;
    for (int i = 0; i < numSamples;)
    {
        if (steadyReady(r, k, i, numSamples))
        {
            // A gate change taken here is taken again (to the same effect) if no steady sample follows.
            const int end = runEnd(r, events, i, numSamples);
            const int next =
                k.quantise ? steadyRun<true>(r, k, samples, i, end) : steadyRun<false>(r, k, samples, i, end);
            if (next > i)
            {
                i = next;
                continue;
            }
        }
        i = otherRun(r, k, samples, events, i, numSamples);
    }
    live = r;
    triggerPending = r.triggerPending;
    quantGateOpen = r.quantGateOpen;
    // A silent sample changes no slot, so these equal what every sample would have published.
    info.recSlot = r.recSlot;
    info.playSlot = r.playSlot;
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
