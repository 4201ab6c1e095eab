/*
 * Loads the built LV2 bundle through lilv and hosts instances of the plug-in under a chosen host
 * profile. Bundle::get keeps one world, plugin and URID map in a function-local static, shared by
 * every Instance. An Instance reads the control defaults into its own array and builds the options
 * and features the profile asks for. It then connects audio buffers sized to the run length, one
 * value slot per control port and, optionally, an atom event buffer, and activates. addNoteOn and
 * addPosition open an atom sequence lazily; runOnce closes it, runs the plug-in and marks it
 * closed so the next event starts a fresh sequence.
 */
#include "Lv2Host.h"

#include "lv2/Lv2Names.h"
#include "lv2/Lv2Ports.h"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/time/time.h>

#include <stdexcept>

namespace lv2test
{
UridMap::UridMap()
{
    mapFeature.handle = this;
    mapFeature.map = [](LV2_URID_Map_Handle handle, const char* uri)
    { return static_cast<UridMap*>(handle)->map(uri); };
    unmapFeature.handle = this;
    unmapFeature.unmap = [](LV2_URID_Unmap_Handle handle, LV2_URID urid)
    { return static_cast<UridMap*>(handle)->unmap(urid); };
}

// Ids are the 1-based position in uris, so 0 is never handed out: the first new URI gets 1, the
// second 2, and a repeated URI returns its first id.
LV2_URID UridMap::map(const char* uri)
{
    const auto found = ids.find(uri);
    if (found != ids.end())
        return found->second;
    uris.emplace_back(uri);
    const auto id = static_cast<LV2_URID>(uris.size());
    ids.emplace(uri, id);
    return id;
}

const char* UridMap::unmap(LV2_URID urid) const
{
    // Inverts map by index urid - 1; 0 or any id not yet handed out gives nullptr.
    return urid >= 1 && urid <= uris.size() ? uris[urid - 1].c_str() : nullptr;
}

Bundle::Bundle()
{
    world = lilv_world_new();
    const std::string path = std::string(VORTREL_LV2_BUNDLE) + "/";
    LilvNode* bundle = lilv_new_file_uri(world, nullptr, path.c_str());
    lilv_world_load_bundle(world, bundle);
    lilv_node_free(bundle);
    LilvNode* uri = lilv_new_uri(world, Lv2Names::PLUGIN_URI);
    plugin = lilv_plugins_get_by_uri(lilv_world_get_all_plugins(world), uri);
    lilv_node_free(uri);
    // A throw here leaves the static in get() unconstructed, so the next get() tries the load
    // again.
    if (plugin == nullptr)
        throw std::runtime_error("the bundle holds no Vortrel");
}

Bundle& Bundle::get()
{
    static Bundle bundle;
    return bundle;
}

uint32_t Bundle::portIndex(const char* symbol) const
{
    LilvNode* node = lilv_new_string(world, symbol);
    const LilvPort* port = lilv_plugin_get_port_by_symbol(plugin, node);
    lilv_node_free(node);
    if (port == nullptr)
        throw std::runtime_error(std::string("no port ") + symbol);
    return lilv_port_get_index(plugin, port);
}

Instance::Instance(const Profile& p, double sampleRate) : profile(p)
{
    auto& bundle = Bundle::get();
    auto& urids = bundle.urids;
    const uint32_t numPorts = lilv_plugin_get_num_ports(bundle.plugin);
    values.resize(numPorts, 0.0f);
    // Fills each control port's slot with its default; the slots of the audio and event ports are
    // never read, since those ports are connected to buffers.
    lilv_plugin_get_port_ranges_float(bundle.plugin, nullptr, nullptr, values.data());

    event = {urids.map(LV2_MIDI__MidiEvent), urids.map(LV2_TIME__Position), urids.map(LV2_TIME__beatsPerMinute),
             urids.map(LV2_TIME__speed), urids.map(LV2_TIME__beatUnit)};
    // One value serves minimum, maximum and nominal length; e.g. int64 stores 512 in optionValue64
    // and announces it as Int with size 8.
    optionValue32 = profile.announcedMaximum;
    optionValue64 = profile.announcedMaximum;
    const bool wide = profile.options != Profile::Options::int32;
    const LV2_URID type =
        profile.options == Profile::Options::long64 ? urids.map(LV2_ATOM__Long) : urids.map(LV2_ATOM__Int);
    const void* value = wide ? static_cast<const void*>(&optionValue64) : static_cast<const void*>(&optionValue32);
    const uint32_t size = wide ? sizeof(int64_t) : sizeof(int32_t);
    const LV2_Options_Option options[] = {
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__minBlockLength), size, type, value},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__maxBlockLength), size, type, value},
        {LV2_OPTIONS_INSTANCE, 0, urids.map(LV2_BUF_SIZE__nominalBlockLength), size, type, value},
        {LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr}};

    const LV2_Feature map{LV2_URID__map, &urids.mapFeature};
    const LV2_Feature unmap{LV2_URID__unmap, &urids.unmapFeature};
    const LV2_Feature optionsFeature{LV2_OPTIONS__options, const_cast<LV2_Options_Option*>(options)};
    const LV2_Feature bounded{LV2_BUF_SIZE__boundedBlockLength, nullptr};
    std::vector<const LV2_Feature*> features{&map, &unmap};
    if (profile.options != Profile::Options::none)
        features.push_back(&optionsFeature);
    if (profile.boundedBlockLength)
        features.push_back(&bounded);
    // The features list is null-terminated.
    features.push_back(nullptr);

    instance = lilv_plugin_instantiate(bundle.plugin, sampleRate, features.data());
    // On failure instance stays null: valid() reports it and the destructor skips deactivation.
    if (instance == nullptr)
        return;

    // runOnce must never be asked for more frames than these buffers hold.
    in.assign(2, std::vector<float>(static_cast<size_t>(profile.runLength)));
    out.assign(2, std::vector<float>(static_cast<size_t>(profile.runLength)));
    lilv_instance_connect_port(instance, Lv2Ports::AUDIO_IN_1, in[0].data());
    lilv_instance_connect_port(instance, Lv2Ports::AUDIO_IN_2, in[1].data());
    lilv_instance_connect_port(instance, Lv2Ports::AUDIO_OUT_1, out[0].data());
    lilv_instance_connect_port(instance, Lv2Ports::AUDIO_OUT_2, out[1].data());
    // Each port reads its own slot, so setControl between runs changes what the next run() sees.
    for (uint32_t port = Lv2Ports::FIRST_CONTROL; port < numPorts; ++port)
        lilv_instance_connect_port(instance, port, &values[port]);
    if (profile.connectEvents)
    {
        // 16384 bytes bounds what one run's events may take.
        eventBuffer.assign(16384, 0);
        lv2_atom_forge_init(&forge, &urids.mapFeature);
        lilv_instance_connect_port(instance, Lv2Ports::EVENTS_IN, eventBuffer.data());
    }
    lilv_instance_activate(instance);
}

