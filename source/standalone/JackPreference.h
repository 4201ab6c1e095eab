#pragma once

#include <juce_audio_devices/juce_audio_devices.h>

// The standalone app's first choice of audio device: a running JACK server (jackd, or PipeWire's
// JACK) before ALSA. The app then joins it as the client "Vortrel" (JackDeviceType: stereo in and
// out and a MIDI input) at the server's rate and block size. With no server the framework's choice
// (ALSA) stands. True when the app now plays through JACK.
inline bool preferRunningJack(juce::AudioDeviceManager& devices)
{
    for (auto* type : devices.getAvailableDeviceTypes())
        if (type->getTypeName() == "JACK")
        {
            // JACK lists devices only while a server runs; it never starts one itself.
            type->scanForDevices();
            if (type->getDeviceNames(false).isEmpty())
                return false;
            devices.setCurrentAudioDeviceType(type->getTypeName(), true);
            return devices.getCurrentAudioDevice() != nullptr;
        }
    return false;
}
