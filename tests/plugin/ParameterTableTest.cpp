#include <gtest/gtest.h>

#include "plugin/Parameters.h"
#include "plugin/VortrelProcessor.h"

#include <functional>
#include <string>

namespace
{
constexpr double SR = 44100.0;
constexpr int BLOCK = 64;

// Where each parameter shows in the engine, in its own units (a switch as 0 or 1), after one block.
struct EngineView
{
    const char* id;
    std::function<float(const VortrelProcessor&, const Chopper&)> read;
};

const EngineView VIEWS[] = {
    {"Input Gain", [](const VortrelProcessor& p, const Chopper&) { return p.inputGain.getGainDecibels(); }},
    {"DryWet", [](const VortrelProcessor& p, const Chopper&) { return p.dryWet.load(); }},
    {"Drive", [](const VortrelProcessor& p, const Chopper&) { return p.drive.load(); }},
    {"Freeze", [](const VortrelProcessor&, const Chopper& c) { return c.recordEnabled ? 0.0f : 1.0f; }},
    {"Rate", [](const VortrelProcessor&, const Chopper& c) { return c.rate; }},
    {"DCoffset", [](const VortrelProcessor&, const Chopper& c) { return c.dcOffset; }},
    {"Chaos", [](const VortrelProcessor&, const Chopper& c) { return c.chaos; }},
    {"Glitch Prob", [](const VortrelProcessor&, const Chopper& c) { return c.glitchProb; }},
    {"Reverse Prob", [](const VortrelProcessor&, const Chopper& c) { return c.reverseProb; }},
    {"ZC Reverse", [](const VortrelProcessor&, const Chopper& c) { return c.zcReverse ? 1.0f : 0.0f; }},
    {"Sync On", [](const VortrelProcessor& p, const Chopper&) { return p.syncOn ? 1.0f : 0.0f; }},
    {"Subdivision",
     [](const VortrelProcessor& p, const Chopper&) { return static_cast<float>(p.stutterSync.subdivIndex.load()); }},
    {"BPM",
     [](const VortrelProcessor& p, const Chopper&) { return static_cast<float>(p.stutterSync.manualBpm.load()); }},
    {"Bit Depth", [](const VortrelProcessor&, const Chopper& c) { return static_cast<float>(c.bitDepth); }},
    {"SR Reduction", [](const VortrelProcessor&, const Chopper& c) { return static_cast<float>(c.holdSamples); }},
    {"Single Win", [](const VortrelProcessor&, const Chopper& c) { return c.numSlots == 1 ? 1.0f : 0.0f; }},
    {"Leveler", [](const VortrelProcessor&, const Chopper& c) { return c.levelerAmount; }},
    {"Quant", [](const VortrelProcessor&, const Chopper& c) { return c.quantAmount; }},
    {"Trans", [](const VortrelProcessor& p, const Chopper&) { return p.trans.load(); }},
};

const EngineView* viewOf(const juce::String& id)
{
    for (const auto& view : VIEWS)
        if (id == view.id)
            return &view;
    return nullptr;
}

void runOneBlock(VortrelProcessor& p)
{
    juce::AudioBuffer<float> buffer(2, BLOCK);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
}

// Moves one parameter three quarters of the way along its range, either while the processor
// listens or behind its back followed by a new preparation, and checks what the engine received.
void expectEngineTakes(bool throughListener)
{
    ASSERT_EQ(VortrelProcessor().getParameters().size(), VTParam::NUM_PARAMETERS);
    for (int index = 0; index < VTParam::NUM_PARAMETERS; ++index)
    {
        VortrelProcessor p;
        p.prepareToPlay(SR, BLOCK);
        auto* parameter = dynamic_cast<juce::RangedAudioParameter*>(p.getParameters()[index]);
        ASSERT_NE(parameter, nullptr);
        const auto id = parameter->getParameterID();
        SCOPED_TRACE(id.toStdString() + (throughListener ? " (changed)" : " (prepared)"));

        // Every parameter of the layout has its row, at its host index, and a place in the engine.
        const auto* row = VTParam::find(id);
        ASSERT_NE(row, nullptr);
        EXPECT_EQ(row - VTParam::TABLE, index);
        const auto* view = viewOf(id);
        ASSERT_NE(view, nullptr);

        const float normalised = 0.75f;
        const float expected = parameter->convertFrom0to1(normalised);
        ASSERT_NE(expected, parameter->convertFrom0to1(parameter->getDefaultValue()));
        if (!throughListener)
            p.apvts.removeParameterListener(id, &p);
        parameter->setValueNotifyingHost(normalised);
        if (!throughListener)
            p.prepareToPlay(SR, BLOCK);
        runOneBlock(p);

        EXPECT_NEAR(view->read(p, p.chopperL), expected, 1.0e-4f);
        EXPECT_NEAR(view->read(p, p.chopperR), expected, 1.0e-4f);
    }
}
} // namespace

TEST(ParameterTable, EveryParameterReachesTheEngineWhenItChanges)
{
    expectEngineTakes(true);
}

TEST(ParameterTable, PreparingTakesEveryParameterAsItStands)
{
    expectEngineTakes(false);
}

TEST(ParameterTable, ChoiceItemsAndPresetChangedCheckFollowTheLayout)
{
    // The items the editor lists are the parameter's own, in index order.
    VortrelProcessor p;
    auto* subdivision = dynamic_cast<juce::AudioParameterChoice*>(p.apvts.getParameter(VTParam::SUBDIVISION));
    ASSERT_NE(subdivision, nullptr);
    EXPECT_EQ(subdivision->choices, VTParam::SUBDIVISION_ITEMS);

    // A preset's snapshot is compared entry by entry in host index order: one entry moved past the
    // tolerance is a change, the same values are not.
    juce::Array<float> snapshot;
    for (auto* parameter : p.getParameters())
        snapshot.add(parameter->getValue());
    EXPECT_FALSE(VTParam::anyAwayFrom(p.apvts, snapshot, 1.0e-6f));
    for (int index = 0; index < snapshot.size(); ++index)
    {
        auto moved = snapshot;
        moved.set(index, moved[index] > 0.5f ? 0.0f : 1.0f);
        EXPECT_TRUE(VTParam::anyAwayFrom(p.apvts, moved, 1.0e-6f)) << index;
    }
    // A shorter snapshot compares only what it holds.
    snapshot.removeLast();
    EXPECT_FALSE(VTParam::anyAwayFrom(p.apvts, snapshot, 1.0e-6f));
}
