#include "plugin/VortrelProcessor.h"

#include "plugin/PluginState.h"

namespace
{
// The order in which the processor subscribes to its parameters.
constexpr const char* LISTENED_IDS[] = {
    VTParam::RATE,       VTParam::FREEZE,      VTParam::DC_OFFSET,   VTParam::INPUT_GAIN,   VTParam::DRYWET,
    VTParam::DRIVE,      VTParam::CHAOS,       VTParam::GLITCH_PROB, VTParam::REVERSE_PROB, VTParam::ZC_REVERSE,
    VTParam::SYNC_ON,    VTParam::SUBDIVISION, VTParam::BPM,         VTParam::BIT_DEPTH,    VTParam::SR_REDUCTION,
    VTParam::SINGLE_WIN, VTParam::LEVELER,     VTParam::QUANT,       VTParam::TRANS};
} // namespace

juce::AudioProcessor::BusesProperties VortrelProcessor::makeBuses()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

VortrelProcessor::VortrelProcessor()
    : juce::AudioProcessor(makeBuses()), apvts(*this, &undoManager, "VortrelV2", createParameterLayout()),
      presetManager(apvts)
{
    for (auto* id : LISTENED_IDS)
        apvts.addParameterListener(id, this);
}

bool VortrelProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

void VortrelProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    loadMeasurer.reset(sampleRate, samplesPerBlock);
}

void VortrelProcessor::releaseResources() {}

void VortrelProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer&)
{
    juce::AudioProcessLoadMeasurer::ScopedTimer timer(loadMeasurer, buffer.getNumSamples());
}

void VortrelProcessor::parameterChanged(const juce::String&, float) {}

juce::AudioProcessorEditor* VortrelProcessor::createEditor()
{
    return new juce::GenericAudioProcessorEditor(*this);
}

void VortrelProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    PluginState::write(apvts, presetManager, destData);
}

void VortrelProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    PluginState::restore(apvts, presetManager, data, sizeInBytes);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VortrelProcessor();
}
