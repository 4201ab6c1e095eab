#pragma once

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "standalone/JackDeviceType.h"

#include <array>
#include <atomic>

// Plays a processor on an audio device for the standalone app. On the audio thread it takes no
// lock, allocates nothing and makes no system call: the processor, its buffers and room for the
// MIDI of a block are set up on the message thread, when the device starts or the processor changes.
//
// MIDI from the JACK device comes with the cycle (midiInCycle) and is played at the frame it was
// written at. MIDI from other inputs (ALSA devices, on their own thread) goes through a fixed-size
// queue without a lock and is played at the start of the next block. Messages longer than three
// bytes (system exclusive) are dropped; so is what does not fit in the queue or in one block's room.
class RealtimePlayer final : public juce::AudioIODeviceCallback, public juce::MidiInputCallback, public JackMidiSink
{
public:
    RealtimePlayer() = default;
    ~RealtimePlayer() override;

    // Message thread. Once this returns the audio thread no longer uses the previous processor; the
    // new one is prepared at once when a device runs.
    void setProcessor(juce::AudioProcessor* processorToPlay);
    // The app's "Mute audio input" switch, read at every block; none means never muted.
    void muteInputFrom(const std::atomic<bool>* muted) noexcept { inputMuted = muted; }

    // Message thread: what the device does when it starts and stops, for a run without a device.
    void prepare(double sampleRate, int maximumBlockSize);
    void release();

    void audioDeviceAboutToStart(juce::AudioIODevice* device) override;
    void audioDeviceStopped() override;
    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override;

    // A MIDI input device's thread.
    void handleIncomingMidiMessage(juce::MidiInput* source, const juce::MidiMessage& message) override;
    // The JACK device's process thread, before the cycle's audio callback.
    void midiInCycle(const juce::uint8* data, int size, int frame) noexcept override;

    static constexpr int MAX_EVENTS = 1024; // per block, and waiting from other inputs

private:
    struct ShortMessage
    {
        juce::uint8 bytes[3]{};
        int size = 0;
        int frame = 0;
    };

    // The audio thread lets go of the processor; waits for a block in progress to end.
    void detach() noexcept;
    void prepareProcessor();
    void collectMidi(int numSamples) noexcept;

    // Message thread's side.
    juce::AudioProcessor* processor = nullptr;
    double rate = 0.0;
    int blockSize = 0;

    // What the audio thread plays; null while it must leave the processor alone.
    std::atomic<juce::AudioProcessor*> playing{nullptr};
    std::atomic<bool> inBlock{false};
    int processorIns = 0, processorOuts = 0;
    juce::AudioBuffer<float> work;
    juce::MidiBuffer midi;
    const std::atomic<bool>* inputMuted = nullptr;

    // This cycle's JACK MIDI: written and read on the audio thread only.
    std::array<ShortMessage, MAX_EVENTS> cycleEvents{};
    int cycleCount = 0;

    // MIDI from other inputs: one writer (the device manager calls its MIDI callbacks one at a
    // time), one reader (the audio thread).
    juce::AbstractFifo waitingFifo{MAX_EVENTS};
    std::array<ShortMessage, MAX_EVENTS> waiting{};

    JUCE_DECLARE_NON_COPYABLE(RealtimePlayer)
};
