#pragma once

#include "AudioFiles.h"
#include "Automation.h"
#include "RenderOptions.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <iosfwd>
#include <memory>
#include <utility>
#include <vector>

class VortrelProcessor;

// The host side of vortrel-render. Settings are checked against a reference copy of the plug-in's
// own parameter set and preset library, in this process; the audio then goes through the VST3
// bundle, loaded and driven through JUCE's VST3 hosting exactly as a DAW drives it.
namespace render
{
// What --preset, --preset-file, --state and --set ask for, checked and ready to hand to the plug-in.
struct Settings
{
    juce::MemoryBlock stateBlock; // the plug-in's own state block; empty: the plug-in starts as it does in a DAW
    juce::String description;     // for the summary, e.g. "preset Factory/Lo-Fi Radio"
    juce::String presetName;      // for output names, e.g. "Lo-Fi Radio"
};

class Reference
{
public:
    Reference();
    ~Reference();

    // The preset, preset file or state with the --set values applied, as one state block.
    // Throws ToolError: exitBadInput for an unknown preset or an unusable file, exitUsage for an
    // unknown parameter or a value it does not take.
    Settings resolve(const Options& options);

    // The settings' state block with these parameters (host index, normalised value) set in it, as
    // --set sets them.
    juce::MemoryBlock withValues(const Settings& settings, const std::vector<std::pair<int, float>>& values);

    // Whether a render with these settings and automation draws any random number: takes with
    // different seeds can differ only if it does. Follows the chopper: random jumps (Glitch Prob),
    // reversed segments (Reverse Prob), and a slot to jump to (Chaos, unless Single Win leaves one).
    bool drawsRandomNumbers(const Settings& settings, const Automation& automation);

    // "Folder/Name" of every preset in the library, in the library's order.
    juce::StringArray presetNames();
    juce::File libraryRoot() const;
    // Empty, or why the library cannot hold the factory presets the plug-in puts there (the
    // folder cannot be made or written: HOME unset or read-only), with what to do about it.
    juce::String libraryProblem() const;

    // Host index of a parameter named by ID or display name, or -1.
    int findParameter(const juce::String& idOrName) const;
    // True for switches and choices, which take a value at a time and never ramp.
    bool isStepped(int index) const;
    // The normalised value for a value in the parameter's own units; throws ToolError (exitUsage).
    float parseValue(int index, const juce::String& text) const;
    juce::String describeRange(int index) const;
    juce::String idOf(int index) const;
    juce::String nameOf(int index) const;

private:
    std::unique_ptr<VortrelProcessor> processor;
    juce::MemoryBlock startState; // as a fresh instance starts; every resolve begins from it
};

// The host's play head: a transport that plays from the start at a fixed tempo and metre.
class FixedTempoPlayHead : public juce::AudioPlayHead
{
public:
    FixedTempoPlayHead(const HostTiming& t, double rate) : timing(t), sampleRate(rate) {}
    juce::Optional<PositionInfo> getPosition() const override;

    juce::int64 position = 0;

private:
    HostTiming timing;
    double sampleRate;
};

// MIDI events at sample positions, from a standard MIDI file. Throws ToolError (exitBadInput).
std::vector<std::pair<juce::int64, juce::MidiMessage>> readMidiFile(const juce::File& file, double sampleRate);

struct RenderResult
{
    juce::int64 samples = 0;
    double seconds = 0.0;     // of audio
    double wallSeconds = 0.0; // taken
    float peak = 0.0f;
    double rms = 0.0; // over every channel
};

class HostedVortrel
{
public:
    // Loads the bundle for this rate, channel count and block size. Throws ToolError (exitFailed).
    HostedVortrel(const juce::String& bundlePath, const Reference& reference, double sampleRate, int numChannels,
                  int blockSize);
    ~HostedVortrel();

    // Restores the settings' state block, as a host restores a saved project.
    void apply(const Settings& settings);

    // One line per parameter: ID, name, current value and what it takes.
    void listParameters(const Reference& reference, std::ostream& out) const;

    // Renders the input plus tailSamples of silence in blocks, in non-realtime mode, into the
    // output and/or capture buffer (resized to fit). Progress goes from 0 to 1.
    RenderResult render(InputAudio& input, juce::int64 tailSamples, const HostTiming& timing,
                        const std::vector<std::pair<juce::int64, juce::MidiMessage>>& midi, OutputAudio* output,
                        juce::AudioBuffer<float>* capture, const std::function<void(double)>& progress);

    // render() in three steps, for a batch: prepare() and release() where the plug-in was created
    // (the message thread), process() on any one thread. Automation reaches the plug-in as a host's
    // does: blocks end at its points and at most every `resolution` samples while it ramps.
    void prepare(const HostTiming& timing);
    RenderResult process(InputAudio& input, juce::int64 tailSamples,
                         const std::vector<std::pair<juce::int64, juce::MidiMessage>>& midi,
                         AutomationPlayer& automation, OutputAudio* output, juce::AudioBuffer<float>* capture,
                         const std::function<void(juce::int64 done, juce::int64 total)>& progress);
    void release();

    // The plug-in's own state block, as it would be saved in a project.
    juce::MemoryBlock getState();

private:
    std::unique_ptr<juce::AudioPluginInstance> plugin;
    std::unique_ptr<FixedTempoPlayHead> playHead;
    double sampleRate;
    int channels, blockSize;
};

// The bundle installed beside this tool, else (run from the build tree) the one built with it, else
// the user's ~/.vst3 copy.
juce::String defaultBundlePath();

// Sets the process's memory up for hosting instances, once, before anything is loaded. Every
// instance allocates and clears about 11 MB as it is created; that memory stays in the process
// for the next instance when one is destroyed, and the heap it comes from asks the system for
// large pages. What any instance computes does not change.
void prepareHostMemory();
} // namespace render
