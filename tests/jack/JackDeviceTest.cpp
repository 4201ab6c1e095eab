// The standalone app's audio path through JACK: a JACK server with its dummy driver (no sound card,
// no display), the app's JACK device as the app opens it, and Vortrel on it. A small test client
// plays a signal into Vortrel's inputs, records its outputs and plays notes into its MIDI input.

#include <gtest/gtest.h>
#include <jack/jack.h>
#include <jack/midiport.h>
#include <juce_audio_utils/juce_audio_utils.h>

#include "plugin/VortrelProcessor.h"
#include "standalone/JackDeviceType.h"
#include "standalone/JackPreference.h"
#include "standalone/JackRejoin.h"
#include "standalone/RealtimePlayer.h"

#include <array>
#include <atomic>
#include <cmath>
#include <cstdlib>
#include <csignal>
#include <fcntl.h>
#include <set>
#include <string>
#include <sys/wait.h>
#include <unistd.h>

namespace
{
constexpr double SERVER_RATE = 48000.0;
constexpr int SERVER_BLOCK = 256;
constexpr int RECORDED = 48000; // one second of what comes back

bool onPath(const char* tool)
{
    juce::ChildProcess which;
    return which.start(juce::StringArray{"sh", "-c", juce::String("command -v ") + tool}) &&
           which.waitForProcessToFinish(5000) && which.getExitCode() == 0;
}

// A JACK server of this test's own, named so that it meets no other, gone when the guard goes.
// It is stopped as a user stops it (SIGTERM), so that it takes its name out of the machine's JACK
// registry: a killed server leaves its entry behind, and once eight are left no server starts.
struct DummyServer
{
    pid_t pid = -1;
    std::string name = "vortrel-test-" + std::to_string(getpid());
    bool running = false;

    DummyServer()
    {
        // Clients (the app's device and the test client) find the server by this name; no D-Bus
        // device reservation on a machine without a session bus.
        setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
        setenv("JACK_NO_AUDIO_RESERVATION", "1", 1);
        const auto rate = std::to_string((int)SERVER_RATE);
        const auto block = std::to_string(SERVER_BLOCK);
        pid = fork();
        if (pid == 0)
        {
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, STDOUT_FILENO);
            execlp("jackd", "jackd", "--no-realtime", "-n", name.c_str(), "-d", "dummy", "-r", rate.c_str(), "-p",
                   block.c_str(), (char*)nullptr);
            _exit(127);
        }
        if (pid < 0)
            return;
        for (int i = 0; i < 100 && !running; ++i)
        {
            juce::Thread::sleep(100);
            int exitStatus = 0;
            if (waitpid(pid, &exitStatus, WNOHANG) == pid)
            {
                pid = -1; // it gave up (its reasons are on stderr)
                return;
            }
            jack_status_t status;
            if (auto* probe = jack_client_open("vortrel-probe", JackNoStartServer, &status))
            {
                jack_client_close(probe);
                running = true;
            }
        }
    }

    ~DummyServer()
    {
        if (pid > 0)
        {
            kill(pid, SIGTERM);
            int status = 0;
            bool gone = false;
            for (int i = 0; i < 100 && !gone; ++i)
            {
                gone = waitpid(pid, &status, WNOHANG) == pid;
                if (!gone)
                    juce::Thread::sleep(50);
            }
            if (!gone)
            {
                kill(pid, SIGKILL);
                waitpid(pid, &status, 0);
            }
        }
        unsetenv("JACK_DEFAULT_SERVER");
    }
};

// Plays a 220 Hz sine into its output and records what reaches its input; plays a note-on into its
// MIDI output when asked.
struct TestClient
{
    jack_client_t* client = nullptr;
    jack_port_t* signal = nullptr;
    jack_port_t* back = nullptr;
    jack_port_t* notes = nullptr;
    std::atomic<int> noteToPlay{-1};
    std::array<float, RECORDED> recorded{};
    std::atomic<int> recordedCount{0};
    std::atomic<bool> restartRecording{false};
    double phase = 0.0;

