#include <gtest/gtest.h>

#include "Lv2Host.h"
#include "host/HostedPlugin.h"
#include "lv2/Lv2Names.h"
#include "lv2/Lv2Ports.h"
#include "plugin/ProcessorHarness.h"
#include "plugin/VortrelProcessor.h"
#include "presets/FactoryPresetData.h"
#include "realtime/AllocationCounter.h"
#include "support/TestSupport.h"

#include <juce_audio_formats/juce_audio_formats.h>
#include <lilv-0/lilv/lilv.h> // Debian's, the library linked (the framework carries its own copy)
#include <lv2/atom/atom.h>
#include <lv2/presets/presets.h>
#include <lv2/state/state.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

// The built LV2 bundle loaded through lilv with the feature sets real hosts pass. Every profile
// must render exactly what the full set renders; the control ports must reach the engine as the
// VST3's parameters do, sample for sample; state, factory presets, MIDI and tempo go through lilv
// as a host's do.
namespace
{
constexpr double SR = 48000.0;
constexpr int BLOCK = 512;
constexpr int BLOCKS = 120;

using lv2test::Instance;
using lv2test::Profile;
using Channels = std::vector<std::vector<float>>;

struct Seeded
{
    explicit Seeded(const char* seed) { setenv("VORTREL_RANDOM_SEED", seed, 1); }
    ~Seeded() { unsetenv("VORTREL_RANDOM_SEED"); }
};

Channels programme(int blocks = BLOCKS)
{
    return vtest::makeProgramme(2, BLOCK * blocks, SR, 31, 0.6f).channels;
}

// A setting of every kind of port: real, switch, whole number and list.
struct Setting
{
    const char* id;
    float value;
};
const std::vector<Setting> BUSY = {
    {VTParam::DRYWET, 1.0f},       {VTParam::RATE, 1.37f},   {VTParam::CHAOS, 0.7f},       {VTParam::GLITCH_PROB, 0.6f},
    {VTParam::REVERSE_PROB, 0.4f}, {VTParam::SYNC_ON, 1.0f}, {VTParam::SUBDIVISION, 2.0f}, {VTParam::BIT_DEPTH, 10.0f},
    {VTParam::SR_REDUCTION, 3.0f}, {VTParam::LEVELER, 0.6f}, {VTParam::INPUT_GAIN, -3.0f}, {VTParam::DRIVE, 2.5f}};
const std::vector<Setting> GRAINY = {
    {VTParam::DRYWET, 0.8f},     {VTParam::FREEZE, 1.0f}, {VTParam::DC_OFFSET, 0.05f}, {VTParam::ZC_REVERSE, 1.0f},
    {VTParam::SINGLE_WIN, 1.0f}, {VTParam::QUANT, 0.3f},  {VTParam::TRANS, 0.4f},      {VTParam::BPM, 97.0f}};

void apply(Instance& instance, const std::vector<Setting>& settings)
{
    for (const auto& s : settings)
        instance.setControl(Lv2Ports::symbol(VTParam::spec(s.id)).c_str(), s.value);
}

// The first frame where two renders part, or -1.
long firstDifference(const Channels& a, const Channels& b)
{
    for (size_t c = 0; c < 2; ++c)
    {
        if (a[c].size() != b[c].size())
            return 0;
        for (size_t i = 0; i < a[c].size(); ++i)
            if (std::memcmp(&a[c][i], &b[c][i], sizeof(float)) != 0)
                return static_cast<long>(i);
    }
    return -1;
}

Channels renderProfile(const Profile& profile, const std::vector<Setting>& settings, const Channels& input)
{
    Instance instance(profile, SR);
    EXPECT_TRUE(instance.valid()) << profile.name << " did not instantiate";
    if (!instance.valid())
        return {};
    apply(instance, settings);
    return instance.render(input);
}

class Lv2Host : public ::testing::Test
{
protected:
    void SetUp() override { vtest::emptyPresetLibrary(); }
};
} // namespace

