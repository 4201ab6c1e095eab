#pragma once

#include "engine/KernelPath.h"

#include <cmath>
#include <cstdint>

// Spots sudden attacks per channel: a fast (1 ms) envelope that jumps well above a slow (150 ms)
// one fires, then holds off for 80 ms. Each firing asks that channel's chopper for a jump.
class TransientDetector
{
public:
    static constexpr int MAX_CHANNELS = 2;

    // Per channel: fast envelope, slow envelope.
    float transEnv[MAX_CHANNELS][2] = {};
    // Per channel: samples until the detector may fire again.
    int transHold[MAX_CHANNELS] = {};

    // Clears the envelopes and hold-offs.
    void reset();

    // Once per block: coefficients for the sample rate and the "Trans" setting (0..1).
    void beginBlock(double sampleRate, float trans);

    // The detectors through a stretch of samples, with the envelopes and hold-offs held in locals
    // (registers) meanwhile: process() per sample and channel, finish() at the end. Running the
    // channels of a sample one after the other lets their envelope updates, each waiting on the one
    // before, overlap.
    class Stretch
    {
    public:
        explicit Stretch(TransientDetector& owner)
            : detector(owner), aFast(owner.aFast), aSlow(owner.aSlow), restFast(1.0f - owner.aFast),
              restSlow(1.0f - owner.aSlow), threshold(owner.threshold), holdOff(owner.holdOff)
        {
            for (int c = 0; c < MAX_CHANNELS; ++c)
            {
                fast[c] = owner.transEnv[c][0];
                slow[c] = owner.transEnv[c][1];
                hold[c] = owner.transHold[c];
            }
        }

        // One sample of channel `channel` (0 or 1); true when it fires.
        bool process(int channel, float x)
        {
            const float level = std::fabs(x); // -0 and +0 feed the envelopes alike
            fast[channel] = fast[channel] * aFast + level * restFast;
            slow[channel] = slow[channel] * aSlow + level * restSlow;

            bool fired = false;
            // The hold-off first: while it runs, no division.
            if (hold[channel] <= 0 && slow[channel] > 0.000001f && fast[channel] / slow[channel] > threshold)
            {
                fired = true;
                hold[channel] = holdOff;
            }
            if (hold[channel] > 0)
                --hold[channel];
            return fired;
        }

        void finish()
        {
            for (int c = 0; c < MAX_CHANNELS; ++c)
            {
                detector.transEnv[c][0] = fast[c];
                detector.transEnv[c][1] = slow[c];
                detector.transHold[c] = hold[c];
            }
        }

    private:
        TransientDetector& detector;
        const float aFast;
        const float aSlow;
        const float restFast; // 1 - aFast
        const float restSlow; // 1 - aSlow
        const float threshold;
        const int holdOff;
        float fast[MAX_CHANNELS];
        float slow[MAX_CHANNELS];
        int hold[MAX_CHANNELS];
    };

    // The detectors through `n` samples of each of `numChannels` channels (1 or 2), the same as
    // process() on each sample of each channel in turn: `flag` is added to out[c][i] where
    // channel c fires at sample i.
    void processStretch(const float* const* inputs, int numChannels, int n, std::uint8_t* const* out,
                        std::uint8_t flag);
    // The same on a given kernel path (SSE2 or NEON: both channels side by side;
    // plain: Stretch).
    void processStretch(const float* const* inputs, int numChannels, int n, std::uint8_t* const* out, std::uint8_t flag,
                        KernelPath path);

    // One sample of channel `channel` (0 or 1); true when it fires.
    bool process(int channel, float x)
    {
        Stretch stretch(*this);
        const bool fired = stretch.process(channel, x);
        stretch.finish();
        return fired;
    }

private:
    float aFast = 0.0f;
    float aSlow = 0.0f;
    int holdOff = 0;
    float threshold = 1.5f;
};
