/*
 * Checks the industrial look-and-feel by rendering its drawing calls into small images and probing
 * pixels against the design colours declared below. Most tests call a drawing method directly
 * through uitest::renderWith and pass a component only for its state. Others attach laf to a real
 * component, render that with uitest::renderComponent, and detach laf again before it is
 * destroyed. Parameterised suites cover every button state and several knob sizes, positions and
 * fill colours.
 */
#include "UiTestHelpers.h"

#include "ui/IndustrialLAF.h"
#include "ui/Palette.h"

using uitest::pixelIs;

namespace
{
// The first five colours also appear in the colour table. dcAccent is the colour tests expect when
// a knob or label is given VTCol::DCOffAccent as its own colour.
const juce::Colour darkGrey{0xFF1A1A1Au};
const juce::Colour midGrey{0xFF2E2E2Eu};
const juce::Colour cyan{0xFF00FFCCu};
const juce::Colour cyanDim{0xFF007755u};
const juce::Colour textGrey{0xFF888888u};
const juce::Colour dcAccent{0xFFFFAA33u};

// Default monospaced font at the given height and style, used as a label's own font and as the
// 9-pixel reference.
juce::Font mono(float height, int style)
{
    return juce::Font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), height, style));
}

TEST(IndustrialLAF, ColourTableMatchesTheDesign)
{
    IndustrialLAF laf;
    // Each colour id paired with the ARGB value laf must have registered for it.
    const std::pair<int, juce::uint32> table[] = {
        {0x1001300, 0xFF00FFCC}, {0x1001311, 0xFF00FFCC}, {0x1001312, 0xFF2E2E2E}, {0x1001400, 0xFF888888},
        {0x1001500, 0xFF0A0A0A}, {0x1001700, 0xFF2E2E2E}, {0x1000100, 0xFF1A1A1A}, {0x1000101, 0xFF007755},
        {0x1000102, 0xFF888888}, {0x1000103, 0xFF00FFCC}, {0x1000b00, 0xFF1A1A1A}, {0x1000a00, 0xFF00FFCC},
        {0x1000e00, 0xFF00FFCC}, {0x1000c00, 0xFF2E2E2E}, {0x1000281, 0xFF888888}, {0x1000700, 0xFF1A1A1A},
        {0x1000600, 0xFFEEEEEE}, {0x1000900, 0xFF2E2E2E}, {0x1000800, 0xFF00FFCC}};
    // SCOPED_TRACE tags each failure with its id in hex.
    for (const auto& [id, argb] : table)
    {
        SCOPED_TRACE(juce::String::toHexString(id).toStdString());
        EXPECT_TRUE(laf.isColourSpecified(id));
        EXPECT_EQ(laf.findColour(id).getARGB(), argb);
    }
}

// One button state and the body, outline and caption colours it must draw.
struct ButtonCase
{
    bool on, highlighted, down;
    juce::uint32 body, outline, text;
};

class IndustrialButton : public ::testing::TestWithParam<ButtonCase>
{
};

// Body, outline and caption of a 68 x 24 switch in every state the framework can ask for.
TEST_P(IndustrialButton, BodyOutlineAndCaption)
{
    const auto c = GetParam();
    IndustrialLAF laf;
    juce::TextButton button("FREEZE");
    button.setSize(68, 24);
    button.setToggleState(c.on, juce::dontSendNotification);

    const auto name = juce::String("industrial-button-") + (c.on ? "on" : "off") + (c.highlighted ? "-hover" : "") +
                      (c.down ? "-down" : "");
    const auto image =
        uitest::renderWith(68, 24, juce::Colours::transparentBlack, name,
                           [&](juce::Graphics& g)
                           {
                               // The red colour argument must have no effect: the expected bodies
                               // depend only on the state.
                               laf.drawButtonBackground(g, button, juce::Colours::red, c.highlighted, c.down);
                               laf.drawButtonText(g, button, c.highlighted, c.down);
                           });

    // Inside the body, left of the caption.
    EXPECT_TRUE(pixelIs(image, 4, 12, juce::Colour(c.body)));
    EXPECT_TRUE(pixelIs(image, 63, 4, juce::Colour(c.body)));
    // The 1-pixel outline sits on the edge of the area inset by 1: half over pixel column 1.
    EXPECT_TRUE(pixelIs(image, 1, 12, uitest::blend(juce::Colour(c.body), juce::Colour(c.outline), 128), 3));
    // Nothing outside the inset area but the outer half of the outline.
    EXPECT_NEAR(image.getPixelAt(0, 12).getAlpha(), 128, 2);
    // The caption's core pixels carry the text colour.
    EXPECT_TRUE(uitest::channelDistance(uitest::closestPixel(image, {14, 6, 40, 12}, juce::Colour(c.text)),
                                        juce::Colour(c.text)) <= 6);
}

