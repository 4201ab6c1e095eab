#include "FactoryPresets.h"

#include "plugin/VortrelProcessor.h"

const std::vector<FactoryPreset>& getFactoryPresets()
{
    using namespace VTParam;
    // Subdivision items: 0 "1/4", 1 "1/8", 2 "1/16", 3 "1/8T", 4 "1/16T", 5 "1/32", 6 "1/64", 7 "1/8.", 8 "1/16.".
    static const std::vector<FactoryPreset> presets{
        // Mostly dry; now and then a just-recorded cycle repeats.
        {"Subtle Repeat", {{DRYWET, 0.3f}, {GLITCH_PROB, 0.08f}, {CHAOS, 0.05f}, {LEVELER, 0.2f}}},
        // Segments replayed at a third of their speed: the pitch sags like a stopping tape.
        {"Tape Stop Slowdown", {{DRYWET, 0.85f}, {RATE, 0.33f}, {DRIVE, 1.3f}, {SR_REDUCTION, 2.0f}, {LEVELER, 0.3f}}},
        // Nearly every jump lands backwards and segments bounce at their ends.
        {"Reverse Wash",
         {{DRYWET, 0.65f},
          {RATE, 0.85f},
          {REVERSE_PROB, 0.9f},
          {ZC_REVERSE, 1.0f},
          {CHAOS, 0.35f},
          {GLITCH_PROB, 0.2f},
          {LEVELER, 0.5f}}},
        // A jump on every sixteenth note of the host tempo.
        {"Sixteenth Stutter", {{DRYWET, 0.9f}, {SYNC_ON, 1.0f}, {SUBDIVISION, 2.0f}}},
        // Drum hits trigger jumps into random earlier cycles.
        {"Transient Chops", {{DRYWET, 0.8f}, {TRANS, 0.55f}, {CHAOS, 0.4f}, {REVERSE_PROB, 0.15f}}},
        // Recording stopped: the last sixteen cycles loop at half speed, levelled into a bed.
        {"Frozen Drone",
         {{DRYWET, 0.9f},
          {FREEZE, 1.0f},
          {RATE, 0.5f},
          {CHAOS, 0.3f},
          {ZC_REVERSE, 1.0f},
          {LEVELER, 0.8f},
          {DRIVE, 1.2f}}},
        // Eight bits, a sixth of the sample rate, driven.
        {"8-Bit Crunch",
         {{DRYWET, 0.8f}, {BIT_DEPTH, 8.0f}, {SR_REDUCTION, 6.0f}, {DRIVE, 2.2f}, {GLITCH_PROB, 0.15f}}},
        // Every jump goes to a random slot, often backwards.
        {"Chaos Shuffle", {{DRYWET, 1.0f}, {CHAOS, 1.0f}, {GLITCH_PROB, 0.6f}, {REVERSE_PROB, 0.3f}, {LEVELER, 0.6f}}},
        // Random jumps allowed only in short windows on an eighth-note triplet grid.
        {"Triplet Grid Glitch",
         {{DRYWET, 0.85f}, {QUANT, 0.8f}, {GLITCH_PROB, 0.9f}, {CHAOS, 0.6f}, {SUBDIVISION, 3.0f}}},
        // Segments replayed at double speed: an octave up, shuffled a little.
        {"Octave Up Shimmer", {{DRYWET, 0.45f}, {RATE, 2.0f}, {CHAOS, 0.2f}, {REVERSE_PROB, 0.1f}, {LEVELER, 0.4f}}},
        // One slot only: each new cycle bounces back and forth into a buzzing tone.
        {"Single Cycle Buzz", {{DRYWET, 0.7f}, {SINGLE_WIN, 1.0f}, {RATE, 1.5f}, {ZC_REVERSE, 1.0f}, {DRIVE, 1.8f}}},
        // Dotted-eighth jumps to random slots: a skipping delay feel.
        {"Dotted Eighth Skipper",
         {{DRYWET, 0.75f}, {SYNC_ON, 1.0f}, {SUBDIVISION, 7.0f}, {CHAOS, 0.5f}, {REVERSE_PROB, 0.25f}}},
        // Ten bits, a quarter of the sample rate, hot drive: a small speaker.
        {"Lo-Fi Radio",
         {{DRYWET, 1.0f},
          {INPUT_GAIN, -3.0f},
          {BIT_DEPTH, 10.0f},
          {SR_REDUCTION, 4.0f},
          {DRIVE, 3.0f},
          {GLITCH_PROB, 0.05f}}},
        // Coarse, crushed and erratic, like a failing sampler.
        {"Broken Sampler",
         {{DRYWET, 0.9f},
          {SR_REDUCTION, 16.0f},
          {BIT_DEPTH, 5.0f},
          {CHAOS, 0.8f},
          {GLITCH_PROB, 0.5f},
          {REVERSE_PROB, 0.5f},
          {DRIVE, 1.5f}}},
        // A DC offset hides zero crossings, so segments grow long and play slowed down.
        {"Offset Stretch", {{DRYWET, 0.7f}, {DC_OFFSET, 0.08f}, {RATE, 0.75f}, {LEVELER, 0.5f}}},
        // Thirty-second-note retriggers at a fixed 128 BPM when the host gives no tempo.
        {"Thirty-Second Roll", {{DRYWET, 1.0f}, {SYNC_ON, 1.0f}, {SUBDIVISION, 5.0f}, {BPM, 128.0f}}},
    };
    return presets;
}

juce::Array<juce::File> saveFactoryPresets(VortrelProcessor& processor)
{
    juce::Array<juce::File> files;
    for (const auto& preset : getFactoryPresets())
    {
        for (auto* parameter : processor.getParameters())
            parameter->setValueNotifyingHost(parameter->getDefaultValue());
        for (const auto& [id, value] : preset.values)
        {
            auto* parameter = processor.apvts.getParameter(id);
            jassert(parameter != nullptr);
            if (parameter == nullptr)
                return {};
            parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
        }
        if (!processor.presetManager.savePreset(preset.name, "Factory").wasOk())
            return {};
        const auto& manager = processor.presetManager;
        files.add(manager.getEntries()[manager.getCurrentIndex()].file);
    }
    return files;
}
