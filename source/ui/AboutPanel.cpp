/*
 * Draws the "About" overlay and runs its close behaviour. paint() fills the whole panel with the
 * backdrop and draws a fixed 400×290 card centred by getCardBounds(). resized() places the close
 * button from the same card origin, so the button and the painted card stay lined up at any panel
 * size. The panel is closed through onClose, either by the button or by a press that misses the
 * card; the owner supplies onClose and decides what closing does.
 */
#include "ui/AboutPanel.h"

#include "ui/Brand.h"

namespace
{
const juce::Colour BACKDROP{0xC7000000};
const juce::Colour GLOW{0xFF00FFCC};
const juce::Colour CARD_FACE{0xFF0D0D0D};
const juce::Colour CARD_BORDER{0xFF007755};
const juce::Colour BAND_FACE{0xFF111111};
const juce::Colour BUTTON_FACE_OVER{0xFF1A1A1A};
const juce::Colour SEPARATOR{0xFF1A1A1A};
const juce::Colour VALUE_TEXT{0xFF00FFCC};
const juce::Colour TITLE_GLOW{0x0F00FFCC};
const juce::Colour DESCRIPTION_TEXT{0xFF888888};
const juce::Colour ROW_LABEL{0xFF555555};

// Alpha of the glow ring i pixels outside the card, for i = 1..10: it fades toward the card.
constexpr juce::uint8 GLOW_ALPHAS[11] = {0, 0x03, 0x06, 0x09, 0x0C, 0x0F, 0x12, 0x15, 0x18, 0x1C, 0x1F};

// Every text on the card uses this helper, so all of it is set in the platform's default
// monospaced face.
juce::Font mono(float height, int style = juce::Font::plain)
{
    return juce::Font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), height, style));
}
} // namespace

void AboutPanel::AboutLAF::drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour&,
                                                bool shouldDrawButtonAsHighlighted, bool)
{
    // The half-pixel inset puts the 1-pixel outline on pixel centres so it draws sharp. jmax keeps
    // the size from going negative on a button less than 1 pixel across. For the 88×28 close
    // button the area is (0.5, 0.5, 87, 27).
    const juce::Rectangle<float> area(0.5f, 0.5f, (float)juce::jmax(button.getWidth() - 1, 0),
                                      (float)juce::jmax(button.getHeight() - 1, 0));
    g.setColour(shouldDrawButtonAsHighlighted ? BUTTON_FACE_OVER : BAND_FACE);
    g.fillRoundedRectangle(area, 3.0f);
    g.setColour(CARD_BORDER);
    g.drawRoundedRectangle(area, 3.0f, 1.0f);
}

void AboutPanel::AboutLAF::drawButtonText(juce::Graphics& g, juce::TextButton& button,
                                          bool shouldDrawButtonAsHighlighted, bool)
{
    g.setFont(mono(11.0f));
    g.setColour(shouldDrawButtonAsHighlighted ? VALUE_TEXT : DESCRIPTION_TEXT);
    g.drawFittedText(button.getButtonText(), 0, 0, button.getWidth(), button.getHeight(), juce::Justification::centred,
                     1);
}

AboutPanel::AboutPanel()
{
    closeButton.onClick = [this]
    {
        // onClose may destroy this panel; nothing here touches it afterwards.
        if (onClose)
            onClose();
    };
    closeButton.setLookAndFeel(&aboutLAF);
    addAndMakeVisible(closeButton);
    // The panel takes the clicks itself, so a press on the backdrop reaches mouseDown here instead
    // of the editor underneath.
    setInterceptsMouseClicks(true, true);
}

AboutPanel::~AboutPanel()
{
    // Detaches the button from aboutLAF before the members are destroyed, so the button never
    // holds a look-and-feel that is already gone.
    closeButton.setLookAndFeel(nullptr);
}

juce::Rectangle<int> AboutPanel::getCardBounds() const
{
    // Integer halving centres the card. A panel 801 wide puts it at x 200. In a panel smaller than
    // the card the origin goes negative, and the card overhangs both sides evenly.
    return {(getWidth() - CARD_WIDTH) / 2, (getHeight() - CARD_HEIGHT) / 2, CARD_WIDTH, CARD_HEIGHT};
}

void AboutPanel::mouseDown(const juce::MouseEvent& event)
{
    // Presses on the card, away from the button, do nothing; only the backdrop closes the panel.
    if (getCardBounds().contains(event.getPosition()))
        return;
    if (onClose)
        onClose();
}

