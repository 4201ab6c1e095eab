// vortrel-editor-snapshot OUT.png [PRESET]: plays a generated drum loop through the engine with a
// factory preset while the editor's own refresh timer runs, then writes the window to OUT.png.
// Runs against a private copy of the factory presets, never the user's library.

#include <juce_audio_processors/juce_audio_processors.h>

#include "DrumLoop.h"
#include "plugin/VortrelProcessor.h"

#include <cstdlib>
#include <iostream>

namespace juce::detail
{
// Declared here so the tool can pump JUCE's message queue by hand. runMessageLoop calls it until
// it reports that no message was waiting; with true it returns at that point instead of blocking.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
// Prints the message to standard error with the tool's prefix and returns exit status 1, so
// callers can write return fail(...).
int fail(const juce::String& message)
{
    std::cerr << "vortrel-editor-snapshot: " << message << std::endl;
    return 1;
}

// Stands in for a host's message loop for the given wall-clock time. It drains every queued
// message (timer callbacks, repaints), then sleeps a millisecond so the loop does not spin flat
// out.
void runMessageLoop(double milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    while (juce::Time::getMillisecondCounterHiRes() < end)
    {
        while (juce::detail::dispatchNextMessageOnSystemQueue(true))
        {
        }
        juce::Thread::sleep(1);
    }
}

int render(const juce::File& out, const juce::String& wantedPreset)
{
    // Declared first so it is destroyed last, after the processor and the editor that need JUCE
    // set up.
    juce::ScopedJuceInitialiser_GUI gui;

    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    const auto& entries = presets.getEntries();
    int index = -1;
    // Takes the first entry in the Factory folder, or, when a name is given, the first Factory
    // entry with that name. index stays -1 when nothing matches.
    for (int i = 0; i < entries.size(); ++i)
        if (entries[i].folder == "Factory" && (wantedPreset.isEmpty() || entries[i].name == wantedPreset))
        {
            index = i;
            break;
        }
    if (index < 0)
        return fail(wantedPreset.isEmpty() ? juce::String("no factory preset found")
                                           : "no factory preset named \"" + wantedPreset + "\"");
    presets.loadPresetByIndex(index);
    std::cout << "preset: " << presets.getCurrentFolder() << "/" << presets.getCurrentName() << std::endl;

    constexpr double sampleRate = 44100.0;
    constexpr int blockSize = 512;
    // The bus layout is set before prepareToPlay so the processor prepares for stereo at this rate
    // and block size.
    processor.setPlayConfigDetails(2, 2, sampleRate, blockSize);
    processor.prepareToPlay(sampleRate, blockSize);

    std::unique_ptr<juce::AudioProcessorEditor> editor(processor.createEditor());
    DrumLoop loop(sampleRate, 2024);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;

    // Three seconds of audio, fed at the pace the editor's 33 ms timer drains it.
    const int samplesPerTick = (int)(sampleRate * 0.033);
    // Counts the samples fed since the message loop last ran. With samplesPerTick at 1455,
    // 512-sample blocks reach it on every third block (1536), carrying 81 over.
    int sinceTick = 0;
    // Three seconds is 132300 samples, which takes 259 blocks; the last block runs slightly past.
    for (int done = 0; done < (int)(sampleRate * 3.0); done += blockSize)
    {
        loop.render(buffer.getWritePointer(0), blockSize);
        // The loop is mono, so the left channel is copied to the right to make stereo input.
        buffer.copyFrom(1, 0, buffer, 0, 0, blockSize);
        processor.processBlock(buffer, midi);
        sinceTick += blockSize;
        if (sinceTick >= samplesPerTick)
        {
            sinceTick -= samplesPerTick;
            runMessageLoop(34.0);
        }
    }
    // One last drain lets the editor's displays catch up with the final blocks before the
    // snapshot.
    runMessageLoop(40.0);

    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    // The editor is destroyed before releaseResources, while the processor it shows is still
    // prepared.
    editor.reset();
    processor.releaseResources();

    // Deleted first because a JUCE FileOutputStream opened on an existing file appends to it.
    out.deleteFile();
    out.getParentDirectory().createDirectory();
    juce::FileOutputStream stream(out);
    if (!stream.openedOk() || !juce::PNGImageFormat().writeImageToStream(image, stream))
        return fail("cannot write " + out.getFullPathName());
    std::cout << "wrote " << out.getFullPathName() << " (" << image.getWidth() << "x" << image.getHeight() << ")"
              << std::endl;
    return 0;
}
} // namespace

int main(int argc, char** argv)
{
    if (argc < 2 || argc > 3)
        return fail("usage: vortrel-editor-snapshot OUT.png [FACTORY_PRESET_NAME]");
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile(juce::String(argv[1]));
    const juce::String preset = argc == 3 ? juce::String(argv[2]) : juce::String();

    // A private user folder holding only the shipped factory presets.
    const auto home = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("vortrel-editor-snapshot-" + juce::String(juce::Time::currentTimeMillis()));
    const auto config = home.getChildFile(".config");
    const auto library = config.getChildFile("Audio/Presets/Kelvane/Vortrel");
    if (!library.createDirectory())
        return fail("cannot create " + library.getFullPathName());
    // Set before render constructs the processor, so its preset library resolves inside this
    // private folder rather than the user's.
    setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    setenv("XDG_CONFIG_HOME", config.getFullPathName().toRawUTF8(), 1);

    const juce::File factory(juce::String(VORTREL_SOURCE_DIR) + "/presets/factory");
    for (const auto& file : factory.findChildFiles(juce::File::findFiles, false, "*.vtp"))
        file.copyFileTo(library.getChildFile(file.getFileName()));

    const int result = render(out, preset);
    // The private folder is removed whatever render returned.
    home.deleteRecursively();
    return result;
}
