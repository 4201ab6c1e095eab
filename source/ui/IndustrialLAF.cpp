/*
 * Draws the editor's controls in the palette's VT colours. The constructor registers colour IDs
 * that stock LookAndFeel_V4 drawing and these overrides both read. The overrides paint flat
 * buttons, combo boxes, labels and thin-ring rotary knobs themselves, and ignore most of the state
 * and geometry arguments JUCE passes in. Button captions, fallback label text and slider text
 * boxes all use one monospaced face built by monoFont.
 */
#include "ui/IndustrialLAF.h"

#include "ui/Palette.h"

namespace
{
// Builds the default monospaced face at the given height and style, so every caption in this look
// shares one family.
juce::Font monoFont(float height, int style)
{
    return juce::Font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), height, style));
}
} // namespace

IndustrialLAF::IndustrialLAF()
{
    setColour(juce::Slider::thumbColourId, VT::Cyan);
    setColour(juce::Slider::rotarySliderFillColourId, VT::Cyan);
    setColour(juce::Slider::rotarySliderOutlineColourId, VT::MidGrey);
    setColour(juce::Slider::textBoxTextColourId, VT::TextGrey);
    setColour(juce::Slider::textBoxBackgroundColourId, VT::Black);
    setColour(juce::Slider::textBoxOutlineColourId, VT::MidGrey);
    setColour(juce::TextButton::buttonColourId, VT::DarkGrey);
    setColour(juce::TextButton::buttonOnColourId, VT::CyanDim);
    setColour(juce::TextButton::textColourOffId, VT::TextGrey);
    setColour(juce::TextButton::textColourOnId, VT::Cyan);
    setColour(juce::ComboBox::backgroundColourId, VT::DarkGrey);
    setColour(juce::ComboBox::textColourId, VT::Cyan);
    setColour(juce::ComboBox::arrowColourId, VT::Cyan);
    setColour(juce::ComboBox::outlineColourId, VT::MidGrey);
    setColour(juce::Label::textColourId, VT::TextGrey);
    setColour(juce::PopupMenu::backgroundColourId, VT::DarkGrey);
    setColour(juce::PopupMenu::textColourId, VT::White);
    setColour(juce::PopupMenu::highlightedBackgroundColourId, VT::MidGrey);
    setColour(juce::PopupMenu::highlightedTextColourId, VT::Cyan);
}

IndustrialLAF::~IndustrialLAF() = default;

void IndustrialLAF::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                         bool shouldDrawButtonAsHighlighted, bool)
{
    const auto on = button.getToggleState();
    // Inset one pixel on each side so the 1-pixel outline, stroked centred on the edge, stays
    // inside the button; jmax keeps a button under 2 pixels from getting a negative size. A 40x20
    // button gives a 38x18 area at (1,1).
    const juce::Rectangle<float> area(1.0f, 1.0f, (float)juce::jmax(button.getWidth() - 2, 0),
                                      (float)juce::jmax(button.getHeight() - 2, 0));

    // The background colour argument is ignored: the body comes only from the toggle state, and
    // hovering brightens it by 15%.
    auto body = on ? VT::CyanDim : VT::DarkGrey;
    if (shouldDrawButtonAsHighlighted)
        body = body.brighter(0.15f);

    g.setColour(body);
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(on ? VT::Cyan : VT::MidGrey);
    g.drawRoundedRectangle(area, 3.0f, 1.0f);
}

void IndustrialLAF::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool, bool)
{
    g.setFont(monoFont(10.0f, juce::Font::bold));
    g.setColour(button.getToggleState() ? VT::Cyan : VT::TextGrey);
    // Fitted to the whole button on at most one line, in cyan when toggled on.
    g.drawFittedText(button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred,
                     1);
}

