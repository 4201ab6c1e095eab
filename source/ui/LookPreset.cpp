/*
 * Draws the preset bar's buttons, combo box and preset pop-up menu in a teal scheme defined only
 * in this file, apart from the shared palette. The constructor registers the combo and menu colour
 * IDs; the overrides draw the faces, outlines and arrow themselves. getComboBoxFont and
 * getPopupMenuFont both return the 11-pixel monospaced face, and positionComboBoxText applies it
 * to the combo's own label, so box and menu text match.
 */
#include "ui/LookPreset.h"

namespace
{
const juce::Colour face{0xFF0A0E0Eu};
const juce::Colour faceHover{0xFF112222u};
const juce::Colour facePressed{0xFF0D2420u};
const juce::Colour outline{0xFF004433u};
const juce::Colour text{0xFF00FFCCu};
const juce::Colour textHover{0xFF88FFEEu};
// The text cyan with part of its alpha taken away, so the combo arrow reads dimmer than the name.
const juce::Colour arrow{0xB200FFCCu};

juce::Font monoFont(float height)
{
    return juce::Font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), height, juce::Font::plain));
}
} // namespace

LookPreset::LookPreset()
{
    setColour(juce::ComboBox::backgroundColourId, face);
    setColour(juce::ComboBox::textColourId, text);
    setColour(juce::ComboBox::outlineColourId, outline);
    setColour(juce::ComboBox::arrowColourId, text);
    setColour(juce::PopupMenu::backgroundColourId, face);
    setColour(juce::PopupMenu::textColourId, text);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, facePressed);
    setColour(juce::PopupMenu::highlightedTextColourId, juce::Colour(0xFFAAFFEEu));
}

LookPreset::~LookPreset() = default;

void LookPreset::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                      bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown)
{
    // Half-pixel offset with one pixel off the size so the 0.8-pixel outline lands inside the
    // bounds; a 44x22 button gives a 43x21 area at (0.5,0.5).
    const juce::Rectangle<float> area(0.5f, 0.5f, (float)juce::jmax(button.getWidth() - 1, 0),
                                      (float)juce::jmax(button.getHeight() - 1, 0));
    // Pressed wins over hover, and hover over the plain face.
    g.setColour(shouldDrawButtonAsDown ? facePressed : shouldDrawButtonAsHighlighted ? faceHover : face);
    g.fillRoundedRectangle(area, 2.0f);
    g.setColour(outline);
    g.drawRoundedRectangle(area, 2.0f, 0.8f);
}

void LookPreset::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool)
{
    g.setColour(shouldDrawButtonAsHighlighted ? textHover : text);
    g.setFont(monoFont(10.5f));
    // Two pixels of padding on each side keep the fitted caption off the outline.
    g.drawFittedText(button.getButtonText(), 2, 0, juce::jmax(button.getWidth() - 4, 0),
                     juce::jmax(button.getHeight(), 0), juce::Justification::centred, 1);
}

void LookPreset::drawPopupMenuBackground(juce::Graphics& g, int width, int height)
{
    g.fillAll(face);
    g.setColour(outline);
    g.drawRect(juce::Rectangle<float>(0.0f, 0.0f, (float)width, (float)height), 1.0f);
}

void LookPreset::drawPopupMenuItem(juce::Graphics& g, const juce::Rectangle<int>& area, bool isSeparator, bool,
                                   bool isHighlighted, bool isTicked, bool, const juce::String& itemText,
                                   const juce::String&, const juce::Drawable*, const juce::Colour*)
{
    // Separators, sub-menu arrows, shortcuts and icons are left out on purpose: the preset list
    // reads as a plain column of names, folders included.
    if (isSeparator)
        return;

    if (isHighlighted)
    {
        g.setColour(facePressed);
        g.fillRect(area);
    }

    g.setFont(getPopupMenuFont());
    // A ticked item is the current preset and gets the lighter text.
    g.setColour(isTicked ? textHover : text);
    // Text starts 20 pixels in, leaving a column for the tick mark, and stops 4 pixels short of
    // the right; a 200-pixel row gives 176 pixels of text.
    g.drawFittedText(itemText, area.getX() + 20, area.getY(), juce::jmax(area.getWidth() - 24, 0), area.getHeight(),
                     juce::Justification::centredLeft, 1);

    if (isTicked)
    {
        g.setColour(text);
        // The mark is centred in the 20-pixel column left free at the row's start.
        g.drawText(juce::String::charToString((juce::juce_wchar)0x25CF), area.getX(), area.getY(), 20, area.getHeight(),
                   juce::Justification::centred, false);
    }
}

juce::Font LookPreset::getPopupMenuFont()
{
    return monoFont(11.0f);
}

void LookPreset::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    const auto w = (float)width;
    const auto h = (float)height;
    g.setColour(face);
    g.fillRoundedRectangle(0.0f, 0.0f, w, h, 2.0f);
    g.setColour(outline);
    g.drawRoundedRectangle(0.5f, 0.5f, w - 1.0f, h - 1.0f, 2.0f, 0.8f);

    const auto x0 = w - 10.0f;
    // The arrow's centre sits 10 pixels from the right edge; for a 22-pixel box the points are
    // (w-14,9), (w-6,9) and (w-10,14).
    const auto y0 = h * 0.5f;
    juce::Path triangle;
    triangle.addTriangle(x0 - 4.0f, y0 - 2.0f, x0 + 4.0f, y0 - 2.0f, x0, y0 + 3.0f);
    g.setColour(arrow);
    g.fillPath(triangle);
}

juce::Font LookPreset::getComboBoxFont(juce::ComboBox&)
{
    return monoFont(11.0f);
}

void LookPreset::positionComboBoxText(juce::ComboBox& box, juce::Label& label)
{
    // The label stops 15 pixels short of the right edge so a long name never runs into the arrow.
    label.setBounds(5, 1, juce::jmax(box.getWidth() - 20, 0), juce::jmax(box.getHeight() - 2, 0));
    // Font and colours are set each time the text is placed, so the label matches getComboBoxFont
    // and stays transparent over the drawn face.
    label.setFont(getComboBoxFont(box));
    label.setColour(juce::Label::textColourId, text);
    label.setColour(juce::Label::backgroundColourId, juce::Colours::transparentBlack);
}
