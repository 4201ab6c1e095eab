#pragma once

#include "Automation.h"
#include "RenderHost.h"
#include "RenderOptions.h"

#include <cstdint>
#include <vector>

// Every render of vortrel-render is a job: one input through one setting with one seed into one
// output. A plain INPUT OUTPUT is one job; inputs with --out-dir, presets, --variations and a job
// file make many, rendered several at once, each in its own plug-in instance.
namespace render
{
struct Job
{
    int number = 0; // from 1, in the order planned
    juce::File input, output;
    juce::String format; // empty: the input's
    int bits = 24;
    Settings settings;
    juce::String presetLabel; // what {preset} stands for
    juce::StringArray sets;
    Automation automation;
    int automationStep = 64;
    std::uint32_t seed = 0;
    HostTiming timing;
    double tailSeconds = 0.0;
    int blockSize = 512;
    juce::String midiFile, saveStateFile, pluginPath;
    double expectedSeconds = 0.0; // of audio, for the progress display
};

// The jobs the options ask for, with every output named and checked: nothing is written yet.
// Throws ToolError: exitUsage for a mistake (including two renders writing one file), exitBadOutput
// for outputs that exist (without --overwrite) or are inputs.
std::vector<Job> planJobs(const Options& options, Reference& reference);

// Renders the jobs, options.jobs at once, and reports each. Returns the exit code: 0, or the
// highest code among the failures.
int runJobs(const std::vector<Job>& jobs, const Options& options, const Reference& reference);

// The audio files in a folder (and its subfolders with recursive), in name order.
juce::Array<juce::File> audioFilesIn(const juce::File& folder, bool recursive);
} // namespace render
