#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/Parameters.h"
#include "plugin/PluginState.h"
#include "presets/PresetManager.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unistd.h>
#include <vector>

// The parts of the plug-in that read outside bytes, on a processor of their own: the parameters,
// the preset library (in a private folder) and the state block, without the engine or the editor.
// getStateInformation and setStateInformation are the plug-in's own calls.
class FuzzProcessor : public juce::AudioProcessor
{
public:
    explicit FuzzProcessor(const juce::File& libraryRoot)
        : juce::AudioProcessor(BusesProperties()
                                   .withInput("Input", juce::AudioChannelSet::stereo(), true)
                                   .withOutput("Output", juce::AudioChannelSet::stereo(), true)),
          apvts(*this, &undoManager, "VortrelV2", createParameterLayout()), presetManager(apvts, libraryRoot)
    {
    }

    void getStateInformation(juce::MemoryBlock& block) override { PluginState::write(apvts, presetManager, block); }
    void setStateInformation(const void* data, int size) override
    {
        PluginState::restore(apvts, presetManager, data, size);
    }

    const juce::String getName() const override { return "Vortrel"; }
    void prepareToPlay(double, int) override {}
    void releaseResources() override {}
    void processBlock(juce::AudioBuffer<float>&, juce::MidiBuffer&) override {}
    double getTailLengthSeconds() const override { return 0.0; }
    bool acceptsMidi() const override { return true; }
    bool producesMidi() const override { return false; }
    juce::AudioProcessorEditor* createEditor() override { return nullptr; }
    bool hasEditor() const override { return false; }
    int getNumPrograms() override { return 1; }
    int getCurrentProgram() override { return 0; }
    void setCurrentProgram(int) override {}
    const juce::String getProgramName(int) override { return "Default"; }
    void changeProgramName(int, const juce::String&) override {}

    // The parameter tree and preset bookkeeping as they are now, to come back to before each input:
    // instances live for the whole run (building one per input costs a timer thread each time), and
    // every input still starts from the same state.
    void rememberBaseline()
    {
        baselineTree = apvts.copyState();
        baselineName = presetManager.getCurrentName();
        baselineFolder = presetManager.getCurrentFolder();
        baselineSnapshot = presetManager.getSnapshot();
    }

    void returnToBaseline()
    {
        apvts.replaceState(baselineTree.createCopy());
        presetManager.setCurrent(baselineName, baselineFolder, baselineSnapshot);
    }

    std::vector<float> values() const
    {
        std::vector<float> result;
        for (auto* parameter : getParameters())
            result.push_back(parameter->getValue());
        return result;
    }

    juce::UndoManager undoManager;
    juce::AudioProcessorValueTreeState apvts;
    PresetManager presetManager;

private:
    juce::ValueTree baselineTree;
    juce::String baselineName, baselineFolder;
    juce::Array<float> baselineSnapshot;
};

namespace vfuzz
{
// A fuzzer finding: stop with a message that names the broken promise.
[[noreturn]] inline void fail(const char* what)
{
    std::fprintf(stderr, "vortrel fuzz: %s\n", what);
    std::abort();
}

inline void check(bool condition, const char* what)
{
    if (!condition)
        fail(what);
}

// Parameter values that went through text and back agree to well within one step of any range.
inline bool sameValues(const std::vector<float>& a, const std::vector<float>& b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i)
    {
        if (!(std::abs(a[i] - b[i]) <= 1.0e-5f))
        {
            std::fprintf(stderr, "vortrel fuzz: parameter %d is %.9g, then %.9g\n", (int)i, (double)a[i], (double)b[i]);
            return false;
        }
    }
    return true;
}

inline bool sameBookkeeping(const PresetManager& a, const PresetManager& b)
{
    return a.getCurrentName() == b.getCurrentName() && a.getCurrentFolder() == b.getCurrentFolder() &&
           a.getCurrentIndex() == b.getCurrentIndex() && a.getSnapshot() == b.getSnapshot();
}

// One framework set-up for the whole run, and a private library folder for this process.
inline juce::File initialise()
{
    static juce::ScopedJuceInitialiser_GUI* framework = new juce::ScopedJuceInitialiser_GUI();
    juce::ignoreUnused(framework);
    const auto root = juce::File::getSpecialLocation(juce::File::tempDirectory)
                          .getChildFile("vortrel-fuzz-" + juce::String((int)getpid()))
                          .getChildFile("Vortrel");
    root.deleteRecursively();
    // An empty "Factory" folder: the library is one the user has emptied, so the plug-in does not
    // write its built-in presets there and the targets see only the files they write.
    root.getChildFile("Factory").createDirectory();
    return root;
}
} // namespace vfuzz