TEST_F(Lv2Host, EveryHostProfileRendersWhatTheFullSetRenders)
{
    const Seeded seed("777");
    const auto input = programme();

    // What the full set renders in runs of a length (the announced maximum, as a host that keeps
    // its promise runs it).
    const auto fullSet = [&](int runLength)
    {
        Profile full{"full set"};
        full.announcedMaximum = full.runLength = runLength;
        return renderProfile(full, BUSY, input);
    };
    const auto expected = fullSet(BLOCK);
    ASSERT_FALSE(expected.empty());

    struct Case
    {
        Profile profile;
        int sameAsRunsOf; // renders what the full set renders in runs of this length
    };
    const Case cases[] = {
        {{"Int options of 8 bytes (Audacity)", Profile::Options::int64}, BLOCK},
        {{"Long options", Profile::Options::long64}, BLOCK},
        {{"no boundedBlockLength", Profile::Options::int32, false}, BLOCK},
        {{"no options at all", Profile::Options::none, false}, BLOCK},
        {{"event port left unconnected", Profile::Options::int32, true, false}, BLOCK},
        {{"a maximum of 1048576 frames announced", Profile::Options::int64, false, true, 1048576}, BLOCK},
        // A host that changed its buffer size without instantiating again: the run is processed
        // in pieces of the announced maximum.
        {{"run() longer than announced", Profile::Options::int32, true, true, 128, BLOCK}, 128},
    };
    for (const auto& [profile, sameAsRunsOf] : cases)
    {
        const auto rendered = renderProfile(profile, BUSY, input);
        ASSERT_FALSE(rendered.empty()) << profile.name;
        EXPECT_EQ(firstDifference(rendered, sameAsRunsOf == BLOCK ? expected : fullSet(sameAsRunsOf)), -1)
            << profile.name;
    }
}

TEST_F(Lv2Host, ANewInstancePlaysItsPortsNotTheLibrarysFirstPreset)
{
    ASSERT_TRUE(vtest::userFolderIsTheTestHome());
    const auto render = []
    {
        const Seeded seed("2024");
        return renderProfile(Profile{"full set"}, {}, programme(40));
    };
    const auto onEmptyLibrary = render();
    // A library with the factory presets in it, as after a first start: the processor alone would
    // start on its first preset.
    PresetManager::getDefaultLibraryRoot().deleteRecursively();
    const auto onFactoryLibrary = render();
    ASSERT_TRUE(PresetManager::getDefaultLibraryRoot()
                    .getChildFile(PresetManager::FACTORY_FOLDER)
                    .getNumberOfChildFiles(juce::File::findFiles) > 0);
    EXPECT_EQ(firstDifference(onFactoryLibrary, onEmptyLibrary), -1);
}

constexpr double TEMPO = 132.0;

TEST_F(Lv2Host, ControlPortsSoundLikeTheVst3WithTheSameSettingsMidiAndTempo)
{
    const auto input = programme();
    const auto noteAt = [](int block) { return block == 30 || block == 70 || block == 95; };

    for (const auto* settings : {&BUSY, &GRAINY})
    {
        const Seeded seed("4242");
        Instance lv2(Profile{"full set"}, SR);
        ASSERT_TRUE(lv2.valid());
        apply(lv2, *settings);
        const auto fromLv2 = lv2.renderWith(input,
                                            [&](int block)
                                            {
                                                lv2.addPosition(TEMPO, 1.0);
                                                if (noteAt(block))
                                                    lv2.addNoteOn(200, 60);
                                            });

        struct FixedTempo : juce::AudioPlayHead
        {
            juce::Optional<PositionInfo> getPosition() const override
            {
                PositionInfo info;
                info.setBpm(TEMPO);
                info.setIsPlaying(true);
                return info;
            }
        } playHead;
        auto vst3 = vtest::loadBundle(SR, BLOCK);
        ASSERT_NE(vst3, nullptr);
        vst3->setPlayHead(&playHead);
        // The settings before the audio starts, as the render tool sets them: the first sample of
        // both is already at the settings, with nothing gliding to them.
        VortrelProcessor conversions;
        for (const auto& setting : *settings)
        {
            auto* parameter = vst3->getParameters()[conversions.apvts.getParameter(setting.id)->getParameterIndex()];
            ASSERT_EQ(parameter->getName(100), VTParam::spec(setting.id).name);
            parameter->setValueNotifyingHost(conversions.apvts.getParameter(setting.id)->convertTo0to1(setting.value));
        }
        vst3->prepareToPlay(SR, BLOCK);
        Channels fromVst3(2, std::vector<float>(input[0].size()));
        for (int block = 0; block < BLOCKS; ++block)
        {
            juce::AudioBuffer<float> buffer(2, BLOCK);
            for (int c = 0; c < 2; ++c)
                buffer.copyFrom(c, 0, input[(size_t)c].data() + block * BLOCK, BLOCK);
            juce::MidiBuffer midi;
            if (noteAt(block))
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 200);
            vst3->processBlock(buffer, midi);
            for (int c = 0; c < 2; ++c)
                std::copy_n(buffer.getReadPointer(c), BLOCK, fromVst3[(size_t)c].begin() + block * BLOCK);
        }
        vst3->releaseResources();
        EXPECT_EQ(firstDifference(fromLv2, fromVst3), -1) << "settings " << (settings == &BUSY ? "busy" : "grainy");
    }
}

