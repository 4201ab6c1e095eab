/*
 * Hosts the Vortrel plug-in for the render tool in two roles. Reference is an in-process
 * VortrelProcessor. It turns the options into a state block, parses --set values and answers
 * questions about parameters and presets, restoring its start-up state first so no call leaks into
 * the next. HostedVortrel loads the VST3 bundle, checks that its parameters match, takes a state
 * block through apply, and renders through prepare, process and release in that order. The render
 * feeds input, MIDI and automation block by block under a fixed-tempo play head, measures peak and
 * RMS, and getState reads the block back out of the host's wrapper.
 */
#include "RenderHost.h"

#include "engine/Chopper.h"
#include "plugin/OwnBinary.h"
#include "plugin/Parameters.h"
#include "plugin/PluginState.h"
#include "plugin/VortrelProcessor.h"
#include "presets/FactoryPresetData.h"
#include "presets/SafeXml.h"

#include <algorithm>
#include <cmath>
#include <iomanip>
#include <map>
#include <ostream>
#include <unistd.h>

#if defined(__GLIBC__)
#include <malloc.h>
#include <sys/mman.h>
#endif

namespace render
{
namespace
{
constexpr const char* HOST_STATE_TAG = "VST3PluginState";
constexpr const char* COMPONENT_STATE_TAG = "IComponent";

// Far above any real state block or preset (a few kilobytes).
constexpr juce::int64 MAX_SETTINGS_FILE_BYTES = 4 << 20;

// Existence and size are checked before reading, so a wrong path or a huge file each gets its own
// message; the limit 4 << 20 is 4 MiB.
juce::MemoryBlock readSettingsFile(const juce::File& file, const juce::String& what)
{
    const auto path = file.getFullPathName();
    if (!file.existsAsFile())
        fail(exitBadInput, what + " not found: " + path);
    if (file.getSize() > MAX_SETTINGS_FILE_BYTES)
        fail(exitBadInput, what + " is far too large to be one: " + path);
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes))
        fail(exitBadInput, what + " cannot be read: " + path);
    return bytes;
}

juce::String plain(double value) { return juce::String(value, 4).trimCharactersAtEnd("0").trimCharactersAtEnd("."); }

} // namespace

// The bundle installed beside the tool (<prefix>/bin/vortrel-render and <prefix>/lib/vst3, as the
// package lays them out), else, for the tool that runs from the build tree, the one built with it,
// else the user's own copy. The tool's place is the system's record of it, not the name it was
// started by: `vortrel-render` found on PATH is /usr/bin/vortrel-render, not ./vortrel-render.
juce::String defaultBundlePath()
{
    // OwnBinary::program is the executable's own location, so the candidates are found relative to
    // the tool itself.
    const auto toolFolder = OwnBinary::program().getParentDirectory();
    const juce::File candidates[] = {
        toolFolder.getSiblingFile("lib").getChildFile("vst3").getChildFile("Vortrel.vst3"),
        toolFolder.getChildFile(VORTREL_BUILT_BUNDLE_FROM_TOOL),
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".vst3").getChildFile("Vortrel.vst3")};
    for (const auto& bundle : candidates)
        if (bundle.isDirectory())
            return bundle.getFullPathName();
    // When none of the bundles exists, the packaged place is returned, so the later "no plug-in
    // at" message names it.
    return candidates[0].getFullPathName();
}

