// The window's refresh tick repaints the whole window from pictures of what did not change, with
// exactly the pixels of a full repaint.

#include "EditorFixture.h"
#include "UiTestHelpers.h"

#include "ui/IndustrialLAF.h"

namespace
{
// The window's look, counting the knobs and buttons it draws.
struct CountingLook : IndustrialLAF
{
    int knobs = 0, buttons = 0;
    void drawRotarySlider(juce::Graphics& g, int x, int y, int w, int h, float pos, float start, float end,
                          juce::Slider& s) override
    {
        ++knobs;
        IndustrialLAF::drawRotarySlider(g, x, y, w, h, pos, start, end, s);
    }
    void drawButtonBackground(juce::Graphics& g, juce::Button& b, const juce::Colour& c, bool over, bool down) override
    {
        ++buttons;
        IndustrialLAF::drawButtonBackground(g, b, c, over, down);
    }
};

juce::Image paintOf(juce::Component& c)
{
    auto image = uitest::blankImage(c.getWidth(), c.getHeight());
    juce::Graphics g(image);
    c.paintEntireComponent(g, true);
    return image;
}

} // namespace

TEST_F(EditorFixture, ATickPaintsOnlyWhatChangedWithThePixelsOfAFullRepaint)
{
    makePreparedProcessor();
    setPlainValue(*processor, "Glitch Prob", 0.6f);
    auto& p = openEditor();
    CountingLook look;
    editor->setLookAndFeel(&look);

    const auto render = [&](const char* name)
    {
        p.setPaintCache(true);
        const auto cached = uitest::renderComponent(*editor, juce::String("paint-cache-") + name);
        p.setPaintCache(false);
        const auto full = paintOf(*editor);
        p.setPaintCache(true);
        return std::make_pair(cached, full);
    };

    // Audio flowing: the scope, the grid and the CPU readout change.
    play(30);
    p.tickWithGrid();
    auto [cached, full] = render("audio");
    EXPECT_TRUE(uitest::sameImage(cached, full));

    // Idle: the next cached paint draws no knob and no button at all.
    p.tickWithGrid();
    paintOf(*editor);
    p.tickWithGrid();
    look.knobs = look.buttons = 0;
    const auto idle = paintOf(*editor);
    EXPECT_EQ(look.knobs, 0);
    EXPECT_EQ(look.buttons, 0);
    p.setPaintCache(false);
    EXPECT_TRUE(uitest::sameImage(idle, paintOf(*editor)));
    EXPECT_EQ(look.knobs, 13);
    p.setPaintCache(true);
    paintOf(*editor);

    // One knob moves: only it is drawn again, and the picture is still that of a full repaint.
    setPlainValue(*processor, "Chaos", 0.77f);
    p.tickWithGrid();
    look.knobs = look.buttons = 0;
    const auto moved = paintOf(*editor);
    EXPECT_EQ(look.knobs, 1);
    EXPECT_EQ(look.buttons, 0);
    p.setPaintCache(false);
    EXPECT_TRUE(uitest::sameImage(moved, paintOf(*editor)));

    editor->setLookAndFeel(nullptr);
    processor->releaseResources();
}

// While audio plays, the scope and the grid draw themselves on every tick, over the background
// copied out around them; beneath the scope nothing is copied, since it covers every whole device
// pixel there. A tick's repaint of the two over an old frame holding anything at all beneath them
// still gives the pixels of a full repaint, at every scale (edges on fractions of a pixel included).
TEST_F(EditorFixture, AnAudioTickDrawnOverAnyOldFrameEqualsAFullRepaintAtEveryScale)
{
    makePreparedProcessor();
    setPlainValue(*processor, "Glitch Prob", 0.6f);
    auto& p = openEditor();
    juce::RectangleList<int> displays(p.viewer().getBounds());
    displays.add(p.grid().getBounds());

    for (const float scale : {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 3.0f})
    {
        SCOPED_TRACE(scale);
        // The CPU readout stays as it is; the displays change.
        processor->cpuLoadPercent.store(3.2f);
        p.tickWithGrid();
        p.setPaintCache(true);
        auto frame = uitest::paintAt(*editor, scale);
        // What the window system's buffer may hold beneath the displays from an earlier frame.
        {
            juce::Graphics g(frame);
            g.setColour(juce::Colours::magenta);
            for (const auto& area : displays)
                g.fillRect((area.toFloat() * scale).getSmallestIntegerContainer());
        }
        play(10);
        processor->cpuLoadPercent.store(3.2f);
        p.tickWithGrid();
        uitest::paintAt(*editor, scale, frame, displays);
        p.setPaintCache(false);
        EXPECT_TRUE(uitest::sameImage(frame, uitest::paintAt(*editor, scale)));
    }
    processor->releaseResources();
}
