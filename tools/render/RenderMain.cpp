// vortrel-render: renders audio files through the Vortrel VST3 bundle, loaded and driven the way a
// DAW does it, and makes the demo.

#include "AudioFiles.h"
#include "Batch.h"
#include "DemoMaterial.h"
#include "JsonText.h"
#include "RenderHost.h"
#include "RenderOptions.h"
#include "StopSignals.h"
#include "WaveformPicture.h"

#include <juce_audio_processors/juce_audio_processors.h>

#include <algorithm>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <set>

namespace render
{
namespace
{
// The seed of the demo's renders, so that every run of the demo sounds the same.
constexpr std::uint32_t DEMO_SEED = 1234;
constexpr double DEMO_RATE = 44100.0;
constexpr juce::int64 MAX_DEMO_INPUT_SAMPLES = 48000LL * 60 * 10;
// The factory presets the demo plays, chosen to show different sides of the effect.
const char* const DEMO_PRESETS[] = {"Chaos Shuffle", "Sixteenth Stutter", "Reverse Wash",
                                    "Tape Stop Slowdown", "8-Bit Crunch", "Transient Chops"};

juce::File resolvePath(const juce::String& path) { return juce::File::getCurrentWorkingDirectory().getChildFile(path); }

// One file, a folder of files, takes and presets, or a job file: planned, checked, then rendered.
int runRender(const Options& options)
{
    // From here a stop signal ends the JSON output with a record of what it removed.
    if (options.json)
        reportStopsInJson();
    Reference reference;
    PassedOver passedOver;
    const auto jobs = planJobs(options, reference, passedOver);
    // A folder or a job file names its outputs' folders; a plain OUTPUT's folder must exist. The
    // folders made here that are still empty at the end (every render failed) are removed again.
    std::vector<juce::File> made;
    if (options.outDir.isNotEmpty() || options.batchFile.isNotEmpty())
    {
        for (const auto& job : jobs)
        {
            if (job.refusal.isNotEmpty())
                continue;
            for (auto folder = job.output.getParentDirectory(); !folder.exists(); folder = folder.getParentDirectory())
                made.push_back(folder);
            if (!job.output.getParentDirectory().createDirectory())
                fail(exitBadOutput, "cannot create " + job.output.getParentDirectory().getFullPathName());
        }
    }
    // What a run that was killed outright (SIGKILL, a power cut) left behind is cleared once it is a
    // day old, and said.
    std::set<juce::String> folders;
    for (const auto& job : jobs)
        if (job.refusal.isEmpty())
            folders.insert(job.output.getParentDirectory().getFullPathName());
    for (const auto& folder : folders)
        for (const auto& removed : removeStalePartialFiles(juce::File(folder)))
            std::cerr << "vortrel-render: removed " << removed
                      << ", an unfinished file that a stopped run left more than a day ago" << std::endl;
    const int code = runJobs(jobs, options, reference, passedOver);
    // Deepest first: a folder made inside another made one goes before it.
    std::sort(made.begin(), made.end(),
              [](const juce::File& a, const juce::File& b)
              { return a.getFullPathName().length() > b.getFullPathName().length(); });
    for (const auto& folder : made)
        if (folder.isDirectory() && folder.getNumberOfChildFiles(juce::File::findFilesAndDirectories, "*") == 0)
            folder.deleteFile();
    return code;
}

int runListParams(const Options& options)
{
    Reference reference;
    const auto settings = reference.resolve(options);
    HostedVortrel hosted(options.pluginPath, reference, 44100.0, 2, options.blockSize);
    hosted.apply(settings);
    hosted.listParameters(reference, std::cout);
    std::cout << automationSyntaxText();
    return exitOk;
}

// One name a line, or with --json one {"preset": "Folder/Name"} object a line.
int runListPresets(const Options& options)
{
    Reference reference;
    const auto names = reference.presetNames();
    for (const auto& name : names)
    {
        if (options.json)
        {
            auto* object = new juce::DynamicObject();
            const juce::var line(object);
            object->setProperty("preset", name);
            std::cout << jsonText(line) << "\n";
        }
        else
            std::cout << name << "\n";
    }
    if (names.isEmpty())
    {
        const auto problem = reference.libraryProblem();
        std::cerr << "vortrel-render: "
                  << (problem.isNotEmpty() ? "no presets: " + problem
                                           : "no presets in " + reference.libraryRoot().getFullPathName() +
                                                 " (the plug-in's MENU > Restore Factory Presets... puts the "
                                                 "factory presets back)")
                  << std::endl;
    }
    return exitOk;
}

int runDemo(Options options)
{
    const auto dir = resolvePath(options.demoDir);
    if (!dir.createDirectory())
        fail(exitBadOutput, "cannot create " + dir.getFullPathName());

    // The demo always renders with a fixed seed, so every run gives the same files.
    const auto seed = options.seed.value_or(DEMO_SEED);
    ::setenv("VORTREL_RANDOM_SEED", juce::String(seed).toRawUTF8(), 1);

    juce::AudioBuffer<float> dry;
    double rate = DEMO_RATE;
    juce::String material = "built-in drums and bass, " + juce::String(DEMO_BARS) + " bars at 120 BPM";
    double bpm = DEMO_BPM;
    if (options.input.isNotEmpty())
    {
        const auto inFile = resolvePath(options.input);
        auto input = InputAudio::open(inFile);
        rate = input.getSampleRate();
        dry = input.readAll(MAX_DEMO_INPUT_SAMPLES);
        material = inFile.getFileName();
        bpm = options.bpm;
    }
    else
        dry = makeDemoLoop(rate);
    const int channels = dry.getNumChannels();

    std::vector<juce::File> written;
    auto writeFile = [&](const juce::String& name, const juce::AudioBuffer<float>& audio) {
        const auto file = dir.getChildFile(name);
        OutputAudio out(file, "wav", rate, channels, 24);
        out.write(audio, audio.getNumSamples());
        out.commit();
        written.push_back(file);
    };
    writeFile("00-dry.wav", dry);

    Reference reference;
    const auto library = reference.presetNames();
    std::vector<juce::AudioBuffer<float>> renders;
    std::vector<juce::String> labels;
    renders.reserve(std::size(DEMO_PRESETS));
    for (const char* preset : DEMO_PRESETS)
    {
        Options one;
        one.presetName = juce::String("Factory/") + preset;
        if (!library.contains(one.presetName))
        {
            // Removed from the library: the copy built into the plug-in.
            one.presetName.clear();
            one.builtInPreset = preset;
        }
        const auto settings = reference.resolve(one);
        HostedVortrel hosted(options.pluginPath, reference, rate, channels, options.blockSize);
        hosted.apply(settings);
        auto input = InputAudio::fromBuffer(dry, rate);
        renders.emplace_back();
        hosted.render(input, 0, {bpm, 4, 4}, {}, nullptr, &renders.back(), {});
        labels.push_back(preset);
        const auto slug = juce::String(preset).toLowerCase().replaceCharacter(' ', '-').retainCharacters(
            "abcdefghijklmnopqrstuvwxyz0123456789-.");
        writeFile(juce::String(static_cast<int>(renders.size())).paddedLeft('0', 2) + "-" + slug + ".wav",
                  renders.back());
    }

    std::vector<PictureRow> rows;
    for (std::size_t i = 0; i < renders.size(); ++i)
        rows.push_back({labels[i], &renders[i], rowColour(static_cast<int>(i))});
    const auto picture = drawWaveforms("Vortrel: " + material + ", dry and through " + juce::String(renders.size()) +
                                           " factory presets (seed " + juce::String(seed) + ")",
                                       dry, rows, rate, bpm, 4);
    const auto pictureFile = dir.getChildFile("waveforms.png");
    {
        juce::MemoryOutputStream png;
        if (!juce::PNGImageFormat().writeImageToStream(picture, png) ||
            !pictureFile.replaceWithData(png.getData(), png.getDataSize()))
            fail(exitBadOutput, "cannot write " + pictureFile.getFullPathName());
    }

    std::cout << "\nListen to these (the dry material first, then each preset):\n";
    for (const auto& file : written)
        std::cout << "  " << file.getFullPathName() << "\n";
    std::cout << "Look at the waveforms, dry and glitched:\n  " << pictureFile.getFullPathName() << std::endl;
    return exitOk;
}
} // namespace
} // namespace render