// Only toggle and hover change colours. Hover lightens the body (0xFF1A1A1A to 0xFF373737,
// 0xFF007755 to 0xFF21886B), and a pressed button looks the same as an unpressed one.
INSTANTIATE_TEST_SUITE_P(States, IndustrialButton,
                         ::testing::Values(ButtonCase{false, false, false, 0xFF1A1A1A, 0xFF2E2E2E, 0xFF888888},
                                           ButtonCase{false, true, false, 0xFF373737, 0xFF2E2E2E, 0xFF888888},
                                           ButtonCase{false, false, true, 0xFF1A1A1A, 0xFF2E2E2E, 0xFF888888},
                                           ButtonCase{false, true, true, 0xFF373737, 0xFF2E2E2E, 0xFF888888},
                                           ButtonCase{true, false, false, 0xFF007755, 0xFF00FFCC, 0xFF00FFCC},
                                           ButtonCase{true, true, false, 0xFF21886B, 0xFF00FFCC, 0xFF00FFCC},
                                           ButtonCase{true, false, true, 0xFF007755, 0xFF00FFCC, 0xFF00FFCC},
                                           ButtonCase{true, true, true, 0xFF21886B, 0xFF00FFCC, 0xFF00FFCC}));

TEST(IndustrialLAF, ButtonIgnoresItsOwnButtonColour)
{
    IndustrialLAF laf;
    // Two identical buttons, one given red button colours; laf must ignore those colours, so both
    // renders match.
    juce::TextButton plain("SYNC"), tinted("SYNC");
    for (auto* b : {&plain, &tinted})
    {
        b->setLookAndFeel(&laf);
        b->setSize(58, 24);
    }
    tinted.setColour(juce::TextButton::buttonColourId, juce::Colours::red);
    tinted.setColour(juce::TextButton::buttonOnColourId, juce::Colours::red);

    const auto a = uitest::renderComponent(plain, "industrial-button-component");
    const auto b = uitest::renderComponent(tinted, "industrial-button-component-tinted");
    EXPECT_TRUE(uitest::sameImage(a, b));
    EXPECT_TRUE(pixelIs(a, 4, 12, darkGrey));

    // laf is detached before it goes out of scope, so no button still refers to it.
    for (auto* button : {&plain, &tinted})
        button->setLookAndFeel(nullptr);
}

// Point of the knob's circle at a framework angle (0 up, clockwise).
juce::Point<float> onCircle(float cx, float cy, float radius, float angle)
{
    return {cx + radius * std::sin(angle), cy - radius * std::cos(angle)};
}

// A square of side 2 x halfSize + 1 centred on the pixel that contains p, used as the search area
// for closestPixel.
juce::Rectangle<int> around(juce::Point<float> p, int halfSize = 1)
{
    return {(int)std::floor(p.x) - halfSize, (int)std::floor(p.y) - halfSize, 2 * halfSize + 1, 2 * halfSize + 1};
}

// True when all three channels lie within 3 of each other.
bool isGrey(juce::Colour c)
{
    const auto hi = juce::jmax(c.getRed(), c.getGreen(), c.getBlue());
    const auto lo = juce::jmin(c.getRed(), c.getGreen(), c.getBlue());
    return hi - lo <= 3;
}

// Knob size, normalised position, and whether the slider carries its own fill colour.
struct KnobCase
{
    int width, height;
    float position;
    bool ownColour;
};

class IndustrialKnob : public ::testing::TestWithParam<KnobCase>
{
};

