// The block loop: Chopper::processBlock and the lane that takes a block's samples. The per-sample
// reference it reproduces is step(), in ChopperReference.h; the rules they share are in
// ChopperRules.h.
#include "engine/Chopper.h"
#include "engine/ChopperKernels.h"

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <cstring>
#include <limits>

#if VORTREL_SSE2
#include <emmintrin.h>
#endif
#if VORTREL_NEON
#include <arm_neon.h>
#endif

// The lane's state stays in registers only while every part of the loop is inlined into it: one
// part left out of line would take the lane's address and keep its state in memory.
#if defined(__GNUC__) || defined(__clang__)
#define VORTREL_ALWAYS_INLINE __attribute__((always_inline))
#else
#define VORTREL_ALWAYS_INLINE
#endif

#if VORTREL_NEON
namespace
{
// The first lane of a NEON comparison that holds, or 4 when none does.
inline int firstLane(uint32x4_t found) noexcept
{
    const std::uint64_t halves = vget_lane_u64(vreinterpret_u64_u16(vmovn_u32(found)), 0);
    return halves == 0 ? 4 : __builtin_ctzll(halves) / 16;
}
} // namespace
#endif

namespace
{
// Below this many samples a unit-rate run costs more to set up than it saves.
constexpr int unitPlayMinimum = 16;

// Decided while the library loads: the block loops with the scans and kernels of four lanes (SSE2
// on the SSE2 and AVX2 paths, the lane having no AVX2 loops of its own; NEON on the NEON path) are
// the second four of processBlock's runs.
const int blockPath = KernelPaths::active() == KernelPath::plain ? 0 : 4;
} // namespace

