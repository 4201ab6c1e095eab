#pragma once

#include <juce_audio_formats/juce_audio_formats.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

// Runs the built vortrel-render (or another program) as a person would, in a folder of its own, and
// reads and writes the audio files it works on.
namespace rtest
{
struct ToolRun
{
    int exitCode = -1;
    std::string out, err;
};

// What a test does to the program beyond its arguments.
struct RunControl
{
    long long fileSizeLimit = -1;              // RLIMIT_FSIZE in bytes, with SIGXFSZ ignored: a full disk
    std::function<void(int pid)> whileRunning; // called once the program has started, before waiting for it
    std::string input;                         // the program's standard input
};

ToolRun run(const std::string& program, const std::vector<std::string>& args, const juce::File& workDir,
            const std::map<std::string, std::string>& env = {}, const RunControl& control = {});

inline ToolRun runTool(const std::vector<std::string>& args, const juce::File& workDir,
                       const std::map<std::string, std::string>& env = {}, const RunControl& control = {})
{
    return run(VORTREL_RENDER_TOOL, args, workDir, env, control);
}

void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits = 32);
juce::AudioBuffer<float> readAudio(const juce::File& file, double* rate = nullptr);

// Files in the folder whose names start with ".": temporary files left behind.
juce::StringArray hiddenFiles(const juce::File& dir);

// A preset library with the factory presets, under a home folder of its own.
juce::File makeHomeWithFactoryPresets(const juce::File& home);
std::map<std::string, std::string> homeEnv(const juce::File& home);
} // namespace rtest