    TestClient()
    {
        jack_status_t status;
        client = jack_client_open("vortrel-test-client", JackNoStartServer, &status);
        if (client == nullptr)
            return;
        signal = jack_port_register(client, "signal", JACK_DEFAULT_AUDIO_TYPE, JackPortIsOutput, 0);
        back = jack_port_register(client, "back", JACK_DEFAULT_AUDIO_TYPE, JackPortIsInput, 0);
        notes = jack_port_register(client, "notes", JACK_DEFAULT_MIDI_TYPE, JackPortIsOutput, 0);
        jack_set_process_callback(
            client, [](jack_nframes_t frames, void* self) { return static_cast<TestClient*>(self)->process(frames); },
            this);
        jack_activate(client);
    }

    ~TestClient()
    {
        if (client != nullptr)
        {
            jack_deactivate(client);
            jack_client_close(client);
        }
    }

    int process(jack_nframes_t frames)
    {
        auto* out = static_cast<float*>(jack_port_get_buffer(signal, frames));
        const auto* in = static_cast<const float*>(jack_port_get_buffer(back, frames));
        int count = restartRecording.exchange(false, std::memory_order_acq_rel)
                        ? 0
                        : recordedCount.load(std::memory_order_relaxed);
        for (jack_nframes_t i = 0; i < frames; ++i)
        {
            out[i] = 0.5f * (float)std::sin(phase);
            phase += juce::MathConstants<double>::twoPi * 220.0 / SERVER_RATE;
            if (count < RECORDED)
                recorded[(size_t)count++] = in[i];
        }
        recordedCount.store(count, std::memory_order_release);

        // A note, when one is asked for, part-way into the cycle.
        void* midi = jack_port_get_buffer(notes, frames);
        jack_midi_clear_buffer(midi);
        const int note = noteToPlay.exchange(-1, std::memory_order_acq_rel);
        if (note >= 0)
        {
            const jack_midi_data_t noteOn[] = {0x90, (jack_midi_data_t)note, 100};
            jack_midi_event_write(midi, frames / 3, noteOn, sizeof(noteOn));
        }
        return 0;
    }
};

// The app's audio as it plays on JACK, in this process: the device manager as the app sets it up
// on its first start (the framework's default, ALSA, none here; then the app's JACK type with the
// player as its MIDI sink, and a running JACK server preferred, stereo in and out), the processor
// played by the app's player. Closed when it goes.
struct JackAudio
{
    RealtimePlayer player;
    juce::AudioDeviceManager devices;
    bool opened = false;

    explicit JackAudio(juce::AudioProcessor& processor)
    {
        devices.initialise(2, 2, nullptr, true);
        JackDeviceType::addTo(devices, &player);
        opened = preferRunningJack(devices);
        player.setProcessor(&processor);
        devices.addAudioCallback(&player);
    }

    ~JackAudio()
    {
        devices.removeAudioCallback(&player);
        player.setProcessor(nullptr);
        devices.closeAudioDevice();
    }
};

void setPlain(VortrelProcessor& processor, const char* id, float value)
{
    auto* parameter = processor.apvts.getParameter(id);
    parameter->setValueNotifyingHost(parameter->convertTo0to1(value));
}
} // namespace

#define VORTREL_NEED_JACKD()                                                                                           \
    if (!onPath("jackd"))                                                                                              \
    {                                                                                                                  \
        if (std::getenv("VORTREL_JACK_REQUIRED") != nullptr)                                                           \
            FAIL() << "jackd is needed (Debian's jackd2) and the test command expects it";                             \
        GTEST_SKIP() << "jackd is needed (Debian's jackd2)";                                                           \
    }