// The block loop. On real material segments last tens of samples, so a chopper crossfades for much
// of the time and meets a crossing, a segment end or a crossfade end every few samples: the loop
// must not pay for setting anything up again at each of them. So there is one loop, and it keeps
// the whole state in locals for the block. Each sample is either a plain one, which the lane takes
// itself (playing or crossfading, with segment ends, bounces, crossfade ends and random jumps),
// or one that needs more (a slot to close, silence, an outside request, the capacity fade): then
// the lane parks its state in `live`, hands the sample to step() and takes the state back. What
// depends only on a slot or a setting (where the slot starts, its lengths, its leveler target,
// the outgoing side of a crossfade) is worked out when the lane takes its state, not per sample.
// A sample the lane takes goes through the same operations in the same order as in step(), so the
// output is the same bit for bit.
template <bool Hold, bool Leveler, bool Vec4> class Chopper::Lane
{
public:
    Lane(Chopper& owner, const Fixed& settings)
        : chopper(owner), k(settings), holdSamples(settings.holdSamples), dcOffset(settings.dcOffset),
          glitchThreshold(ChopperDetail::randomJumpThreshold(settings.glitchProb)),
          recordLimit(std::max(0, std::min(settings.capacity, settings.fadeStart))),
          // A crossing closes a slot only while recording is on; otherwise no level is below -infinity.
          crossingBelow(settings.recordEnabled ? 0.0f : -std::numeric_limits<float>::infinity()),
          zcReverse(settings.zcReverse)
    {
    }

    // Takes the state from `r` and works out what depends on it.
    VORTREL_ALWAYS_INLINE void resume(const Running& r) noexcept
    {
        // The lane's samples are not silent and follow one that was not, so they find the silence
        // count at 0 and leave it there; the first sample after a silent one, a request waiting or
        // a count left from a longer hold goes to step(), which then sets them right.
        const bool slowNext =
            r.triggerPending || r.prevQuiet || r.silenceCount != 0 || r.silent || (!Hold && r.holdCounter != 0);
        holdCounter = r.holdCounter;
        heldSample = r.heldSample;
        prevLevel = r.prevLevel;
        float* const slotStart = k.audio + (size_t)r.recSlot * (size_t)k.capacity;
        record = resumedAt = slotStart + r.recPos;
        // Below the capacity fade a recorded sample is written at full gain.
        stop = slowNext ? record : slotStart + std::max(r.recPos, recordLimit);
        gateOpen = r.quantGateOpen;
        updateGlitchGap();

        play = voice(r.playSlot);
        playPos = r.playPos;
        reversed = r.playReversed;
        advance = reversed ? -k.rate : k.rate;
        takeTransition(r);
        // A crossfade the segment change started stands on its curve: it took the rotation the curve
        // was made with and has moved by it since. What the lane takes up from outside is held to that.
        if (crossfading && curve != nullptr &&
            !(stepCos == curve[1].c && stepSin == curve[1].s && xfadePos >= 0 && xfadePos < xfadeLength &&
              xfadeCos == curve[xfadePos].c && xfadeSin == curve[xfadePos].s))
            curve = nullptr;
        gain = r.levelerGain;
    }

    // The crossfade, fade-in and jump count as the state holds them: on resuming, and after a
    // segment change has set them.
    VORTREL_ALWAYS_INLINE void takeTransition(const Running& r) noexcept
    {
        nextPos = r.nextPos;
        xfadePos = r.xfadePos;
        xfadeLength = r.xfadeLength;
        xfadeCos = r.xfadeCos;
        xfadeSin = r.xfadeSin;
        stepCos = r.xfadeStepCos;
        stepSin = r.xfadeStepSin;
        fadeInPos = r.fadeInPos;
        sinceJump = r.samplesSinceJump;
        crossfading = r.nextSlot >= 0;
        if (crossfading)
            startCrossfade(r);
    }

    // The incoming side of the crossfade in `r`, and the outgoing side's read.
    VORTREL_ALWAYS_INLINE void startCrossfade(const Running& r) noexcept
    {
        next = voice(r.nextSlot);
        nextReversed = r.nextReversed;
        nextAdvance = nextReversed ? -k.rate : k.rate;
        takeOutgoing(r);
        // The steady loop reads the angle from the crossfade's curve, where its length has one.
        curve = (unsigned)xfadeLength < (unsigned)ChopperKernels::crossfadeLengths
                    ? ChopperKernels::crossfadeCurveStarts[(size_t)xfadeLength]
                    : nullptr;
    }

    // The outgoing side holds its position: unless its slot is being recorded, it reads the same
    // value all through the crossfade. Taken again whenever its slot or the slot recorded changes.
    VORTREL_ALWAYS_INLINE void takeOutgoing(const Running& r) noexcept
    {
        outgoingLive = play.slot == r.recSlot;
        outgoingAt = ChopperDetail::readPosition(playPos, play.lengthF, play.last);
        outgoing = ChopperDetail::interpolateAt(play.audio, play.lastIndex, outgoingAt);
    }

    // Writes the state back to `r`.
    VORTREL_ALWAYS_INLINE void park(Running& r) const noexcept
    {
        r.holdCounter = holdCounter;
        if constexpr (Hold)
            r.heldSample = heldSample;
        else if (record != resumedAt)
            r.heldSample = record[-1]; // without a hold, the held sample is the input just recorded
        r.prevLevel = prevLevel;
        r.recPos += (int)(record - resumedAt);
        r.quantGateOpen = gateOpen;
        r.playSlot = play.slot;
        r.playPos = playPos;
        r.playReversed = reversed;
        r.nextPos = nextPos;
        r.xfadePos = xfadePos;
        r.xfadeCos = xfadeCos;
        r.xfadeSin = xfadeSin;
        if (!crossfading)
            r.nextSlot = -1;
        r.fadeInPos = fadeInPos;
        r.levelerGain = gain;
        r.samplesSinceJump = (int)std::min<std::int64_t>(sinceJump, INT_MAX);
    }

    // Closes the slot being recorded, as step() does at a crossing, and moves recording on to the
    // next slot. What the lane keeps of the closed slot (its lengths and leveler target, the
    // outgoing side of a crossfade) is taken again.
    VORTREL_ALWAYS_INLINE void closeSlot(Running& r) noexcept
    {
        const int closed = r.recSlot;
        r.recPos += (int)(record - resumedAt);
        chopper.closeSlot(r);
        float* const slotStart = k.audio + (size_t)r.recSlot * (size_t)k.capacity;
        record = resumedAt = slotStart;
        stop = slotStart + recordLimit;
        if (play.slot == closed)
            play = voice(closed);
        if (crossfading)
        {
            if (next.slot == closed)
                next = voice(closed);
            // The outgoing side reads anew only if its slot was the one closed (its length and
            // fade changed) or is the one now recorded.
            if (play.slot == closed || play.slot == r.recSlot)
                takeOutgoing(r);
        }
    }

    // What the block's events ask before the sample they stand at.
    VORTREL_ALWAYS_INLINE void takeEvent(Running& r, std::uint8_t e) noexcept
    {
        if (e & eventJumpRequest)
        {
            r.triggerPending = true;
            stop = record;
        }
        if (e & eventGateUpdate)
        {
            gateOpen = (e & eventGateOpen) != 0;
            updateGlitchGap();
        }
    }

    // Samples from `from` to `to`, no event among them after the first: runs of plain samples, each
    // found by a scan of the input before any of it is overwritten, with the samples that need
    // step() in between.
    VORTREL_ALWAYS_INLINE void run(Running& r, float* samples, int from, int to) noexcept
    {
        // Where the last search stopped: a sample the lane cannot take itself, or `to`. The lane's
        // runs do not change what the search found, so on reaching it there is no need to look again.
        int found = -1;
        for (int i = from; i < to;)
        {
            const std::ptrdiff_t room = stop - record;
            if (found != i)
                found = plainUntil(samples, i, to, holdCounter, heldSample, prevLevel);
            int plainEnd = std::min(found, i + (int)std::min<std::ptrdiff_t>(room, to - i));
            if (plainEnd <= i)
            {
                // A crossing that is all the sample needs: the lane closes the slot and takes the
                // sample as a plain one, recorded at the new slot's start at full gain.
                if (room > 0 && recordLimit > 0 && !(std::fabs(samples[i]) <= ChopperDetail::silenceBound))
                {
                    closeSlot(r);
                    // The sample is taken (with a hold, only a take crosses) and its level is above
                    // zero, so the search goes on from the next one as if the sample were behind it.
                    plainEnd = i + 1;
                    if (plainEnd < to)
                    {
                        found = plainUntil(samples, plainEnd, to, 0, samples[i], samples[i] + dcOffset);
                        plainEnd = std::min(found, i + (int)std::min<std::ptrdiff_t>(stop - record, to - i));
                    }
                }
                else
                {
                    park(r);
                    samples[i] = chopper.step<false>(r, k, samples[i]);
                    resume(r);
                    ++i;
                    continue;
                }
            }
            while (i < plainEnd)
                i = crossfading ? crossfadeRun(r, samples, i, plainEnd) : playRun(r, samples, i, plainEnd);
            // The level the last of them left: its held sample, recorded at full gain.
            prevLevel = record[-1] + dcOffset;
        }
    }

private:
    // What reading and ending a slot need, from its length when the lane takes its state.
    struct Voice
    {
        int slot;
        const float* audio;
        int lastIndex; // of the readable length: the length, at least 1, at most the capacity
        float lengthF; // the readable length
        float last;    // lastIndex as a float
        float end;     // the length, at least 1: a segment played forwards ends there
        float endLast; // where a bounce at the end turns round
        float target;  // the leveler's target while the slot plays
    };

    VORTREL_ALWAYS_INLINE Voice voice(int slot) const noexcept
    {
        const int length = chopper.playedLength(slot);
        const int readable = std::min(length, k.capacity);
        return {slot,
                k.audio + (size_t)slot * (size_t)k.capacity,
                readable - 1,
                (float)readable,
                (float)(readable - 1),
                (float)length,
                (float)(length - 1),
                chopper.levelerTargets[slot]};
    }

    VORTREL_ALWAYS_INLINE static float read(const Voice& v, float pos) noexcept
    {
        return ChopperDetail::interpolate(v.audio, v.lastIndex, v.lengthF, v.last, pos);
    }

    void updateGlitchGap() noexcept
    {
        // Without glitches, or with the gate shut, no count of samples reaches the gap.
        glitchGap =
            ChopperDetail::drawsForGlitch(k.glitchProb) && (k.gateAlwaysOpen || gateOpen) ? k.minGlitchGap : INT64_MAX;
    }

    // The first sample from `i` on (before `to`) that the lane cannot take itself: a silent one or
    // one whose level crosses upwards (with recording on). Reads only the input, so it runs ahead
    // of the samples it is about to overwrite.
    // `counter`, `held` and `level` are the hold's count, the held sample and the level as they
    // stand before sample `i`.
    VORTREL_ALWAYS_INLINE int plainUntil(const float* x, int i, int to, int counter, float held, float level) noexcept
    {
        using ChopperDetail::silenceBound;
        // The first sample against the level before it, and its hold.
        {
            if constexpr (Hold)
                ChopperDetail::hold(counter, held, x[i], holdSamples);
            else
                held = x[i];
            if (std::fabs(x[i]) <= silenceBound || (level < crossingBelow && held + dcOffset > 0.0f))
                return i;
        }
        int j = i + 1;
        if constexpr (!Hold)
        {
#if VORTREL_SSE2
            // Four at a time: each sample against the one before it, which is still input here.
            const __m128 bound = _mm_set1_ps(silenceBound);
            const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
            const __m128 dc = _mm_set1_ps(dcOffset);
            const __m128 below = _mm_set1_ps(crossingBelow);
            const __m128 zero = _mm_setzero_ps();
            for (; Vec4 && j + 4 <= to; j += 4)
            {
                const __m128 now = _mm_loadu_ps(x + j);
                const __m128 before = _mm_loadu_ps(x + j - 1);
                const __m128 quiet = _mm_cmple_ps(_mm_and_ps(now, magnitude), bound);
                const __m128 crossing =
                    _mm_and_ps(_mm_cmplt_ps(_mm_add_ps(before, dc), below), _mm_cmplt_ps(zero, _mm_add_ps(now, dc)));
                const int found = _mm_movemask_ps(_mm_or_ps(quiet, crossing));
                if (found != 0)
                    return j + __builtin_ctz((unsigned)found);
            }
#elif VORTREL_NEON
            // The same comparisons with NEON.
            const float32x4_t bound = vdupq_n_f32(silenceBound);
            const float32x4_t dc = vdupq_n_f32(dcOffset);
            const float32x4_t below = vdupq_n_f32(crossingBelow);
            const float32x4_t zero = vdupq_n_f32(0.0f);
            for (; Vec4 && j + 4 <= to; j += 4)
            {
                const float32x4_t now = vld1q_f32(x + j);
                const float32x4_t before = vld1q_f32(x + j - 1);
                const uint32x4_t quiet = vcleq_f32(vabsq_f32(now), bound);
                const uint32x4_t crossing =
                    vandq_u32(vcltq_f32(vaddq_f32(before, dc), below), vcltq_f32(zero, vaddq_f32(now, dc)));
                const int found = firstLane(vorrq_u32(quiet, crossing));
                if (found < 4)
                    return j + found;
            }
#endif
            for (; j < to; ++j)
                if (std::fabs(x[j]) <= silenceBound || (x[j - 1] + dcOffset < crossingBelow && x[j] + dcOffset > 0.0f))
                    return j;
            return to;
        }
        else
        {
            // Between two takes the level stays as it is, so only a take can cross. A stretch at a
            // time, so that a crossing soon after `i` ends the search for silence too.
            level = held + dcOffset;
            int take = j + std::max(0, holdSamples - 1 - counter);
            for (int stretchEnd = j; j < to; j = stretchEnd)
            {
                stretchEnd = std::min(to, j + 32);
                // Samples before `clearTo` are known not to be silent from an earlier search.
                if (clearTo < stretchEnd)
                    clearTo = firstQuiet(x, std::max(j, clearTo), stretchEnd);
                const int quiet = std::min(clearTo, stretchEnd);
                for (; take < quiet; take += holdSamples)
                {
                    const float now = x[take] + dcOffset;
                    if (level < crossingBelow && now > 0.0f)
                        return take;
                    level = now;
                }
                if (quiet < stretchEnd)
                    return quiet;
            }
            return to;
        }
    }

    // The first silent sample from `j` on, or `to`.
    VORTREL_ALWAYS_INLINE static int firstQuiet(const float* x, int j, int to) noexcept
    {
        using ChopperDetail::silenceBound;
#if VORTREL_SSE2
        const __m128 bound = _mm_set1_ps(silenceBound);
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        for (; Vec4 && j + 4 <= to; j += 4)
        {
            const int found = _mm_movemask_ps(_mm_cmple_ps(_mm_and_ps(_mm_loadu_ps(x + j), magnitude), bound));
            if (found != 0)
                return j + __builtin_ctz((unsigned)found);
        }
#elif VORTREL_NEON
        const float32x4_t bound = vdupq_n_f32(silenceBound);
        for (; Vec4 && j + 4 <= to; j += 4)
        {
            const int found = firstLane(vcleq_f32(vabsq_f32(vld1q_f32(x + j)), bound));
            if (found < 4)
                return j + found;
        }
#endif
        for (; j < to; ++j)
            if (std::fabs(x[j]) <= silenceBound)
                return j;
        return to;
    }

    // The input sample, through the hold, into the slot being recorded.
    VORTREL_ALWAYS_INLINE void recordInput(float x) noexcept
    {
        if constexpr (Hold)
            *record++ = ChopperDetail::hold(holdCounter, heldSample, x, holdSamples);
        else
            *record++ = x;
    }

    // Plain samples from `i` while the playing slot plays alone, up to `end` or just after a change
    // of direction or the start of a crossfade. Returns where it stopped.
    VORTREL_ALWAYS_INLINE int playRun(Running& r, float* samples, int i, int end) noexcept
    {
        // Past the fade-in and short of a due random jump, a steady loop does what playSample()
        // would, minus those tests; in its direction the read cannot leave the slot on one side.
        if (fadeInPos >= ChopperDetail::fadeInLength && sinceJump + 1 < glitchGap)
        {
            const int limit = i + (int)std::min<std::int64_t>(end - i, glitchGap - sinceJump - 1);
            // At the normal rate from a whole position, in a slot that is not being recorded, whole
            // runs of reads are known in advance.
            if (limit - i >= unitPlayMinimum && (reversed ? advance == -1.0f : advance == 1.0f) && playPos >= 0.0f &&
                playPos < play.last && (float)(int)playPos == playPos && play.slot != r.recSlot)
            {
                const int p = (int)playPos;
                const int count = std::min(limit - i, reversed ? p : (int)play.last - p);
                if (count >= unitPlayMinimum)
                    return reversed ? unitPlay<true>(samples, i, count) : unitPlay<false>(samples, i, count);
            }
            if (!reversed && advance >= 0.0f && playPos >= 0.0f)
                return steadyPlay<false>(r, samples, i, limit);
            if (reversed && advance <= 0.0f && playPos >= 0.0f && playPos < play.last)
                return steadyPlay<true>(r, samples, i, limit);
        }
        recordInput(samples[i]);
        playSample(r, samples, i, read(play, playPos));
        return i + 1;
    }

    // Plain samples from `i` while crossfading, up to `end` or just after the sample that ends the
    // crossfade or changes it. Returns where it stopped.
    VORTREL_ALWAYS_INLINE int crossfadeRun(Running& r, float* samples, int i, int end) noexcept
    {
        // Past the fade-in, short of a due random jump and of the crossfade's last sample, a steady
        // loop does what crossfadeSample() would, minus those tests.
        if (fadeInPos >= ChopperDetail::fadeInLength && sinceJump + 1 < glitchGap && xfadeLength - xfadePos > 1 &&
            curve != nullptr)
        {
            const int limit =
                i + (int)std::min<std::int64_t>(std::min<std::int64_t>(end - i, glitchGap - sinceJump - 1),
                                                xfadeLength - xfadePos - 1);
            // The incoming side at the normal rate from a whole position, inside the slot and
            // before its last sample all through the run: its reads are counted.
            const int count = limit - i;
            const bool unit = nextAdvance == 1.0f    ? nextPos >= 0.0f && nextPos + (float)count <= next.last
                              : nextAdvance == -1.0f ? nextPos < next.last && nextPos - (float)count >= -1.0f
                                                     : false;
            if (unit && (float)(int)nextPos == nextPos)
                i = outgoingLive ? steadyCrossfade<true, true>(samples, i, limit)
                                 : steadyCrossfade<false, true>(samples, i, limit);
            else
                i = outgoingLive ? steadyCrossfade<true, false>(samples, i, limit)
                                 : steadyCrossfade<false, false>(samples, i, limit);
            // The next sample, the crossfade's last as a rule, goes on at once.
            if (i >= end)
                return i;
        }
        recordInput(samples[i]);
        crossfadeSample(r, samples, i);
        return i + 1;
    }

    // The playing slot alone from `i` up to `limit`, with no fade-in and no random jump due, read
    // forwards from a position at or after the slot's start, or backwards from one before its last
    // sample. Stops just after the sample that reaches the segment's end.
    template <bool Reversed> VORTREL_ALWAYS_INLINE int steadyPlay(Running& r, float* samples, int i, int limit) noexcept
    {
        const float* const s = play.audio;
        const float last = play.last;
        const float endPos = play.end;
        const float step = advance;
        float pos = playPos;
        const int from = i;
        if (step == (Reversed ? -1.0f : 1.0f) && (float)(int)pos == pos)
        {
            // At the normal rate from a whole position every read is at a whole position, before
            // the last sample and short of the segment's end: counted, with the weight an exact 0.
            int p = (int)pos;
            const int unitEnd = i + std::max(0, std::min(limit - i, Reversed ? p : play.lastIndex - p));
            for (; i < unitEnd; ++i)
            {
                recordInput(samples[i]);
                const float v = ChopperDetail::readWhole(s, p);
                if constexpr (Leveler)
                    gain = ChopperDetail::levelerStep(gain, play.target);
                p += Reversed ? -1 : 1;
                write(samples, i, v);
            }
            pos = (float)p;
        }
        for (; i < limit; ++i)
        {
            recordInput(samples[i]);
            float v;
            if (Reversed || pos < last)
                v = ChopperDetail::readInside(s, pos);
            else
            {
                v = ChopperDetail::interpolateAt(s, play.lastIndex,
                                                 ChopperDetail::readPosition(pos, play.lengthF, last));
            }
            if constexpr (Leveler)
                gain = ChopperDetail::levelerStep(gain, play.target);
            pos += step;
            if (ChopperDetail::pastSegmentEnd(pos, Reversed, endPos))
            {
                write(samples, i, v);
                playPos = pos;
                sinceJump += i + 1 - from;
                segmentEnd(r);
                return i + 1;
            }
            write(samples, i, v);
        }
        playPos = pos;
        sinceJump += i - from;
        return i;
    }

    // `count` samples from `i` as steadyPlay() takes them, at a rate of exactly 1 (or -1) from a
    // whole position in a slot that is not being recorded (see unitRun()).
    template <bool Reversed> VORTREL_ALWAYS_INLINE int unitPlay(float* samples, int i, int count) noexcept
    {
        ChopperKernels::UnitRun u{record, holdCounter, heldSample, gain};
        const int p = (int)playPos;
        ChopperKernels::unitRun<Hold, Leveler, Reversed, Vec4>(u, samples + i, count, play.audio, p, holdSamples,
                                                               play.target);
        record = u.record;
        holdCounter = u.holdCounter;
        heldSample = u.heldSample;
        gain = u.gain;
        playPos = (float)(Reversed ? p - count : p + count);
        sinceJump += count;
        return i + count;
    }

    // Crossfading samples from `i` up to `limit`, with no fade-in, no random jump due and the
    // crossfade's last sample not among them.
    // With UnitIncoming, the incoming side reads at whole positions inside its slot and before its
    // last sample at the normal rate (see crossfadeRun()), so the position is counted and the
    // interpolation weight is an exact 0.
    template <bool OutgoingLive, bool UnitIncoming>
    VORTREL_ALWAYS_INLINE int steadyCrossfade(float* samples, int i, int limit) noexcept
    {
        const ChopperKernels::CrossfadePoint* at = curve + xfadePos;
        float pos = nextPos;
        const float step = nextAdvance;
        const int count = limit - i;
        const float* const in = next.audio;
        int p = UnitIncoming ? (int)pos : 0;
        const int direction = step > 0.0f ? 1 : -1;
        for (; i < limit; ++i)
        {
            recordInput(samples[i]);
            const float out =
                OutgoingLive ? ChopperDetail::interpolateAt(play.audio, play.lastIndex, outgoingAt) : outgoing;
            float incoming;
            if constexpr (UnitIncoming)
            {
                incoming = ChopperDetail::readWhole(in, p);
                p += direction;
            }
            else
            {
                incoming = read(next, pos);
                pos += step;
            }
            const float v = ChopperDetail::crossfade(out, incoming, at->gainOut, at->gainIn);
            ++at;
            if constexpr (Leveler)
                gain = ChopperDetail::levelerStep(gain, play.target);
            write(samples, i, v);
        }
        xfadeCos = at->c;
        xfadeSin = at->s;
        nextPos = UnitIncoming ? (float)p : pos;
        xfadePos += count;
        sinceJump += count;
        return i;
    }

    // The playing slot has reached the end of its segment: bounce, or change segment.
    VORTREL_ALWAYS_INLINE void segmentEnd(Running& r) noexcept
    {
        if (zcReverse)
        {
            playPos = ChopperDetail::bounce(reversed, play.endLast);
            advance = -advance;
        }
        else
        {
            jump(r, JumpType::endOfSegment);
        }
    }

    // The playing slot alone, read as `v`; also the sample that completes a crossfade. True when it
    // started a crossfade.
    VORTREL_ALWAYS_INLINE bool playSample(Running& r, float* samples, int i, float v) noexcept
    {
        v = ChopperDetail::fadeIn(v, fadeInPos);
        if constexpr (Leveler)
            gain = ChopperDetail::levelerStep(gain, play.target);
        ++sinceJump;
        playPos += advance;
        if (ChopperDetail::pastSegmentEnd(playPos, reversed, play.end))
        {
            write(samples, i, v);
            segmentEnd(r);
            return crossfading;
        }
        write(samples, i, v);
        return glitch(r);
    }

    // One crossfading sample. True when it ended the crossfade or started another.
    VORTREL_ALWAYS_INLINE bool crossfadeSample(Running& r, float* samples, int i) noexcept
    {
        // Equal-power crossfade; the outgoing side holds its position while the incoming one moves.
        const float out =
            outgoingLive ? ChopperDetail::interpolateAt(play.audio, play.lastIndex, outgoingAt) : outgoing;
        float v = ChopperDetail::crossfade(out, read(next, nextPos), (float)xfadeCos, (float)xfadeSin);
        ++xfadePos;
        nextPos += nextAdvance;
        ChopperDetail::rotate(xfadeCos, xfadeSin, stepCos, stepSin);
        if (xfadePos >= xfadeLength)
        {
            // The incoming side now plays on its own, on from where it got to.
            crossfading = false;
            play = next;
            playPos = nextPos;
            reversed = nextReversed;
            advance = nextAdvance;
            playSample(r, samples, i, v);
            return true;
        }
        v = ChopperDetail::fadeIn(v, fadeInPos);
        if constexpr (Leveler)
            gain = ChopperDetail::levelerStep(gain, play.target);
        ++sinceJump;
        write(samples, i, v);
        return glitch(r);
    }

    // A random jump, when one is due. True when it made one.
    VORTREL_ALWAYS_INLINE bool glitch(Running& r) noexcept
    {
        if (sinceJump >= glitchGap && glitchThreshold > (double)chopper.drawUniform())
        {
            jump(r, JumpType::randomGlitch);
            return true;
        }
        return false;
    }

    VORTREL_ALWAYS_INLINE void write(float* samples, int i, float v) const noexcept
    {
        float out = v;
        if constexpr (Leveler)
            out = v * gain;
        samples[i] = out;
    }

    // step() makes the segment change before it forms the output, but the change touches nothing
    // the output is formed from.
    // A segment change reads only the slot numbers and sets the crossfade, the incoming side and
    // the count since the last jump whole, and the fade-in when it restarts it: only the slot
    // numbers and the fade-in go to `r`, and what it sets comes back, if it changed anything.
    VORTREL_ALWAYS_INLINE void jump(Running& r, JumpType type) noexcept
    {
        r.playSlot = play.slot;
        r.nextSlot = crossfading ? next.slot : -1;
        r.fadeInPos = fadeInPos;
        if (chopper.triggerSegmentChange(r, type != JumpType::endOfSegment, type))
            takeTransition(r);
    }

    Chopper& chopper;
    const Fixed& k;
    const int holdSamples;
    const float dcOffset;
    const double glitchThreshold; // a draw below it makes a random jump
    const int recordLimit;        // below it a recorded sample is written at full gain (no capacity fade)
    const float crossingBelow;
    const bool zcReverse;

    int holdCounter = 0;
    float heldSample = 0.0f;
    float prevLevel = 0.0f;
    float* record = nullptr;    // where the next sample is recorded
    float* resumedAt = nullptr; // where it was when the lane took its state
    // The lane hands every sample to step() once `record` reaches it: at the capacity fade, or at
    // once when the next sample must go there (a request waiting, or just after silence).
    float* stop = nullptr;
    bool gateOpen = true;
    std::int64_t glitchGap = INT64_MAX;
    int clearTo = 0; // with a hold: the block's samples from the scan's start up to here are not silent

    Voice play{};
    float playPos = 0.0f;
    bool reversed = false;
    float advance = 0.0f;

    bool crossfading = false;
    Voice next{};
    float nextPos = 0.0f;
    bool nextReversed = false;
    float nextAdvance = 0.0f;
    int xfadePos = 0;
    int xfadeLength = 0;
    double xfadeCos = 1.0, xfadeSin = 0.0, stepCos = 1.0, stepSin = 0.0;
    const ChopperKernels::CrossfadePoint* curve = nullptr; // the crossfade's angle point by point, if kept
    bool outgoingLive = false;
    float outgoingAt = 0.0f; // where the outgoing side reads
    float outgoing = 0.0f;

    int fadeInPos = 0;
    float gain = 1.0f;
    std::int64_t sinceJump = 0; // saturates at INT_MAX only when written back
};

