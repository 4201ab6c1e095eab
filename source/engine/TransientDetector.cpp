/*
 * Runs the per-channel transient detectors over a stretch of audio and adds a flag to each sample
 * where a channel fires. For two channels on an SSE2 or NEON build, unless the plain path is asked
 * for, both channels' envelopes are updated side by side in one vector register. In that case a
 * channel's hold-off is kept as the sample index from which it may fire again. Otherwise, and
 * always for one channel, the scalar Stretch runs each sample of each channel. The vector path and
 * Stretch both use the coefficients set by beginBlock.
 */
#include "engine/TransientDetector.h"

#include <algorithm>
#include <cmath>

#if VORTREL_SSE2
#include <emmintrin.h>
#endif
#if VORTREL_NEON
#include <arm_neon.h>
#endif

namespace
{
// Decided while the library loads, so the audio thread only reads a constant.
const KernelPath activePath = KernelPaths::active();
} // namespace

// Only the per-channel state goes to zero; coefficients, hold-off length and threshold stay as
// beginBlock set them.
void TransientDetector::reset()
{
    for (int k = 0; k < MAX_CHANNELS; ++k)
    {
        transEnv[k][0] = transEnv[k][1] = 0.0f;
        transHold[k] = 0;
    }
}

void TransientDetector::beginBlock(double sampleRate, float trans)
{
    const float sr = static_cast<float>(sampleRate);
    // One-pole coefficient exp(-1/(tau * rate)): at 48000 Hz a 1 ms tau gives exp(-1/48), about
    // 0.979, so each sample keeps about 98% of the envelope.
    aFast = std::exp(-1.0f / (0.001f * sr));
    aSlow = std::exp(-1.0f / (0.15f * sr));
    // 80 ms in samples: 3840 at 48000 Hz.
    holdOff = static_cast<int>(0.08 * sampleRate);
    // The fast envelope must exceed the slow one by this ratio: 1.5 at Trans 0, 4.5 at Trans 1.
    threshold = trans * 3.0f + 1.5f;
}

void TransientDetector::processStretch(const float* const* inputs, int numChannels, int n, std::uint8_t* const* out,
                                       std::uint8_t flag)
{
    // Uses the path fixed at load; the overload below lets a caller choose one.
    processStretch(inputs, numChannels, n, out, flag, activePath);
}

