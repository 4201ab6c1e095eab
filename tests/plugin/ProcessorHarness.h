#pragma once

#include "plugin/VortrelProcessor.h"

#include <cmath>
#include <random>
#include <vector>

// Small helpers for driving a VortrelProcessor the way a host does, with generated signals.
namespace vtest
{
// Sets a parameter in its own units, with host notification (the listener runs at once).
inline void setParam(VortrelProcessor& p, const char* id, float value)
{
    auto* parameter = p.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}

inline void setLayout(VortrelProcessor& p, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    p.setBusesLayout(layout);
}

// Prepares twice: the second preparation holds the input gain at its value, so signals are not
// shaped by the first preparation's fade-in from silence.
inline void prepareSettled(VortrelProcessor& p, double sampleRate, int blockSize)
{
    p.prepareToPlay(sampleRate, blockSize);
    p.prepareToPlay(sampleRate, blockSize);
}

// A block of no samples: takes the mix ramp that preparation leaves pending.
inline void processEmptyBlock(VortrelProcessor& p, int numChannels)
{
    juce::AudioBuffer<float> empty(numChannels, 0);
    juce::MidiBuffer midi;
    p.processBlock(empty, midi);
}

struct Signal
{
    std::vector<std::vector<float>> channels;
    int numSamples() const { return channels.empty() ? 0 : static_cast<int>(channels[0].size()); }
};

// Sines of different pitch per channel with noise and a few clicks: enough zero crossings,
// transients and level to keep every stage busy.
inline Signal makeProgramme(int numChannels, int numSamples, double sampleRate, uint32_t seed, float level = 0.5f)
{
    std::mt19937 rng(seed);
    std::uniform_real_distribution<float> noise(-0.05f, 0.05f);
    Signal s;
    s.channels.assign(static_cast<size_t>(numChannels), std::vector<float>(static_cast<size_t>(numSamples)));
    for (int c = 0; c < numChannels; ++c)
        for (int i = 0; i < numSamples; ++i)
        {
            const double t = i / sampleRate;
            float x = level * static_cast<float>(std::sin(2.0 * 3.14159265358979 * (110.0 + 55.0 * c) * t) +
                                                 0.3 * std::sin(2.0 * 3.14159265358979 * 730.0 * t));
            x += noise(rng);
            if (i % 9973 == 500)
                x = 0.95f;
            s.channels[static_cast<size_t>(c)][static_cast<size_t>(i)] = x;
        }
    return s;
}

// Runs `input` through the processor in blocks of `blockSize`; `midiAt` may add events per block.
template <typename MidiFn> Signal render(VortrelProcessor& p, const Signal& input, int blockSize, MidiFn midiAt)
{
    Signal out = input;
    const int numChannels = static_cast<int>(input.channels.size());
    juce::AudioBuffer<float> buffer(numChannels, blockSize);
    for (int start = 0; start < input.numSamples(); start += blockSize)
    {
        const int n = std::min(blockSize, input.numSamples() - start);
        buffer.setSize(numChannels, n, false, false, true);
        for (int c = 0; c < numChannels; ++c)
            buffer.copyFrom(c, 0, input.channels[static_cast<size_t>(c)].data() + start, n);
        juce::MidiBuffer midi;
        midiAt(midi, start, n);
        p.processBlock(buffer, midi);
        for (int c = 0; c < numChannels; ++c)
            std::copy(buffer.getReadPointer(c), buffer.getReadPointer(c) + n,
                      out.channels[static_cast<size_t>(c)].data() + start);
    }
    return out;
}

inline Signal render(VortrelProcessor& p, const Signal& input, int blockSize)
{
    return render(p, input, blockSize, [](juce::MidiBuffer&, int, int) {});
}

// Every parameter at a busy setting (chaos, jumps, reverse, sync, quantise, detector, crushing, drive).
inline void setBusy(VortrelProcessor& p)
{
    setParam(p, VTParam::CHAOS, 1.0f);
    setParam(p, VTParam::GLITCH_PROB, 0.5f);
    setParam(p, VTParam::REVERSE_PROB, 0.5f);
    setParam(p, VTParam::SYNC_ON, 1.0f);
    setParam(p, VTParam::SUBDIVISION, 2.0f);
    setParam(p, VTParam::QUANT, 0.5f);
    setParam(p, VTParam::TRANS, 0.5f);
    setParam(p, VTParam::BIT_DEPTH, 8.0f);
    setParam(p, VTParam::SR_REDUCTION, 4.0f);
    setParam(p, VTParam::DRIVE, 4.0f);
    setParam(p, VTParam::LEVELER, 1.0f);
}
} // namespace vtest
