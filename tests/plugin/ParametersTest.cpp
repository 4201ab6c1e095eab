/*
 * Checks the processor's fixed contract. This covers the host-ordered parameter table with ids,
 * names, kinds, ranges, defaults and labels, the subdivision items, text typed into and shown by
 * parameters, the DecimalText leading-number reader, fixed processor answers and accepted bus
 * layouts, and the engine's settings before the first preparation. The text tests run twice, first
 * in the C locale and then under a comma-decimal locale set by vtest::CommaDecimalLocale, so a
 * result that depends on the process language fails.
 */
#include <gtest/gtest.h>

#include "plugin/DecimalText.h"
#include "plugin/Parameters.h"
#include "plugin/VortrelProcessor.h"
#include "support/TestSupport.h"

#include <cstdlib>
#include <limits>
#include <optional>

namespace
{
// One expected parameter. Its range and default are in plain units, and the parameter's normalised
// default is converted back through its range before comparing.
struct Row
{
    const char* id;
    const char* name;
    // One of the strings kindOf returns: float, bool, choice or int.
    const char* kind;
    float start, end, step, defaultValue;
    // The unit text getLabel must return, empty for none; the BPM label begins with a space.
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

// Names a parameter's JUCE class by trying each concrete type in turn; any other type gives "?",
// which matches no row.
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
    // The loop below indexes TABLE by i, so this count must pass first; a list that includes a
    // bypass parameter added by a wrapper fails here.
    ASSERT_EQ(params.size(), 19) << "the wrapper's bypass is not one of ours";
    for (int i = 0; i < params.size(); ++i)
    {
        SCOPED_TRACE(TABLE[i].id);
        auto* p = dynamic_cast<juce::RangedAudioParameter*>(params[i]);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->getParameterID(), TABLE[i].id);
        // 100 is the longest name asked for, which is room for every name in the table.
        EXPECT_EQ(p->getName(100), TABLE[i].name);
        EXPECT_STREQ(kindOf(p), TABLE[i].kind);
        EXPECT_EQ(p->getVersionHint(), 1);
        const auto& range = p->getNormalisableRange();
        EXPECT_FLOAT_EQ(range.start, TABLE[i].start);
        EXPECT_FLOAT_EQ(range.end, TABLE[i].end);
        EXPECT_FLOAT_EQ(range.interval, TABLE[i].step);
        EXPECT_FLOAT_EQ(range.skew, 1.0f);
        // Both the default and the current value go through the range to plain units, so a fresh
        // processor must stand at each default, for example Subdivision at index 1.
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
    // Index 1 is the table's Subdivision default, shown as its item text.
    EXPECT_EQ(choice->getIndex(), 1);
    EXPECT_EQ(choice->getCurrentValueAsText(), "1/8");
}

// What is typed reads and shows the same whatever language the process runs in: the framework
// switches it to the user's own the first time it draws text.
TEST(Parameters, FloatTextConversions)
{
    struct Case
    {
        const char* id;
        const char* typed;
        float expected;
        const char* shown;
    };
    // Each case is typed, stored and read back. BPM 999 and 1e999 clamp to the 240 end. DryWet
    // 0.1234 snaps to its 0.001 step, giving 0.123. Drive's unreadable "loud" gives 1, its range
    // start. DCoffset 0.0004 keeps its 0.0001 step but shows two decimals, as 0.00.
    const Case cases[] = {
        {"Input Gain", "12 dB", 12.0f, "12.00"},
        {"Input Gain", "  -3.5e1dB", -35.0f, "-35.00"},
        {"Input Gain", "-6.5 dB", -6.5f, "-6.50"},
        {"Drive", "loud", 1.0f, "1.00"},
        {"BPM", "999", 240.0f, "240.00"},
        {"BPM", "1e999", 240.0f, "240.00"},
        {"DryWet", "0.1234", 0.123f, "0.12"},
        {"DCoffset", "0.0004", 0.0004f, "0.00"},
        {"Input Gain", "-72", -72.0f, "-72.00"},
        {"DryWet", ".5", 0.5f, "0.50"},
        {"Chaos", "0.75", 0.75f, "0.75"},
        // A comma is not a decimal point here, in any language: the number stops before it.
        {"Chaos", "0,75", 0.0f, "0.00"},
    };
    const auto check = [&cases](const char* language)
    {
        VortrelProcessor processor;
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(language) + ": " + c.id + " <- " + c.typed);
            auto* p = processor.apvts.getParameter(c.id);
            // getValueForText returns a normalised value; once it is stored, the plain value is
            // recovered through the range.
            const float normalised = p->getValueForText(c.typed);
            p->setValueNotifyingHost(normalised);
            const float plain = p->convertFrom0to1(p->getValue());
            EXPECT_NEAR(plain, c.expected, 1e-5f);
            EXPECT_EQ(p->getCurrentValueAsText(), c.shown);
        }
    };
    check("C");
    // Switches the process to a comma-decimal locale for the rest of the test; if the switch
    // fails, the assertion stops the test with why as its message.
    vtest::CommaDecimalLocale german;
    ASSERT_TRUE(german.active) << german.why;
    check("German");
}

