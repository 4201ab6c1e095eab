#pragma once

#include <gtest/gtest.h>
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
    bool stdoutClosed = false;                 // stdout is a pipe whose reader has gone before the first line
    bool filePermissionsHold = false;          // run as root, without root's right to read and write anything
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

inline constexpr double RATE = 44100.0;

// A sine at RATE, the same on every channel.
juce::AudioBuffer<float> sine(int channels, int length, double frequency, float amplitude);

// A folder of the test's own, removed afterwards, with a home folder inside it: an empty preset
// library (its "Factory" folder there but empty, so no factory presets are written into it) unless
// a test fills it, so a fresh plug-in starts on the parameters' defaults.
class ToolTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        dir = juce::File::createTempFile("vortrel-render-test");
        dir.createDirectory();
        home = dir.getChildFile("home");
        emptyLibrary();
    }
    void TearDown() override { dir.deleteRecursively(); }

    juce::File file(const juce::String& name) const { return dir.getChildFile(name); }

    juce::File library() const { return home.getChildFile(".config/Audio/Presets/Kelvane/Vortrel"); }
    void emptyLibrary() const
    {
        library().deleteRecursively();
        library().getChildFile("Factory").createDirectory();
    }

    ToolRun tool(const std::vector<std::string>& args, const RunControl& control = {}) const
    {
        return runTool(args, dir, homeEnv(home), control);
    }

    // Runs the tool with arguments it must refuse: the exit code and a message that names the
    // fault on stderr, prefixed with the tool's name. Returns the run for further checks.
    ToolRun refused(const std::vector<std::string>& args, int code, const std::string& message) const
    {
        const auto r = tool(args);
        EXPECT_EQ(r.exitCode, code) << r.err;
        EXPECT_NE(r.err.find(message), std::string::npos) << "stderr: " << r.err;
        EXPECT_EQ(r.err.rfind("vortrel-render: ", 0), 0u) << "stderr: " << r.err;
        return r;
    }

    juce::File dir, home;
};
} // namespace rtest
