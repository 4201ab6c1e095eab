// vortrel-render: loads the built Vortrel.vst3 the way a host does and renders audio through it
// offline, from a file or from built-in material.

#include <juce_audio_formats/juce_audio_formats.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include <cstdlib>
#include <iostream>
#include <random>

namespace
{
constexpr double DEMO_RATE = 44100.0;
constexpr int BLOCK = 512;

int fail(const juce::String& message)
{
    std::cerr << "vortrel-render: " << message << std::endl;
    return 1;
}

void usage()
{
    std::cout << "usage: vortrel-render [in.wav] [out.wav] [options]\n"
                 "  with no input file, renders the built-in material (drums and a bass line)\n"
                 "  --preset FILE.vtp   load a preset file before rendering\n"
                 "  --set ID=VALUE      set a parameter by its ID in its own units, e.g. --set \"Chaos=0.7\"\n"
                 "  --seconds N         length of the built-in material (default 8)\n"
                 "  --seed N            seed for the plug-in's random jumps (reproducible output)\n"
                 "  --plugin PATH       the VST3 bundle to load (default: the built one)\n"
                 "  --demo DIR          render the built-in material through every factory preset into DIR\n";
}

// A drum-like loop at 120 BPM (kick, snare, hats) with a bass line, so that every feature has
// transients, pitched material and silence to work on. Deterministic.
juce::AudioBuffer<float> makeBuiltInMaterial(double rate, double seconds)
{
    const int length = static_cast<int>(rate * seconds);
    juce::AudioBuffer<float> buffer(2, length);
    buffer.clear();
    std::mt19937 rng(2024);
    std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
    const double beat = rate * 60.0 / 120.0;
    const double twoPi = juce::MathConstants<double>::twoPi;
    const double bassNotes[] = {55.0, 55.0, 65.41, 49.0};

    for (int i = 0; i < length; ++i)
    {
        const double beatPos = i / beat;
        const int beatIndex = static_cast<int>(beatPos);
        const double inBeat = (beatPos - beatIndex) * beat / rate;
        const double eighth = std::fmod(beatPos * 2.0, 1.0) * beat / (2.0 * rate);

        float kick = 0.0f;
        if (beatIndex % 2 == 0)
        {
            const double f = 50.0 + 90.0 * std::exp(-inBeat * 30.0);
            kick = static_cast<float>(0.9 * std::exp(-inBeat * 9.0) * std::sin(twoPi * f * inBeat));
        }
        float snare = 0.0f;
        if (beatIndex % 2 == 1)
            snare = static_cast<float>(std::exp(-inBeat * 22.0)) *
                    (0.45f * noise(rng) + 0.25f * static_cast<float>(std::sin(twoPi * 190.0 * inBeat)));
        const float hat = static_cast<float>(0.18 * std::exp(-eighth * 80.0)) * noise(rng);

        const double bassFreq = bassNotes[(beatIndex / 2) % 4];
        const double bassEnv = std::exp(-std::fmod(beatPos, 2.0) * 1.2);
        const float bass = static_cast<float>(0.3 * bassEnv * std::tanh(2.0 * std::sin(twoPi * bassFreq * i / rate)));

        const float mono = kick + snare + bass;
        buffer.setSample(0, i, 0.8f * (mono + hat * 0.7f));
        buffer.setSample(1, i, 0.8f * (mono + hat));
    }
    return buffer;
}

bool readWav(const juce::File& file, juce::AudioBuffer<float>& buffer, double& rate)
{
    juce::AudioFormatManager formats;
    formats.registerBasicFormats();
    std::unique_ptr<juce::AudioFormatReader> reader(formats.createReaderFor(file));
    if (reader == nullptr)
        return false;
    rate = reader->sampleRate;
    const int channels = static_cast<int>(std::min<unsigned>(2, reader->numChannels));
    buffer.setSize(2, static_cast<int>(reader->lengthInSamples));
    reader->read(&buffer, 0, static_cast<int>(reader->lengthInSamples), 0, true, channels > 1);
    if (channels == 1)
        buffer.copyFrom(1, 0, buffer, 0, 0, buffer.getNumSamples());
    return true;
}

bool writeWav(const juce::File& file, const juce::AudioBuffer<float>& buffer, double rate)
{
    file.deleteFile();
    auto stream = file.createOutputStream();
    if (stream == nullptr)
        return false;
    juce::WavAudioFormat wav;
    std::unique_ptr<juce::AudioFormatWriter> writer(wav.createWriterFor(
        stream.get(), rate, static_cast<unsigned>(buffer.getNumChannels()), 24, {}, 0));
    if (writer == nullptr)
        return false;
    stream.release();
    return writer->writeFromAudioSampleBuffer(buffer, 0, buffer.getNumSamples());
}

juce::AudioProcessorParameter* findParameter(juce::AudioPluginInstance& plugin, const juce::String& id)
{
    // The hosted parameters carry display names; two IDs differ from theirs.
    const juce::String name = id == "DryWet" ? "Dry/Wet" : id == "DCoffset" ? "DC Offset" : id;
    for (auto* p : plugin.getParameters())
        if (p->getName(100) == name)
            return p;
    return nullptr;
}

bool applyPresetFile(juce::AudioPluginInstance& plugin, const juce::File& file)
{
    auto xml = juce::parseXML(file);
    if (xml == nullptr || !xml->getTagName().equalsIgnoreCase("VortrelV2"))
        return false;
    // The state block the plug-in itself writes: the host's route for loading a whole parameter set.
    juce::MemoryBlock block;
    juce::AudioProcessor::copyXmlToBinary(*xml, block);
    plugin.setStateInformation(block.getData(), static_cast<int>(block.getSize()));
    return true;
}

bool setParameter(juce::AudioPluginInstance& plugin, const juce::String& assignment)
{
    const auto id = assignment.upToFirstOccurrenceOf("=", false, false).trim();
    const auto value = assignment.fromFirstOccurrenceOf("=", false, false).trim();
    auto* p = findParameter(plugin, id);
    if (p == nullptr || value.isEmpty())
        return false;
    p->setValueNotifyingHost(p->getValueForText(value));
    return true;
}

juce::AudioBuffer<float> render(juce::AudioPluginInstance& plugin, const juce::AudioBuffer<float>& input, double rate)
{
    plugin.setPlayConfigDetails(2, 2, rate, BLOCK);
    plugin.prepareToPlay(rate, BLOCK);
    juce::AudioBuffer<float> output(input);
    juce::MidiBuffer midi;
    for (int start = 0; start < output.getNumSamples(); start += BLOCK)
    {
        const int n = std::min(BLOCK, output.getNumSamples() - start);
        juce::AudioBuffer<float> view(output.getArrayOfWritePointers(), 2, start, n);
        plugin.processBlock(view, midi);
    }
    plugin.releaseResources();
    return output;
}

std::unique_ptr<juce::AudioPluginInstance> loadPlugin(const juce::String& bundle, double rate, juce::String& error)
{
    juce::VST3PluginFormat format;
    juce::OwnedArray<juce::PluginDescription> types;
    format.findAllTypesForFile(types, bundle);
    if (types.isEmpty())
    {
        error = "no VST3 plug-in found in " + bundle;
        return nullptr;
    }
    return format.createInstanceFromDescription(*types[0], rate, BLOCK, error);
}

int runDemo(const juce::File& dir, const juce::String& bundle, double seconds)
{
    if (!dir.createDirectory())
        return fail("cannot create " + dir.getFullPathName());
    const auto material = makeBuiltInMaterial(DEMO_RATE, seconds);
    if (!writeWav(dir.getChildFile("00 dry.wav"), material, DEMO_RATE))
        return fail("cannot write into " + dir.getFullPathName());

    const juce::File factory(juce::File(VORTREL_SOURCE_DIR).getChildFile("presets/factory"));
    auto presets = factory.findChildFiles(juce::File::findFiles, false, "*.vtp");
    presets.sort();
    int rendered = 0;
    for (const auto& preset : presets)
    {
        juce::String error;
        auto plugin = loadPlugin(bundle, DEMO_RATE, error);
        if (plugin == nullptr)
            return fail(error);
        if (!applyPresetFile(*plugin, preset))
            return fail("not a Vortrel preset: " + preset.getFullPathName());
        const auto out = dir.getChildFile(juce::String(++rendered).paddedLeft('0', 2) + " " +
                                          preset.getFileNameWithoutExtension() + ".wav");
        if (!writeWav(out, render(*plugin, material, DEMO_RATE), DEMO_RATE))
            return fail("cannot write " + out.getFullPathName());
        std::cout << "  " << out.getFullPathName() << std::endl;
    }
    if (rendered == 0)
    {
        juce::String error;
        auto plugin = loadPlugin(bundle, DEMO_RATE, error);
        if (plugin == nullptr)
            return fail(error);
        setParameter(*plugin, "Chaos=0.6");
        setParameter(*plugin, "Glitch Prob=0.4");
        setParameter(*plugin, "Reverse Prob=0.3");
        const auto out = dir.getChildFile("01 glitch.wav");
        if (!writeWav(out, render(*plugin, material, DEMO_RATE), DEMO_RATE))
            return fail("cannot write " + out.getFullPathName());
        std::cout << "  " << out.getFullPathName() << std::endl;
    }
    std::cout << "demo: the dry material and its renders are in " << dir.getFullPathName() << std::endl;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    juce::ScopedJuceInitialiser_GUI juce;

    juce::StringArray files, sets;
    juce::String presetPath, bundle = VORTREL_VST3_BUNDLE, demoDir;
    double seconds = 8.0;
    for (int i = 1; i < argc; ++i)
    {
        const juce::String arg(argv[i]);
        auto next = [&]() -> juce::String { return i + 1 < argc ? juce::String(argv[++i]) : juce::String(); };
        if (arg == "--help" || arg == "-h")
        {
            usage();
            return 0;
        }
        if (arg == "--preset")
            presetPath = next();
        else if (arg == "--set")
            sets.add(next());
        else if (arg == "--seconds")
            seconds = next().getDoubleValue();
        else if (arg == "--seed")
            ::setenv("VORTREL_RANDOM_SEED", next().toRawUTF8(), 1);
        else if (arg == "--plugin")
            bundle = next();
        else if (arg == "--demo")
            demoDir = next();
        else if (arg.startsWith("--"))
        {
            usage();
            return fail("unknown option " + arg);
        }
        else
            files.add(arg);
    }
    if (seconds <= 0.0 || seconds > 3600.0)
        return fail("--seconds must be between 0 and 3600");

    if (demoDir.isNotEmpty())
        return runDemo(juce::File::getCurrentWorkingDirectory().getChildFile(demoDir), bundle, seconds);

    juce::AudioBuffer<float> input;
    double rate = DEMO_RATE;
    juce::File outFile;
    if (files.size() >= 2)
    {
        const auto inFile = juce::File::getCurrentWorkingDirectory().getChildFile(files[0]);
        if (!readWav(inFile, input, rate))
            return fail("cannot read audio from " + inFile.getFullPathName());
        outFile = juce::File::getCurrentWorkingDirectory().getChildFile(files[1]);
    }
    else
    {
        input = makeBuiltInMaterial(rate, seconds);
        outFile = juce::File::getCurrentWorkingDirectory().getChildFile(files.isEmpty() ? "vortrel-render.wav"
                                                                                      : files[0]);
    }

    juce::String error;
    auto plugin = loadPlugin(bundle, rate, error);
    if (plugin == nullptr)
        return fail(error);
    if (presetPath.isNotEmpty() &&
        !applyPresetFile(*plugin, juce::File::getCurrentWorkingDirectory().getChildFile(presetPath)))
        return fail("not a Vortrel preset: " + presetPath);
    for (const auto& s : sets)
        if (!setParameter(*plugin, s))
            return fail("cannot set " + s + " (use ID=VALUE with a parameter ID)");

    if (!writeWav(outFile, render(*plugin, input, rate), rate))
        return fail("cannot write " + outFile.getFullPathName());
    std::cout << "rendered " << input.getNumSamples() << " samples at " << rate << " Hz to "
              << outFile.getFullPathName() << std::endl;
    return 0;
}