TEST(JackDevice, TheAppJoinsARunningServerAndProcessesWhatComesIn)
{
    VORTREL_NEED_JACKD();
    DummyServer server;
    ASSERT_TRUE(server.running) << "the dummy JACK server did not start";

    VortrelProcessor processor;
    JackAudio audio(processor);
    ASSERT_TRUE(audio.opened);
    auto* device = audio.devices.getCurrentAudioDevice();
    ASSERT_NE(device, nullptr) << "no JACK device opened";
    EXPECT_EQ(device->getTypeName(), "JACK");
    EXPECT_DOUBLE_EQ(device->getCurrentSampleRate(), SERVER_RATE) << "the server's rate";
    EXPECT_EQ(device->getCurrentBufferSizeSamples(), SERVER_BLOCK) << "the server's block size";
    EXPECT_EQ(device->getActiveInputChannels().countNumberOfSetBits(), 2);
    EXPECT_EQ(device->getActiveOutputChannels().countNumberOfSetBits(), 2);

    // Heavily crushed and fully wet: what comes back is plainly Vortrel's, not the signal itself.
    setPlain(processor, "DryWet", 1.0f);
    setPlain(processor, "Bit Depth", 3.0f);

    TestClient source;
    ASSERT_NE(source.client, nullptr);
    // The client is named "Vortrel" and its ports are in_1, in_2, out_1 and out_2.
    EXPECT_EQ(jack_connect(source.client, "vortrel-test-client:signal", "Vortrel:in_1"), 0);
    EXPECT_EQ(jack_connect(source.client, "vortrel-test-client:signal", "Vortrel:in_2"), 0);
    EXPECT_EQ(jack_connect(source.client, "Vortrel:out_1", "vortrel-test-client:back"), 0);
    EXPECT_EQ(jack_connect(source.client, "vortrel-test-client:notes", "Vortrel:midi_in"), 0);

    for (int i = 0; i < 100 && source.recordedCount.load(std::memory_order_acquire) < RECORDED; ++i)
        juce::Thread::sleep(50);
    ASSERT_EQ(source.recordedCount.load(std::memory_order_acquire), RECORDED) << "the server stopped";

    // After the first blocks: sound, on the few levels a 3-bit quantiser leaves (the sine itself
    // would give thousands of different values).
    double energy = 0.0;
    std::set<float> levels;
    for (int i = RECORDED / 2; i < RECORDED; ++i)
    {
        energy += (double)source.recorded[(size_t)i] * source.recorded[(size_t)i];
        levels.insert(source.recorded[(size_t)i]);
    }
    EXPECT_GT(std::sqrt(energy / (RECORDED / 2)), 0.05) << "nothing came back";
    EXPECT_LT(levels.size(), 64u) << "what came back is not Vortrel's";

    const auto isFrozen = [&processor] { return processor.apvts.getRawParameterValue("Freeze")->load() > 0.5f; };
    const auto waitForFreeze = [&isFrozen](bool wanted)
    {
        for (int i = 0; i < 40 && isFrozen() != wanted; ++i)
            juce::Thread::sleep(25);
        return isFrozen() == wanted;
    };

    // A MIDI note 48 played into the client's MIDI input through the server toggles "Freeze".
    const bool frozen = isFrozen();
    source.noteToPlay.store(48, std::memory_order_release);
    EXPECT_TRUE(waitForFreeze(!frozen)) << "note 48 on Vortrel:midi_in did not toggle Freeze";

    // So does one from another MIDI input, as the device manager delivers it to the app's player.
    audio.player.handleIncomingMidiMessage(nullptr,
                                           juce::MidiMessage::noteOn(1, 48, (juce::uint8)100)
                                               .withTimeStamp(juce::Time::getMillisecondCounterHiRes() * 0.001));
    EXPECT_TRUE(waitForFreeze(frozen));
}

namespace
{
// Notes what sample of its block the first note-on came at.
struct NotePlaces final : juce::AudioProcessor
{
    std::atomic<int> firstNoteAt{-1};

    NotePlaces()
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("In", juce::AudioChannelSet::stereo())
                                   .withOutput("Out", juce::AudioChannelSet::stereo()))
    {
    }
    using juce::AudioProcessor::processBlock;
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer& midi) override
    {
        for (const auto event : midi)
            if (event.getMessage().isNoteOn() && firstNoteAt.load() < 0)
                firstNoteAt.store(event.samplePosition);
    }
    const juce::String getName() const override { return "NotePlaces"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return {}; }
    void changeProgramName(int, const juce::String&) override {}
    void getStateInformation(juce::MemoryBlock&) override {}
    void setStateInformation(const void*, int) override {}
};
} // namespace