Instance::~Instance()
{
    if (instance == nullptr)
        return;
    lilv_instance_deactivate(instance);
    lilv_instance_free(instance);
}

void Instance::setControl(const char* symbol, float value)
{
    values[Bundle::get().portIndex(symbol)] = value;
}

void Instance::beginEvents()
{
    // Without the eventsOpen check a second event would restart the sequence and drop those
    // already added.
    if (eventsOpen || !profile.connectEvents)
        return;
    lv2_atom_forge_set_buffer(&forge, eventBuffer.data(), eventBuffer.size());
    lv2_atom_forge_sequence_head(&forge, &sequence, 0);
    eventsOpen = true;
}

void Instance::endEvents()
{
    if (!profile.connectEvents)
        return;
    // With no event added, this still writes an empty sequence, so the plug-in never reads the
    // previous run's events.
    if (!eventsOpen)
        beginEvents();
    lv2_atom_forge_pop(&forge, &sequence);
}

void Instance::addNoteOn(int frame, int note)
{
    beginEvents();
    // With the event port unconnected, the note is dropped.
    if (!eventsOpen)
        return;
    const uint8_t message[3] = {0x90, static_cast<uint8_t>(note), 100};
    lv2_atom_forge_frame_time(&forge, frame);
    lv2_atom_forge_atom(&forge, sizeof(message), event.midiEvent);
    lv2_atom_forge_write(&forge, message, sizeof(message));
}

void Instance::addPosition(double bpm, double speed, double beatUnit)
{
    beginEvents();
    if (!eventsOpen)
        return;
    LV2_Atom_Forge_Frame object;
    lv2_atom_forge_frame_time(&forge, 0);
    lv2_atom_forge_object(&forge, &object, 0, event.position);
    lv2_atom_forge_key(&forge, event.beatsPerMinute);
    lv2_atom_forge_float(&forge, static_cast<float>(bpm));
    lv2_atom_forge_key(&forge, event.speed);
    lv2_atom_forge_float(&forge, static_cast<float>(speed));
    // A beatUnit of 8.0 is written as the int 8; 0 or below leaves the key out.
    if (beatUnit > 0.0)
    {
        lv2_atom_forge_key(&forge, event.beatUnit);
        lv2_atom_forge_int(&forge, static_cast<int32_t>(beatUnit));
    }
    lv2_atom_forge_pop(&forge, &object);
}

void Instance::runOnce(int frames)
{
    endEvents();
    lilv_instance_run(instance, static_cast<uint32_t>(frames));
    // The next added event then restarts the sequence at the buffer's start.
    eventsOpen = false;
}
} // namespace lv2test