void prepareHostMemory()
{
#if defined(__GLIBC__)
    // The C library hands a block of this size back to the system as it is freed, so the next
    // instance would fault all of its pages in afresh; below this threshold, and with the top of
    // the heap trimmed only past the second, freed instances' memory is reused.
    mallopt(M_MMAP_THRESHOLD, 32 << 20); // the most it takes
    // The 512 MiB trim threshold is far above the 8 × 24 MiB = 192 MiB grown below, so freeing
    // those chunks does not shrink the heap.
    mallopt(M_TRIM_THRESHOLD, 512 << 20);

    // A fresh 4 KB page costs a trap as it is first touched, which on a virtual machine costs far
    // more than clearing it; a fresh instance touches thousands. The heap is grown once, by address
    // space alone (nothing is touched), and that stretch, where the instances' memory will come
    // from, asks for 2 MB pages. Without large pages (or their advice) this changes nothing.
    constexpr std::size_t chunkBytes = 24 << 20, chunks = 8, hugePage = 2 << 20;
    // Each 24 MiB chunk is below the 32 MiB mmap threshold, so it comes from the heap; low and
    // high bound every chunk that was allocated.
    std::uintptr_t low = UINTPTR_MAX, high = 0;
    void* blocks[chunks] = {};
    for (auto& block : blocks)
        if ((block = std::malloc(chunkBytes)) != nullptr)
        {
            low = std::min(low, reinterpret_cast<std::uintptr_t>(block));
            high = std::max(high, reinterpret_cast<std::uintptr_t>(block) + chunkBytes);
        }
    // Both ends are rounded inward to whole 2 MiB pages, so a low of 0x1234000 starts the advice
    // at 0x1400000. When no chunk was allocated, high stays 0, end is 0 and nothing is advised.
    const auto start = (low + hugePage - 1) & ~(hugePage - 1);
    const auto end = high & ~(hugePage - 1);
    if (start < end)
        ::madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
    // Under the trim threshold, the freed chunks stay with the allocator, and instances made later
    // are served from the advised stretch.
    for (auto* block : blocks)
        std::free(block);
#endif
}

// Everything comes from the sample position. At 48000 Hz, position 96000 and 120 BPM in 4/4 give 2
// s, ppq 4, a bar of 4 quarters, bar count 1 and last bar start 4; in 6/8 a bar is 3 quarters. The
// transport is always reported as playing.
juce::Optional<juce::AudioPlayHead::PositionInfo> FixedTempoPlayHead::getPosition() const
{
    PositionInfo info;
    const double seconds = static_cast<double>(position) / sampleRate;
    const double ppq = seconds * timing.bpm / 60.0;
    const double barInQuarters = timing.numerator * 4.0 / timing.denominator;
    const double bars = std::floor(ppq / barInQuarters);
    info.setBpm(timing.bpm);
    info.setTimeSignature(TimeSignature{timing.numerator, timing.denominator});
    info.setTimeInSamples(position);
    info.setTimeInSeconds(seconds);
    info.setPpqPosition(ppq);
    info.setPpqPositionOfLastBarStart(bars * barInQuarters);
    info.setBarCount(static_cast<juce::int64>(bars));
    info.setIsPlaying(true);
    return info;
}

// startState is a fresh instance's state, start-up preset included, taken once. resolve,
// withValues and drawsRandomNumbers restore it before they work.
Reference::Reference() : processor(std::make_unique<VortrelProcessor>())
{
    processor->getStateInformation(startState);
}
Reference::~Reference() = default;

juce::File Reference::libraryRoot() const { return processor->presetManager.getLibraryRoot(); }

// Walks up to the nearest folder that exists, since the library folder may not have been made yet,
// and asks whether this user can write there.
juce::String Reference::libraryProblem() const
{
    auto folder = libraryRoot();
    while (!folder.isDirectory() && folder.getParentDirectory() != folder)
        folder = folder.getParentDirectory();
    // access(), not File::hasWriteAccess, which takes root for able to write anywhere.
    if (::access(folder.getFullPathName().toRawUTF8(), W_OK) == 0)
        return {};
    return "the preset library " + libraryRoot().getFullPathName() + " cannot be written, so the factory presets " +
           "could not be put there; set HOME to a folder you can write to";
}

juce::StringArray Reference::presetNames()
{
    auto& presets = processor->presetManager;
    // Rescans first, so presets added since start-up are listed too.
    presets.rescan();
    juce::StringArray names;
    for (const auto& entry : presets.getEntries())
        names.add(entry.folder.isEmpty() ? entry.name : entry.folder + "/" + entry.name);
    return names;
}

juce::String Reference::idOf(int index) const { return VTParam::ALL_IDS[(size_t)index]; }

juce::String Reference::nameOf(int index) const
{
    return processor->apvts.getParameter(VTParam::ALL_IDS[(size_t)index])->getName(100);
}

