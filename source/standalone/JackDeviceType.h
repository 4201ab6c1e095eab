#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The standalone app's JACK device type ("JACK" in the audio settings), in place of the framework's,
// which has no MIDI port. Each device is one client named after the plug-in ("Vortrel") with stereo
// audio in ("in_1", "in_2") and out ("out_1", "out_2") and a MIDI input ("midi_in"), at the server's
// rate and block size. A device is named after the client its audio ports are connected to when it
// opens ("system", the sound card, unless the user picks another), as the framework's were, so a
// remembered choice still opens.
//
// MIDI that arrives on "midi_in" goes to the MIDI sink (the standalone app's player) on the
// server's process thread, each message with the frame of the cycle it was written at, right before
// the cycle's audio callback. Only channel messages (up to three bytes) are passed on; system
// exclusive data is dropped.
class JackMidiSink
{
public:
    virtual ~JackMidiSink() = default;
    // One message of the cycle about to be played; `frame` counts from the cycle's first sample.
    virtual void midiInCycle(const juce::uint8* data, int size, int frame) noexcept = 0;
};

class JackDeviceType final : public juce::AudioIODeviceType
{
public:
    explicit JackDeviceType(JackMidiSink* midiSink);

    void scanForDevices() override;
    juce::StringArray getDeviceNames(bool wantInputNames) const override;
    int getDefaultDeviceIndex(bool forInput) const override;
    int getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const override;
    bool hasSeparateInputsAndOutputs() const override { return true; }
    juce::AudioIODevice* createDevice(const juce::String& outputDeviceName,
                                      const juce::String& inputDeviceName) override;

    // Adds the type to a device manager (after the framework's own types) and looks for a server.
    static JackDeviceType& addTo(juce::AudioDeviceManager& devices, JackMidiSink* midiSink);

private:
    JackMidiSink* midiSink;
    juce::StringArray inputNames, outputNames;
};
