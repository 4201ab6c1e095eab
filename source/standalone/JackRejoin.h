#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

#include <functional>

// JACK that comes and goes. When the server stops under the open JACK device, the device is closed
// (the user is told, through `tell`) and the app looks every two seconds, on the message thread,
// for a server to come back; when one does, the same set-up is opened on it again and the notice is
// cleared (`tell` with an empty text). The user may choose another device meanwhile, which ends the
// wait.
class JackRejoin final : private juce::Timer
{
public:
    JackRejoin(juce::AudioDeviceManager& deviceManager, std::function<void(const juce::String&)> tellUser);
    ~JackRejoin() override;

    static constexpr int INTERVAL_MS = 2000;

private:
    void timerCallback() override;

    juce::AudioDeviceManager& devices;
    std::function<void(const juce::String&)> tell;
    bool waiting = false;
};
