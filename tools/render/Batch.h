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
    juce::String refusal;         // not empty: a file the batch cannot render, reported as failed with this
    bool identicalTakes = false;  // one of several takes of settings that draw no random numbers
    // With several takes: the takes of one input and setting share it (from 0); -1 otherwise. Takes
    // that draw random numbers can still come out the same, which only their outputs show.
    int takeGroup = -1;
    // A --name pattern with {n}: the output's name around it, in outputFolder, numbered when
    // every job is known.
    juce::File outputFolder;
    juce::StringArray outputNamePieces;
};

// What a batch passed over without a job (files that are not audio), to be named in its summary.
using PassedOver = juce::StringArray;

// The jobs the options ask for, with every output named and checked: nothing is written yet.
// Throws ToolError: exitUsage for a mistake (including two renders writing one file), exitBadOutput
// for outputs that exist (without --overwrite) or are inputs.
std::vector<Job> planJobs(const Options& options, Reference& reference, PassedOver& passedOver);

// Renders the jobs, options.jobs at once, and reports each. Returns the exit code: 0, or the
// highest code among the failures.
int runJobs(const std::vector<Job>& jobs, const Options& options, Reference& reference,
            const PassedOver& passedOver = {});

// A folder's files (and its subfolders' with recursive), in name order: the audio files (by
// extension, in any letter case), those whose names are not valid UTF-8 (shown with their bytes
// escaped), and the rest. With recursive, every folder is gone into once: a link to a folder is
// followed unless it leads to one scanned already (a loop), which is named in `other` with why, as
// is outputFolder when it lies inside; folders that cannot be read are listed with the reason and
// the scan goes on.
struct FolderContents
{
    juce::Array<juce::File> audio;
    juce::StringArray unnamable, other;
    juce::StringArray unreadable; // "PATH (reason)"
};
FolderContents scanFolder(const juce::File& folder, bool recursive, const juce::File& outputFolder = {});

// The line said once about takes that are identical, naming their settings: the same whether
// the settings show it before anything renders or the outputs do after.
juce::String identicalTakesNotice(const juce::StringArray& settings);

bool isValidUtf8(const std::string& bytes);
// A file name's bytes as text, with the bytes that are not valid UTF-8 written as \xNN.
juce::String escapedName(const std::string& bytes);
} // namespace render
