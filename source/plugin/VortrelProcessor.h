#pragma once

#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_dsp/juce_dsp.h>

#include <atomic>
#include <cstdint>
#include <optional>

#include "engine/Chopper.h"
#include "engine/DisplayFeed.h"
#include "engine/OutputStages.h"
#include "engine/StutterSync.h"
#include "engine/TransientDetector.h"
#include "plugin/EngineSettings.h"
#include "plugin/EngineView.h"
#include "plugin/Parameters.h"
#include "presets/PresetManager.h"

// The plug-in instance the host creates: owns the parameters and their undo history, and is the
// entry point for the host's audio callback, parameter changes and state requests.
class VortrelProcessor : public juce::AudioProcessor,
                         public juce::AudioProcessorValueTreeState::Listener,
                         public EngineSettings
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

    // Restarts both choppers' random generators from a fixed seed, so that the same input renders
    // the same output (tests, benchmarks, the render tool). Call while no audio runs; by default
    // the generators are seeded from the operating system.
    void seedRandom(std::uint32_t seed);

    // Hosts that keep every value in a memory of their own (the LV2's control ports) hand each value
    // to the engine themselves, from the audio thread, through takeFromHost(): with `follows` false a
    // parameter change no longer reaches the engine (the parameters then only show what plays, to
    // the editor and in the state block), and a MIDI freeze toggle changes the engine at once and
    // waits in takeFreezeFromMidi() for the host's side to show it. Changed only while no audio runs.
    void setEngineFollowsParameters(bool follows) noexcept { engineFollowsParameters.store(follows); }
    // For a host whose audio thread must not notify the parameters' listeners either (the standalone
    // app): with `deferred` a MIDI freeze toggle changes the engine at once and waits in
    // takeFreezeFromMidi() for the message thread to set the parameter. Changed only while no audio runs.
    void setFreezeFromMidiDeferred(bool deferred) noexcept { freezeFromMidiDeferred.store(deferred); }
    // A parameter's value, in its own units, into the engine as a change of the parameter would
    // take it. Any thread; no lock, no allocation.
    void takeFromHost(const VTParam::Spec& row, float value) noexcept { takeValue(row, value); }
    // The freeze state the last MIDI toggle set, once, while the engine does not follow the
    // parameters or freeze toggles are deferred; nothing when no toggle came since the last call.
    std::optional<bool> takeFreezeFromMidi() noexcept;
    // The next block starts at the settings as they are, without gliding to them: for a host that
    // sets its controls between preparing and the first block. Audio thread; allocates nothing.
    void startAtCurrentSettings() noexcept;

    // What the window reads of the engine while it runs.
    EngineView getEngineView() noexcept { return {cpuLoadPercent, displayFeed, chopperL, chopperR, stutterSync}; }

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;
    PresetManager presetManager;
    juce::AudioProcessLoadMeasurer loadMeasurer;
    std::atomic<float> cpuLoadPercent{0.0f};

    Chopper chopperL;
    Chopper chopperR;

    // Engine working state: audio thread, and preparation while no audio runs.
    // The input before the input gain, 2 channels x the prepared block size.
    juce::AudioBuffer<float> dryBuffer;
    // Drive, the dry/wet mix gains with their ramp, and the soft clipper.
    OutputStages outputStages;
    juce::dsp::Gain<float> inputGain;
    StutterSync stutterSync;

    // The engine settings (EngineSettings, a base) are written by parameterChanged from any thread
    // and read once per block; VTParam::TABLE says which parameter goes where.

    TransientDetector transientDetector;
    double currentSampleRate = 44100.0;

    // Wet, dry and slot history for the editor; its reader is the editor's refresh timer.
    DisplayFeed displayFeed;

private:
    static BusesProperties makeBuses();
    void prepareParameterNotifications();

    // One stretch of at most the prepared block size, with the MIDI events in [midiFrom, midiTo).
    void processPiece(float* const* channels, int numChannels, int numSamples, double hostTempo,
                      const juce::MidiBuffer& midi, int midiFrom, int midiTo);
    void toggleFreezeFromMidi(const juce::MidiBuffer& midi, int from, int to);
    // One parameter's value into the engine, as its row in VTParam::TABLE says.
    void takeValue(const VTParam::Spec& row, float value);
    void copySettingsToChoppers();
    void applyPendingInputGain();
    double readHostTempo();
    float rawValue(const char* parameterID) const;
    template <int NumChannels, bool DetectTransients> void runSampleLoop(float* const* channels, int numSamples);

    // "Input Gain" may change on any thread; the gain stage is touched only by the audio thread,
    // which takes the newest value (acquire on the flag) right before it applies the gain.
    std::atomic<float> pendingInputGainDb{0.0f};
    std::atomic<bool> inputGainChanged{false};

    juce::RangedAudioParameter* freezeParameter = nullptr;
    std::atomic<bool> engineFollowsParameters{true};
    std::atomic<bool> freezeFromMidiDeferred{false};
    // The freeze state a MIDI toggle set while the engine does not follow the parameters or freeze
    // toggles are deferred: -1 none since the last takeFreezeFromMidi(), else 0 or 1. Written by the
    // audio thread, exchanged by the reader.
    std::atomic<int> freezeFromMidi{-1};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VortrelProcessor)
};
