// The LV2 plug-in: VortrelProcessor behind the LV2 C interface, its parameters as control ports.
#include <juce_audio_processors/juce_audio_processors.h>

#include <lv2/atom/atom.h>
#include <lv2/atom/util.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/urid/urid.h>

#include "lv2/Lv2Features.h"
#include "lv2/Lv2Instance.h"
#include "lv2/Lv2MessageThread.h"
#include "lv2/Lv2Names.h"
#include "lv2/Lv2Ports.h"
#include "plugin/VortrelProcessor.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace
{
// Announced maximum block lengths are held to this; longer runs are processed in pieces.
constexpr int MAX_BLOCK_CAP = 8192;
// The maximum block length when a host announces none.
constexpr int DEFAULT_MAX_BLOCK = 4096;

// The host's time position as the processor's play head reports it.
class HostPosition : public juce::AudioPlayHead
{
public:
    juce::Optional<PositionInfo> getPosition() const override
    {
        if (!known)
            return {};
        PositionInfo info;
        // The host counts beats of its beat unit (eighths in 6/8); the processor counts quarter notes.
        if (bpm > 0.0)
            info.setBpm(bpm * quarterNotesPerBeat());
        info.setIsPlaying(!juce::exactlyEqual(speed, 0.0));
        info.setTimeInSamples(frame);
        if (barBeatKnown && beatsPerBar > 0.0)
        {
            info.setPpqPosition((bar * beatsPerBar + barBeat) * quarterNotesPerBeat());
            info.setPpqPositionOfLastBarStart(bar * beatsPerBar * quarterNotesPerBeat());
            info.setTimeSignature(
                juce::AudioPlayHead::TimeSignature{static_cast<int>(beatsPerBar), static_cast<int>(beatUnit)});
        }
        return info;
    }

    // Moves the position on by a run of frames at the current speed.
    void advance(std::uint32_t frames, double sampleRate)
    {
        if (!known || juce::exactlyEqual(speed, 0.0))
            return;
        frame += static_cast<std::int64_t>(frames * speed);
        if (barBeatKnown && bpm > 0.0 && beatsPerBar > 0.0)
        {
            barBeat += frames * speed * bpm / 60.0 / sampleRate;
            while (barBeat >= beatsPerBar)
            {
                barBeat -= beatsPerBar;
                bar += 1.0;
            }
        }
    }

    double quarterNotesPerBeat() const { return 4.0 / beatUnit; }

    bool known = false;
    bool barBeatKnown = false;
    double bpm = 0.0;
    double speed = 0.0;
    double bar = 0.0;
    double barBeat = 0.0;
    double beatsPerBar = 4.0;
    double beatUnit = 4.0;
    std::int64_t frame = 0;
};

struct Uris
{
    explicit Uris(const LV2_URID_Map& map)
    {
        const auto m = [&map](const char* uri) { return map.map(map.handle, uri); };
        atomInt = m(LV2_ATOM__Int);
        atomLong = m(LV2_ATOM__Long);
        atomFloat = m(LV2_ATOM__Float);
        atomDouble = m(LV2_ATOM__Double);
        atomString = m(LV2_ATOM__String);
        atomObject = m(LV2_ATOM__Object);
        atomBlank = m(LV2_ATOM__Blank);
        midiEvent = m(LV2_MIDI__MidiEvent);
        timePosition = m(LV2_TIME__Position);
        timeBpm = m(LV2_TIME__beatsPerMinute);
        timeSpeed = m(LV2_TIME__speed);
        timeBar = m(LV2_TIME__bar);
        timeBarBeat = m(LV2_TIME__barBeat);
        timeBeatsPerBar = m(LV2_TIME__beatsPerBar);
        timeBeatUnit = m(LV2_TIME__beatUnit);
        timeFrame = m(LV2_TIME__frame);
        maxBlock = m(LV2_BUF_SIZE__maxBlockLength);
        state = m(Lv2Names::STATE_URI);
    }

    LV2_URID atomInt, atomLong, atomFloat, atomDouble, atomString, atomObject, atomBlank, midiEvent, timePosition,
        timeBpm, timeSpeed, timeBar, timeBarBeat, timeBeatsPerBar, timeBeatUnit, timeFrame, maxBlock, state;

    // A number atom's value, whichever size of integer or float the host chose.
    std::optional<double> number(LV2_URID type, std::uint32_t size, const void* body) const
    {
        if (body == nullptr)
            return std::nullopt;
        if ((type == atomInt || type == atomLong) && size == sizeof(std::int64_t))
            return static_cast<double>(read<std::int64_t>(body));
        if ((type == atomInt || type == atomLong) && size == sizeof(std::int32_t))
            return static_cast<double>(read<std::int32_t>(body));
        if (type == atomFloat && size == sizeof(float))
            return static_cast<double>(read<float>(body));
        if (type == atomDouble && size == sizeof(double))
            return read<double>(body);
        return std::nullopt;
    }

private:
    template <typename T> static T read(const void* body)
    {
        T value;
        std::memcpy(&value, body, sizeof(T));
        return value;
    }
};

// The URIs' numbers when the host maps none (lv2apply passes no features at all): then nothing the
// host hands over carries a URID, and the plug-in's own numbers only need to differ.
class OwnMap
{
public:
    OwnMap()
    {
        map.handle = this;
        map.map = [](LV2_URID_Map_Handle handle, const char* uri) -> LV2_URID
        {
            auto& known = static_cast<OwnMap*>(handle)->uris;
            for (size_t i = 0; i < known.size(); ++i)
                if (known[i] == uri)
                    return static_cast<LV2_URID>(i + 1);
            known.emplace_back(uri);
            return static_cast<LV2_URID>(known.size());
        };
    }
    LV2_URID_Map map{};

private:
    std::vector<std::string> uris;
};

// Marks the instances of this very library: a window refuses an instance that does not carry it.
const char thisLibrary = 0;

class Plugin
{
public:
    // First, so that a window can tell an instance of this library before it reads anything else.
    const void* const library = &thisLibrary;

    Plugin(double sampleRate, const LV2_URID_Map& map, const LV2_Options_Option* options) : uris(map), rate(sampleRate)
    {
        for (auto* option = options; option != nullptr && option->key != 0; ++option)
        {
            const auto value = uris.number(option->type, option->size, option->value);
            if (!value || !(*value >= 1.0))
                continue;
            if (option->key == uris.maxBlock)
                maxBlock = static_cast<int>(std::min(*value, static_cast<double>(MAX_BLOCK_CAP)));
        }
        shared = std::make_shared<Lv2Instance::Shared>();
        processor = &shared->getProcessor();
        processor->setPlayHead(&position);
        for (int i = 0; i < VTParam::NUM_PARAMETERS; ++i)
            portParameters[static_cast<size_t>(i)] = VTParam::makeParameter(VTParam::TABLE[i]);
        taken.fill(std::numeric_limits<float>::quiet_NaN());
        midi.ensureSize(8192);
    }

    ~Plugin()
    {
        // The processor may outlive this instance (a window still open on it); it plays no more.
        processor->setPlayHead(nullptr);
    }

    void connect(std::uint32_t port, void* data)
    {
        if (port == Lv2Ports::AUDIO_IN_1 || port == Lv2Ports::AUDIO_IN_2)
            inputs[port - Lv2Ports::AUDIO_IN_1] = static_cast<const float*>(data);
        else if (port == Lv2Ports::AUDIO_OUT_1 || port == Lv2Ports::AUDIO_OUT_2)
            outputs[port - Lv2Ports::AUDIO_OUT_1] = static_cast<float*>(data);
        else if (port == Lv2Ports::EVENTS_IN)
            events = static_cast<const LV2_Atom_Sequence*>(data);
        else if (port >= Lv2Ports::FIRST_CONTROL && port < Lv2Ports::NUM_PORTS)
            controls[port - Lv2Ports::FIRST_CONTROL] = static_cast<const float*>(data);
    }

    // Everything is sized here, before the audio starts (the host may not call run() before it).
    // The ports as they are now are the settings the audio starts at.
    void activate()
    {
        // Not while audio runs: the engine takes what changed as a parameter change in any other
        // format would, so preparing starts it there.
        processor->setEngineFollowsParameters(true);
        showPortValues();
        processor->setEngineFollowsParameters(false);
        // Preparing takes every parameter's value, so the ports as they are now are taken.
        for (size_t i = 0; i < controls.size(); ++i)
            if (controls[i] != nullptr)
                taken[i] = *controls[i];
        processor->setRateAndBufferSizeDetails(rate, maxBlock);
        processor->prepareToPlay(rate, maxBlock);
        firstRun = true;
    }

    void run(std::uint32_t frames)
    {
        takeControlPorts();
        if (std::exchange(firstRun, false))
            processor->startAtCurrentSettings();
        readEvents();

        for (int c = 0; c < 2; ++c)
        {
            float* out = outputs[static_cast<size_t>(c)];
            const float* in = inputs[static_cast<size_t>(c)];
            if (out == nullptr)
                return;
            if (in == nullptr)
                std::fill(out, out + frames, 0.0f);
            else if (in != out)
                std::memmove(out, in, frames * sizeof(float));
        }
        if (frames > 0)
        {
            audio.setDataToReferTo(outputs.data(), 2, static_cast<int>(frames));
            processor->processBlock(audio, midi);
        }
        position.advance(frames, rate);
    }

    LV2_State_Status save(LV2_State_Store_Function store, LV2_State_Handle handle)
    {
        // A port the host wrote while no audio ran is saved as the host shows it.
        showPortValues();
        juce::MemoryBlock block;
        processor->getStateInformation(block);
        const auto text = block.toBase64Encoding();
        return store(handle, uris.state, text.toRawUTF8(), text.getNumBytesAsUTF8() + 1, uris.atomString,
                     LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE);
    }

    LV2_State_Status restore(LV2_State_Retrieve_Function retrieve, LV2_State_Handle handle)
    {
        size_t size = 0;
        std::uint32_t type = 0;
        std::uint32_t flags = 0;
        const auto* data = static_cast<const char*>(retrieve(handle, uris.state, &size, &type, &flags));
        if (data == nullptr)
            return LV2_STATE_ERR_NO_PROPERTY;
        if (type != uris.atomString)
            return LV2_STATE_ERR_BAD_TYPE;
        juce::MemoryBlock block;
        block.fromBase64Encoding(juce::String::fromUTF8(data, static_cast<int>(strnlen(data, size))));
        // Not called while audio runs: the engine takes the restored values as it would in any
        // other format, and they stand until the host writes a port a value other than the one it
        // holds now (a host that writes its saved port values after the restore, as Ardour does).
        processor->setEngineFollowsParameters(true);
        processor->setStateInformation(block.getData(), static_cast<int>(block.getSize()));
        processor->setEngineFollowsParameters(false);
        std::array<float, VTParam::NUM_PARAMETERS> now{};
        for (size_t i = 0; i < controls.size(); ++i)
            now[i] = taken[i] = controls[i] != nullptr ? *controls[i] : std::numeric_limits<float>::quiet_NaN();
        shared->restored(now);
        return LV2_STATE_SUCCESS;
    }

    const std::shared_ptr<Lv2Instance::Shared>& getShared() const { return shared; }

private:
    // The ports' present values to the parameters, and a MIDI freeze toggle with them. Not on the
    // audio thread.
    void showPortValues()
    {
        for (size_t i = 0; i < controls.size(); ++i)
            if (controls[i] != nullptr)
                shared->portValue(static_cast<int>(i), *controls[i]);
        shared->publishAudioThreadChanges();
    }

    // Every control port whose value changed since the last run hands its value to the engine.
    void takeControlPorts()
    {
        for (size_t i = 0; i < controls.size(); ++i)
        {
            const float* port = controls[i];
            if (port == nullptr)
                continue;
            const float value = *port;
            if (juce::exactlyEqual(value, taken[i]) || (std::isnan(value) && std::isnan(taken[i])))
                continue;
            takePort(i, value);
        }
    }

    // A port's value into the engine, as the parameter would hand it on: through a parameter of
    // the same kind, range and step that only the audio thread uses, so the engine gets exactly
    // the value the processor's parameter shows for it. No lock, no allocation.
    void takePort(size_t i, float value)
    {
        taken[i] = value;
        auto& parameter = *portParameters[i];
        const auto& row = VTParam::TABLE[i];
        parameter.setValue(parameter.convertTo0to1(Lv2Ports::portToPlain(row, value)));
        processor->takeFromHost(row, parameter.convertFrom0to1(parameter.getValue()));
    }

    // MIDI events into the block's buffer; the newest time position for the play head.
    void readEvents()
    {
        midi.clear();
        if (events == nullptr)
            return;
        for (const auto* event = lv2_atom_sequence_begin(&events->body);
             !lv2_atom_sequence_is_end(&events->body, events->atom.size, event); event = lv2_atom_sequence_next(event))
        {
            const auto& body = event->body;
            const int when = static_cast<int>(std::max<std::int64_t>(event->time.frames, 0));
            if (body.type == uris.midiEvent)
                midi.addEvent(LV2_ATOM_BODY_CONST(&body), static_cast<int>(body.size), when);
            else if (body.type == uris.atomObject || body.type == uris.atomBlank)
                readPosition(reinterpret_cast<const LV2_Atom_Object*>(&body));
        }
    }

    void readPosition(const LV2_Atom_Object* object)
    {
        if (object->body.otype != uris.timePosition)
            return;
        const auto value = [this](const LV2_Atom* atom) -> std::optional<double>
        {
            if (atom == nullptr)
                return std::nullopt;
            return uris.number(atom->type, atom->size, LV2_ATOM_BODY_CONST(atom));
        };
        const LV2_Atom *bpm = nullptr, *speed = nullptr, *bar = nullptr, *barBeat = nullptr, *beatsPerBar = nullptr,
                       *beatUnit = nullptr, *frame = nullptr;
        lv2_atom_object_get(object, uris.timeBpm, &bpm, uris.timeSpeed, &speed, uris.timeBar, &bar, uris.timeBarBeat,
                            &barBeat, uris.timeBeatsPerBar, &beatsPerBar, uris.timeBeatUnit, &beatUnit, uris.timeFrame,
                            &frame, 0);
        position.known = true;
        if (const auto v = value(bpm))
            position.bpm = *v;
        if (const auto v = value(speed))
            position.speed = *v;
        if (const auto v = value(frame))
            position.frame = static_cast<std::int64_t>(*v);
        if (const auto v = value(beatsPerBar))
            position.beatsPerBar = *v;
        if (const auto v = value(beatUnit); v && *v >= 1.0)
            position.beatUnit = *v;
        const auto b = value(bar);
        const auto beat = value(barBeat);
        if (b && beat)
        {
            position.bar = *b;
            position.barBeat = *beat;
            position.barBeatKnown = true;
        }
    }

    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Lv2MessageThread::Running messageThread;

    const Uris uris;
    const double rate;
    int maxBlock = DEFAULT_MAX_BLOCK;
    std::shared_ptr<Lv2Instance::Shared> shared;
    VortrelProcessor* processor = nullptr;
    HostPosition position;
    juce::MidiBuffer midi;
    juce::AudioBuffer<float> audio;

    std::array<const float*, 2> inputs{};
    std::array<float*, 2> outputs{};
    const LV2_Atom_Sequence* events = nullptr;
    std::array<const float*, VTParam::NUM_PARAMETERS> controls{};
    // The audio thread's own: the value each port had when the engine last took it, and the
    // parameters it converts with.
    std::array<float, VTParam::NUM_PARAMETERS> taken{};
    std::array<std::unique_ptr<juce::RangedAudioParameter>, VTParam::NUM_PARAMETERS> portParameters;
    bool firstRun = false;
};

Plugin* self(LV2_Handle handle)
{
    return static_cast<Plugin*>(handle);
}

const LV2_State_Interface stateInterface = {
    [](LV2_Handle handle, LV2_State_Store_Function store, LV2_State_Handle state, uint32_t, const LV2_Feature* const*)
    { return self(handle)->save(store, state); },
    [](LV2_Handle handle, LV2_State_Retrieve_Function retrieve, LV2_State_Handle state, uint32_t,
       const LV2_Feature* const*) { return self(handle)->restore(retrieve, state); }};

const LV2_Descriptor descriptor = {
    Lv2Names::PLUGIN_URI,
    [](const LV2_Descriptor*, double sampleRate, const char*, const LV2_Feature* const* features) -> LV2_Handle
    {
        const auto* map = static_cast<const LV2_URID_Map*>(lv2FeatureData(features, LV2_URID__map));
        if (map == nullptr)
        {
            OwnMap own;
            return new Plugin(sampleRate, own.map, nullptr);
        }
        return new Plugin(sampleRate, *map,
                          static_cast<const LV2_Options_Option*>(lv2FeatureData(features, LV2_OPTIONS__options)));
    },
    [](LV2_Handle handle, uint32_t port, void* data) { self(handle)->connect(port, data); },
    [](LV2_Handle handle) { self(handle)->activate(); },
    [](LV2_Handle handle, uint32_t frames) { self(handle)->run(frames); },
    [](LV2_Handle) {},
    [](LV2_Handle handle)
    {
        // Nothing the message thread runs is inside the instance while it goes.
        const Lv2MessageThread::Paused paused;
        delete self(handle);
    },
    [](const char* uri) -> const void*
    {
        if (std::strcmp(uri, LV2_STATE__interface) == 0)
            return &stateInterface;
        return nullptr;
    }};
} // namespace

namespace Lv2Instance
{
std::shared_ptr<Shared> sharedOf(void* handle)
{
    if (handle == nullptr || *static_cast<const void* const*>(handle) != &thisLibrary)
        return nullptr;
    return self(handle)->getShared();
}
} // namespace Lv2Instance

extern "C" LV2_SYMBOL_EXPORT const LV2_Descriptor* lv2_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
