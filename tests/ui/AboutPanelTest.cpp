/*
 * Tests the About panel that the editor opens from its menu. The first test checks that the panel
 * becomes the editor's frontmost child and covers the 700x490 window. It checks that the 400x290
 * card is centred at (150,100) with a 88x28 close button, and that the button uses the panel's own
 * look-and-feel. A second menu choice must reuse the same panel, and a snapshot must show the
 * dimmed backdrop and the card's colours at chosen points. The second test checks that a press
 * closes the panel only outside the card.
 */
#include "EditorFixture.h"

namespace
{
// Reads one pixel of a snapshot taken at scale 1, so image coordinates equal editor coordinates.
juce::Colour at(const juce::Image& image, int x, int y)
{
    return image.getPixelAt(x, y);
}
} // namespace

TEST_F(EditorFixture, AboutPanelCoversTheWindowWithTheCardAndCloseButtonInPlace)
{
    auto& p = openEditor();
    p.chooseMenuItem(EditorProbe::MENU_ABOUT);
    auto* panel = p.about();
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(panel->getParentComponent(), editor.get());
    EXPECT_EQ(editor->getChildComponent(editor->getNumChildComponents() - 1), panel) << "in front of all others";
    EXPECT_EQ(panel->getBounds(), juce::Rectangle<int>(0, 0, 700, 490));
    EXPECT_EQ(panel->getCardBounds(), juce::Rectangle<int>(150, 100, 400, 290));
    EXPECT_EQ(panel->getCloseButton().getBounds(), juce::Rectangle<int>(306, 346, 88, 28));
    EXPECT_EQ(panel->getCloseButton().getButtonText(), "CLOSE");
    EXPECT_NE(dynamic_cast<AboutPanel::AboutLAF*>(&panel->getCloseButton().getLookAndFeel()), nullptr);

    // A second "About..." opens nothing new.
    p.chooseMenuItem(EditorProbe::MENU_ABOUT);
    EXPECT_EQ(p.about(), panel);

    // A relayout keeps the panel spanning the editor's whole local area.
    editor->resized();
    EXPECT_EQ(panel->getBounds(), editor->getLocalBounds());

    const auto image = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    vtest::saveSnapshot(image, "about-panel");
    EXPECT_LE(at(image, 5, 5).getBrightness(), 0.03f) << "backdrop dims the window";
    EXPECT_EQ(at(image, 155, 240), juce::Colour(0xFF0D0D0D)) << "card face";
    EXPECT_EQ(at(image, 160, 120), juce::Colour(0xFF111111)) << "header band";
    EXPECT_EQ(at(image, 350, 144), juce::Colour(0xFF007755)) << "header rule";
    EXPECT_EQ(at(image, 200, 186), juce::Colour(0xFF1A1A1A)) << "first separator";
    EXPECT_EQ(at(image, 200, 256), juce::Colour(0xFF1A1A1A)) << "second separator";
    EXPECT_EQ(at(image, 310, 358), juce::Colour(0xFF111111)) << "close button face";
    // Column 150 is the card's left edge, so the border is drawn on the card's outermost pixels.
    EXPECT_EQ(at(image, 150, 240), juce::Colour(0xFF007755)) << "card border";
}

TEST_F(EditorFixture, AboutPanelClosesOnPressesOutsideTheCardOnly)
{
    auto& p = openEditor();
    struct Press
    {
        int x, y;
        bool closes;
    };
    // The card spans x 150..549 and y 100..389.
    const Press presses[] = {{150, 100, false}, {549, 389, false}, {350, 200, false}, {200, 198, false},
                             {149, 100, true},  {150, 99, true},   {550, 200, true},  {300, 390, true},
                             {5, 5, true},      {699, 489, true}};
    for (const auto& press : presses)
    {
        p.chooseMenuItem(EditorProbe::MENU_ABOUT);
        auto* panel = p.about();
        ASSERT_NE(panel, nullptr);
        // The press goes to whatever the window puts under that point, as a real click would.
        auto* target = editor->getComponentAt(press.x, press.y);
        ASSERT_TRUE(target == panel || panel->isParentOf(target)) << press.x << "," << press.y;
        // The panel sits at (0,0), so editor coordinates serve unchanged as panel coordinates.
        panel->mouseDown(mouseEventAt(*panel, {(float)press.x, (float)press.y}));
        // The card's own corner pixels (150,100) and (549,389) keep the panel, while one pixel
        // beyond either edge closes it.
        EXPECT_EQ(p.about() == nullptr, press.closes) << press.x << "," << press.y;
        if (p.about() != nullptr)
        {
            EXPECT_EQ(p.about(), panel);
        }
    }

    p.chooseMenuItem(EditorProbe::MENU_ABOUT);
    ASSERT_NE(p.about(), nullptr);
    click(p.about()->getCloseButton());
    EXPECT_EQ(p.about(), nullptr);
    // The close button also clears `about()`, and the editor is left with 43 children.
    EXPECT_EQ(editor->getNumChildComponents(), 43);
}