void TransientDetector::processStretch(const float* const* inputs, int numChannels, int n, std::uint8_t* const* out,
                                       std::uint8_t flag, KernelPath path)
{
#if VORTREL_SSE2
    if (numChannels == 2 && path != KernelPath::plain)
    {
        // Both channels side by side in one register: the same single-precision operations on
        // each, so the same envelopes bit for bit. A channel's hold-off is kept as the sample
        // from which it may fire again, so nothing counts down per sample.
        const __m128 magnitude = _mm_castsi128_ps(_mm_set1_epi32(0x7fffffff));
        // The take factor is 1 - a, worked out once as Stretch's restFast is, so the products
        // match the scalar path.
        const __m128 fastKeep = _mm_set1_ps(aFast), fastTake = _mm_set1_ps(1.0f - aFast);
        const __m128 slowKeep = _mm_set1_ps(aSlow), slowTake = _mm_set1_ps(1.0f - aSlow);
        // The floor keeps the ratio from being taken over a near-silent slow envelope.
        const __m128 ratio = _mm_set1_ps(threshold), floor = _mm_set1_ps(0.000001f);
        // Lanes 0 and 1 carry left and right; lanes 2 and 3 stay zero and their comparison bits
        // are masked off below.
        __m128 fast = _mm_setr_ps(transEnv[0][0], transEnv[1][0], 0.0f, 0.0f);
        __m128 slow = _mm_setr_ps(transEnv[0][1], transEnv[1][1], 0.0f, 0.0f);
        // Samples left on a hold equal the index, within this stretch, from which the channel may
        // fire again: a hold of 100 means firing is possible from sample 100, as in the scalar
        // countdown.
        int readyAt[2] = {transHold[0], transHold[1]};
        // While both channels are held, the compare and division are skipped entirely.
        int firstReady = std::min(readyAt[0], readyAt[1]);
        const float* left = inputs[0];
        const float* right = inputs[1];
        for (int i = 0; i < n; ++i)
        {
            // One sample of each channel goes into lanes 0 and 1, and the sign bits are cleared,
            // the same absolute value as std::fabs.
            const __m128 level = _mm_and_ps(_mm_unpacklo_ps(_mm_load_ss(left + i), _mm_load_ss(right + i)), magnitude);
            fast = _mm_add_ps(_mm_mul_ps(fast, fastKeep), _mm_mul_ps(level, fastTake));
            slow = _mm_add_ps(_mm_mul_ps(slow, slowKeep), _mm_mul_ps(level, slowTake));
            // The envelopes still advance while held; only detection is skipped.
            if (i < firstReady)
                continue;
            // A lane fires when slow > floor and fast / slow > threshold; movemask gathers the
            // lanes' sign bits and & 3 keeps the two channels.
            const int fires =
                _mm_movemask_ps(_mm_and_ps(_mm_cmplt_ps(floor, slow), _mm_cmplt_ps(ratio, _mm_div_ps(fast, slow)))) & 3;
            if (fires == 0)
                continue;
            for (int c = 0; c < 2; ++c)
                if (((fires >> c) & 1) != 0 && i >= readyAt[c])
                {
                    out[c][i] |= flag;
                    readyAt[c] = i + holdOff;
                }
            firstReady = std::min(readyAt[0], readyAt[1]);
        }
        float lanes[4];
        _mm_storeu_ps(lanes, fast);
        transEnv[0][0] = lanes[0];
        transEnv[1][0] = lanes[1];
        _mm_storeu_ps(lanes, slow);
        transEnv[0][1] = lanes[0];
        transEnv[1][1] = lanes[1];
        for (int c = 0; c < 2; ++c)
            transHold[c] = std::max(0, readyAt[c] - n);
        return;
    }
#elif VORTREL_NEON
    if (numChannels == 2 && path != KernelPath::plain)
    {
        // As with SSE2: both channels side by side in one (two-lane) register, the same
        // single-precision operations on each (a multiply and an add, never fused).
        const float32x2_t fastKeep = vdup_n_f32(aFast), fastTake = vdup_n_f32(1.0f - aFast);
        const float32x2_t slowKeep = vdup_n_f32(aSlow), slowTake = vdup_n_f32(1.0f - aSlow);
        const float32x2_t ratio = vdup_n_f32(threshold), floor = vdup_n_f32(0.000001f);
        float32x2_t fast = vset_lane_f32(transEnv[1][0], vdup_n_f32(transEnv[0][0]), 1);
        float32x2_t slow = vset_lane_f32(transEnv[1][1], vdup_n_f32(transEnv[0][1]), 1);
        // Lane 0 masked to 1 and lane 1 to 2, so the lane sum gives the same two-bit mask as
        // SSE2's movemask.
        const uint32x2_t laneBits = vcreate_u32(0x0000000200000001ull);
        int readyAt[2] = {transHold[0], transHold[1]};
        int firstReady = std::min(readyAt[0], readyAt[1]);
        const float* left = inputs[0];
        const float* right = inputs[1];
        for (int i = 0; i < n; ++i)
        {
            // Left goes into lane 0 and right into lane 1, then the absolute value is taken.
            const float32x2_t level = vabs_f32(vset_lane_f32(right[i], vdup_n_f32(left[i]), 1));
            fast = vadd_f32(vmul_f32(fast, fastKeep), vmul_f32(level, fastTake));
            slow = vadd_f32(vmul_f32(slow, slowKeep), vmul_f32(level, slowTake));
            if (i < firstReady)
                continue;
            const uint32x2_t firing = vand_u32(vclt_f32(floor, slow), vclt_f32(ratio, vdiv_f32(fast, slow)));
            const int fires = (int)vaddv_u32(vand_u32(firing, laneBits));
            if (fires == 0)
                continue;
            for (int c = 0; c < 2; ++c)
                if (((fires >> c) & 1) != 0 && i >= readyAt[c])
                {
                    out[c][i] |= flag;
                    readyAt[c] = i + holdOff;
                }
            firstReady = std::min(readyAt[0], readyAt[1]);
        }
        transEnv[0][0] = vget_lane_f32(fast, 0);
        transEnv[1][0] = vget_lane_f32(fast, 1);
        transEnv[0][1] = vget_lane_f32(slow, 0);
        transEnv[1][1] = vget_lane_f32(slow, 1);
        for (int c = 0; c < 2; ++c)
            transHold[c] = std::max(0, readyAt[c] - n);
        return;
    }
#endif
    (void)path;
    // One channel, the plain path, or a build with neither vector set: the scalar Stretch handles
    // each sample with the channels inner, and its state is held in locals across the stretch.
    Stretch stretch(*this);
    for (int i = 0; i < n; ++i)
        for (int c = 0; c < numChannels; ++c)
            if (stretch.process(c, inputs[c][i]))
                out[c][i] |= flag;
    // Writes the envelopes and hold counts back for the next call.
    stretch.finish();
}