namespace
{
// lilv's port-value callbacks for a state: into an instance's control ports, or into a list.
void setPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
{
    auto& urids = lv2test::Bundle::get().urids;
    if (size == sizeof(float) && type == urids.map(LV2_ATOM__Float))
    {
        float v;
        std::memcpy(&v, value, sizeof v);
        static_cast<Instance*>(user)->setControl(symbol, v);
    }
}

void collectPortValue(const char* symbol, void* user, const void* value, uint32_t size, uint32_t type)
{
    if (size == sizeof(float) && type == lv2test::Bundle::get().urids.map(LV2_ATOM__Float))
        std::memcpy(&(*static_cast<std::map<std::string, float>*>(user))[symbol], value, sizeof(float));
}

const void* getPortValue(const char* symbol, void* user, uint32_t* size, uint32_t* type)
{
    auto* instance = static_cast<Instance*>(user);
    *size = sizeof(float);
    *type = lv2test::Bundle::get().urids.map(LV2_ATOM__Float);
    static thread_local float value;
    value = instance->control(lv2test::Bundle::get().portIndex(symbol));
    return &value;
}

std::string stateText(LilvState* state)
{
    auto& bundle = lv2test::Bundle::get();
    char* text = lilv_state_to_string(bundle.world, &bundle.urids.mapFeature, &bundle.urids.unmapFeature, state,
                                      "urn:kelvane:test:state", nullptr);
    std::string out = text != nullptr ? text : "";
    lilv_free(text);
    return out;
}
} // namespace