int main(int argc, char** argv)
{
    using namespace render;
    // The tool runs in the user's language, as the framework would switch it anyway the first time
    // it draws text; the numbers it reads and writes never depend on it.
    std::setlocale(LC_ALL, "");
    installInterruptCleanup();
    // A reader that goes away (`| head -1`) makes writes to stdout fail instead of ending the
    // process part-way through a file; the batch goes on and its exit code says what was lost.
    std::signal(SIGPIPE, SIG_IGN);
    prepareHostMemory();

    // A refusal before anything renders is one line on stderr and, with --json, one object on stdout.
    bool json = false;
    for (int i = 1; i < argc; ++i)
        json = json || std::strcmp(argv[i], "--json") == 0;
    const auto refuse = [json](int code, const juce::String& message)
    {
        std::cerr << "vortrel-render: " << message << std::endl;
        if (json)
            printLine(jsonText(refusalRecord(code, message)));
        return code;
    };

    juce::StringArray args;
    for (int i = 1; i < argc; ++i)
    {
        if (!isValidUtf8(argv[i]))
            return refuse(exitBadInput,
                          "\"" + escapedName(argv[i]) +
                              "\" is not valid UTF-8, and the tool names files in UTF-8; rename the file");
        args.add(juce::String::fromUTF8(argv[i]));
    }

    try
    {
        auto options = parseArguments(args);
        if (options.mode == Mode::help)
        {
            std::cout << usageText();
            return exitOk;
        }
        if (options.pluginPath.isEmpty())
            options.pluginPath = defaultBundlePath();
        else
            options.pluginPath = resolvePath(options.pluginPath).getFullPathName();
        // The hosted plug-in reads its seed from the environment when an instance is created; see the
        // README. Without --seed it seeds itself from the operating system, as in a DAW.
        if (options.seed)
            ::setenv("VORTREL_RANDOM_SEED", juce::String(*options.seed).toRawUTF8(), 1);

        juce::ScopedJuceInitialiser_GUI juceRunning;
        switch (options.mode)
        {
            case Mode::listParams: return runListParams(options);
            case Mode::listPresets: return runListPresets(options);
            case Mode::demo: return runDemo(options);
            case Mode::render:
            case Mode::help: break;
        }
        return runRender(options);
    }
    catch (const ToolError& error)
    {
        return refuse(error.code, error.message);
    }
    catch (const std::exception& error)
    {
        return refuse(exitFailed, error.what());
    }
}