// A note written a third of the way into a JACK cycle reaches the processor at that sample of the
// block, not at its start: a freeze starts where it was played.
TEST(JackDevice, MidiReachesTheProcessorAtTheFrameItWasWrittenAt)
{
    VORTREL_NEED_JACKD();
    DummyServer server;
    ASSERT_TRUE(server.running) << "the dummy JACK server did not start";

    NotePlaces processor;
    JackAudio audio(processor);
    ASSERT_TRUE(audio.opened);

    TestClient source;
    ASSERT_NE(source.client, nullptr);
    ASSERT_EQ(jack_connect(source.client, "vortrel-test-client:notes", "Vortrel:midi_in"), 0);
    // A cycle the server drops on a loaded machine drops its note too: the note is played again
    // until one arrives; each is written at the same frame.
    for (int i = 0; i < 200 && processor.firstNoteAt.load() < 0; ++i)
    {
        if (i % 5 == 0)
            source.noteToPlay.store(60, std::memory_order_release);
        juce::Thread::sleep(50);
    }
    EXPECT_EQ(processor.firstNoteAt.load(), SERVER_BLOCK / 3);
}

namespace
{
// The standalone app started as a user starts it for the first time: no settings file, an empty
// library (its "Factory" folder there, so that it holds the parameters' defaults), no display.
struct FreshApp
{
    juce::File home = juce::File::createTempFile("vortrel-app-home");
    juce::File settings = home.getChildFile(".config/Vortrel.settings");
    juce::ChildProcess app;
    bool started = false;

    FreshApp()
    {
        home.getChildFile(".config/Audio/Presets/Kelvane/Vortrel/Factory").createDirectory();
        started = app.start(juce::StringArray{"env", "-u", "DISPLAY", "HOME=" + home.getFullPathName(),
                                              "XDG_CONFIG_HOME=" + home.getFullPathName() + "/.config",
                                              VORTREL_STANDALONE_APP},
                            0);
    }
    ~FreshApp()
    {
        app.kill();
        home.deleteRecursively();
    }

    // The plug-in state the settings file holds now, restored into a processor of this test.
    bool frozenInSettings()
    {
        juce::PropertiesFile::Options options;
        juce::PropertiesFile file(settings, options);
        juce::MemoryBlock state;
        if (!state.fromBase64Encoding(file.getValue("filterState")) || state.isEmpty())
            return false;
        VortrelProcessor processor;
        processor.setStateInformation(state.getData(), (int)state.getSize());
        return processor.apvts.getRawParameterValue("Freeze")->load() > 0.5f;
    }
};

// Connects two ports, waiting for the app's client to take connections: its ports are there a
// moment before it is active. JACK's result (0 when connected).
int connectWhenActive(jack_client_t* client, const char* from, const char* to)
{
    int result = -1;
    for (int i = 0; i < 50 && result != 0; ++i)
        if ((result = jack_connect(client, from, to)) != 0)
            juce::Thread::sleep(100);
    return result;
}

bool portAppears(jack_client_t* client, const char* port, int waitMs = 10000)
{
    for (int i = 0; i < waitMs / 50; ++i)
    {
        if (jack_port_by_name(client, port) != nullptr)
            return true;
        juce::Thread::sleep(50);
    }
    return false;
}
} // namespace

// On JACK the input is what the user routed in, so the app's first start plays it: no microphone
// guard mutes it.
TEST(JackDevice, TheAppOnAFreshStartProcessesWhatComesInOnJack)
{
    VORTREL_NEED_JACKD();
    DummyServer server;
    ASSERT_TRUE(server.running) << "the dummy JACK server did not start";
    FreshApp fresh;
    ASSERT_TRUE(fresh.started);

    TestClient source;
    ASSERT_NE(source.client, nullptr);
    ASSERT_TRUE(portAppears(source.client, "Vortrel:in_1")) << "the app did not join the server";
    EXPECT_EQ(connectWhenActive(source.client, "vortrel-test-client:signal", "Vortrel:in_1"), 0);
    EXPECT_EQ(connectWhenActive(source.client, "vortrel-test-client:signal", "Vortrel:in_2"), 0);
    EXPECT_EQ(connectWhenActive(source.client, "Vortrel:out_1", "vortrel-test-client:back"), 0);
    for (int i = 0; i < 100 && source.recordedCount.load(std::memory_order_acquire) < RECORDED; ++i)
        juce::Thread::sleep(50);
    ASSERT_EQ(source.recordedCount.load(std::memory_order_acquire), RECORDED) << "the server stopped";
    // The second half, well after the connections were made.
    double energy = 0.0;
    for (int i = RECORDED / 2; i < RECORDED; ++i)
        energy += (double)source.recorded[(size_t)i] * source.recorded[(size_t)i];
    EXPECT_GT(std::sqrt(energy / (RECORDED / 2)), 0.05) << "the app's JACK input is muted on a first start";
}