void AboutPanel::resized()
{
    const auto card = getCardBounds();
    // 156 + 88/2 = 200, which is half of CARD_WIDTH, so the button is centred. Its bottom edge at
    // 246 + 28 = 274 leaves 16 pixels above the card's bottom edge at 290.
    closeButton.setBounds(card.getX() + 156, card.getY() + 246, 88, 28);
}

void AboutPanel::paint(juce::Graphics& g)
{
    const auto card = getCardBounds();
    const int px = card.getX();
    const int py = card.getY();
    const auto fx = (float)px;
    const auto fy = (float)py;

    g.fillAll(BACKDROP);

    // The rings are drawn from the largest down, each smaller one over the bigger ones, so their
    // alpha adds up toward the card. The pixel just outside the card gets all ten rings, the
    // outermost only ring 10, and index 0 is never used. The card is drawn over the inside
    // afterwards.
    for (int i = 10; i >= 1; --i)
    {
        g.setColour(GLOW.withAlpha(GLOW_ALPHAS[i]));
        g.fillRoundedRectangle(fx - (float)i, fy - (float)i, (float)(CARD_WIDTH + 2 * i), (float)(CARD_HEIGHT + 2 * i),
                               8.0f);
    }

    g.setColour(CARD_FACE);
    g.fillRoundedRectangle(fx, fy, (float)CARD_WIDTH, (float)CARD_HEIGHT, 6.0f);
    g.setColour(CARD_BORDER);
    g.drawRoundedRectangle(fx + 0.5f, fy + 0.5f, (float)CARD_WIDTH - 1.0f, (float)CARD_HEIGHT - 1.0f, 6.0f, 1.0f);

    juce::Path band;
    // Only the top two corners are rounded, matching the card's top edge, while the band stays
    // square where it meets the 1-pixel line at y 44.
    band.addRoundedRectangle(fx, fy, (float)CARD_WIDTH, 44.0f, 6.0f, 6.0f, true, true, false, false);
    g.setColour(BAND_FACE);
    g.fillPath(band);
    g.setColour(CARD_BORDER);
    g.fillRect(px, py + 44, CARD_WIDTH, 1);

    const juce::String title(VTBrand::PRODUCT_TITLE);
    g.setFont(mono(16.0f, juce::Font::bold));
    g.setColour(TITLE_GLOW);
    // Two faint copies 2 pixels to either side, with the solid title drawn over them, give the
    // title a sideways glow.
    g.drawText(title, px - 2, py, CARD_WIDTH, 44, juce::Justification::centred, true);
    g.drawText(title, px + 2, py, CARD_WIDTH, 44, juce::Justification::centred, true);
    g.setColour(VALUE_TEXT);
    g.drawText(title, px, py, CARD_WIDTH, 44, juce::Justification::centred, true);

    g.setFont(mono(11.0f));
    g.setColour(DESCRIPTION_TEXT);
    // The width 352 is CARD_WIDTH minus a 24-pixel margin on each side, as for the separators
    // below.
    g.drawFittedText("Glitch / stutter / decimator effect plugin.", px + 24, py + 60, 352, 18,
                     juce::Justification::centredLeft, 1);

    g.setColour(SEPARATOR);
    g.fillRect(px + 24, py + 86, 352, 1);

    const std::pair<const char*, const char*> rows[] = {
        {"Design e DSP", VTBrand::AUTHOR}, {"Company", VTBrand::MAKER}, {"Website", VTBrand::WEB_HOST}};
    g.setFont(mono(10.0f));
    // The rows sit at y 98, 116 and 134, each 15 high, so the last one ends at 149, before the
    // separator at 156.
    int y = py + 98;
    for (const auto& [label, value] : rows)
    {
        g.setColour(ROW_LABEL);
        g.drawText(label, px + 24, y, 176, 15, juce::Justification::centredLeft, true);
        g.setColour(VALUE_TEXT);
        g.drawText(value, px + 200, y, 176, 15, juce::Justification::centredLeft, true);
        y += 18;
    }

    g.setColour(SEPARATOR);
    g.fillRect(px + 24, py + 156, 352, 1);

    // The badge's right edge is 320 + 56 = 376, on the same 24-pixel right margin as the text.
    const juce::Rectangle<float> badge(fx + 320.0f, fy + 166.0f, 56.0f, 16.0f);
    g.setColour(BAND_FACE);
    g.fillRoundedRectangle(badge, 2.0f);
    g.setColour(CARD_BORDER);
    g.drawRoundedRectangle(badge, 2.0f, 1.0f);
    g.setFont(mono(9.0f));
    g.setColour(VALUE_TEXT);
    g.drawText(VTBrand::VERSION_TEXT, badge, juce::Justification::centred, true);
}
