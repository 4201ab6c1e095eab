#pragma once

#include <juce_core/juce_core.h>

#include <cstdint>
#include <optional>

// The command line of vortrel-render, and the error every step of the tool reports through.
namespace render
{
// Exit codes, the same for every failure of a kind.
enum ExitCode
{
    exitOk = 0,
    exitFailed = 1,    // the plug-in could not be loaded or the render failed
    exitUsage = 2,     // the command line: an unknown option, parameter or value
    exitBadInput = 3,  // an input, preset, state or MIDI file that cannot be used
    exitBadOutput = 4, // an output that is refused (exists, is the input) or cannot be written
};

// A failure with its message and exit code; the tool prints it and leaves nothing half-written.
struct ToolError
{
    int code;
    juce::String message;
};

[[noreturn]] void fail(int code, const juce::String& message);

enum class Mode
{
    render,      // INPUT OUTPUT
    listParams,  // the parameters and their values after --preset, --state and --set
    listPresets, // the preset library
    demo,        // built-in (or given) material through several factory presets
    help
};

struct Options
{
    Mode mode = Mode::render;
    juce::String input, output;      // as given on the command line
    juce::String presetName;         // "Folder/Name" from the library
    juce::String presetFile;         // a .vtp file
    juce::String builtInPreset;      // a factory preset by name, as built into the plug-in
    juce::StringArray presetNames;   // every --preset given: a batch renders through each
    juce::StringArray presetFiles;   // every --preset-file given
    bool defaults = false;           // the plug-in's defaults instead of the library's first preset
    juce::String stateFile;          // a saved state block
    juce::String saveStateFile;      // where to write the state after the render
    juce::StringArray sets;          // "ID=VALUE", in order
    juce::StringArray automations;   // "ID=TIME:VALUE,..." in order
    juce::String automationFile;     // a JSON file of automation points
    int automationStep = 64;         // the longest block while a value ramps, in samples
    double bpm = 120.0;
    int timeSigNumerator = 4;
    int timeSigDenominator = 4;
    juce::String midiFile;
    int blockSize = 512;
    double tailSeconds = 0.0;
    std::optional<std::uint32_t> seed;
    bool overwrite = false;
    bool quiet = false;
    juce::String format; // "wav", "aiff" or "flac"; empty: from the output's name or the input
    int bits = 24;
    juce::String pluginPath;
    juce::String demoDir;

    // Batches: several inputs (files or folders) into a folder, or a job file.
    juce::StringArray inputs;
    juce::String outDir;
    juce::String nameTemplate; // empty: "{stem}.{ext}", with "-{preset}" and "-{seed}" when those vary
    bool recursive = false;
    int jobs = 0; // renders at once; 0: one per core
    int variations = 1;
    juce::String batchFile; // one render per line, JSON; "-" reads standard input
    bool json = false;      // one JSON object per rendered file on stdout, and nothing else there
};

// The formats the tool writes, for messages: "WAV (.wav), AIFF (.aiff, .aif) and FLAC (.flac)".
juce::String writableFormatsText();

// The decimal number at the start of the text, with what follows it (trimmed) in rest; nothing when
// the text does not start with a finite number.
std::optional<double> readLeadingNumber(const juce::String& text, juce::String& rest);

// Reads the arguments (without the program name), on top of `base`. Throws ToolError with
// exitUsage on a mistake.
Options parseArguments(const juce::StringArray& args, const Options& base = {});

juce::String usageText();
} // namespace render