// The app's settings are on disk as they change: a kill right after a change, which leaves the app no
// moment to save anything, keeps it.
TEST(JackDevice, TheAppsSettingsAreWrittenAsTheyChangeAndSurviveAKill)
{
    VORTREL_NEED_JACKD();
    DummyServer server;
    ASSERT_TRUE(server.running) << "the dummy JACK server did not start";
    FreshApp fresh;
    ASSERT_TRUE(fresh.started);
    TestClient source;
    ASSERT_NE(source.client, nullptr);
    ASSERT_TRUE(portAppears(source.client, "Vortrel:midi_in")) << "the app did not join the server";
    EXPECT_EQ(connectWhenActive(source.client, "vortrel-test-client:notes", "Vortrel:midi_in"), 0);

    // There from the start, holding the state as it is.
    for (int i = 0; i < 50 && !fresh.settings.existsAsFile(); ++i)
        juce::Thread::sleep(100);
    ASSERT_TRUE(fresh.settings.existsAsFile()) << "no settings written while the app runs";
    EXPECT_FALSE(fresh.frozenInSettings());

    // A change (note 48 toggles Freeze) reaches the file within a few seconds; after the kill the
    // file is whole and holds it, with the app's audio set-up.
    source.noteToPlay.store(48, std::memory_order_release);
    bool kept = false;
    for (int i = 0; i < 50 && !kept; ++i)
    {
        juce::Thread::sleep(100);
        kept = fresh.frozenInSettings();
    }
    fresh.app.kill();
    fresh.app.waitForProcessToFinish(5000);
    EXPECT_TRUE(kept) << "the change was not written while the app ran";
    EXPECT_TRUE(fresh.frozenInSettings()) << "the settings file is not whole after the kill";
    juce::PropertiesFile::Options options;
    juce::PropertiesFile file(fresh.settings, options);
    const auto setup = file.getXmlValue("audioSetup");
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(setup->getStringAttribute("deviceType"), "JACK");
}

// JACK that comes and goes: the server stopped under the running app (no crash, the device closed),
// then a server of the same name started again, which the app joins by itself; two different
// signals on in_1 and in_2 come back apart, each on its own output.
TEST(JackDevice, TheAppSurvivesTheServerStoppingAndJoinsItAgainWhenItReturns)
{
    VORTREL_NEED_JACKD();
    auto server = std::make_unique<DummyServer>();
    ASSERT_TRUE(server->running) << "the dummy JACK server did not start";
    FreshApp fresh;
    ASSERT_TRUE(fresh.started);
    {
        TestClient probe;
        ASSERT_NE(probe.client, nullptr);
        ASSERT_TRUE(portAppears(probe.client, "Vortrel:in_1")) << "the app did not join the server";
    }
    server.reset();
    juce::Thread::sleep(5000); // the app notices and closes its device (it looks every two seconds)
    ASSERT_TRUE(fresh.app.isRunning()) << "the app ended when the server stopped";

    server = std::make_unique<DummyServer>();
    ASSERT_TRUE(server->running) << "the dummy JACK server did not start again";
    TestClient source;
    ASSERT_NE(source.client, nullptr);
    // The app looks every two seconds; on a loaded machine a look can take a while (a client that
    // the server is slow to answer waits up to five seconds).
    ASSERT_TRUE(portAppears(source.client, "Vortrel:in_1", 90000)) << "the app did not join the server again";
    ASSERT_TRUE(fresh.app.isRunning());

    // The sine into in_1 only, silence into in_2: out_1 carries it, out_2 stays silent.
    EXPECT_EQ(connectWhenActive(source.client, "vortrel-test-client:signal", "Vortrel:in_1"), 0);
    EXPECT_EQ(connectWhenActive(source.client, "Vortrel:out_1", "vortrel-test-client:back"), 0);
    for (int i = 0; i < 100 && source.recordedCount.load(std::memory_order_acquire) < RECORDED; ++i)
        juce::Thread::sleep(50);
    ASSERT_EQ(source.recordedCount.load(std::memory_order_acquire), RECORDED) << "the server stopped";
    double energy = 0.0;
    for (int i = RECORDED / 2; i < RECORDED; ++i)
        energy += (double)source.recorded[(size_t)i] * source.recorded[(size_t)i];
    const double out1 = std::sqrt(energy / (RECORDED / 2));
    EXPECT_GT(out1, 0.05) << "nothing came back after the server returned";

    EXPECT_EQ(jack_disconnect(source.client, "Vortrel:out_1", "vortrel-test-client:back"), 0);
    EXPECT_EQ(connectWhenActive(source.client, "Vortrel:out_2", "vortrel-test-client:back"), 0);
    juce::Thread::sleep(300);
    source.restartRecording.store(true, std::memory_order_release);
    for (int i = 0; i < 100 && source.restartRecording.load(std::memory_order_acquire); ++i)
        juce::Thread::sleep(10);
    for (int i = 0; i < 100 && source.recordedCount.load(std::memory_order_acquire) < RECORDED; ++i)
        juce::Thread::sleep(50);
    ASSERT_EQ(source.recordedCount.load(std::memory_order_acquire), RECORDED);
    double energy2 = 0.0;
    for (int i = RECORDED / 2; i < RECORDED; ++i)
        energy2 += (double)source.recorded[(size_t)i] * source.recorded[(size_t)i];
    EXPECT_LT(std::sqrt(energy2 / (RECORDED / 2)), 0.01 * out1)
        << "in_1's signal reached out_2: the channels are mixed or swapped";
}