// The first pass wants an exact id or name and the second ignores case, so an exact match wins
// even over an earlier parameter that matches only by case. Returns -1 when neither pass matches.
int Reference::findParameter(const juce::String& idOrName) const
{
    const auto wanted = idOrName.trim();
    for (int pass = 0; pass < 2; ++pass)
        for (int i = 0; i < VTParam::NUM_PARAMETERS; ++i)
        {
            const juce::String id = VTParam::ALL_IDS[(size_t)i];
            const auto name = processor->apvts.getParameter(id)->getName(100);
            const bool match = pass == 0 ? (wanted == id || wanted == name)
                                         : (wanted.equalsIgnoreCase(id) || wanted.equalsIgnoreCase(name));
            if (match)
                return i;
        }
    return -1;
}

bool Reference::isStepped(int index) const
{
    auto* p = processor->apvts.getParameter(VTParam::ALL_IDS[(size_t)index]);
    return dynamic_cast<juce::AudioParameterBool*>(p) != nullptr ||
           dynamic_cast<juce::AudioParameterChoice*>(p) != nullptr;
}

// Bool, choice and int parameters each get their own wording; any other parameter reports its
// normalisable range in real units, with its label as the unit.
juce::String Reference::describeRange(int index) const
{
    auto* p = processor->apvts.getParameter(VTParam::ALL_IDS[(size_t)index]);
    if (dynamic_cast<juce::AudioParameterBool*>(p) != nullptr)
        return "On or Off";
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p))
        return "one of " + choice->choices.joinIntoString(" ");
    if (auto* integer = dynamic_cast<juce::AudioParameterInt*>(p))
        return "a whole number from " + juce::String(integer->getRange().getStart()) + " to " +
               juce::String(integer->getRange().getEnd());
    const auto& range = p->getNormalisableRange();
    const auto label = p->getLabel().trim();
    return "a number from " + plain(range.start) + " to " + plain(range.end) +
           (label.isNotEmpty() ? " (" + label + ")" : juce::String());
}

// Returns the normalised 0–1 value. A bool takes on/true/yes/1 or off/false/no/0, and a choice
// takes one of its names, both ignoring case. A number may be followed only by the parameter's
// label, in any case, and an int parameter refuses fractions.
float Reference::parseValue(int index, const juce::String& text) const
{
    auto* p = processor->apvts.getParameter(VTParam::ALL_IDS[(size_t)index]);
    const auto name = "\"" + p->getName(100) + "\"";
    const auto value = text.trim();
    auto wrongValue = [&]() {
        fail(exitUsage, name + " takes " + describeRange(index) + ", not \"" + text + "\"");
    };

    if (dynamic_cast<juce::AudioParameterBool*>(p) != nullptr)
    {
        for (const char* on : {"on", "true", "yes", "1"})
            if (value.equalsIgnoreCase(on))
                return 1.0f;
        for (const char* off : {"off", "false", "no", "0"})
            if (value.equalsIgnoreCase(off))
                return 0.0f;
        wrongValue();
    }
    if (auto* choice = dynamic_cast<juce::AudioParameterChoice*>(p))
    {
        for (int i = 0; i < choice->choices.size(); ++i)
            if (value.equalsIgnoreCase(choice->choices[i]))
                return choice->convertTo0to1(static_cast<float>(i));
        wrongValue();
    }

    juce::String rest;
    const auto number = readLeadingNumber(value, rest);
    const auto label = p->getLabel().trim();
    if (!number || (rest.isNotEmpty() && !(label.isNotEmpty() && rest.equalsIgnoreCase(label))))
        wrongValue();
    const auto& range = p->getNormalisableRange();
    if (dynamic_cast<juce::AudioParameterInt*>(p) != nullptr && std::floor(*number) < *number)
        wrongValue();
    // The range is checked in real units before converting, since convertTo0to1 would clamp a
    // number outside it to the nearest end.
    if (*number < range.start || *number > range.end)
        fail(exitUsage, name + " goes from " + plain(range.start) + " to " + plain(range.end) + "; " + value +
                            " is out of range");
    return p->convertTo0to1(static_cast<float>(*number));
}

