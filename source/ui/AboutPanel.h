#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>

// The overlay that "About..." lays over the whole editor: a dimmed backdrop and a centred card with
// the product, its maker and author, closed by its button or by a press outside the card.
class AboutPanel : public juce::Component
{
public:
    // Look of the card's "CLOSE" button only.
    class AboutLAF : public juce::LookAndFeel_V4
    {
    public:
        void drawButtonBackground(juce::Graphics& g, juce::Button& button, const juce::Colour& backgroundColour,
                                  bool shouldDrawButtonAsHighlighted, bool shouldDrawButtonAsDown) override;
        void drawButtonText(juce::Graphics& g, juce::TextButton& button, bool shouldDrawButtonAsHighlighted,
                            bool shouldDrawButtonAsDown) override;
    };

    static constexpr int CARD_WIDTH = 400;
    static constexpr int CARD_HEIGHT = 290;

    AboutPanel();
    ~AboutPanel() override;

    void mouseDown(const juce::MouseEvent& event) override;
    void paint(juce::Graphics& g) override;
    void resized() override;

    // The card's bounds in the panel's coordinates; everything outside it is backdrop.
    juce::Rectangle<int> getCardBounds() const;
    juce::TextButton& getCloseButton() noexcept { return closeButton; }

    std::function<void()> onClose;

private:
    AboutLAF aboutLAF;
    juce::TextButton closeButton{"CLOSE"};

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(AboutPanel)
};
