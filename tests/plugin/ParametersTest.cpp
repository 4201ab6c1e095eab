#include <gtest/gtest.h>

#include "plugin/Parameters.h"
#include "plugin/VortrelProcessor.h"

namespace
{
struct Row
{
    const char* id;
    const char* name;
    const char* kind;
    float start, end, step, defaultValue;
    const char* label;
};

// Host index order: hosts, presets and saved projects rely on every column.
const Row TABLE[] = {
    {"Input Gain", "Input Gain", "float", -72.0f, 36.0f, 0.001f, 0.0f, "dB"},
    {"DryWet", "Dry/Wet", "float", 0.0f, 1.0f, 0.001f, 0.5f, ""},
    {"Drive", "Drive", "float", 1.0f, 8.0f, 0.01f, 1.0f, ""},
    {"Freeze", "Freeze", "bool", 0.0f, 1.0f, 1.0f, 0.0f, ""},
    {"Rate", "Rate", "float", 0.0f, 10.0f, 0.001f, 1.0f, ""},
    {"DCoffset", "DC Offset", "float", 0.0f, 0.5f, 0.0001f, 0.0f, ""},
    {"Chaos", "Chaos", "float", 0.0f, 1.0f, 0.001f, 0.0f, ""},
    {"Glitch Prob", "Glitch Prob", "float", 0.0f, 1.0f, 0.001f, 0.0f, ""},
    {"Reverse Prob", "Reverse Prob", "float", 0.0f, 1.0f, 0.001f, 0.0f, ""},
    {"ZC Reverse", "ZC Reverse", "bool", 0.0f, 1.0f, 1.0f, 0.0f, ""},
    {"Sync On", "Sync On", "bool", 0.0f, 1.0f, 1.0f, 0.0f, ""},
    {"Subdivision", "Subdivision", "choice", 0.0f, 8.0f, 1.0f, 1.0f, ""},
    {"BPM", "BPM", "float", 40.0f, 240.0f, 0.1f, 120.0f, " BPM"},
    {"Bit Depth", "Bit Depth", "int", 1.0f, 24.0f, 1.0f, 24.0f, ""},
    {"SR Reduction", "SR Reduction", "int", 1.0f, 64.0f, 1.0f, 1.0f, ""},
    {"Single Win", "Single Win", "bool", 0.0f, 1.0f, 1.0f, 0.0f, ""},
    {"Leveler", "Leveler", "float", 0.0f, 1.0f, 0.001f, 0.0f, ""},
    {"Quant", "Quant", "float", 0.0f, 1.0f, 0.001f, 0.0f, ""},
    {"Trans", "Trans", "float", 0.0f, 1.0f, 0.001f, 0.0f, ""},
};

const char* kindOf(juce::AudioProcessorParameter* p)
{
    if (dynamic_cast<juce::AudioParameterFloat*>(p) != nullptr)
        return "float";
    if (dynamic_cast<juce::AudioParameterBool*>(p) != nullptr)
        return "bool";
    if (dynamic_cast<juce::AudioParameterChoice*>(p) != nullptr)
        return "choice";
    if (dynamic_cast<juce::AudioParameterInt*>(p) != nullptr)
        return "int";
    return "?";
}
} // namespace

TEST(Parameters, LayoutMatchesTheTableInHostOrder)
{
    VortrelProcessor processor;
    const auto& params = processor.getParameters();
    ASSERT_EQ(params.size(), 19) << "the wrapper's bypass is not one of ours";
    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE(TABLE[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), TABLE[i].id);
        EXPECT_EQ(p->getName(100), TABLE[i].name);
        EXPECT_STREQ(kindOf(p), TABLE[i].kind);
        EXPECT_EQ(p->getVersionHint(), 1);
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, TABLE[i].start);
        EXPECT_FLOAT_EQ(range.end, TABLE[i].end);
        EXPECT_FLOAT_EQ(range.interval, TABLE[i].step);
        EXPECT_FLOAT_EQ(range.skew, 1.0f);
        EXPECT_FLOAT_EQ(range.convertFrom0to1(p->getDefaultValue()), TABLE[i].defaultValue);
        EXPECT_FLOAT_EQ(range.convertFrom0to1(p->getValue()), TABLE[i].defaultValue);
        EXPECT_EQ(p->getLabel(), TABLE[i].label);
        EXPECT_TRUE(p->isAutomatable());
        EXPECT_FALSE(p->isMetaParameter());
        EXPECT_FALSE(p->isOrientationInverted());
        EXPECT_EQ(p->getCategory(), juce::AudioProcessorParameter::genericParameter);
    }
}