// Builds Settings from the first source given: a library preset by name, a preset file or built-in
// preset, the defaults, or a state file. With none, stateBlock stays empty, which apply and
// withValues read as a fresh instance. --set values then go on top.
Settings Reference::resolve(const Options& options)
{
    Settings settings;
    auto& presets = processor->presetManager;
    // Each resolve starts where a fresh instance starts, whatever an earlier one changed.
    PluginState::restore(processor->apvts, presets, startState.getData(), static_cast<int>(startState.getSize()));
    // Like a fresh instance in a DAW, the plug-in starts on the library's first preset, if any.
    settings.description = presets.getCurrentName().isEmpty()
                               ? juce::String("default settings")
                               : "start-up preset " + presets.getCurrentFolder() + "/" + presets.getCurrentName();
    settings.presetName = presets.getCurrentName().isEmpty() ? juce::String("defaults") : presets.getCurrentName();

    if (options.presetName.isNotEmpty())
    {
        presets.rescan();
        const auto wanted = options.presetName.trim();
        // "folder/name" splits at the first slash; a name without one has an empty folder and,
        // failing indexOf, is searched for in every folder.
        const auto folder = wanted.containsChar('/') ? wanted.upToFirstOccurrenceOf("/", false, false) : juce::String();
        const auto name = wanted.containsChar('/') ? wanted.fromFirstOccurrenceOf("/", false, false) : wanted;
        int index = presets.indexOf(name, folder);
        if (index < 0 && folder.isEmpty())
        {
            juce::StringArray matches;
            const auto& entries = presets.getEntries();
            // One match in any folder is used. Several matches make the name ambiguous, and every
            // folder/name is listed.
            for (int i = 0; i < entries.size(); ++i)
                if (entries[i].name == name)
                {
                    index = i;
                    matches.add(entries[i].folder + "/" + name);
                }
            if (matches.size() > 1)
                fail(exitUsage, "more than one preset is called \"" + name + "\": " + matches.joinIntoString(", "));
        }
        if (index < 0)
        {
            // A library that cannot be written explains the missing factory presets better than
            // the --list-presets hint.
            const auto problem = libraryProblem();
            fail(exitBadInput, "unknown preset \"" + wanted + "\" (" +
                                   (problem.isNotEmpty() ? problem
                                                         : "see --list-presets; the library is in " +
                                                               presets.getLibraryRoot().getFullPathName()) +
                                   ")");
        }
        const auto& entry = presets.getEntries().getReference(index);
        if (!presets.loadPresetByIndex(index))
            fail(exitBadInput, "the preset file is damaged: " + entry.file.getFullPathName());
        // The block is read back from the processor after loading, so it carries every parameter,
        // not only those the preset file held.
        processor->getStateInformation(settings.stateBlock);
        settings.description = "preset " + (entry.folder.isEmpty() ? entry.name : entry.folder + "/" + entry.name);
        settings.presetName = entry.name;
    }
    else if (options.presetFile.isNotEmpty() || options.builtInPreset.isNotEmpty())
    {
        // A preset file's bytes, or the same bytes as built into the plug-in.
        juce::MemoryBlock bytes;
        juce::String where;
        if (options.presetFile.isNotEmpty())
        {
            const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.presetFile);
            bytes = readSettingsFile(file, "preset file");
            where = file.getFullPathName();
            settings.description = "preset file " + file.getFileName();
            settings.presetName = file.getFileNameWithoutExtension();
        }
        else
        {
            // Matched by exact, case-sensitive name against the built-in table.
            const auto* builtIn = std::find_if(FactoryPresetData::presets, FactoryPresetData::presets + FactoryPresetData::count,
                                               [&](const FactoryPresetData::Preset& p)
                                               { return juce::String::fromUTF8(p.name) == options.builtInPreset; });
            if (builtIn == FactoryPresetData::presets + FactoryPresetData::count)
                fail(exitBadInput, "no factory preset is called \"" + options.builtInPreset + "\"");
            bytes.append(builtIn->data, builtIn->size);
            where = "the built-in factory preset " + options.builtInPreset;
            settings.description = "factory preset " + options.builtInPreset + " (built in)";
            settings.presetName = options.builtInPreset;
        }
        // Both sources pass the same check: the bytes must parse as XML and be a state document
        // for this parameter set before replaceState takes them.
        auto xml = VTXml::parseFileBytes(bytes.getData(), bytes.getSize());
        if (xml == nullptr || !PresetManager::isStateDocument(*xml, processor->apvts))
            fail(exitBadInput, "not a Vortrel preset: " + where);
        processor->apvts.replaceState(PresetManager::toStateTree(*xml, processor->apvts));
        processor->getStateInformation(settings.stateBlock);
    }
    else if (options.defaults)
    {
        for (const auto* id : VTParam::ALL_IDS)
        {
            auto* p = processor->apvts.getParameter(id);
            p->setValueNotifyingHost(p->getDefaultValue());
        }
        // Clearing the current preset after the defaults are set means the block names no preset.
        presets.resetCurrentPreset();
        processor->getStateInformation(settings.stateBlock);
        settings.description = "the plug-in's defaults";
        settings.presetName = "defaults";
    }
    else if (options.stateFile.isNotEmpty())
    {
        const auto file = juce::File::getCurrentWorkingDirectory().getChildFile(options.stateFile);
        settings.stateBlock = readSettingsFile(file, "state file");
        if (!PluginState::restore(processor->apvts, presets, settings.stateBlock.getData(),
                                  static_cast<int>(settings.stateBlock.getSize())))
            fail(exitBadInput, "not a Vortrel state block, or a damaged one: " + file.getFullPathName());
        settings.description = "state " + file.getFileName();
        settings.presetName = file.getFileNameWithoutExtension();
    }

    // The --set values go into the same state block, so that the plug-in has every value before its
    // first block, as after a host restores a project.
    for (const auto& assignment : options.sets)
    {
        // Splits at the first '=', so the value may itself contain '='. The id is trimmed here,
        // the value inside parseValue.
        const auto id = assignment.upToFirstOccurrenceOf("=", false, false).trim();
        const auto index = findParameter(id);
        if (index < 0)
            fail(exitUsage, "unknown parameter \"" + id + "\" (see --list-params)");
        const auto value = parseValue(index, assignment.fromFirstOccurrenceOf("=", false, false));
        processor->apvts.getParameter(idOf(index))->setValueNotifyingHost(value);
    }
    // A new block is taken only when some --set was given. With no source, that block is the
    // start-up state with those values.
    if (!options.sets.isEmpty())
    {
        processor->getStateInformation(settings.stateBlock);
        settings.description += " with --set";
    }
    return settings;
}