void IndustrialLAF::drawComboBox(juce::Graphics& g, int width, int height, bool, int, int, int, int, juce::ComboBox&)
{
    // The button position arguments are ignored: the whole box is drawn as one face with the arrow
    // on its right.
    const juce::Rectangle<float> area(0.0f, 0.0f, (float)width, (float)height);
    g.setColour(VT::DarkGrey);
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(VT::MidGrey);
    g.drawRoundedRectangle(area, 3.0f, 1.0f);

    const auto w = (float)width;
    const auto midY = (float)height * 0.5f;
    juce::Path arrow;
    // A downward triangle 8 pixels wide and 6 high whose tip sits 10 pixels from the right edge;
    // for a 22-pixel-high box midY is 11, so the points are (w-14,8), (w-6,8) and (w-10,14).
    arrow.addTriangle(w - 14.0f, midY - 3.0f, w - 6.0f, midY - 3.0f, w - 10.0f, midY + 3.0f);
    g.setColour(VT::Cyan);
    g.fillPath(arrow);
}

void IndustrialLAF::drawLabel(juce::Graphics& g, juce::Label& label)
{
    // No background or outline: the panel behind the label shows through. A label that was never
    // given a real font falls back to the small monospaced face.
    const auto own = label.getFont();
    g.setFont(own.getHeight() > 1.0f ? own : monoFont(9.0f, juce::Font::plain));
    // The colour is looked up through the label, so a colour set on that label overrides the one
    // registered in the constructor.
    g.setColour(label.findColour(juce::Label::textColourId));
    g.drawFittedText(label.getText(), 2, 0, juce::jmax(label.getWidth() - 4, 0), juce::jmax(label.getHeight(), 0),
                     label.getJustificationType(), 1);
}

void IndustrialLAF::drawRotarySlider(juce::Graphics& g, int x, int y, int width, int height,
                                     float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                                     juce::Slider& slider)
{
    // Leaves a 3-pixel margin around the ring for its 2.5-pixel stroke; a 40x50 area gives a
    // radius of 17, centred in the area.
    const auto radius = ((float)juce::jmin(width, height) - 6.0f) * 0.5f;
    // A knob with no room for its ring draws nothing rather than an inside-out ring.
    if (radius <= 0.0f)
        return;

    const auto fill = slider.findColour(juce::Slider::rotarySliderFillColourId);
    const auto cx = (float)x + (float)width * 0.5f;
    const auto cy = (float)y + (float)height * 0.5f;
    // Linear between the start and end angles: with start -2.4, end 2.4 and position 0.5 the value
    // arc and pointer end at 0, straight up.
    const auto angle = rotaryStartAngle + sliderPosProportional * (rotaryEndAngle - rotaryStartAngle);
    const juce::PathStrokeType stroke(2.5f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded);

    juce::Path track;
    track.addCentredArc(cx, cy, radius, radius, 0.0f, rotaryStartAngle, rotaryEndAngle, true);
    g.setColour(VT::MidGrey);
    g.strokePath(track, stroke);

    juce::Path value;
    value.addCentredArc(cx, cy, radius, radius, 0.0f, rotaryStartAngle, angle, true);
    g.setColour(fill);
    g.strokePath(value, stroke);

    // The centre disc is 65% of the ring radius and the pointer 70% of the disc, so it never
    // reaches the ring.
    const auto r = radius * 0.65f;
    const juce::Rectangle<float> body(cx - r, cy - r, 2.0f * r, 2.0f * r);
    g.setColour(VT::DarkGrey);
    g.fillEllipse(body);
    g.setColour(VT::MidGrey);
    g.drawEllipse(body, 1.0f);

    const auto length = r * 0.7f;
    // JUCE rotary angles count clockwise from twelve o'clock, while cos and sin count from three
    // o'clock, hence the quarter-turn shift.
    const auto pointerAngle = angle - juce::MathConstants<float>::halfPi;
    g.setColour(fill);
    g.drawLine(cx, cy, cx + length * std::cos(pointerAngle), cy + length * std::sin(pointerAngle), 2.0f);
    g.fillEllipse(cx - 2.0f, cy - 2.0f, 4.0f, 4.0f);
}

juce::Label* IndustrialLAF::createSliderTextBox(juce::Slider& slider)
{
    // The base class builds the text box; only its font is replaced.
    auto* box = juce::LookAndFeel_V4::createSliderTextBox(slider);
    box->setFont(monoFont(10.0f, juce::Font::plain));
    return box;
}
