#pragma once

// The stages after the choppers: tanh drive, equal-power dry/wet mix with its gain ramps, and the
// output soft clipper. Audio thread only (and preparation, while no audio runs).
class OutputStages
{
public:
    // Below this the drive stage is skipped.
    static constexpr float MIN_DRIVE = 1.001f;
    // Mix gains closer than this to their targets are not ramped.
    static constexpr float GAIN_TOLERANCE = 0.0001f;
    static constexpr float CLIP_KNEE = 0.8f;

    float dryGain = 0.5f;
    float prevDryGain = 0.5f;
    float wetGain = 1.0f;
    float prevWetGain = 1.0f;
    // Set by preparation so that the first block ramps from the initial gains.
    bool mixRampPending = false;

    // tanh(drive x) / tanh(drive): full scale stays full scale, lower levels are raised.
    static void drive(float* samples, int numSamples, float amount);

    static float softClip(float x);
    static void softClip(float* samples, int numSamples);

    // Preparation: back to the initial gains, then a pending ramp towards `dryWet` if it differs.
    void resetMix(float dryWet);

    // Once per block, before mixing any channel: takes the block's mix setting.
    void beginMix(float dryWet);
    // Each channel: wet = wet x wet gain + dry x dry gain, ramped when the block ramps.
    void mixChannel(float* wet, const float* dry, int numSamples) const;
    // Once per block, after the last channel.
    void endMix();

private:
    bool rampThisBlock = false;
};