// Starts from the settings' block, or from the start state when it is empty, sets each index to
// its normalised value and returns the resulting block. Each call starts afresh, whatever the last
// one set.
juce::MemoryBlock Reference::withValues(const Settings& settings, const std::vector<std::pair<int, float>>& values)
{
    // An empty block stands for a fresh instance, which starts as this one started.
    const auto& start = settings.stateBlock.getSize() > 0 ? settings.stateBlock : startState;
    PluginState::restore(processor->apvts, processor->presetManager, start.getData(),
                         static_cast<int>(start.getSize()));
    for (const auto& [index, value] : values)
        processor->apvts.getParameter(idOf(index))->setValueNotifyingHost(value);
    juce::MemoryBlock state;
    processor->getStateInformation(state);
    return state;
}

// Answers before rendering whether the chopper may draw random numbers at any point. Each
// probability is taken at its highest real value over the setting and every automation point of
// its lane.
bool Reference::drawsRandomNumbers(const Settings& settings, const Automation& automation)
{
    const auto& start = settings.stateBlock.getSize() > 0 ? settings.stateBlock : startState;
    PluginState::restore(processor->apvts, processor->presetManager, start.getData(),
                         static_cast<int>(start.getSize()));
    // The lowest and highest value a parameter takes in the render: its setting, and every point
    // automation gives it (a ramp stays between its points).
    const auto span = [&](const char* id)
    {
        auto* p = processor->apvts.getParameter(id);
        float low = p->getValue(), high = low;
        for (const auto& lane : automation)
            if (idOf(lane.parameter) == id)
                for (const auto& point : lane.points)
                {
                    low = std::min(low, point.value);
                    high = std::max(high, point.value);
                }
        return std::make_pair(p->convertFrom0to1(low), p->convertFrom0to1(high));
    };
    // Single Win on throughout leaves the chopper one slot; off at any point, all of them.
    const int mostSlots = span(VTParam::SINGLE_WIN).first < 0.5f ? Chopper::maxSlots : 1;
    return Chopper::drawsRandomNumbers(span(VTParam::GLITCH_PROB).second, span(VTParam::REVERSE_PROB).second,
                                       span(VTParam::CHAOS).second, mostSlots);
}