// Track, value arc, body, pointer and centre dot at the sizes the editor gives its knobs.
TEST_P(IndustrialKnob, DrawsTrackArcBodyPointerAndDot)
{
    const auto c = GetParam();
    IndustrialLAF laf;
    juce::Slider slider(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    slider.setLookAndFeel(&laf);
    // rotarySliderFillColourId replaces cyan as the value colour for the arc, pointer and dot.
    if (c.ownColour)
        slider.setColour(juce::Slider::rotarySliderFillColourId, VTCol::DCOffAccent);
    const auto fill = c.ownColour ? dcAccent : cyan;
    // The slider's own rotary angles are passed to drawRotarySlider, so the probe angles match
    // what is drawn.
    const auto params = slider.getRotaryParameters();
    const auto start = params.startAngleRadians, end = params.endAngleRadians;

    const auto name = juce::String::formatted("industrial-knob-%dx%d-%.2f%s", c.width, c.height, c.position,
                                              c.ownColour ? "-own-colour" : "");
    const auto image = uitest::renderWith(
        c.width, c.height, juce::Colours::transparentBlack, name,
        [&](juce::Graphics& g) { laf.drawRotarySlider(g, 0, 0, c.width, c.height, c.position, start, end, slider); });

    // Ring radius is half the smaller side less 6, so 84 x 80 gives 37 and 78 x 58 gives 26. A is
    // the angle of the current value.
    const auto R = ((float)juce::jmin(c.width, c.height) - 6.0f) * 0.5f;
    const auto cx = (float)c.width * 0.5f, cy = (float)c.height * 0.5f;
    const auto A = start + c.position * (end - start);

    // Along the ring: value colour up to the current angle, grey track after it.
    for (int i = 1; i < 20; ++i)
    {
        // Probes sit at 19 evenly spaced angles strictly between the ends. Angles within 0.15 rad
        // of A are skipped because arc and track meet there.
        const auto angle = start + (end - start) * (float)i / 20.0f;
        const auto p = onCircle(cx, cy, R, angle);
        if (angle < A - 0.15f)
        {
            EXPECT_LE(uitest::channelDistance(uitest::closestPixel(image, around(p), fill), fill), 6) << "arc " << i;
        }
        else if (angle > A + 0.15f)
        {
            EXPECT_LE(uitest::channelDistance(uitest::closestPixel(image, around(p), midGrey), midGrey), 2)
                << "track " << i;
        }
    }

    // At position zero no value arc may show: every visible pixel farther than R - 3 from the
    // centre must be grey.
    if (c.position <= 0.0f)
    {
        // Nothing coloured anywhere on the ring: only the grey track shows.
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
            {
                const auto d = juce::Point<float>((float)x + 0.5f, (float)y + 0.5f).getDistanceFrom({cx, cy});
                const auto px = image.getPixelAt(x, y);
                if (d > R - 3.0f && px.getAlpha() > 0)
                {
                    ASSERT_TRUE(isGrey(px)) << x << ", " << y << " is 0x" << px.toDisplayString(true);
                }
            }
    }

    // The gap between the ring's ends stays empty.
    EXPECT_EQ(image.getPixelAt((int)cx, (int)(cy + R)).getAlpha(), 0);

    // Pointer: half way out along the current angle it is in the value colour; the opposite side of
    // the body is plain body.
    const auto L = 0.455f * R;
    // The pointer is 0.455 R long. The probes at 0.6 L sit along A and on the opposite side, where
    // the pixel must be plain body. The gap probe just above is at (42, 77) for an 84 x 80 knob,
    // straight below the centre.
    EXPECT_LE(uitest::channelDistance(uitest::closestPixel(image, around(onCircle(cx, cy, 0.6f * L, A)), fill), fill),
              6);
    const auto opposite = onCircle(cx, cy, 0.6f * L, A + juce::MathConstants<float>::pi);
    EXPECT_TRUE(pixelIs(image, (int)std::floor(opposite.x), (int)std::floor(opposite.y), darkGrey));
    // Body ring outline in grey at 0.65 R.
    const auto rim = onCircle(cx, cy, 0.65f * R, A + juce::MathConstants<float>::pi);
    // A tolerance of 14 allows for the antialiased rim.
    EXPECT_LE(uitest::channelDistance(uitest::closestPixel(image, around(rim), midGrey), midGrey), 14);
    // Centre dot.
    EXPECT_LE(uitest::channelDistance(uitest::closestPixel(image, around({cx, cy}), fill), fill), 2);

    // Detach laf before it goes out of scope.
    slider.setLookAndFeel(nullptr);
}

// Positions 0, 1 and in between at both sizes, with and without the slider's own fill colour.
INSTANTIATE_TEST_SUITE_P(Sizes, IndustrialKnob,
                         ::testing::Values(KnobCase{84, 80, 0.0f, false}, KnobCase{84, 80, 1.0f, false},
                                           KnobCase{84, 80, 0.5f, false}, KnobCase{78, 58, 0.0f, false},
                                           KnobCase{78, 58, 1.0f, false}, KnobCase{78, 58, 0.3f, false},
                                           KnobCase{84, 80, 0.5f, true}, KnobCase{84, 80, 0.0f, true},
                                           KnobCase{78, 58, 0.75f, true}));

TEST(IndustrialLAF, KnobWithNoRoomForItsRingDrawsNothing)
{
    IndustrialLAF laf;
    juce::Slider slider(juce::Slider::RotaryVerticalDrag, juce::Slider::NoTextBox);
    // 6 x 40 leaves a radius of 0, 40 x 5 a negative one, and 0 x 0 no area at all. Each call must
    // leave the 40 x 40 image blank.
    for (const auto& size : {std::pair{6, 40}, std::pair{40, 5}, std::pair{0, 0}})
    {
        auto image = uitest::blankImage(40, 40);
        {
            juce::Graphics g(image);
            laf.drawRotarySlider(g, 0, 0, size.first, size.second, 0.5f, 1.2f * juce::MathConstants<float>::pi,
                                 2.8f * juce::MathConstants<float>::pi, slider);
        }
        EXPECT_TRUE(uitest::sameImage(image, uitest::blankImage(40, 40)));
    }
}

TEST(IndustrialLAF, ComboBoxBodyAndArrow)
{
    IndustrialLAF laf;
    juce::ComboBox box;
    box.setSize(72, 24);
    // The arrow button area starts at x 50 and is 22 wide; the body covers the whole 72 x 24.
    const auto image =
        uitest::renderWith(72, 24, juce::Colours::transparentBlack, "industrial-combo-arrow",
                           [&](juce::Graphics& g) { laf.drawComboBox(g, 72, 24, false, 50, 0, 22, 24, box); });

    // Triangle (58, 9) (66, 9) (62, 15): filled inside, body around it.
    EXPECT_TRUE(pixelIs(image, 62, 10, cyan));
    EXPECT_TRUE(pixelIs(image, 61, 9, cyan));
    EXPECT_TRUE(pixelIs(image, 59, 13, darkGrey));
    EXPECT_TRUE(pixelIs(image, 65, 13, darkGrey));
    EXPECT_TRUE(pixelIs(image, 62, 16, darkGrey));
    EXPECT_TRUE(pixelIs(image, 62, 7, darkGrey));
    EXPECT_TRUE(pixelIs(image, 67, 10, darkGrey));
    // The body is not inset: its outline straddles the edge.
    EXPECT_TRUE(pixelIs(image, 20, 12, darkGrey));
    // The outline on row 0 is half covered, so the expected pixel is darkGrey and midGrey blended
    // at 128.
    EXPECT_TRUE(pixelIs(image, 20, 0, uitest::blend(darkGrey, midGrey, 128), 3));
}

TEST(IndustrialLAF, ComboBoxComponentShowsItsTextInCyan)
{
    IndustrialLAF laf;
    juce::ComboBox box;
    box.setLookAndFeel(&laf);
    // Item ids start at 1, so id 3 selects "1/16".
    box.addItemList({"1/4", "1/8", "1/16"}, 1);
    box.setSelectedId(3, juce::dontSendNotification);
    box.setSize(72, 24);
    const auto image = uitest::renderComponent(box, "industrial-combo-component");
    // Some pixel of the text area must be near cyan, and the arrow still shows at (62, 10).
    EXPECT_LE(uitest::channelDistance(uitest::closestPixel(image, {2, 2, 48, 20}, cyan), cyan), 12);
    EXPECT_TRUE(pixelIs(image, 62, 10, cyan));
    box.setLookAndFeel(nullptr);
}

TEST(IndustrialLAF, LabelIsTransparentAndUsesItsOwnFontAndColour)
{
    IndustrialLAF laf;
    juce::Label label({}, "GAIN");
    label.setLookAndFeel(&laf);
    label.setSize(76, 12);
    label.setJustificationType(juce::Justification::centred);
    label.setFont(mono(8.0f, juce::Font::bold));

    const auto red = juce::Colour(0xFFFF0000u);
    // The label is rendered over red, so any fill it drew would show.
    auto image =
        uitest::renderWith(76, 12, red, "industrial-label", [&](juce::Graphics& g) { laf.drawLabel(g, label); });
    // Background shows through everywhere but the text.
    EXPECT_TRUE(pixelIs(image, 1, 1, red));
    EXPECT_TRUE(pixelIs(image, 74, 10, red));
    // The default text is grey 0xFF888888: at least one pixel in the text area must lie within 24
    // of it.
    EXPECT_GT(uitest::countNear(image, {20, 0, 36, 12}, textGrey, 24), 0);

    // The label's own textColourId replaces the grey: the text is near dcAccent and no grey pixel
    // is left.
    label.setColour(juce::Label::textColourId, VTCol::DCOffAccent);
    image = uitest::renderWith(76, 12, juce::Colours::black, "industrial-label-own-colour",
                               [&](juce::Graphics& g) { laf.drawLabel(g, label); });
    EXPECT_LE(uitest::channelDistance(uitest::closestPixel(image, {20, 0, 36, 12}, dcAccent), dcAccent), 24);
    EXPECT_EQ(uitest::countNear(image, {0, 0, 76, 12}, textGrey, 24), 0);
    label.setLookAndFeel(nullptr);
}

TEST(IndustrialLAF, LabelWithoutARealFontFallsBackToNinePixelMonospace)
{
    IndustrialLAF laf;
    // Renders "DC OFFSET" in the given font over black, so two fonts can be compared pixel for
    // pixel.
    const auto draw = [&](juce::Font font, const juce::String& name)
    {
        juce::Label label({}, "DC OFFSET");
        label.setSize(88, 12);
        label.setFont(font);
        return uitest::renderWith(88, 12, juce::Colours::black, name,
                                  [&](juce::Graphics& g) { laf.drawLabel(g, label); });
    };
    const auto tiny = draw(juce::Font(juce::FontOptions(1.0f)), "industrial-label-font-1px");
    const auto reference = draw(mono(9.0f, juce::Font::plain), "industrial-label-font-9px-mono");
    const auto own = draw(juce::Font(juce::FontOptions(1.5f)), "industrial-label-font-1.5px");
    // A 1-pixel font is replaced by 9-pixel plain monospace, while a 1.5-pixel font is drawn as
    // given.
    EXPECT_TRUE(uitest::sameImage(tiny, reference));
    EXPECT_FALSE(uitest::sameImage(own, reference));
}

TEST(IndustrialLAF, SliderTextBoxUsesTenPixelMonospace)
{
    IndustrialLAF laf;
    juce::Slider slider(juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setLookAndFeel(&laf);
    // The returned label is owned by the test and deleted before laf is detached from the slider.
    std::unique_ptr<juce::Label> box(laf.createSliderTextBox(slider));
    ASSERT_NE(box, nullptr);
    EXPECT_EQ(box->getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_FLOAT_EQ(box->getFont().getHeight(), 10.0f);
    EXPECT_FALSE(box->getFont().isBold());
    EXPECT_EQ(box->findColour(juce::Label::textColourId).getARGB(), 0xFF888888u);
    box.reset();
    slider.setLookAndFeel(nullptr);
}

// A whole knob as the editor builds it, for people to look at.
TEST(IndustrialLAF, KnobComponentSnapshot)
{
    IndustrialLAF laf;
    juce::Slider slider(juce::Slider::RotaryVerticalDrag, juce::Slider::TextBoxBelow);
    slider.setTextBoxStyle(juce::Slider::TextBoxBelow, false, 58, 20);
    slider.setLookAndFeel(&laf);
    // Value 0.65 of 0..1, so the arc covers 65 percent of the sweep.
    slider.setRange(0.0, 1.0, 0.001);
    slider.setValue(0.65, juce::dontSendNotification);
    slider.setSize(84, 80);
    const auto image = uitest::renderComponent(slider, "industrial-knob-component");
    // Only checks that the value arc shows; the image is for inspection.
    EXPECT_GT(uitest::countNear(image, image.getBounds(), cyan, 10), 20);
    slider.setLookAndFeel(nullptr);
}
} // namespace
