/*
 * A JUCE audio device type backed by a running JACK server, reached through JackLibrary.
 * scanForDevices opens a short-lived probe client without starting a server and records the other
 * clients that offer audio output ports (listed as inputs) and audio input ports (listed as
 * outputs). createDevice opens the real client and wraps it in JackDevice, which registers two
 * audio ports each way and one MIDI input as it is built. open installs the server callbacks,
 * activates the client and connects the active channels to the chosen clients' ports. Each server
 * cycle, process hands the port buffers to the JUCE callback under a try-lock and passes short
 * channel messages to the MIDI sink; once the shutdown callback flags the server as gone, the
 * device reports itself closed.
 */
#include "standalone/JackDeviceType.h"

#include "standalone/JackLibrary.h"

#include <algorithm>
#include <atomic>
#include <iterator>

namespace
{
// Also the prefix that scanForDevices uses to leave out this app's own clients, the "-scan" probe
// among them.
constexpr const char* CLIENT_NAME = JucePlugin_Name;
constexpr int CHANNELS = 2; // stereo in and out

// The full names of the audio ports the server lists with these flags, freed with the list.
juce::StringArray audioPorts(const JackLibrary& jack, jack_client_t* client, unsigned long flags)
{
    juce::StringArray names;
    // A null name pattern matches every port of the audio type that carries the flags; a null list
    // means none, and the result is then empty.
    if (const char** ports = jack.getPorts(client, nullptr, JACK_DEFAULT_AUDIO_TYPE, flags))
    {
        for (const char** port = ports; *port != nullptr; ++port)
            names.add(juce::CharPointer_UTF8(*port));
        jack.free(ports);
    }
    return names;
}

// "system:capture_1" gives "system"; a name without a colon is returned whole.
juce::String clientOf(const juce::String& portName)
{
    return portName.upToFirstOccurrenceOf(":", false, false);
}

class JackDevice final : public juce::AudioIODevice
{
public:
    // The device takes the output client's name, or the input client's when no output was chosen.
    // A port the server fails to register stays null here, and open then refuses to run.
    JackDevice(const JackLibrary& library, jack_client_t* openClient, const juce::String& inputClient,
               const juce::String& outputClient, JackMidiSink* midi)
        : juce::AudioIODevice(outputClient.isNotEmpty() ? outputClient : inputClient, "JACK"), inputName(inputClient),
          outputName(outputClient), jack(library), client(openClient), midiSink(midi)
    {
        for (int i = 0; i < CHANNELS; ++i)
        {
            // The registered names match getInputChannelNames and getOutputChannelNames: in_1,
            // in_2, out_1, out_2.
            inputPorts[i] = jack.portRegister(client, ("in_" + juce::String(i + 1)).toRawUTF8(),
                                              JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
            outputPorts[i] = jack.portRegister(client, ("out_" + juce::String(i + 1)).toRawUTF8(),
                                               JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        }
        midiPort = jack.portRegister(client, "midi_in", JACK_DEFAULT_MIDI_TYPE, JackPortIsInput, 0);
    }

    ~JackDevice() override
    {
        close();
        // A client whose server has gone is left as it is: closing it then crashes in libjack.
        if (!serverGone)
            jack.clientClose(client);
    }

    juce::StringArray getOutputChannelNames() override { return {"out_1", "out_2"}; }
    juce::StringArray getInputChannelNames() override { return {"in_1", "in_2"}; }
    // The server fixes rate and block size, so only the current values are offered, and open
    // ignores the ones it is asked for.
    juce::Array<double> getAvailableSampleRates() override { return {getCurrentSampleRate()}; }
    juce::Array<int> getAvailableBufferSizes() override { return {getCurrentBufferSizeSamples()}; }
    int getDefaultBufferSize() override { return getCurrentBufferSizeSamples(); }
    // Once the server is gone these report 0 instead of querying the dead client.
    int getCurrentBufferSizeSamples() override { return serverGone ? 0 : (int)jack.bufferSize(client); }
    double getCurrentSampleRate() override { return serverGone ? 0.0 : (double)jack.sampleRate(client); }
    int getCurrentBitDepth() override { return 32; }
    juce::BigInteger getActiveOutputChannels() const override { return activeOutputs; }
    juce::BigInteger getActiveInputChannels() const override { return activeInputs; }
    // The worst case over both ports: the largest maximum of their latency ranges.
    int getOutputLatencyInSamples() override { return latency(outputPorts, JackPlaybackLatency); }
    int getInputLatencyInSamples() override { return latency(inputPorts, JackCaptureLatency); }
    int getXRunCount() const noexcept override { return xruns.load(std::memory_order_relaxed); }
    bool isOpen() override { return deviceIsOpen && !serverGone; }
    bool isPlaying() override { return isOpen() && callback != nullptr; }
    juce::String getLastError() override { return lastError; }

    juce::String open(const juce::BigInteger& inputChannels, const juce::BigInteger& outputChannels, double,
                      int) override
    {
        // Closing first leaves the client inactive, whatever state an earlier open left it in.
        close();
        lastError.clear();
        if (serverGone)
            return lastError = "The JACK server has stopped";
        // A server out of ports registers none: the device does not open without all of its own.
        if (std::any_of(std::begin(inputPorts), std::end(inputPorts), [](auto* port) { return port == nullptr; }) ||
            std::any_of(std::begin(outputPorts), std::end(outputPorts), [](auto* port) { return port == nullptr; }) ||
            midiPort == nullptr)
            return lastError = "The JACK server did not register Vortrel's ports";
        // Only the first two requested channels count; bits above them are dropped.
        activeInputs = inputChannels.getBitRange(0, CHANNELS);
        activeOutputs = outputChannels.getBitRange(0, CHANNELS);
        sampleRate = (double)jack.sampleRate(client);
        // Callbacks can only be set while the client is inactive, which it is here; without the
        // process callback there is no sound, without the others only a count and a notice less.
        if (jack.setProcessCallback(client, processCallback, this) != 0)
            return lastError = "The JACK server did not take Vortrel's process callback";
        jack.setXrunCallback(client, xrunCallback, this);
        jack.onShutdown(client, shutdownCallback, this);
        if (jack.activate(client) != 0)
            return lastError = "The JACK server did not start the client";
        // Set only once activation succeeded, so close deactivates only a client that was
        // activated.
        deviceIsOpen = true;

        // Each active channel is connected to the matching port of the chosen client, as far as it
        // has ports; what the user connects by hand afterwards is the server's business.
        const auto sources = audioPorts(jack, client, JackPortIsOutput);
        const auto sinks = audioPorts(jack, client, JackPortIsInput);
        int source = 0, sink = 0;
        for (int i = 0; i < CHANNELS; ++i)
        {
            if (activeInputs[i])
                connectNext(sources, inputName, source, true, inputPorts[i]);
            if (activeOutputs[i])
                connectNext(sinks, outputName, sink, false, outputPorts[i]);
        }
        return lastError;
    }

    void close() override
    {
        // Stopping first means the callback hears audioDeviceStopped before the client is
        // deactivated.
        stop();
        if (deviceIsOpen && !serverGone)
            jack.deactivate(client);
        deviceIsOpen = false;
    }

    void start(juce::AudioIODeviceCallback* newCallback) override
    {
        // Ignored while closed, and when the same callback is started again.
        if (!deviceIsOpen || newCallback == callback)
            return;
        // The new callback is prepared before the swap, so no cycle can call it unprepared; the
        // old one is told it stopped only after the swap, once no cycle can still reach it.
        if (newCallback != nullptr)
            newCallback->audioDeviceAboutToStart(this);
        auto* const oldCallback = callback;
        {
            const juce::ScopedLock lock(callbackLock);
            callback = newCallback;
        }
        if (oldCallback != nullptr)
            oldCallback->audioDeviceStopped();
    }

    void stop() override { start(nullptr); }

    const juce::String inputName, outputName;

private:
    // The cursor lives across calls, so successive channels take successive ports of the same
    // client; it moves past a port only on a match, and a channel with no port left stays
    // unconnected.
    void connectNext(const juce::StringArray& ports, const juce::String& clientName, int& next, bool toInput,
                     jack_port_t* ours)
    {
        for (; next < ports.size(); ++next)
            if (clientOf(ports[next]) == clientName)
            {
                const auto& theirs = ports[next++];
                const char* ourName = jack.portName(ours);
                if (toInput)
                    jack.connect(client, theirs.toRawUTF8(), ourName);
                else
                    jack.connect(client, ourName, theirs.toRawUTF8());
                return;
            }
    }

    int latency(jack_port_t* const (&ports)[CHANNELS], jack_latency_callback_mode_t mode) const
    {
        jack_nframes_t most = 0;
        for (auto* port : ports)
        {
            jack_latency_range_t range{};
            jack.portLatencyRange(port, mode, &range);
            most = juce::jmax(most, range.max);
        }
        return (int)most;
    }

    // The server's process thread: one cycle of audio and the MIDI that came with it.
    int process(jack_nframes_t frames)
    {
        // Only active channels are passed, packed to the front in channel order, with their
        // counts.
        const float* inputs[CHANNELS]{};
        float* outputs[CHANNELS]{};
        int numInputs = 0, numOutputs = 0;
        for (int i = 0; i < CHANNELS; ++i)
        {
            if (activeInputs[i])
                inputs[numInputs++] = static_cast<const float*>(jack.portBuffer(inputPorts[i], frames));
            if (activeOutputs[i])
                outputs[numOutputs++] = static_cast<float*>(jack.portBuffer(outputPorts[i], frames));
        }

        // The lock is only ever held by start() and stop(): a cycle then plays silence, never waits.
        const juce::ScopedTryLock lock(callbackLock);
        // A busy lock or no callback gives a silent block; returning 0 tells the server the cycle
        // went well.
        if (!lock.isLocked() || callback == nullptr)
        {
            for (int i = 0; i < numOutputs; ++i)
                juce::FloatVectorOperations::clear(outputs[i], (int)frames);
            return 0;
        }
        // The cycle's MIDI reaches the sink before the audio callback runs for the same frames.
        passMidiOn(frames);
        callback->audioDeviceIOCallbackWithContext(inputs, numInputs, outputs, numOutputs, (int)frames, {});
        return 0;
    }

    // The cycle's MIDI, each message at the frame it was written at.
    void passMidiOn(jack_nframes_t frames)
    {
        if (midiSink == nullptr)
            return;
        void* buffer = jack.portBuffer(midiPort, frames);
        if (buffer == nullptr)
            return;
        const auto count = jack.midiEventCount(buffer);
        for (jack_nframes_t i = 0; i < count; ++i)
        {
            jack_midi_event_t event;
            // Kept are only 1-to-3-byte messages whose first byte is a channel status (0x80 to
            // 0xEF); system messages such as SysEx, messages that begin with a data byte, and
            // events timed at or past the cycle's end are dropped.
            if (jack.midiEventGet(&event, buffer, i) != 0 || event.size == 0 || event.size > 3 ||
                event.buffer[0] < 0x80 || event.buffer[0] >= 0xf0 || event.time >= frames)
                continue;
            midiSink->midiInCycle(event.buffer, (int)event.size, (int)event.time);
        }
    }

    static int processCallback(jack_nframes_t frames, void* self)
    {
        return static_cast<JackDevice*>(self)->process(frames);
    }

    static int xrunCallback(void* self)
    {
        // Relaxed order is enough: the count is only read, never used to order other memory.
        static_cast<JackDevice*>(self)->xruns.fetch_add(1, std::memory_order_relaxed);
        return 0;
    }

    // The server went away: the client can only be closed now.
    static void shutdownCallback(void* self) { static_cast<JackDevice*>(self)->serverGone = true; }

    const JackLibrary& jack;
    jack_client_t* const client;
    JackMidiSink* const midiSink;
    jack_port_t* inputPorts[CHANNELS]{};
    jack_port_t* outputPorts[CHANNELS]{};
    jack_port_t* midiPort = nullptr;
    juce::BigInteger activeInputs, activeOutputs;
    double sampleRate = 48000.0;
    bool deviceIsOpen = false;
    // Atomic because the shutdown callback sets it on a server thread while the message and audio
    // threads read it.
    std::atomic<bool> serverGone{false};
    std::atomic<int> xruns{0};
    juce::String lastError;
    juce::CriticalSection callbackLock;
    juce::AudioIODeviceCallback* callback = nullptr;
};
} // namespace

JackDeviceType::JackDeviceType(JackMidiSink* sink) : juce::AudioIODeviceType("JACK"), midiSink(sink) {}

void JackDeviceType::scanForDevices()
{
    // Cleared first, so without the library or a running server both lists end up empty.
    inputNames.clear();
    outputNames.clear();
    const auto* jack = JackLibrary::get();
    if (jack == nullptr)
        return;
    // JACK lists devices only while a server runs; it never starts one itself.
    jack_status_t status{};
    auto* probe = jack->clientOpen((juce::String(CLIENT_NAME) + "-scan").toRawUTF8(), JackNoStartServer, &status);
    if (probe == nullptr)
        return;
    // Other clients' ports only (not this app's, nor another instance's).
    for (const auto& port : audioPorts(*jack, probe, JackPortIsOutput))
        if (!clientOf(port).startsWith(CLIENT_NAME))
            inputNames.addIfNotAlreadyThere(clientOf(port));
    for (const auto& port : audioPorts(*jack, probe, JackPortIsInput))
        if (!clientOf(port).startsWith(CLIENT_NAME))
            outputNames.addIfNotAlreadyThere(clientOf(port));
    jack->clientClose(probe);
}

juce::StringArray JackDeviceType::getDeviceNames(bool wantInputNames) const
{
    return wantInputNames ? inputNames : outputNames;
}

int JackDeviceType::getDefaultDeviceIndex(bool forInput) const
{
    // "system" when it is listed, otherwise the first entry; jmax turns a missing name's -1 into
    // 0, even for an empty list.
    return juce::jmax(0, (forInput ? inputNames : outputNames).indexOf("system"));
}

int JackDeviceType::getIndexOfDevice(juce::AudioIODevice* device, bool asInput) const
{
    // Devices of other types are not ours and give -1; a side left empty gives -1 as well.
    if (auto* jackDevice = dynamic_cast<JackDevice*>(device))
        return asInput ? inputNames.indexOf(jackDevice->inputName) : outputNames.indexOf(jackDevice->outputName);
    return -1;
}

juce::AudioIODevice* JackDeviceType::createDevice(const juce::String& outputDeviceName,
                                                  const juce::String& inputDeviceName)
{
    const auto* jack = JackLibrary::get();
    // At least one of the two names must be listed; an unlisted one becomes empty, and its side
    // then connects to nothing.
    if (jack == nullptr || (!inputNames.contains(inputDeviceName) && !outputNames.contains(outputDeviceName)))
        return nullptr;
    jack_status_t status{};
    auto* client = jack->clientOpen(CLIENT_NAME, JackNoStartServer, &status);
    if (client == nullptr)
        return nullptr;
    // The device owns the open client from here and closes it in its destructor unless the server
    // has gone.
    return new JackDevice(*jack, client, inputNames.contains(inputDeviceName) ? inputDeviceName : juce::String(),
                          outputNames.contains(outputDeviceName) ? outputDeviceName : juce::String(), midiSink);
}

JackDeviceType& JackDeviceType::addTo(juce::AudioDeviceManager& devices, JackMidiSink* midiSink)
{
    auto type = std::make_unique<JackDeviceType>(midiSink);
    auto& added = *type;
    // Scanned before the manager takes ownership, so the names are there at once; the returned
    // reference lives as long as the manager keeps the type.
    added.scanForDevices();
    devices.addAudioDeviceType(std::move(type));
    return added;
}