TEST(Parameters, SubdivisionItemsInEngineOrder)
{
    VortrelProcessor processor;
    auto* choice = dynamic_cast<juce::AudioParameterChoice*>(processor.apvts.getParameter("Subdivision"));
    ASSERT_NE(choice, nullptr);
    EXPECT_EQ(choice->choices,
              juce::StringArray({"1/4", "1/8", "1/16", "1/8T", "1/16T", "1/32", "1/64", "1/8.", "1/16."}));
    EXPECT_EQ(choice->getIndex(), 1);
    EXPECT_EQ(choice->getCurrentValueAsText(), "1/8");
}

TEST(Parameters, FloatTextConversions)
{
    VortrelProcessor processor;
    struct Case
    {
        const char* id;
        const char* typed;
        float expected;
        const char* shown;
    };
    const Case cases[] = {
        {"Input Gain", "12 dB", 12.0f, "12.00"},
        {"Input Gain", "  -3.5e1dB", -35.0f, "-35.00"},
        {"Drive", "loud", 1.0f, "1.00"},
        {"BPM", "999", 240.0f, "240.00"},
        {"DryWet", "0.1234", 0.123f, "0.12"},
        {"DCoffset", "0.0004", 0.0004f, "0.00"},
        {"Input Gain", "-72", -72.0f, "-72.00"},
        {"DryWet", ".5", 0.5f, "0.50"},
    };
    for (const auto& c : cases)
    {
        SCOPED_TRACE(std::string(c.id) + " <- " + c.typed);
        auto* p = processor.apvts.getParameter(c.id);
        const float normalised = p->getValueForText(c.typed);
        p->setValueNotifyingHost(normalised);
        const float plain = p->convertFrom0to1(p->getValue());
        EXPECT_NEAR(plain, c.expected, 1e-5f);
        EXPECT_EQ(p->getCurrentValueAsText(), c.shown);
    }
}

TEST(Parameters, SwitchesAndIntegersUseTheFrameworkText)
{
    VortrelProcessor processor;
    auto* freeze = processor.apvts.getParameter("Freeze");
    EXPECT_EQ(freeze->getText(0.0f, 100), "Off");
    EXPECT_EQ(freeze->getText(1.0f, 100), "On");
    auto* bits = processor.apvts.getParameter("Bit Depth");
    EXPECT_EQ(bits->getCurrentValueAsText(), "24");
}

TEST(Processor, FixedAnswersAndBusLayouts)
{
    VortrelProcessor processor;
    EXPECT_EQ(processor.getName(), "Vortrel");
    EXPECT_TRUE(processor.acceptsMidi());
    EXPECT_FALSE(processor.producesMidi());
    EXPECT_FALSE(processor.isMidiEffect());
    EXPECT_EQ(processor.getTailLengthSeconds(), 0.0);
    EXPECT_TRUE(processor.hasEditor());
    EXPECT_EQ(processor.getNumPrograms(), 1);
    EXPECT_EQ(processor.getCurrentProgram(), 0);
    EXPECT_EQ(processor.getProgramName(3), "Default");
    EXPECT_EQ(processor.apvts.state.getType().toString(), "VortrelV2");
    EXPECT_EQ(processor.getBus(true, 0)->getName(), "Input");
    EXPECT_EQ(processor.getBus(false, 0)->getName(), "Output");
    EXPECT_EQ(processor.getTotalNumInputChannels(), 2);

    using Set = juce::AudioChannelSet;
    struct Case
    {
        Set in, out;
        bool accepted;
    };
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), true},   {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), false},    {Set::stereo(), Set::mono(), false},
        {Set::disabled(), Set::stereo(), false}, {Set::disabled(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
    };
    for (const auto& c : cases)
    {
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}