// What the footer is told when the server stops and comes back, with the app's device manager,
// JACK type and player in this process; then a device change after the server has died again,
// which once crashed in libjack.
TEST(JackDevice, TheUserIsToldWhenTheServerStopsAndTheNoticeGoesWhenItIsBack)
{
    VORTREL_NEED_JACKD();
    auto server = std::make_unique<DummyServer>();
    ASSERT_TRUE(server->running) << "the dummy JACK server did not start";

    VortrelProcessor processor;
    JackAudio audio(processor);
    ASSERT_TRUE(audio.opened);
    auto& devices = audio.devices;

    juce::StringArray notices;
    JackRejoin rejoin(devices, [&notices](const juce::String& text) { notices.add(text); });
    const auto runMessagesUntil = [&](auto&& done, int ms)
    {
        for (int waited = 0; waited < ms && !done(); waited += 100)
            juce::MessageManager::getInstance()->runDispatchLoopUntil(100);
        return done();
    };

    server.reset();
    ASSERT_TRUE(runMessagesUntil([&] { return !notices.isEmpty(); }, 3 * JackRejoin::INTERVAL_MS + 2000))
        << "nobody was told the server stopped";
    EXPECT_TRUE(notices[0].startsWith("The JACK server has stopped.")) << notices[0];
    EXPECT_EQ(devices.getCurrentAudioDevice(), nullptr);

    server = std::make_unique<DummyServer>();
    ASSERT_TRUE(server->running) << "the dummy JACK server did not start again";
    ASSERT_TRUE(runMessagesUntil([&] { return devices.getCurrentAudioDevice() != nullptr; }, 15000))
        << "the device did not join the server again";
    EXPECT_EQ(devices.getCurrentAudioDevice()->getTypeName(), "JACK");
    EXPECT_EQ(notices.size(), 2);
    EXPECT_EQ(notices[notices.size() - 1], juce::String()) << "the notice stayed";

    // The server dies again; before the app looks, the user picks ALSA (none on this machine).
    server.reset();
    juce::Thread::sleep(500);
    devices.setCurrentAudioDeviceType("ALSA", true);
    runMessagesUntil([] { return false; }, 2 * JackRejoin::INTERVAL_MS + 500);
    // Had the app looked before the choice, it said so and then took the notice back.
    EXPECT_EQ(notices[notices.size() - 1], juce::String()) << "another device was chosen: no notice stays";
    EXPECT_NE(devices.getCurrentAudioDeviceType(), "JACK");
}
