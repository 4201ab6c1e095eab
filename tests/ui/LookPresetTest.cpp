/*
 * Checks the preset bar's look-and-feel, which draws buttons, popup menus and a combo box on a
 * near-black face with cyan text. Tests call its drawing methods directly through
 * uitest::renderWith, or attach it to a ComboBox, render that and detach it again. They then
 * compare pixels or whole images against the colours below. Rows and separators are judged both by
 * what they draw and by what they must leave as plain face.
 */
#include "UiTestHelpers.h"

#include "ui/LookPreset.h"

using uitest::pixelIs;

namespace
{
// Design colours: the face with its hover and pressed shades, the outline, and the plain and hover
// text colours.
const juce::Colour face{0xFF0A0E0Eu};
const juce::Colour faceHover{0xFF112222u};
const juce::Colour facePressed{0xFF0D2420u};
const juce::Colour outline{0xFF004433u};
const juce::Colour text{0xFF00FFCCu};
const juce::Colour textHover{0xFF88FFEEu};

TEST(LookPreset, ColourTableMatchesTheDesign)
{
    LookPreset look;
    // Each colour id paired with the ARGB value the look must have registered for it.
    const std::pair<int, juce::uint32> table[] = {
        {0x1000b00, 0xFF0A0E0E}, {0x1000a00, 0xFF00FFCC}, {0x1000c00, 0xFF004433}, {0x1000e00, 0xFF00FFCC},
        {0x1000700, 0xFF0A0E0E}, {0x1000600, 0xFF00FFCC}, {0x1000900, 0xFF0D2420}, {0x1000800, 0xFFAAFFEE}};
    for (const auto& [id, argb] : table)
    {
        SCOPED_TRACE(juce::String::toHexString(id).toStdString());
        EXPECT_TRUE(look.isColourSpecified(id));
        EXPECT_EQ(look.findColour(id).getARGB(), argb);
    }
}

// Mouse and toggle state, with the face and caption colours expected for it.
struct PresetButtonCase
{
    bool highlighted, down, toggled;
    juce::uint32 face, text;
};

class PresetButton : public ::testing::TestWithParam<PresetButtonCase>
{
};

TEST_P(PresetButton, FaceAndCaptionFollowMouseAndPress)
{
    const auto c = GetParam();
    LookPreset look;
    juce::TextButton button("SAV");
    button.setSize(44, 22);
    button.setToggleState(c.toggled, juce::dontSendNotification);
    const auto name = juce::String("preset-button") + (c.highlighted ? "-hover" : "") + (c.down ? "-down" : "") +
                      (c.toggled ? "-toggled" : "");
    const auto image =
        uitest::renderWith(44, 22, juce::Colours::transparentBlack, name,
                           [&](juce::Graphics& g)
                           {
                               // Red is passed as the button colour only to show that it is not
                               // used.
                               look.drawButtonBackground(g, button, juce::Colours::red, c.highlighted, c.down);
                               look.drawButtonText(g, button, c.highlighted, c.down);
                           });

    // The face is checked at two points inside the button, away from the caption.
    EXPECT_TRUE(pixelIs(image, 4, 11, juce::Colour(c.face)));
    EXPECT_TRUE(pixelIs(image, 40, 4, juce::Colour(c.face)));
    // Outline 0.8 wide on the edge of the area inset by 0.5: it lies within pixel column 0 and
    // leaves column 1 to the face.
    EXPECT_GT(image.getPixelAt(0, 11).getGreen(), 0x30);
    EXPECT_TRUE(pixelIs(image, 1, 11, juce::Colour(c.face)));
    EXPECT_LE(uitest::channelDistance(uitest::closestPixel(image, {10, 4, 24, 14}, juce::Colour(c.text)),
                                      juce::Colour(c.text)),
              6);
    // The other caption colour does not appear.
    const auto other = juce::Colour(c.text) == text ? textHover : text;
    EXPECT_GT(uitest::channelDistance(uitest::closestPixel(image, {10, 4, 24, 14}, other), other), 20);
}

// Pressing wins over hover for the face, hover alone picks the light caption, and toggling changes
// nothing. The test also demands that the caption colour a case does not expect is absent.
INSTANTIATE_TEST_SUITE_P(States, PresetButton,
                         ::testing::Values(PresetButtonCase{false, false, false, 0xFF0A0E0E, 0xFF00FFCC},
                                           PresetButtonCase{true, false, false, 0xFF112222, 0xFF88FFEE},
                                           PresetButtonCase{false, true, false, 0xFF0D2420, 0xFF00FFCC},
                                           PresetButtonCase{true, true, false, 0xFF0D2420, 0xFF88FFEE},
                                           PresetButtonCase{false, false, true, 0xFF0A0E0E, 0xFF00FFCC},
                                           PresetButtonCase{true, false, true, 0xFF112222, 0xFF88FFEE}));

TEST(LookPreset, PopupBackgroundHasAOnePixelOutline)
{
    LookPreset look;
    const auto image = uitest::renderWith(120, 60, juce::Colours::transparentBlack, "preset-popup-background",
                                          [&](juce::Graphics& g) { look.drawPopupMenuBackground(g, 120, 60); });
    // The outline covers the outermost rows and columns of the 120 x 60 menu, with face one pixel
    // in and in the middle.
    EXPECT_TRUE(pixelIs(image, 0, 30, outline));
    EXPECT_TRUE(pixelIs(image, 119, 30, outline));
    EXPECT_TRUE(pixelIs(image, 60, 0, outline));
    EXPECT_TRUE(pixelIs(image, 60, 59, outline));
    EXPECT_TRUE(pixelIs(image, 1, 1, face));
    EXPECT_TRUE(pixelIs(image, 60, 30, face));
}

// One popup row's flags and label, passed to drawPopupMenuItem through drawRow.
struct RowCase
{
    const char* name;
    bool separator, active, highlighted, ticked, subMenu;
    juce::String label;
};

// Draws a 200 x 22 row over face with the shortcut "Ctrl+S", no icon, and red as the text colour
// argument. The tests then expect only the preset's own colours and no shortcut.
juce::Image drawRow(LookPreset& look, const RowCase& row)
{
    const juce::Colour red(0xFFFF0000u);
    return uitest::renderWith(200, 22, face, juce::String("preset-popup-row-") + row.name,
                              [&](juce::Graphics& g)
                              {
                                  look.drawPopupMenuItem(g, {0, 0, 200, 22}, row.separator, row.active, row.highlighted,
                                                         row.ticked, row.subMenu, row.label, "Ctrl+S", nullptr, &red);
                              });
}

TEST(LookPreset, TickedRowShowsCircleAndLightText)
{
    LookPreset look;
    const auto image = drawRow(look, {"ticked", false, true, false, true, false, "Init"});
    // The circle is centred in the 20-pixel margin, in the plain text colour.
    EXPECT_LE(uitest::channelDistance(uitest::closestPixel(image, {7, 8, 6, 6}, text), text), 4);
    EXPECT_GT(uitest::countNear(image, {0, 0, 20, 22}, text, 40), 6);
    // The name is in the light tick colour, from x 20 on.
    EXPECT_LE(uitest::channelDistance(uitest::closestPixel(image, {20, 0, 40, 22}, textHover), textHover), 24);
    EXPECT_EQ(uitest::countNear(image, {20, 0, 180, 22}, text, 20), 0);
}

TEST(LookPreset, PlainAndHighlightedRows)
{
    LookPreset look;
    const auto plain = drawRow(look, {"plain", false, true, false, false, false, "Init"});
    // All 440 margin pixels are exact face, so an unticked row draws no mark.
    EXPECT_EQ(uitest::countNear(plain, {0, 0, 20, 22}, face, 0), 20 * 22); // empty margin
    EXPECT_LE(uitest::channelDistance(uitest::closestPixel(plain, {20, 0, 40, 22}, text), text), 24);

    const auto lit = drawRow(look, {"highlighted", false, true, true, false, false, "Init"});
    // A highlighted row fills its whole rectangle, corners included, with the pressed face, but
    // keeps the plain text colour.
    EXPECT_TRUE(pixelIs(lit, 150, 11, facePressed));
    EXPECT_TRUE(pixelIs(lit, 0, 0, facePressed));
    EXPECT_LE(uitest::channelDistance(uitest::closestPixel(lit, {20, 0, 40, 22}, text), text), 24);
    EXPECT_EQ(uitest::countNear(lit, {20, 0, 180, 22}, textHover, 20), 0);
}

TEST(LookPreset, SeparatorsSubMenusShortcutsAndInactiveItemsAddNothing)
{
    LookPreset look;
    const auto empty = uitest::blankImage(200, 22, face);
    // A separator row draws nothing over the face.
    EXPECT_TRUE(uitest::sameImage(drawRow(look, {"separator", true, true, false, false, false, ""}), empty));

    const auto plain = drawRow(look, {"plain-ref", false, true, false, false, false, "Factory"});
    // The submenu flag and the inactive flag leave a row identical to a plain active one.
    EXPECT_TRUE(uitest::sameImage(drawRow(look, {"submenu", false, true, false, false, true, "Factory"}), plain));
    EXPECT_TRUE(uitest::sameImage(drawRow(look, {"inactive", false, false, false, false, false, "Factory"}), plain));
    // Right end of the row: no arrow, no shortcut text.
    EXPECT_EQ(uitest::countNear(plain, {120, 0, 80, 22}, face, 0), 80 * 22);
}

TEST(LookPreset, ComboBoxBodyAndDimArrow)
{
    LookPreset look;
    juce::ComboBox box;
    box.setSize(272, 22);
    const auto image =
        uitest::renderWith(272, 22, juce::Colours::transparentBlack, "preset-combo-arrow",
                           [&](juce::Graphics& g) { look.drawComboBox(g, 272, 22, false, 250, 0, 22, 22, box); });
    // Triangle (258, 9) (266, 9) (262, 14) in the text colour at alpha 0xB2 over the face.
    const auto arrow = uitest::blend(face, text, 0xB2);
    EXPECT_TRUE(pixelIs(image, 262, 10, arrow, 2));
    EXPECT_TRUE(pixelIs(image, 259, 9, arrow, 2));
    // One pixel beyond each tip and side of the triangle, plus the body's middle, are plain face.
    EXPECT_TRUE(pixelIs(image, 262, 15, face));
    EXPECT_TRUE(pixelIs(image, 262, 7, face));
    EXPECT_TRUE(pixelIs(image, 257, 11, face));
    EXPECT_TRUE(pixelIs(image, 267, 11, face));
    EXPECT_TRUE(pixelIs(image, 100, 11, face));
}

TEST(LookPreset, ComboBoxLabelSitsClearOfTheArrow)
{
    LookPreset look;
    juce::ComboBox box;
    box.setLookAndFeel(&look);
    box.addItem("A preset with a name far too long to fit into the preset box", 1);
    box.setSelectedId(1, juce::dontSendNotification);
    box.setSize(272, 22);

    juce::Label* label = nullptr;
    for (auto* child : box.getChildren())
        if (auto* l = dynamic_cast<juce::Label*>(child))
            label = l;
    ASSERT_NE(label, nullptr);
    // The label ends at x 257, just before the arrow's left tip at 258.
    EXPECT_EQ(label->getBounds(), juce::Rectangle<int>(5, 1, 252, 20));
    // The combo text is 11-pixel monospace in cyan on a fully transparent label background.
    EXPECT_FLOAT_EQ(label->getFont().getHeight(), 11.0f);
    EXPECT_EQ(label->getFont().getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
    EXPECT_EQ(label->findColour(juce::Label::textColourId).getARGB(), 0xFF00FFCCu);
    EXPECT_EQ(label->findColour(juce::Label::backgroundColourId).getARGB(), 0x00000000u);

    // The fitted name stays left of the label's right end, so the arrow area is clean.
    const auto image = uitest::renderComponent(box, "preset-combo-component-long-name");
    // A 14 x 6 patch right of the label and above the arrow stays pure face, even with an overlong
    // name.
    EXPECT_EQ(uitest::countNear(image, {257, 2, 14, 6}, face, 0), 14 * 6);

    box.addItem("Init", 2);
    box.setSelectedId(2, juce::dontSendNotification);
    const auto shortName = uitest::renderComponent(box, "preset-combo-component");
    // A short name shows cyan text near the left and leaves the middle of the box as face.
    EXPECT_LE(uitest::channelDistance(uitest::closestPixel(shortName, {5, 1, 100, 20}, text), text), 24);
    EXPECT_TRUE(pixelIs(shortName, 150, 11, face));
    box.setLookAndFeel(nullptr);
}

TEST(LookPreset, FontsAreMonospacedAtTheirHeights)
{
    LookPreset look;
    juce::ComboBox box;
    for (const auto& font : {look.getPopupMenuFont(), look.getComboBoxFont(box)})
    {
        EXPECT_EQ(font.getTypefaceName(), juce::Font::getDefaultMonospacedFontName());
        EXPECT_FLOAT_EQ(font.getHeight(), 11.0f);
        EXPECT_FALSE(font.isBold());
    }
}

// A menu as the preset bar shows it, with a folder, a ticked preset, a separator and a highlighted row.
TEST(LookPreset, PopupMenuSnapshot)
{
    LookPreset look;
    const auto image = uitest::renderWith(
        220, 4 * 22 + 8, juce::Colours::transparentBlack, "preset-popup-menu",
        [&](juce::Graphics& g)
        {
            look.drawPopupMenuBackground(g, 220, 4 * 22 + 8);
            // Rows start at (1, 1) inside the 1-pixel outline and stack every 22 pixels; the
            // separator takes 8.
            look.drawPopupMenuItem(g, {1, 1, 218, 22}, false, true, false, false, true, "Factory", {}, nullptr,
                                   nullptr);
            look.drawPopupMenuItem(g, {1, 23, 218, 22}, false, true, false, true, false, "Init", {}, nullptr, nullptr);
            look.drawPopupMenuItem(g, {1, 45, 218, 8}, true, true, false, false, false, {}, {}, nullptr, nullptr);
            look.drawPopupMenuItem(g, {1, 53, 218, 22}, false, true, true, false, false, "Stutter Pad", {}, nullptr,
                                   nullptr);
        });
    // The separator row between the ticked and highlighted rows stays exact face.
    EXPECT_EQ(uitest::countNear(image, {1, 45, 218, 8}, face, 0), 218 * 8);
}
} // namespace