TEST_F(Lv2Host, StateRoundTripsThroughLilvAndReadsTheStateOfEarlierReleases)
{
    auto& bundle = lv2test::Bundle::get();
    const auto input = programme(40);
    const Seeded seed("99");

    // The reference: a fresh instance with the settings on its ports.
    const auto expected = renderProfile(Profile{"full set"}, GRAINY, input);
    ASSERT_FALSE(expected.empty());

    // Saved from an instance set through its ports, restored into a fresh one at the defaults.
    std::string saved;
    {
        Instance source(Profile{"full set"}, SR);
        apply(source, GRAINY);
        source.runOnce(64);
        LilvState* state = lilv_state_new_from_instance(bundle.plugin, source.get(), &bundle.urids.mapFeature, nullptr,
                                                        nullptr, nullptr, nullptr, getPortValue, &source,
                                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
        ASSERT_NE(state, nullptr);
        saved = stateText(state);
        lilv_state_free(state);
    }
    EXPECT_NE(saved.find(Lv2Names::STATE_URI), std::string::npos) << saved;

    // Written by earlier releases: the state block as base-64 text under the same property, and
    // no port values.
    std::string legacy;
    {
        VortrelProcessor processor;
        for (const auto& setting : GRAINY)
            processor.apvts.getParameter(setting.id)
                ->setValueNotifyingHost(processor.apvts.getParameter(setting.id)->convertTo0to1(setting.value));
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        legacy = std::string("@prefix lv2: <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix pset: <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "<urn:kelvane:test:state> a pset:Preset ;\n"
                             "    lv2:appliesTo <urn:kelvane:vortrel> ;\n"
                             "    state:state [ <urn:kelvane:vortrel:StateString> \"") +
                 block.toBase64Encoding().toStdString() + "\" ] .\n";
    }

    for (const auto& [name, text] : {std::pair<const char*, const std::string&>{"round trip", saved},
                                     std::pair<const char*, const std::string&>{"earlier release", legacy}})
    {
        LilvState* state = lilv_state_new_from_string(bundle.world, &bundle.urids.mapFeature, text.c_str());
        ASSERT_NE(state, nullptr) << name;
        Instance target(Profile{"full set"}, SR);
        ASSERT_TRUE(target.valid());
        lilv_state_restore(state, target.get(), setPortValue, &target, 0, nullptr);
        lilv_state_free(state);
        EXPECT_EQ(firstDifference(target.render(input), expected), -1) << name;
    }
}

TEST_F(Lv2Host, TheFactoryPresetsAreListedWithTheirPortValues)
{
    // Under a language that writes decimals with a comma, as a host may run: the description is
    // written, and read, the same.
    const vtest::CommaDecimalLocale comma;
    ASSERT_TRUE(comma.active) << comma.why;
    const auto written = juce::File::createTempFile("vortrel-lv2-turtle");
    ASSERT_TRUE(written.createDirectory().wasOk());
    juce::ChildProcess turtle;
    ASSERT_TRUE(turtle.start(juce::StringArray{VORTREL_LV2_TURTLE, written.getFullPathName()}));
    ASSERT_TRUE(turtle.waitForProcessToFinish(60000));
    ASSERT_EQ(turtle.getExitCode(), 0u);
    for (const auto* name : {"manifest.ttl", "dsp.ttl", "ui.ttl", "presets.ttl"})
        EXPECT_TRUE(written.getChildFile(name).hasIdenticalContentTo(juce::File(VORTREL_LV2_BUNDLE).getChildFile(name)))
            << name;
    written.deleteRecursively();

    auto& bundle = lv2test::Bundle::get();
    LilvNode* presetClass = lilv_new_uri(bundle.world, LV2_PRESETS__Preset);
    LilvNodes* presets = lilv_plugin_get_related(bundle.plugin, presetClass);
    lilv_node_free(presetClass);
    ASSERT_EQ(lilv_nodes_size(presets), static_cast<unsigned>(FactoryPresetData::count));

    std::set<std::string> labels;
    LilvNode* label = lilv_new_uri(bundle.world, LILV_NS_RDFS "label");
    LILV_FOREACH(nodes, i, presets)
    {
        const LilvNode* preset = lilv_nodes_get(presets, i);
        lilv_world_load_resource(bundle.world, preset);
        LilvNodes* names = lilv_world_find_nodes(bundle.world, preset, label, nullptr);
        ASSERT_NE(names, nullptr);
        const std::string name = lilv_node_as_string(lilv_nodes_get_first(names));
        labels.insert(name);
        lilv_nodes_free(names);

        // Applied as a host applies it, the preset's values are the file's.
        LilvState* state = lilv_state_new_from_world(bundle.world, &bundle.urids.mapFeature, preset);
        ASSERT_NE(state, nullptr) << name;
        std::map<std::string, float> values;
        lilv_state_emit_port_values(state, collectPortValue, &values);
        lilv_state_free(state);

        const FactoryPresetData::Preset* data = nullptr;
        for (int p = 0; p < FactoryPresetData::count; ++p)
            if (name == FactoryPresetData::presets[p].name)
                data = &FactoryPresetData::presets[p];
        ASSERT_NE(data, nullptr) << name;
        const auto xml = juce::parseXML(juce::String::fromUTF8((const char*)data->data, (int)data->size));
        ASSERT_NE(xml, nullptr);
        for (const auto* param : xml->getChildWithTagNameIterator("PARAM"))
        {
            const auto& row = VTParam::spec(param->getStringAttribute("id").toRawUTF8());
            ASSERT_EQ(values.count(Lv2Ports::symbol(row)), 1u) << name << " " << row.id;
            EXPECT_FLOAT_EQ(values[Lv2Ports::symbol(row)], (float)param->getDoubleAttribute("value"))
                << name << " " << row.id;
        }
    }
    lilv_node_free(label);
    lilv_nodes_free(presets);
    for (int p = 0; p < FactoryPresetData::count; ++p)
        EXPECT_EQ(labels.count(FactoryPresetData::presets[p].name), 1u) << FactoryPresetData::presets[p].name;
}

TEST_F(Lv2Host, RunAllocatesNothingWhateverTheHostHandsIt)
{
    auto& bundle = lv2test::Bundle::get();
    const auto input = programme(16);
    // Runs four times the announced maximum, with notes, tempo and port changes.
    Instance instance(Profile{"run() longer than announced", Profile::Options::int64, false, true, 128, BLOCK}, SR);
    ASSERT_TRUE(instance.valid());
    vtest::takeAllocationCount();
    for (int run = 0; run < 16; ++run)
    {
        const int row = run % VTParam::NUM_PARAMETERS;
        instance.addPosition(90.0 + run, 1.0);
        instance.addNoteOn(17 * run, 48 + run);
        instance.setControl(Lv2Ports::controlPort(row),
                            VTParam::TABLE[row].minimum +
                                (VTParam::TABLE[row].maximum - VTParam::TABLE[row].minimum) * 0.3f);
        for (int c = 0; c < 2; ++c)
            std::copy_n(input[(size_t)c].begin() + run * BLOCK, BLOCK, instance.in[(size_t)c].begin());
        vtest::AllocationScope scope;
        instance.runOnce(BLOCK);
    }
    EXPECT_EQ(vtest::takeAllocationCount(), 0u);

    // The count sees what the plug-in allocates: saving its state does.
    {
        vtest::AllocationScope scope;
        LilvState* state =
            lilv_state_new_from_instance(bundle.plugin, instance.get(), &bundle.urids.mapFeature, nullptr, nullptr,
                                         nullptr, nullptr, getPortValue, &instance, 0, nullptr);
        lilv_state_free(state);
    }
    EXPECT_GT(vtest::takeAllocationCount(), 0u);
}

TEST_F(Lv2Host, Lv2applyRendersAFileWithTheControlValuesSet)
{
    const auto folder = juce::File::createTempFile("vortrel-lv2apply");
    ASSERT_TRUE(folder.createDirectory().wasOk());
    const auto inFile = folder.getChildFile("in.wav"), outFile = folder.getChildFile("out.wav");
    constexpr int frames = 12000;
    const auto input = vtest::makeProgramme(2, frames, SR, 5, 0.6f).channels;
    {
        juce::AudioBuffer<float> buffer(2, frames);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input[(size_t)c].data(), frames);
        juce::WavAudioFormat wav;
        // 32 bits are floating point: lv2apply's output is the plug-in's, unrounded.
        std::unique_ptr<juce::AudioFormatWriter> writer(
            wav.createWriterFor(new juce::FileOutputStream(inFile), SR, 2, 32, {}, 0));
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->writeFromAudioSampleBuffer(buffer, 0, frames));
    }

    const Seeded seed("31337");
    juce::StringArray command{"lv2apply", "-i", inFile.getFullPathName(), "-o", outFile.getFullPathName()};
    for (const auto& setting : BUSY)
        command.addArray(
            {"-c", juce::String(Lv2Ports::symbol(VTParam::spec(setting.id))), juce::String(setting.value)});
    command.add(Lv2Names::PLUGIN_URI);
    const auto bundleParent = juce::File(VORTREL_LV2_BUNDLE).getParentDirectory().getFullPathName();
    setenv("LV2_PATH", bundleParent.toRawUTF8(), 1);
    juce::ChildProcess lv2apply;
    ASSERT_TRUE(lv2apply.start(command)) << "lv2apply missing (package lilv-utils)";
    const auto output = lv2apply.readAllProcessOutput();
    ASSERT_TRUE(lv2apply.waitForProcessToFinish(60000));
    ASSERT_EQ(lv2apply.getExitCode(), 0u) << output;

    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatReader> reader(wav.createReaderFor(new juce::FileInputStream(outFile), true));
    ASSERT_NE(reader, nullptr);
    ASSERT_EQ(reader->lengthInSamples, frames);
    juce::AudioBuffer<float> rendered(2, frames);
    reader->read(&rendered, 0, frames, 0, true, true);
    folder.deleteRecursively();

    // lv2apply runs one frame at a time and announces nothing: what the lilv host renders so.
    Profile oneFrame{"as lv2apply", Profile::Options::none, false, false, 0, 1};
    Instance reference(oneFrame, SR);
    ASSERT_TRUE(reference.valid());
    apply(reference, BUSY);
    const auto expected = reference.render(input);
    Channels fromFile(2);
    for (int c = 0; c < 2; ++c)
        fromFile[(size_t)c].assign(rendered.getReadPointer(c), rendered.getReadPointer(c) + frames);
    EXPECT_EQ(firstDifference(fromFile, expected), -1);
}

