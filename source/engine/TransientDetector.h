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

    // `count` samples of channel `channel` in a row, the same as `count` calls of process(),
    // calling `fired(index)` for each sample that fires. The envelopes stay in registers meanwhile.
    template <typename Fired> void processStretch(int channel, const float* x, int count, Fired&& fired)
    {
        float fast = transEnv[channel][0];
        float slow = transEnv[channel][1];
        int hold = transHold[channel];
        for (int i = 0; i < count; ++i)
        {
            const float level = x[i] < 0.0f ? -x[i] : x[i];
            fast = fast * aFast + level * (1.0f - aFast);
            slow = slow * aSlow + level * (1.0f - aSlow);
            if (slow > 0.000001f && fast / slow > threshold && hold <= 0)
            {
                hold = holdOff;
                fired(i);
            }
            if (hold > 0)
                --hold;
        }
        transEnv[channel][0] = fast;
        transEnv[channel][1] = slow;
        transHold[channel] = hold;
    }

private:
    float aFast = 0.0f;
    float aSlow = 0.0f;
    int holdOff = 0;
    float threshold = 1.5f;
};