// The one reader behind every number the plug-in and its tools read.
TEST(Parameters, DecimalTextReadsTheLeadingNumberInAnyLanguage)
{
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case
    {
        const char* text;
        std::optional<double> expected;
        int consumed;
    };
    // consumed is how far end must move. An exponent marker without digits is left unread ("1e"
    // and "1e+" stop after the 1). A comma or an x ends the number. Out-of-range exponents give
    // infinity or zero but consume all their digits. Text with no leading digits, nan and inf give
    // no value and leave end at the start.
    const Case cases[] = {
        {"0.75", 0.75, 4},        {"  -6.5 dB", -6.5, 6},    {"+2", 2.0, 2},        {".5", 0.5, 2},
        {"5.", 5.0, 2},           {"1e3x", 1000.0, 3},       {"1E-2", 0.01, 4},     {"2.5e+1", 25.0, 6},
        {"1e", 1.0, 1},           {"1e+", 1.0, 1},           {"0,75", 0.0, 1},      {"0x10", 0.0, 1},
        {"0.6666666865348816", 0.6666666865348816, 18},      {"1e400", inf, 5},     {"-1e400", -inf, 6},
        {"1e-400", 0.0, 6},       {"0.000001e-399", 0.0, 13}, {"00012.500", 12.5, 9},
        {"abc", std::nullopt, 0}, {"-", std::nullopt, 0},    {".", std::nullopt, 0}, {"", std::nullopt, 0},
        {"-.e5", std::nullopt, 0}, {"nan", std::nullopt, 0}, {"inf", std::nullopt, 0},
    };
    const auto check = [&cases](const char* language)
    {
        for (const auto& c : cases)
        {
            SCOPED_TRACE(std::string(language) + ": \"" + c.text + "\"");
            const char* end = nullptr;
            const auto value = DecimalText::readLeading(c.text, &end);
            // Whether a value was read must match; the value itself is compared only when one was
            // read.
            ASSERT_EQ(value.has_value(), c.expected.has_value());
            if (value)
            {
                // Exact equality, so each decimal must convert to the same double as its literal,
                // not merely to one close to it.
                EXPECT_EQ(*value, *c.expected);
            }
            // Checked for failures too, where end must equal the start of the text.
            EXPECT_EQ(end - c.text, c.consumed);
        }
    };
    check("C");
    vtest::CommaDecimalLocale german;
    ASSERT_TRUE(german.active) << german.why;
    // The C library's own reader now stops at the point: the fault this reader avoids.
    EXPECT_EQ(std::strtod("0.75", nullptr), 0.0);
    check("German");
}

TEST(Parameters, SwitchesAndIntegersUseTheFrameworkText)
{
    VortrelProcessor processor;
    auto* freeze = processor.apvts.getParameter("Freeze");
    // getText takes a normalised value; for a switch, 0 and 1 give the framework's Off and On.
    EXPECT_EQ(freeze->getText(0.0f, 100), "Off");
    EXPECT_EQ(freeze->getText(1.0f, 100), "On");
    auto* bits = processor.apvts.getParameter("Bit Depth");
    // 24 is the Bit Depth default, shown as a whole number.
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
    // Index 3 lies past the single program, and still names Default.
    EXPECT_EQ(processor.getProgramName(3), "Default");
    // The root type of the state tree must stay VortrelV2.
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
    // Only matching mono or stereo pairs are accepted; mixed widths, a disabled input and 5.1 are
    // refused.
    const Case cases[] = {
        {Set::stereo(), Set::stereo(), true},   {Set::mono(), Set::mono(), true},
        {Set::mono(), Set::stereo(), false},    {Set::stereo(), Set::mono(), false},
        {Set::disabled(), Set::stereo(), false}, {Set::disabled(), Set::mono(), false},
        {Set::create5point1(), Set::create5point1(), false},
    };
    for (const auto& c : cases)
    {
        // One input bus and one output bus, each set to the case's layout.
        juce::AudioProcessor::BusesLayout layout;
        layout.inputBuses.add(c.in);
        layout.outputBuses.add(c.out);
        EXPECT_EQ(processor.checkBusesLayoutSupported(layout), c.accepted)
            << c.in.getDescription() << " -> " << c.out.getDescription();
    }
}

TEST(Parameters, EngineSettingsStartAtTheDefaults)
{
    // Before the first preparation the engine holds what the parameters hold.
    VortrelProcessor processor;
    for (const auto& row : VTParam::TABLE)
    {
        const auto& take = row.take;
        // Only rows routed to a processor setting are checked; rows with other routes are skipped.
        if (take.route != VTParam::EngineTake::Route::setting)
            continue;
        float value = 0.0f;
        // Each row is expected to name one member: a float read as is, a bool read as 1 or 0, or
        // an integer converted to float.
        if (take.asIs != nullptr)
            value = (processor.*take.asIs).load();
        else if (take.onAboveHalf != nullptr)
            value = (processor.*take.onAboveHalf).load() ? 1.0f : 0.0f;
        else if (take.truncated != nullptr)
            value = static_cast<float>((processor.*take.truncated).load());
        else
            ADD_FAILURE() << row.id << " names no setting";
        // The engine's starting value must equal both the table's default and the parameter's own
        // default mapped to plain units.
        EXPECT_EQ(value, row.defaultValue) << row.id;
        EXPECT_EQ(value, processor.apvts.getParameter(row.id)->convertFrom0to1(
                             processor.apvts.getParameter(row.id)->getDefaultValue()))
            << row.id;
    }
}