namespace
{
LilvState* saveState(Instance& instance)
{
    auto& bundle = lv2test::Bundle::get();
    return lilv_state_new_from_instance(bundle.plugin, instance.get(), &bundle.urids.mapFeature, nullptr, nullptr,
                                        nullptr, nullptr, getPortValue, &instance,
                                        LV2_STATE_IS_POD | LV2_STATE_IS_PORTABLE, nullptr);
}
} // namespace

// What a host shows is what plays, whatever the order of port writes, runs, saves and restores.
TEST_F(Lv2Host, ThePortsAreWhatIsSavedAndWhatPlaysAfterAReopen)
{
    const auto input = programme(40);
    const std::vector<Setting> shown = {
        {VTParam::BIT_DEPTH, 4.0f}, {VTParam::DRYWET, 0.8f}, {VTParam::FREEZE, 1.0f}, {VTParam::SUBDIVISION, 5.0f}};
    const auto expected = [&]
    {
        const Seeded seed("5150");
        return renderProfile(Profile{"full set"}, shown, input);
    }();

    // Written while no audio runs (the plug-in bypassed, the transport stopped): after a first
    // run at the defaults, and with no run at all.
    for (const bool ranBefore : {true, false})
    {
        Instance source(Profile{"full set"}, SR);
        if (ranBefore)
            source.runOnce(64);
        apply(source, shown);
        LilvState* state = saveState(source);
        ASSERT_NE(state, nullptr);
        // Reopened from the state block alone (a host that keeps no port values), and as Ardour
        // does, the saved port values written after the restore.
        struct Reopen
        {
            const char* name;
            bool hostWritesPortsAfterRestore;
        };
        for (const auto& reopen : {Reopen{"the state alone", false}, Reopen{"restore, then the saved ports", true}})
        {
            const Seeded seed("5150");
            Instance target(Profile{"full set"}, SR);
            lilv_state_restore(state, target.get(), nullptr, nullptr, 0, nullptr);
            if (reopen.hostWritesPortsAfterRestore)
                lilv_state_emit_port_values(state, setPortValue, &target);
            EXPECT_EQ(firstDifference(target.render(input), expected), -1)
                << reopen.name << (ranBefore ? ", after a run" : ", never run");
        }
        lilv_state_free(state);
    }
}

