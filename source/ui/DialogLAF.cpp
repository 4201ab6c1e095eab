/*
 * Paints the window's alerts and tooltips in its dark, cyan-outlined look and sizes their parts.
 * The constructor sets the colour IDs that drawAlertBox and drawTooltip read back with findColour,
 * so a colour changed there changes what both draw. drawAlertBox puts any icon at alertIconArea
 * and starts the text at TEXT_TOP, to the right of ICON_SPACE when there is an icon. drawTooltip
 * and getTooltipBounds both get their text from layoutTooltip, so the box a tooltip is given fits
 * the text it then draws.
 */
#include "ui/DialogLAF.h"

#include "ui/Palette.h"

namespace
{
// Every font of the dialogs is the platform's default monospaced face; only the height and style
// vary.
juce::Font monoFont(float height, int style = juce::Font::plain)
{
    return juce::Font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), height, style));
}

const juce::Colour FACE{0xFF0D0D0Du};
const juce::Colour WARNING{0xFFFFAA33u}; // the amber of the window's tempo readout
// Side of the square the alert icon is drawn in, in window units.
constexpr int ICON_SIZE = 30;
// The alert's text starts this far down (its layout leaves room for it above the buttons).
constexpr int TEXT_TOP = 30;
// Space between a tooltip's outline and its text on each side; layoutTooltip wraps at the maximum
// width less twice TOOLTIP_PAD_X.
constexpr float TOOLTIP_PAD_X = 8.0f;
constexpr float TOOLTIP_PAD_Y = 5.0f;
} // namespace

DialogLAF::DialogLAF()
{
    setColour(juce::AlertWindow::backgroundColourId, FACE);
    setColour(juce::AlertWindow::textColourId, VT::White);
    setColour(juce::AlertWindow::outlineColourId, VT::CyanDim);
    setColour(juce::TextEditor::backgroundColourId, VT::Black);
    setColour(juce::TextEditor::textColourId, VT::Cyan);
    setColour(juce::TextEditor::highlightColourId, VT::CyanDim);
    setColour(juce::TextEditor::highlightedTextColourId, VT::White);
    setColour(juce::TextEditor::outlineColourId, VT::MidGrey);
    setColour(juce::TextEditor::focusedOutlineColourId, VT::Cyan);
    setColour(juce::CaretComponent::caretColourId, VT::Cyan);
    setColour(juce::TooltipWindow::backgroundColourId, FACE);
    setColour(juce::TooltipWindow::textColourId, VT::White);
    setColour(juce::TooltipWindow::outlineColourId, VT::CyanDim);
}

DialogLAF::~DialogLAF() = default;

// With ICON_SPACE 80 and ICON_SIZE 30 this is x = 1 + 25 + 6 = 32, a 30 x 30 square whose top is
// level with the text's.
juce::Rectangle<int> DialogLAF::alertIconArea()
{
    // In the space the layout keeps left of the text, level with the title.
    return {1 + (ICON_SPACE - ICON_SIZE) / 2 + 6, TEXT_TOP, ICON_SIZE, ICON_SIZE};
}

void DialogLAF::drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                             juce::TextLayout& textLayout)
{
    // The fill and then a one-unit outline around the whole alert, both in the colours the
    // constructor set.
    const auto bounds = alert.getLocalBounds().toFloat();
    g.setColour(alert.findColour(juce::AlertWindow::backgroundColourId));
    g.fillRect(bounds);
    g.setColour(alert.findColour(juce::AlertWindow::outlineColourId));
    g.drawRect(bounds, 1.0f);

    int textLeft = textArea.getX();
    // Any icon type but NoIcon takes the icon slot, and the text then starts past ICON_SPACE
    // instead of at textArea's x.
    if (alert.getAlertType() != juce::MessageBoxIconType::NoIcon)
    {
        const auto icon = alertIconArea().toFloat();
        const bool warning = alert.getAlertType() == juce::MessageBoxIconType::WarningIcon;
        juce::Path shape;
        // A warning gets a triangle inset about a unit from the icon square's edges; every other
        // icon type gets a circle inset one unit.
        if (warning)
            shape.addTriangle(icon.getCentreX(), icon.getY() + 1.0f, icon.getRight() - 1.0f, icon.getBottom() - 2.0f,
                              icon.getX() + 1.0f, icon.getBottom() - 2.0f);
        else
            shape.addEllipse(icon.reduced(1.0f));
        const auto colour = warning ? WARNING : VT::Cyan;
        g.setColour(colour);
        g.strokePath(shape, juce::PathStrokeType(1.5f, juce::PathStrokeType::curved));
        g.setFont(monoFont(14.0f, juce::Font::bold));
        // An icon type that is neither a warning nor info shows a question mark.
        const auto mark = warning
                              ? juce::String("!")
                              : juce::String(alert.getAlertType() == juce::MessageBoxIconType::InfoIcon ? "i" : "?");
        // Only the exclamation mark's box is trimmed, 8 units from the top and 2 from the bottom,
        // so the mark sits in the lower, wider part of the triangle.
        g.drawText(mark, icon.withTrimmedTop(warning ? 8.0f : 0.0f).withTrimmedBottom(warning ? 2.0f : 0.0f),
                   juce::Justification::centred, false);
        // The text starts at 81, past the whole icon space, whatever textArea's x was.
        textLeft = 1 + ICON_SPACE;
    }

    // The layout was made for this width by the window, so it lies inside the box.
    textLayout.draw(g, juce::Rectangle<int>(textLeft, TEXT_TOP, alert.getWidth() - textLeft - textArea.getX(),
                                            alert.getHeight() - TEXT_TOP)
                           .toFloat());
}

