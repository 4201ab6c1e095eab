/*
 * Loads the built VST3 bundle through the vtest helpers, as a host would, and checks what it
 * reports and does. That covers its description, its answers to processor queries, the order of
 * its parameter names and which bus layouts it accepts. It also checks that a sine comes out
 * finite and audible, and clearly altered under glitch settings. Each test loads its own instance,
 * and the two audio tests call prepareToPlay before processBlock.
 */
#include <gtest/gtest.h>

#include "HostedPlugin.h"

// What a DAW sees when it loads the built bundle.

TEST(HostLoad, DescribesThePlugin)
{
    const auto desc = vtest::describeBundle();
    // A null description means the bundle was not described; every check after this one
    // dereferences it.
    ASSERT_NE(desc, nullptr);
    EXPECT_EQ(desc->name, "Vortrel");
    EXPECT_EQ(desc->manufacturerName, "Kelvane");
    EXPECT_EQ(desc->version, "1.0.0");
    EXPECT_EQ(desc->pluginFormatName, "VST3");
    // Only the prefix is checked, so any subcategory after Fx passes.
    EXPECT_TRUE(desc->category.startsWith("Fx")) << desc->category;
    EXPECT_FALSE(desc->isInstrument);
}

TEST(HostLoad, AnswersLikeTheProcessor)
{
    auto plugin = vtest::loadBundle();
    ASSERT_NE(plugin, nullptr);
    EXPECT_EQ(plugin->getName(), "Vortrel");
    EXPECT_TRUE(plugin->acceptsMidi());
    EXPECT_FALSE(plugin->producesMidi());
    // With a single program the VST3 wrapper publishes no program list and no program-change
    // parameter, so a VST3 host sees none; the processor's own answers are checked in-process.
    EXPECT_LE(plugin->getNumPrograms(), 1);
    EXPECT_DOUBLE_EQ(plugin->getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(plugin->hasEditor());
}

TEST(HostLoad, ListsNineteenParametersThenBypass)
{
    auto plugin = vtest::loadBundle();
    ASSERT_NE(plugin, nullptr);
    const char* expected[] = {"Input Gain", "Dry/Wet",     "Drive",        "Freeze",     "Rate",
                              "DC Offset",  "Chaos",       "Glitch Prob",  "Reverse Prob", "ZC Reverse",
                              "Sync On",    "Subdivision", "BPM",          "Bit Depth",  "SR Reduction",
                              "Single Win", "Leveler",     "Quant",        "Trans",      "Bypass"};
    const auto& params = plugin->getParameters();
    // The bundle must report twenty entries: the nineteen parameters in the order listed above,
    // then Bypass last. getName(100) allows up to 100 characters, so no name is shortened.
    ASSERT_EQ(params.size(), 20);
    for (int i = 0; i < params.size(); ++i)
        EXPECT_EQ(params[i]->getName(100), expected[i]) << "parameter " << i;
}

// VST3 has no way to offer a disabled bus as a layout (a host deactivates the bus instead), so the
// disabled-input pairings are checked on the processor itself.
TEST(HostLoad, AcceptsOnlyMatchingMonoOrStereo)
{
    auto plugin = vtest::loadBundle();
    ASSERT_NE(plugin, nullptr);
    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    // Only same-width pairs of mono or stereo are accepted; mismatched widths and quadraphonic are
    // refused.
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), true},  {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), false},   {Set::stereo(), Set::mono(), false},
        {Set::quadraphonic(), Set::quadraphonic(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(plugin->checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(HostLoad, ProcessesBlocks)
{
    auto plugin = vtest::loadBundle();
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    // The phase carries on across blocks, so the 220 Hz sine has no seam at block edges.
    double phase = 0.0;
    float peak = 0.0f;
    for (int block = 0; block < 200; ++block)
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i)
        {
            const auto s = static_cast<float>(0.5 * std::sin(phase));
            phase += juce::MathConstants<double>::twoPi * 220.0 / 44100.0;
            buffer.setSample(0, i, s);
            buffer.setSample(1, i, s);
        }
        plugin->processBlock(buffer, midi);
        ASSERT_TRUE(vtest::allFinite(buffer)) << "block " << block;
        peak = std::max(peak, buffer.getMagnitude(0, buffer.getNumSamples()));
    }
    // 200 blocks of 512 samples is about 2.3 s at 44100 Hz, and the peak over all of it must
    // exceed 0.05.
    EXPECT_GT(peak, 0.05f) << "a sine in gives sound out";
    plugin->releaseResources();
}

TEST(HostLoad, GlitchesASineAudibly)
{
    auto plugin = vtest::loadBundle();
    ASSERT_NE(plugin, nullptr);
    const std::pair<const char*, float> settings[] = {
        {"Chaos", 1.0f}, {"Glitch Prob", 0.6f}, {"Reverse Prob", 0.5f}, {"Dry/Wet", 1.0f}, {"Rate", 1.5f}};
    for (auto [name, plain] : settings)
        for (auto* p : plugin->getParameters())
            if (p->getName(100) == name)
                p->setValueNotifyingHost(p->getValueForText(juce::String(plain)));

    plugin->prepareToPlay(44100.0, 512);
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    double phase = 0.0, difference = 0.0, energy = 0.0;
    for (int block = 0; block < 300; ++block)
    {
        juce::AudioBuffer<float> input(2, 512);
        for (int i = 0; i < 512; ++i)
        {
            const auto s = static_cast<float>(0.5 * std::sin(phase));
            phase += juce::MathConstants<double>::twoPi * 150.0 / 44100.0;
            input.setSample(0, i, s);
            input.setSample(1, i, s);
        }
        // The dry block is kept in input because processBlock works in place on buffer.
        buffer.makeCopyOf(input);
        plugin->processBlock(buffer, midi);
        ASSERT_TRUE(vtest::allFinite(buffer));
        // Only blocks 100 to 299 are scored, and only channel 0 is measured.
        if (block >= 100)
            for (int i = 0; i < 512; ++i)
            {
                const double out = buffer.getSample(0, i);
                difference += std::abs(out - input.getSample(0, i));
                energy += out * out;
            }
    }
    // Both sums cover 200 blocks of 512 samples. A mean square above 0.01 means an RMS above 0.1,
    // and the second check requires a mean absolute difference from the dry sine above 0.05.
    EXPECT_GT(energy / (200.0 * 512.0), 0.01) << "the glitched signal is audible";
    EXPECT_GT(difference / (200.0 * 512.0), 0.05) << "and it is not the input passed through";
}