TEST_F(Lv2Host, AfterARestoreOnlyPortsTheHostWritesDifferentlyChangeTheSound)
{
    const auto input = programme(40);
    Instance source(Profile{"full set"}, SR);
    apply(source, GRAINY);
    LilvState* state = saveState(source);
    ASSERT_NE(state, nullptr);

    // The host writes a value other than the restored one to two ports after the restore (as an
    // Ardour session whose ports and state disagree): those two play; the rest of the state stands,
    // though the other ports still hold the defaults they had before the restore.
    std::vector<Setting> expectedSettings = GRAINY;
    expectedSettings.push_back({VTParam::BIT_DEPTH, 6.0f});
    expectedSettings.push_back({VTParam::DRYWET, 0.3f});
    const auto expected = [&]
    {
        const Seeded seed("808");
        return renderProfile(Profile{"full set"}, expectedSettings, input);
    }();
    const Seeded seed("808");
    Instance target(Profile{"full set"}, SR);
    lilv_state_restore(state, target.get(), nullptr, nullptr, 0, nullptr);
    lilv_state_free(state);
    target.setControl(Lv2Ports::symbol(VTParam::spec(VTParam::BIT_DEPTH)).c_str(), 6.0f);
    target.setControl(Lv2Ports::symbol(VTParam::spec(VTParam::DRYWET)).c_str(), 0.3f);
    EXPECT_EQ(firstDifference(target.render(input), expected), -1);
}