// Alerts get a taskbar entry and a drop shadow; no other window flags are set.
int DialogLAF::getAlertBoxWindowFlags()
{
    return juce::ComponentPeer::windowAppearsOnTaskbar | juce::ComponentPeer::windowHasDropShadow;
}

int DialogLAF::getAlertWindowButtonHeight()
{
    return 26;
}

juce::Font DialogLAF::getAlertWindowTitleFont()
{
    return monoFont(14.0f, juce::Font::bold);
}

juce::Font DialogLAF::getAlertWindowMessageFont()
{
    return monoFont(12.0f);
}

juce::Font DialogLAF::getAlertWindowFont()
{
    return monoFont(11.0f);
}

// Each button gets at least 84 units, otherwise its bold 11-unit label's width plus 28: a label
// measuring 70 gets 98.
juce::Array<int> DialogLAF::getWidthsForTextButtons(juce::AlertWindow&, const juce::Array<juce::TextButton*>& buttons)
{
    juce::Array<int> widths;
    const auto font = monoFont(11.0f, juce::Font::bold);
    for (auto* button : buttons)
        widths.add(juce::jmax(
            84, juce::roundToInt(juce::GlyphArrangement::getStringWidth(font, button->getButtonText())) + 28));
    return widths;
}

void DialogLAF::drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted, bool)
{
    g.setFont(monoFont(11.0f, juce::Font::bold));
    // The label turns cyan when the button is toggled on or hovered and is grey otherwise; the
    // pressed state is not used.
    g.setColour(button.getToggleState() || shouldDrawButtonAsHighlighted ? VT::Cyan : VT::TextGrey);
    // Fitted to a single line, so a long label is squeezed rather than wrapped.
    g.drawFittedText(button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred,
                     1);
}

juce::TextLayout DialogLAF::layoutTooltip(const juce::String& text)
{
    juce::AttributedString s;
    s.setJustification(juce::Justification::topLeft);
    s.append(text, monoFont(11.0f), VT::White);
    juce::TextLayout layout;
    // Wraps at 280 - 16 = 264 units, with the words spread evenly over the lines rather than
    // filling each line in turn.
    layout.createLayoutWithBalancedLineLengths(s, (float)TOOLTIP_MAX_WIDTH - 2.0f * TOOLTIP_PAD_X);
    return layout;
}

void DialogLAF::drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height)
{
    const juce::Rectangle<float> bounds(0.0f, 0.0f, (float)width, (float)height);
    g.setColour(findColour(juce::TooltipWindow::backgroundColourId));
    g.fillRect(bounds);
    g.setColour(findColour(juce::TooltipWindow::outlineColourId));
    g.drawRect(bounds, 1.0f);
    // The same layout getTooltipBounds measured, drawn inside the padding.
    layoutTooltip(text).draw(g, bounds.reduced(TOOLTIP_PAD_X, TOOLTIP_PAD_Y));
}

juce::Rectangle<int> DialogLAF::getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                                 juce::Rectangle<int> parentArea)
{
    const auto layout = layoutTooltip(tipText);
    // The layout's size plus padding on both sides, rounded up and one more: a layout 100.2 wide
    // gives ceil(116.2) + 1 = 118.
    const auto w = (int)std::ceil(layout.getWidth() + 2.0f * TOOLTIP_PAD_X) + 1;
    const auto h = (int)std::ceil(layout.getHeight() + 2.0f * TOOLTIP_PAD_Y) + 1;
    // Beside the pointer, on the side with more room, never over the pointer itself.
    const auto x = screenPos.x > parentArea.getCentreX() ? screenPos.x - (w + 12) : screenPos.x + 16;
    const auto y = screenPos.y > parentArea.getCentreY() ? screenPos.y - (h + 8) : screenPos.y + 18;
    // constrainedWithin moves the box back inside parentArea where it would stick out, so near an
    // edge it can overlap the pointer.
    return juce::Rectangle<int>(x, y, w, h).constrainedWithin(parentArea);
}
