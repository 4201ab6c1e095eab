/*
 * Each tick checks the current device: a JACK device closed under the app is closed and reported,
 * then later ticks rescan JACK and reopen the same set-up once a server lists devices, or stop
 * waiting if another device was chosen.
 */
#include "standalone/JackRejoin.h"

JackRejoin::JackRejoin(juce::AudioDeviceManager& deviceManager, std::function<void(const juce::String&)> tellUser)
    : devices(deviceManager), tell(std::move(tellUser))
{
    startTimer(INTERVAL_MS);
}

JackRejoin::~JackRejoin()
{
    stopTimer();
}

void JackRejoin::timerCallback()
{
    auto* device = devices.getCurrentAudioDevice();
    if (device != nullptr && device->getTypeName() == "JACK" && !device->isOpen())
    {
        // The manager's close is what lets restartLastAudioDevice reopen this device later.
        devices.closeAudioDevice();
        waiting = true;
        tell("The JACK server has stopped. Vortrel joins it again when it is back, or choose another "
             "device under Options > Audio/MIDI Settings.");
        return;
    }
    if (!waiting)
        return;
    if (device != nullptr || devices.getCurrentAudioDeviceType() != "JACK")
    {
        waiting = false; // the user chose a device meanwhile
        tell({});
        return;
    }
    auto* type = devices.getCurrentDeviceTypeObject();
    if (type == nullptr)
        return;
    type->scanForDevices();
    // No names either way means no server yet; the next tick looks again.
    if (type->getDeviceNames(false).isEmpty() && type->getDeviceNames(true).isEmpty())
        return;
    devices.restartLastAudioDevice();
    if (devices.getCurrentAudioDevice() != nullptr)
    {
        waiting = false;
        tell({});
    }
}