TEST_F(Lv2Host, PortValuesBecomeParameterValuesAsLv2DefinesThem)
{
    struct Case
    {
        const char* id;
        float port;
        float plain;
    };
    // A toggled port is on for any value above zero.
    const Case cases[] = {{VTParam::FREEZE, 0.0f, 0.0f},
                          {VTParam::FREEZE, 0.3f, 1.0f},
                          {VTParam::FREEZE, 0.5f, 1.0f},
                          {VTParam::FREEZE, -1.0f, 0.0f},
                          {VTParam::BIT_DEPTH, 4.4f, 4.0f},
                          {VTParam::BIT_DEPTH, 99.0f, 24.0f},
                          {VTParam::SUBDIVISION, 2.6f, 3.0f},
                          {VTParam::DRYWET, 0.25f, 0.25f},
                          {VTParam::DRYWET, NAN, VTParam::spec(VTParam::DRYWET).defaultValue}};
    for (const auto& c : cases)
        EXPECT_FLOAT_EQ(Lv2Ports::portToPlain(VTParam::spec(c.id), c.port), c.plain) << c.id << " " << c.port;

    // Each list entry's port value is the VST3 choice of the same label.
    auto& bundle = lv2test::Bundle::get();
    VortrelProcessor processor;
    const auto& row = VTParam::spec(VTParam::SUBDIVISION);
    const auto* choice = dynamic_cast<juce::AudioParameterChoice*>(processor.apvts.getParameter(row.id));
    ASSERT_NE(choice, nullptr);
    LilvNode* symbol = lilv_new_string(bundle.world, Lv2Ports::symbol(row).c_str());
    LilvScalePoints* points =
        lilv_port_get_scale_points(bundle.plugin, lilv_plugin_get_port_by_symbol(bundle.plugin, symbol));
    lilv_node_free(symbol);
    ASSERT_NE(points, nullptr);
    EXPECT_EQ(lilv_scale_points_size(points), static_cast<unsigned>(choice->choices.size()));
    LILV_FOREACH(scale_points, i, points)
    {
        const LilvScalePoint* point = lilv_scale_points_get(points, i);
        const auto value = static_cast<int>(lilv_node_as_float(lilv_scale_point_get_value(point)));
        ASSERT_GE(value, 0);
        ASSERT_LT(value, choice->choices.size());
        EXPECT_EQ(juce::String(lilv_node_as_string(lilv_scale_point_get_label(point))), choice->choices[value]);
    }
    lilv_scale_points_free(points);
}

