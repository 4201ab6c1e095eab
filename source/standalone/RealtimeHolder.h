#pragma once

// Included by the standalone app only, after the framework's standalone window header.

#include "plugin/Parameters.h"
#include "plugin/VortrelProcessor.h"
#include "standalone/RealtimePlayer.h"

// The player comes first, so that it is there before the framework's holder opens a device and
// still there while the holder closes it.
struct RealtimePlayerFirst
{
    RealtimePlayer realtimePlayer;
};

// The framework's plug-in holder, with its audio played by a RealtimePlayer instead of the
// framework's player (whose MIDI collector locks and grows on the audio thread). The device still
// calls the holder; the holder hands every block, and the MIDI of every input, to the player. A MIDI
// freeze toggle waits for the message thread to set the parameter (the editor's listeners are not
// called on the audio thread).
class RealtimeHolder final : private RealtimePlayerFirst, public juce::StandalonePluginHolder
{
public:
    explicit RealtimeHolder(juce::PropertySet* settingsToUse) : juce::StandalonePluginHolder(settingsToUse, false)
    {
        // From here on the device's calls reach this class; until the player has the processor they
        // play silence. The framework's player is told its device stopped, so that it never prepares
        // a processor again, and gives up the MIDI inputs.
        player.audioDeviceStopped();
        deviceManager.removeMidiInputDeviceCallback({}, &player);
        deviceManager.addMidiInputDeviceCallback({}, &realtimePlayer);
        realtimePlayer.muteInputFrom(&muteInput);
        takeProcessor();
        if (auto* device = deviceManager.getCurrentAudioDevice(); device != nullptr && device->isPlaying())
            realtimePlayer.audioDeviceAboutToStart(device);
        freezeFollower.startTimer(FREEZE_POLL_MS);
    }

    ~RealtimeHolder() override
    {
        freezeFollower.stopTimer();
        // The device is closed while this class still answers its calls: the framework's holder
        // would otherwise play through its own player while it is taken apart.
        deviceManager.closeAudioDevice();
        deviceManager.removeMidiInputDeviceCallback({}, &realtimePlayer);
        realtimePlayer.setProcessor(nullptr);
    }

    // Where the JACK device sends its MIDI.
    JackMidiSink* jackMidiSink() noexcept { return &realtimePlayer; }

    void createPlugin() override
    {
        juce::StandalonePluginHolder::createPlugin();
        takeProcessor();
    }

    void deletePlugin() override
    {
        realtimePlayer.setProcessor(nullptr);
        juce::StandalonePluginHolder::deletePlugin();
    }

private:
    static constexpr int FREEZE_POLL_MS = 30;

    void takeProcessor()
    {
        if (auto* vortrel = dynamic_cast<VortrelProcessor*>(processor.get()))
            vortrel->setFreezeFromMidiDeferred(true);
        realtimePlayer.setProcessor(processor.get());
    }

    // A MIDI freeze toggle, shown in the parameter (and so in the editor and the saved state).
    void showFreezeFromMidi()
    {
        auto* vortrel = dynamic_cast<VortrelProcessor*>(processor.get());
        if (vortrel == nullptr)
            return;
        if (const auto on = vortrel->takeFreezeFromMidi())
            if (auto* freeze = vortrel->apvts.getParameter(VTParam::FREEZE))
                freeze->setValueNotifyingHost(*on ? 1.0f : 0.0f);
    }

    void audioDeviceAboutToStart(juce::AudioIODevice* device) override
    {
        realtimePlayer.audioDeviceAboutToStart(device);
    }
    void audioDeviceStopped() override { realtimePlayer.audioDeviceStopped(); }
    void audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                          int numOutputs, int numSamples,
                                          const juce::AudioIODeviceCallbackContext& context) override
    {
        realtimePlayer.audioDeviceIOCallbackWithContext(inputs, numInputs, outputs, numOutputs, numSamples, context);
    }

    juce::TimedCallback freezeFollower{[this] { showFreezeFromMidi(); }};
};
