/*
 * Runs a program in a forked child, with its standard streams redirected to fresh files in a
 * working folder, and collects its exit code and output; beside it are helpers that write and read
 * audio files, list hidden files, set up a home folder with a preset library, and build sine
 * buffers. In run, the input file is written first. The child then applies the environment, the
 * folder, the redirection and each RunControl option before execv. The parent calls whileRunning,
 * waits, then reads and deletes the three files.
 */
#include "ToolRunner.h"

#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace rtest
{
ToolRun run(const std::string& program, const std::vector<std::string>& args, const juce::File& workDir,
            const std::map<std::string, std::string>& env, const RunControl& control)
{
    // getNonexistentChildFile picks a name not yet taken, so a leftover stdout.txt makes it choose
    // a numbered variant instead of sharing it.
    const auto outFile = workDir.getNonexistentChildFile("stdout", ".txt");
    const auto errFile = workDir.getNonexistentChildFile("stderr", ".txt");
    const auto inFile = workDir.getNonexistentChildFile("stdin", ".txt");
    // Written before fork so the child can open it as stdin; an empty input gives an empty stdin.
    inFile.replaceWithText(control.input);
    // execv takes non-const pointers but does not modify the strings, which outlive the call; the
    // list must end with nullptr.
    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const auto& a : args)
        argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);

    int pipeEnds[2] = {-1, -1};
    // The pipe must exist before fork so both processes hold its ends; if it cannot be made, a
    // default ToolRun with exitCode -1 comes back.
    if (control.stdoutClosed && ::pipe(pipeEnds) != 0)
        return {};
    const pid_t pid = ::fork();
    if (pid == 0)
    {
        for (const auto& [key, value] : env)
            ::setenv(key.c_str(), value.c_str(), 1);
        // 126 tells a failed chdir apart from a failed execv (127), as a shell's codes do.
        if (::chdir(workDir.getFullPathName().toRawUTF8()) != 0)
            ::_exit(126);
        const int out = ::open(outFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int err = ::open(errFile.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        const int in = ::open(inFile.getFullPathName().toRawUTF8(), O_RDONLY);
        ::dup2(in, 0);
        ::dup2(control.stdoutClosed ? pipeEnds[1] : out, 1);
        ::dup2(err, 2);
        if (control.stdoutClosed)
        {
            ::close(pipeEnds[0]);
            ::close(pipeEnds[1]);
            ::signal(SIGPIPE, SIG_DFL); // as a shell starts a pipeline
        }
        if (control.fileSizeLimit >= 0)
        {
            ::signal(SIGXFSZ, SIG_IGN);
            // Soft and hard limits are equal, so the program cannot raise its own.
            const rlimit limit{static_cast<rlim_t>(control.fileSizeLimit), static_cast<rlim_t>(control.fileSizeLimit)};
            ::setrlimit(RLIMIT_FSIZE, &limit);
        }
        // Dropped from the bounding set, these capabilities are gone after execv, so a root
        // program obeys permission bits; prctl's results are not checked.
        if (control.filePermissionsHold)
        {
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_OVERRIDE, 0, 0, 0);
            ::prctl(PR_CAPBSET_DROP, CAP_DAC_READ_SEARCH, 0, 0, 0);
        }
        ::execv(program.c_str(), argv.data());
        ::_exit(127);
    }
    // The parent closes both ends too, leaving the pipe without any reader.
    if (control.stdoutClosed)
    {
        ::close(pipeEnds[0]);
        ::close(pipeEnds[1]);
    }
    ToolRun result;
    // pid > 0 excludes a failed fork (-1), so whileRunning gets a real process id.
    if (pid > 0 && control.whileRunning)
        control.whileRunning(static_cast<int>(pid));
    int status = 0;
    // A signal death gives 128 plus its number, e.g. SIGPIPE (13) gives 141; otherwise exitCode
    // stays -1.
    if (pid > 0 && ::waitpid(pid, &status, 0) == pid && WIFEXITED(status))
        result.exitCode = WEXITSTATUS(status);
    else if (WIFSIGNALED(status))
        result.exitCode = 128 + WTERMSIG(status); // as a shell reports it
    // Read only after waitpid, so the child has finished writing.
    result.out = outFile.loadFileAsString().toStdString();
    result.err = errFile.loadFileAsString().toStdString();
    // Deleting all three leaves workDir holding only what the program made.
    outFile.deleteFile();
    errFile.deleteFile();
    inFile.deleteFile();
    return result;
}

void writeWav(const juce::File& file, const juce::AudioBuffer<float>& audio, double rate, int bits)
{
    // FileOutputStream appends to an existing file, so without this an older, longer file would
    // leave trailing bytes.
    file.deleteFile();
    auto stream = std::make_unique<juce::FileOutputStream>(file);
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(
        wav.createWriterFor(stream.get(), rate, static_cast<unsigned>(audio.getNumChannels()), bits, {}, 0));
    if (writer == nullptr)
        return;
    // The writer takes ownership of the stream only once it exists; if creation failed, the
    // unique_ptr still frees it.
    stream.release();
    writer->writeFromAudioSampleBuffer(audio, 0, audio.getNumSamples());
}

juce::AudioBuffer<float> readAudio(const juce::File& file, double* rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    // By content: an output's name need not match its format.
    std::unique_ptr<juce::AudioFormatReader> reader(
        formats.createReaderFor(std::make_unique<juce::FileInputStream>(file)));
    // An unreadable or unknown file gives an empty buffer and leaves rate untouched.
    if (reader == nullptr)
        return {};
    juce::AudioBuffer<float> audio(static_cast<int>(reader->numChannels), static_cast<int>(reader->lengthInSamples));
    reader->read(&audio, 0, audio.getNumSamples(), 0, true, true);
    if (rate != nullptr)
        *rate = reader->sampleRate;
    return audio;
}

juce::StringArray hiddenFiles(const juce::File& dir)
{
    juce::StringArray names;
    // The ".*" pattern, searched without recursion, matches only direct children whose names begin
    // with a dot, files and folders alike.
    for (const auto& f : dir.findChildFiles(juce::File::findFilesAndDirectories, false, ".*"))
        names.add(f.getFileName());
    return names;
}

juce::File makeHomeWithFactoryPresets(const juce::File& home)
{
    const auto factory = home.getChildFile(".config/Audio/Presets/Kelvane/Vortrel/Factory");
    factory.createDirectory();
    // copyFileTo overwrites a preset of the same name already in the folder.
    for (const auto& preset : juce::File(VORTREL_SOURCE_DIR)
                                  .getChildFile("presets/factory")
                                  .findChildFiles(juce::File::findFiles, false, "*.vtp"))
        preset.copyFileTo(factory.getChildFile(preset.getFileName()));
    return factory;
}

std::map<std::string, std::string> homeEnv(const juce::File& home)
{
    // Both variables point into home, so a program that looks up its user folders through either
    // of them lands in the test home.
    return {{"HOME", home.getFullPathName().toStdString()},
            {"XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toStdString()}};
}

juce::AudioBuffer<float> sine(int channels, int length, double frequency, float amplitude)
{
    juce::AudioBuffer<float> audio(channels, length);
    for (int ch = 0; ch < channels; ++ch)
        for (int i = 0; i < length; ++i)
            audio.setSample(
                ch, i,
                amplitude * static_cast<float>(std::sin(juce::MathConstants<double>::twoPi * frequency * i / RATE)));
    return audio;
}
} // namespace rtest