TEST_F(Lv2Host, TheAnnouncedMaximumIsHonouredInEveryFormAndCapped)
{
    const Seeded seed("3030");
    constexpr int big = 8192;
    const auto input = programme(64);
    const auto renderWith = [&](Profile profile)
    {
        const Seeded again("3030");
        return renderProfile(profile, BUSY, input);
    };
    // Runs of 8192 frames, announced as 8192 in the usual form: one piece each.
    const auto whole = renderWith({"int32", Profile::Options::int32, true, true, big, big});
    ASSERT_FALSE(whole.empty());
    // The same runs worked through in pieces of 4096 (the maximum when none is announced) sound
    // different, so a maximum that was not read shows.
    ASSERT_NE(firstDifference(renderWith({"none", Profile::Options::none, false, true, 0, big}), whole), -1);
    for (const auto options : {Profile::Options::int64, Profile::Options::long64})
        EXPECT_EQ(firstDifference(renderWith({"wide", options, true, true, big, big}), whole), -1)
            << static_cast<int>(options);

    // 1,048,576 announced is held to 8192: runs of 16384 go through in two pieces, as with 8192.
    const auto twoPieces = renderWith({"8192 announced", Profile::Options::int32, true, true, big, 2 * big});
    EXPECT_EQ(
        firstDifference(renderWith({"1048576", Profile::Options::int64, true, true, 1048576, 2 * big}), twoPieces), -1);
}

TEST_F(Lv2Host, EventsOfARunLongerThanAnnouncedActAtTheirOwnFrame)
{
    // A note at frame 300 of a 512-frame run, with 128 announced, acts in the run's third piece,
    // exactly where a run of 128 frames with the note at frame 44 puts it.
    const auto input = programme(8);
    const auto render = [&](int runLength, int noteRun, int noteFrame)
    {
        const Seeded seed("1212");
        Instance instance({"128 announced", Profile::Options::int32, true, true, 128, runLength}, SR);
        apply(instance, BUSY);
        return instance.renderWith(input,
                                   [&](int run)
                                   {
                                       if (run == noteRun)
                                           instance.addNoteOn(noteFrame, 50);
                                   });
    };
    const auto longRuns = render(512, 1, 300);
    const auto shortRuns = render(128, 6, 44);
    EXPECT_EQ(firstDifference(longRuns, shortRuns), -1);
    // The note changes the sound (Freeze), so where it lands shows.
    EXPECT_NE(firstDifference(longRuns, render(128, 4, 44)), -1);
}

TEST_F(Lv2Host, AHostCountingEighthNotesGivesTheSameTempo)
{
    // 6/8 at 240 eighth notes a minute is 120 quarter notes: the grid is the same as 4/4 at 120.
    const auto input = programme(40);
    const std::vector<Setting> synced = {{VTParam::SYNC_ON, 1.0f},
                                         {VTParam::SUBDIVISION, 2.0f},
                                         {VTParam::CHAOS, 0.8f},
                                         {VTParam::REVERSE_PROB, 0.5f},
                                         {VTParam::DRYWET, 1.0f}};
    const auto render = [&](double bpm, double beatUnit)
    {
        const Seeded seed("68");
        Instance instance(Profile{"full set"}, SR);
        apply(instance, synced);
        return instance.renderWith(input, [&](int) { instance.addPosition(bpm, 1.0, beatUnit); });
    };
    const auto quarters = render(120.0, 4.0);
    EXPECT_EQ(firstDifference(render(240.0, 8.0), quarters), -1);
    EXPECT_NE(firstDifference(render(240.0, 4.0), quarters), -1);
}

TEST_F(Lv2Host, AnIdleInstanceSleeps)
{
    // No window and no run(): the process's threads wake only for the framework's own timers (its
    // timer thread ten times a second, the parameter state's timer slowing to twice a second), not
    // every millisecond.
    Instance instance(Profile{"full set"}, SR);
    ASSERT_TRUE(instance.valid());
    const auto switches = []
    {
        long total = 0;
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task"))
        {
            std::ifstream status(task.path() / "status");
            std::string line;
            while (std::getline(status, line))
                if (line.rfind("voluntary_ctxt_switches:", 0) == 0)
                    total += std::stol(line.substr(line.find(':') + 1));
        }
        return total;
    };
    std::this_thread::sleep_for(std::chrono::seconds(1));
    const long before = switches();
    std::this_thread::sleep_for(std::chrono::seconds(2));
    const long woken = switches() - before;
    // A loop that polls every millisecond wakes 2,000 times in 2 s.
    EXPECT_LT(woken, 200) << "wake-ups in 2 s";
}
