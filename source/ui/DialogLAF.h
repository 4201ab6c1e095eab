#pragma once

#include "ui/IndustrialLAF.h"

// The look of what the window opens over itself: the preset dialogs, the alerts and the tooltips.
// Dark faces with a cyan outline, the window's monospaced type and its buttons; a warning's icon is
// a small amber triangle that stands inside the box, left of the text the box is sized to.
class DialogLAF : public IndustrialLAF
{
public:
    DialogLAF();
    ~DialogLAF() override;

    // Width the alert's layout keeps left of its text for an icon, and where the icon is drawn.
    static constexpr int ICON_SPACE = 80;
    static juce::Rectangle<int> alertIconArea();
    static constexpr int TOOLTIP_MAX_WIDTH = 280;

    void drawAlertBox(juce::Graphics& g, juce::AlertWindow& alert, const juce::Rectangle<int>& textArea,
                      juce::TextLayout& textLayout) override;
    int getAlertBoxWindowFlags() override;
    int getAlertWindowButtonHeight() override;
    juce::Font getAlertWindowTitleFont() override;
    juce::Font getAlertWindowMessageFont() override;
    juce::Font getAlertWindowFont() override;
    juce::Array<int> getWidthsForTextButtons(juce::AlertWindow& alert,
                                             const juce::Array<juce::TextButton*>& buttons) override;
    void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                        bool shouldDrawButtonAsDown) override;

    void drawTooltip(juce::Graphics& g, const juce::String& text, int width, int height) override;
    juce::Rectangle<int> getTooltipBounds(const juce::String& tipText, juce::Point<int> screenPos,
                                          juce::Rectangle<int> parentArea) override;

private:
    static juce::TextLayout layoutTooltip(const juce::String& text);
};
