#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <atomic>

#include "plugin/Parameters.h"
#include "presets/PresetManager.h"

// The plug-in instance the host creates: owns the parameters and their undo history, and is the
// entry point for the host's audio callback, parameter changes and state requests.
class VortrelProcessor : public juce::AudioProcessor, public juce::AudioProcessorValueTreeState::Listener
{
public:
    VortrelProcessor();
    ~VortrelProcessor() override = default;

    bool isBusesLayoutSupported(const BusesLayout& layouts) const override;

    void prepareToPlay(double sampleRate, int samplesPerBlock) override;
    void releaseResources() override;
    void processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi) override;
    using juce::AudioProcessor::processBlock;

    void parameterChanged(const juce::String& parameterID, float newValue) override;

    const juce::String getName() const override { return "Vortrel"; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    bool isMidiEffect() const override { return false; }
    double getTailLengthSeconds() const override { return 0.0; }

    bool hasEditor() const override { return true; }
    juce::AudioProcessorEditor* createEditor() override;

    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    void getStateInformation(juce::MemoryBlock& destData) override;
    void setStateInformation(const void* data, int sizeInBytes) override;

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;
    PresetManager presetManager;
    juce::AudioProcessLoadMeasurer loadMeasurer;
    std::atomic<float> cpuLoadPercent{0.0f};

private:
    static BusesProperties makeBuses();

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VortrelProcessor)
};