// Returns the non-meta events with times in samples, rounded, so 0.5 s at 48000 Hz is sample
// 24000. Negative or non-finite times are dropped.
std::vector<std::pair<juce::int64, juce::MidiMessage>> readMidiFile(const juce::File& file, double sampleRate)
{
    const auto path = file.getFullPathName();
    if (!file.existsAsFile())
        fail(exitBadInput, "MIDI file not found: " + path);
    juce::FileInputStream stream(file);
    if (!stream.openedOk())
        fail(exitBadInput, "MIDI file cannot be read: " + path);
    juce::MidiFile midi;
    if (!midi.readFrom(stream, true))
        fail(exitBadInput, "not a standard MIDI file, or a damaged one: " + path);
    midi.convertTimestampTicksToSeconds();

    std::vector<std::pair<juce::int64, juce::MidiMessage>> events;
    for (int t = 0; t < midi.getNumTracks(); ++t)
        for (const auto* holder : *midi.getTrack(t))
        {
            const auto& message = holder->message;
            if (message.isMetaEvent() || !std::isfinite(message.getTimeStamp()) || message.getTimeStamp() < 0.0)
                continue;
            events.emplace_back(static_cast<juce::int64>(std::llround(message.getTimeStamp() * sampleRate)), message);
        }
    // Tracks are appended one after another, so stable_sort keeps events on the same sample in
    // track order and, within a track, in file order.
    std::stable_sort(events.begin(), events.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return events;
}

HostedVortrel::HostedVortrel(const juce::String& bundlePath, const Reference& reference, double rate,
                             int numChannels, int block)
    : sampleRate(rate), channels(numChannels), blockSize(block)
{
    const juce::File bundle(bundlePath);
    if (!bundle.exists())
        fail(exitFailed,
             "no plug-in at " + bundlePath +
                 " (install the vortrel package, build it with ./vortrel build, or name one with --plugin)");
    juce::VST3PluginFormat format;
    // Scanning a bundle loads it and asks its factory; a batch scans it once (instances are only
    // created on the message thread, so this needs no lock).
    static std::map<juce::String, juce::PluginDescription> scanned;
    // The cache is keyed by the bundle's full path and keeps the first type found in it, so a
    // batch loads each bundle's factory once.
    auto known = scanned.find(bundle.getFullPathName());
    if (known == scanned.end())
    {
        juce::OwnedArray<juce::PluginDescription> types;
        format.findAllTypesForFile(types, bundle.getFullPathName());
        if (types.isEmpty())
            fail(exitFailed, "no VST3 plug-in found in " + bundlePath);
        known = scanned.emplace(bundle.getFullPathName(), *types[0]).first;
    }
    juce::String error;
    plugin = format.createInstanceFromDescription(known->second, sampleRate, blockSize, error);
    if (plugin == nullptr)
        fail(exitFailed, "the plug-in did not load: " + error);

    // The settings were checked against this tool's copy of the parameter set; make sure the bundle
    // has the same one, in the same order.
    const auto& parameters = plugin->getParameters();
    // Only the first NUM_PARAMETERS names are compared, position by position, so a bundle with
    // extra parameters after them passes.
    bool same = parameters.size() >= VTParam::NUM_PARAMETERS;
    for (int i = 0; same && i < VTParam::NUM_PARAMETERS; ++i)
        same = parameters[i]->getName(100) == reference.nameOf(i);
    if (!same)
        fail(exitFailed, "the plug-in at " + bundlePath + " is not the Vortrel this tool was built with");

    // One input and one output bus of the same set, so processBlock reads and writes the same
    // buffer.
    const auto set = channels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    if (!plugin->setBusesLayout(layout))
        fail(exitFailed, "the plug-in refused a " + juce::String(channels == 1 ? "mono" : "stereo") + " layout");
}

HostedVortrel::~HostedVortrel()
{
    // A play head left set means prepare ran without release, so resources are released before the
    // plug-in goes.
    if (playHead != nullptr)
        release();
    if (plugin != nullptr)
        plugin->setPlayHead(nullptr);
}

void HostedVortrel::apply(const Settings& settings)
{
    // An empty block stands for a fresh instance, and the plug-in is left as it loaded.
    if (settings.stateBlock.getSize() == 0)
        return;
    // JUCE's VST3 host keeps a plug-in's state as the component's (and controller's) streams in an
    // XML wrapper; the component stream is the block the plug-in itself writes.
    juce::XmlElement wrapper(HOST_STATE_TAG);
    wrapper.createNewChildElement(COMPONENT_STATE_TAG)->addTextElement(settings.stateBlock.toBase64Encoding());
    juce::MemoryBlock hostState;
    // copyXmlToBinary gives the binary form that setStateInformation reads back; getState takes
    // the same form apart.
    juce::AudioProcessor::copyXmlToBinary(wrapper, hostState);
    plugin->setStateInformation(hostState.getData(), static_cast<int>(hostState.getSize()));
}

void HostedVortrel::listParameters(const Reference& reference, std::ostream& out) const
{
    const auto& parameters = plugin->getParameters();
    // Columns are padded to 14, 14 and 12 characters. Values come from the hosted plug-in, so they
    // show its state after apply.
    out << std::left << std::setw(14) << "ID" << std::setw(14) << "Name" << std::setw(12) << "Value"
        << "Takes\n";
    for (int i = 0; i < VTParam::NUM_PARAMETERS; ++i)
    {
        auto* p = parameters[i];
        const auto label = p->getLabel().trim();
        const auto value = p->getCurrentValueAsText() + (label.isNotEmpty() ? " " + label : juce::String());
        out << std::setw(14) << reference.idOf(i).toStdString() << std::setw(14) << p->getName(100).toStdString()
            << std::setw(12) << value.toStdString() << reference.describeRange(i).toStdString() << "\n";
    }
}

RenderResult HostedVortrel::render(InputAudio& input, juce::int64 tailSamples, const HostTiming& timing,
                                   const std::vector<std::pair<juce::int64, juce::MidiMessage>>& midi,
                                   OutputAudio* output, juce::AudioBuffer<float>* capture,
                                   const std::function<void(double)>& progress)
{
    // Runs with no automation; prepare and release bracket each render, so each render gets a new
    // play head and a fresh prepareToPlay.
    prepare(timing);
    AutomationPlayer none;
    const auto result =
        process(input, tailSamples, midi, none, output, capture,
                [&](juce::int64 done, juce::int64 total)
                {
                    if (progress)
                        progress(static_cast<double>(done) / static_cast<double>(std::max<juce::int64>(1, total)));
                });
    release();
    return result;
}

void HostedVortrel::prepare(const HostTiming& timing)
{
    // The play head must outlive every processBlock call, and process sets its position before
    // each block.
    playHead = std::make_unique<FixedTempoPlayHead>(timing, sampleRate);
    plugin->setPlayHead(playHead.get());
    plugin->setNonRealtime(true);
    plugin->prepareToPlay(sampleRate, blockSize);
}

void HostedVortrel::release()
{
    plugin->releaseResources();
    plugin->setPlayHead(nullptr);
    playHead.reset();
}

RenderResult HostedVortrel::process(InputAudio& input, juce::int64 tailSamples,
                                    const std::vector<std::pair<juce::int64, juce::MidiMessage>>& midi,
                                    AutomationPlayer& automation, OutputAudio* output,
                                    juce::AudioBuffer<float>* capture,
                                    const std::function<void(juce::int64, juce::int64)>& progress)
{
    RenderResult result;
    // total is the input length plus the tail, and capture is sized for all of it at once.
    const juce::int64 total = input.getLength() + tailSamples;
    if (capture != nullptr)
        capture->setSize(channels, static_cast<int>(total));
    juce::AudioBuffer<float> block(channels, blockSize);
    juce::MidiBuffer midiBlock;
    std::size_t nextEvent = 0;
    double sumOfSquares = 0.0;
    const auto& parameters = plugin->getParameters();
    const auto started = juce::Time::getMillisecondCounterHiRes();

    juce::int64 pos = 0;
    while (pos < total)
    {
        // Blocks are at most blockSize long and never run past total. With automation, blockEnd
        // may end a block early. Without it, blockSize 512 and total 1000 give blocks of 512 and
        // 488.
        const auto end = automation.isEmpty() ? std::min<juce::int64>(pos + blockSize, total)
                                              : automation.blockEnd(pos, std::min<juce::int64>(pos + blockSize, total));
        const int n = static_cast<int>(end - pos);
        // As a host's automation: the values at the block's start, delivered with the block.
        automation.sendValuesAt(pos, [&](int index, float value) { parameters[index]->setValue(value); });
        input.read(block, pos, n);
        midiBlock.clear();
        // Events are sorted, so each block takes every remaining event before its end. One earlier
        // than pos is placed at offset 0.
        for (; nextEvent < midi.size() && midi[nextEvent].first < pos + n; ++nextEvent)
            midiBlock.addEvent(midi[nextEvent].second,
                               static_cast<int>(std::max<juce::int64>(0, midi[nextEvent].first - pos)));

        playHead->position = pos;
        // Views the first n samples of each channel without copying, so a short last block is
        // processed at its true length.
        juce::AudioBuffer<float> view(block.getArrayOfWritePointers(), channels, n);
        plugin->processBlock(view, midiBlock);

        for (int ch = 0; ch < channels; ++ch)
        {
            const auto* data = view.getReadPointer(ch);
            for (int i = 0; i < n; ++i)
            {
                // A NaN or infinity stops the render, naming its absolute sample position.
                if (!std::isfinite(data[i]))
                    fail(exitFailed, "the plug-in produced a non-number at sample " + juce::String(pos + i));
                sumOfSquares += static_cast<double>(data[i]) * data[i];
            }
            result.peak = juce::jmax(result.peak, view.getMagnitude(ch, 0, n));
            if (capture != nullptr)
                capture->copyFrom(ch, static_cast<int>(pos), view, ch, 0, n);
        }
        if (output != nullptr)
            output->write(view, n);
        pos = end;
        if (progress)
            progress(pos, total);
    }

    result.samples = total;
    result.seconds = static_cast<double>(total) / sampleRate;
    result.wallSeconds = (juce::Time::getMillisecondCounterHiRes() - started) / 1000.0;
    // RMS over every sample of every channel: sqrt(sumOfSquares / (total × channels)), or 0 when
    // total is 0.
    result.rms = total > 0 ? std::sqrt(sumOfSquares / (static_cast<double>(total) * channels)) : 0.0;
    return result;
}

// The inverse of apply: takes the host's state and decodes its component stream from base64.
juce::MemoryBlock HostedVortrel::getState()
{
    juce::MemoryBlock hostState;
    plugin->getStateInformation(hostState);
    juce::MemoryBlock component;
    if (const auto wrapper = juce::AudioProcessor::getXmlFromBinary(hostState.getData(), static_cast<int>(hostState.getSize())))
        if (const auto* child = wrapper->getChildByName(COMPONENT_STATE_TAG))
            component.fromBase64Encoding(child->getAllSubText());

    // The framework's wrapper appends data of its own after the plug-in's block; the block's header
    // says where the block ends.
    if (component.getSize() > static_cast<std::size_t>(PluginState::HEADER_SIZE))
    {
        // Bytes 4 to 7 of the header hold the block's length, little-endian. The block ends
        // HEADER_SIZE + length + 1 bytes in, and anything after that is cut; a block no longer
        // than its header is left whole.
        const auto length = juce::ByteOrder::littleEndianInt(static_cast<const char*>(component.getData()) + 4);
        const auto end = static_cast<std::size_t>(PluginState::HEADER_SIZE) + length + 1;
        if (end < component.getSize())
            component.setSize(end);
    }
    // The trimmed block must still unwrap to XML, or the render fails with "the plug-in gave no
    // state block".
    if (PluginState::unwrapXml(component.getData(), static_cast<int>(component.getSize())) == nullptr)
        fail(exitFailed, "the plug-in gave no state block");
    return component;
}
} // namespace render
