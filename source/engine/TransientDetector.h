#pragma once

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

    // One sample of channel `channel` (0 or 1); true when it fires.
    bool process(int channel, float x)
    {
        const float level = x < 0.0f ? -x : x;
        float& fast = transEnv[channel][0];
        float& slow = transEnv[channel][1];
        fast = fast * aFast + level * (1.0f - aFast);
        slow = slow * aSlow + level * (1.0f - aSlow);

        bool fired = false;
        if (slow > 0.000001f && fast / slow > threshold && transHold[channel] <= 0)
        {
            fired = true;
            transHold[channel] = holdOff;
        }
        if (transHold[channel] > 0)
            --transHold[channel];
        return fired;
    }

    // `count` samples of the first NumChannels channels in a row (x[c] holds channel c), the same
    // as `count` calls of process() per channel, calling `fired(channel, index)` for each sample
    // that fires. The channels are interleaved so that their envelope updates, each waiting on the
    // one before, overlap; the state stays in registers meanwhile.
    template <int NumChannels, typename Fired> void processStretch(const float* const* x, int count, Fired&& fired)
    {
        static_assert(NumChannels >= 1 && NumChannels <= MAX_CHANNELS, "one or two channels");
        float fast[MAX_CHANNELS], slow[MAX_CHANNELS];
        int hold[MAX_CHANNELS];
        for (int c = 0; c < NumChannels; ++c)
        {
            fast[c] = transEnv[c][0];
            slow[c] = transEnv[c][1];
            hold[c] = transHold[c];
        }
        for (int i = 0; i < count; ++i)
            for (int c = 0; c < NumChannels; ++c)
            {
                const float level = x[c][i] < 0.0f ? -x[c][i] : x[c][i];
                fast[c] = fast[c] * aFast + level * (1.0f - aFast);
                slow[c] = slow[c] * aSlow + level * (1.0f - aSlow);
                if (slow[c] > 0.000001f && fast[c] / slow[c] > threshold && hold[c] <= 0)
                {
                    hold[c] = holdOff;
                    fired(c, i);
                }
                if (hold[c] > 0)
                    --hold[c];
            }
        for (int c = 0; c < NumChannels; ++c)
        {
            transEnv[c][0] = fast[c];
            transEnv[c][1] = slow[c];
            transHold[c] = hold[c];
        }
    }

private:
    float aFast = 0.0f;
    float aSlow = 0.0f;
    int holdOff = 0;
    float threshold = 1.5f;
};