template <bool Hold, bool Leveler, bool Vec4>
void Chopper::runBlock(const Fixed& k, float* samples, int numSamples, const std::uint8_t* events) noexcept
{
    // The lane and step() leave the quantiser out; it runs over the whole block at the end.
    Fixed unquantised = k;
    unquantised.quantise = false;
    Lane<Hold, Leveler, Vec4> lane(*this, unquantised);
    lane.resume(live);
    for (int i = 0; i < numSamples;)
    {
        if (events[i] != 0)
            lane.takeEvent(live, events[i]);
        // The next event: eight at a time while they are all empty.
        int end = i + 1;
        for (std::uint64_t word; end + 8 <= numSamples; end += 8)
        {
            std::memcpy(&word, events + end, sizeof word);
            if (word != 0)
                break;
        }
        while (end < numSamples && events[end] == 0)
            ++end;
        lane.run(live, samples, i, end);
        i = end;
    }
    lane.park(live);
    if (k.quantise)
        quantiseAll<Vec4>(samples, numSamples, k.q);
}

void Chopper::processBlock(float* samples, int numSamples, const std::uint8_t* events) noexcept
{
    const Fixed k = fixedSettings();
    live.triggerPending = triggerPending;
    live.quantGateOpen = quantGateOpen;
    if (k.capacity <= 0)
    {
        // Nothing to record or play: every sample the reference way.
        for (int i = 0; i < numSamples; ++i)
        {
            if (events[i] & eventJumpRequest)
                live.triggerPending = true;
            if (events[i] & eventGateUpdate)
                live.quantGateOpen = (events[i] & eventGateOpen) != 0;
            samples[i] = step<false>(live, k, samples[i]);
        }
    }
    else
    {
        // With the leveler off and its gain at rest, the gain stays 1 and multiplies nothing.
        const bool hold = k.holdSamples > 1;
        const bool leveler = levelerAmount >= ChopperDetail::levelerBound || live.levelerGain != 1.0f;
        using Run = void (Chopper::*)(const Fixed&, float*, int, const std::uint8_t*) noexcept;
        static constexpr Run runs[8] = {&Chopper::runBlock<false, false, false>, &Chopper::runBlock<false, true, false>,
                                        &Chopper::runBlock<true, false, false>,  &Chopper::runBlock<true, true, false>,
                                        &Chopper::runBlock<false, false, true>,  &Chopper::runBlock<false, true, true>,
                                        &Chopper::runBlock<true, false, true>,   &Chopper::runBlock<true, true, true>};
        (this->*runs[blockPath + (hold ? 2 : 0) + (leveler ? 1 : 0)])(k, samples, numSamples, events);
    }
    triggerPending = live.triggerPending;
    quantGateOpen = live.quantGateOpen;
    // A silent sample changes no slot, so these equal what every sample would have published.
    info.recSlot = live.recSlot;
    info.playSlot = live.playSlot;
}
