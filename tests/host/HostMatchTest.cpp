#include <gtest/gtest.h>

#include "HostedPlugin.h"
#include "plugin/ProcessorHarness.h"

#include <cstdlib>
#include <cstring>

// The built bundle, loaded as a DAW loads it, must sound exactly like the processor built into this
// test: the same seed (through the environment, read when an instance is constructed), the same
// settings through the host's parameters, the same host tempo and the same MIDI, and then the same
// output bit for bit. The settings change the wet sound and the mix is all wet, so a setting, a
// tempo or a note that did not reach the bundle, or a seed it did not take, shows at once.
namespace
{
constexpr double SR = 48000.0;
constexpr int BLOCK = 512;
constexpr int BLOCKS = 240;

struct FixedTempoPlayHead : juce::AudioPlayHead
{
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        info.setBpm(132.0);
        info.setIsPlaying(true);
        return info;
    }
};

// Every parameter at a setting of its own, in its own units.
const std::pair<const char*, float> SETTINGS[] = {
    {VTParam::INPUT_GAIN, -3.0f}, {VTParam::DRYWET, 1.0f},      {VTParam::DRIVE, 2.5f},
    {VTParam::FREEZE, 0.0f},      {VTParam::RATE, 1.37f},       {VTParam::DC_OFFSET, 0.05f},
    {VTParam::CHAOS, 0.7f},       {VTParam::GLITCH_PROB, 0.6f}, {VTParam::REVERSE_PROB, 0.4f},
    {VTParam::ZC_REVERSE, 0.0f},  {VTParam::SYNC_ON, 1.0f},     {VTParam::SUBDIVISION, 2.0f},
    {VTParam::BPM, 97.0f},        {VTParam::BIT_DEPTH, 10.0f},  {VTParam::SR_REDUCTION, 3.0f},
    {VTParam::SINGLE_WIN, 0.0f},  {VTParam::LEVELER, 0.6f},     {VTParam::QUANT, 0.3f},
    {VTParam::TRANS, 0.4f}};

// A note that toggles "Freeze" in a few blocks, at a position inside the block.
juce::MidiBuffer midiFor(int block)
{
    juce::MidiBuffer midi;
    if (block == 60 || block == 100 || block == 150)
        midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 200);
    return midi;
}

struct Seeded
{
    explicit Seeded(const char* seed) { setenv("VORTREL_RANDOM_SEED", seed, 1); }
    ~Seeded() { unsetenv("VORTREL_RANDOM_SEED"); }
};

// Runs the programme through `processor` after setting `settings` as normalised values, the
// way a host hands them over, once it is prepared.
std::vector<juce::AudioBuffer<float>> renderThrough(juce::AudioProcessor& processor,
                                                    const std::vector<float>& normalised)
{
    const auto input = vtest::makeProgramme(2, BLOCK * BLOCKS, SR, 31, 0.6f);
    auto& parameters = processor.getParameters();
    for (size_t i = 0; i < normalised.size(); ++i)
        parameters[(int)i]->setValueNotifyingHost(normalised[i]);

    std::vector<juce::AudioBuffer<float>> out;
    for (int block = 0; block < BLOCKS; ++block)
    {
        juce::AudioBuffer<float> buffer(2, BLOCK);
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input.channels[(size_t)c].data() + block * BLOCK, BLOCK);
        auto midi = midiFor(block);
        processor.processBlock(buffer, midi);
        out.push_back(buffer);
    }
    return out;
}
} // namespace

TEST(HostMatch, BundleOutputEqualsTheInProcessProcessorBitForBit)
{
    const Seeded seed("4242");
    FixedTempoPlayHead playHead;

    VortrelProcessor inProcess;
    std::vector<float> normalised(std::size(SETTINGS));
    const auto& ownParameters = inProcess.getParameters();
    ASSERT_EQ((size_t)ownParameters.size(), std::size(SETTINGS));
    for (const auto& [id, plain] : SETTINGS)
    {
        auto* parameter = inProcess.apvts.getParameter(id);
        ASSERT_NE(parameter, nullptr) << id;
        normalised[(size_t)parameter->getParameterIndex()] = parameter->convertTo0to1(plain);
    }

    auto hosted = vtest::loadBundle(SR, BLOCK);
    ASSERT_NE(hosted, nullptr);
    ASSERT_GE(hosted->getParameters().size(), ownParameters.size());
    for (int i = 0; i < ownParameters.size(); ++i)
        ASSERT_EQ(hosted->getParameters()[i]->getName(100), ownParameters[i]->getName(100)) << i;

    hosted->setPlayHead(&playHead);
    inProcess.setPlayHead(&playHead);
    hosted->prepareToPlay(SR, BLOCK);
    inProcess.prepareToPlay(SR, BLOCK);
    const auto fromBundle = renderThrough(*hosted, normalised);
    const auto expected = renderThrough(inProcess, normalised);

    for (int block = 0; block < BLOCKS; ++block)
        for (int c = 0; c < 2; ++c)
            ASSERT_EQ(std::memcmp(fromBundle[(size_t)block].getReadPointer(c),
                                  expected[(size_t)block].getReadPointer(c), sizeof(float) * BLOCK),
                      0)
                << "block " << block << " channel " << c;
    EXPECT_TRUE(inProcess.freezeOn.load()) << "the notes toggled Freeze on, off and on again";
    hosted->releaseResources();

    // The settings matter: at the defaults the same seed gives a clearly different sound.
    VortrelProcessor defaults;
    defaults.setPlayHead(&playHead);
    defaults.prepareToPlay(SR, BLOCK);
    std::vector<float> defaultValues;
    for (auto* parameter : defaults.getParameters())
        defaultValues.push_back(parameter->getDefaultValue());
    const auto plain = renderThrough(defaults, defaultValues);
    double difference = 0.0, energy = 0.0;
    for (int block = 40; block < BLOCKS; ++block)
        for (int i = 0; i < BLOCK; ++i)
        {
            const double a = expected[(size_t)block].getSample(0, i), b = plain[(size_t)block].getSample(0, i);
            difference += (a - b) * (a - b);
            energy += b * b;
        }
    EXPECT_GT(difference, 0.1 * energy);
}
