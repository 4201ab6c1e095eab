#include "EditorFixture.h"

#include "ui/Palette.h"

namespace
{
bool onPath(const char* tool)
{
    juce::ChildProcess which;
    return which.start(juce::StringArray{"sh", "-c", juce::String("command -v ") + tool}) &&
           which.waitForProcessToFinish(5000) && which.getExitCode() == 0;
}

bool run(const juce::StringArray& command, int timeoutMs = 20000)
{
    juce::ChildProcess process;
    return process.start(command) && process.waitForProcessToFinish(timeoutMs) && process.getExitCode() == 0;
}

bool windowListed(const juce::String& name)
{
    juce::ChildProcess tree;
    if (!tree.start(juce::StringArray{"xwininfo", "-root", "-tree"}))
        return false;
    return tree.readAllProcessOutput().contains("\"" + name + "\"");
}

// Where in `screen` the editor's top-left corner lies: found by the background's fixed colours.
std::optional<juce::Point<int>> findEditor(const juce::Image& screen)
{
    const struct
    {
        int x, y;
        juce::Colour colour;
    } marks[] = {
        {400, 2, juce::Colour(0xFF141414)}, {345, 40, juce::Colour(0xFF0A0E0E)}, {2, 56, VTCol::SepLine},
        {150, 185, VTCol::InputBg},         {0, 250, VTCol::InputBdr},           {699, 250, VTCol::OutputBdr},
        {680, 300, VTCol::StutterBg},       {350, 476, VTCol::SepLine},          {10, 489, juce::Colour(0xFF0A0A0A)}};
    for (int oy = 0; oy + 490 <= screen.getHeight(); ++oy)
        for (int ox = 0; ox + 700 <= screen.getWidth(); ++ox)
        {
            bool all = true;
            for (const auto& mark : marks)
                if (screen.getPixelAt(ox + mark.x, oy + mark.y).getARGB() != mark.colour.getARGB())
                {
                    all = false;
                    break;
                }
            if (all)
                return juce::Point<int>(ox, oy);
        }
    return std::nullopt;
}
} // namespace

TEST_F(EditorFixture, StandaloneWindowOnScreenMatchesTheOffscreenRender)
{
    VORTREL_NEED_DISPLAY();
    VORTREL_NEED(onPath("import") && onPath("xwininfo"), "imagemagick's import and xwininfo");
    const juce::File app(VORTREL_STANDALONE_APP);
    VORTREL_NEED(app.existsAsFile(), "the built standalone app");

    // The reference: the same editor, rendered offscreen.
    openEditor();
    const auto reference = editor->createComponentSnapshot(editor->getLocalBounds(), true, 1.0f);
    closeEditor();

    juce::ChildProcess standalone;
    ASSERT_TRUE(standalone.start(juce::StringArray{app.getFullPathName()}, 0));
    bool shown = false;
    for (int i = 0; i < 100 && !shown; ++i)
    {
        juce::Thread::sleep(100);
        shown = windowListed("Vortrel");
    }
    juce::Thread::sleep(1500); // first paints and a few refresh ticks
    const auto shot = juce::File(VORTREL_SNAPSHOT_DIR).getChildFile("standalone-screen.png");
    shot.getParentDirectory().createDirectory();
    const bool captured = run({"import", "-window", "root", shot.getFullPathName()});
    standalone.kill();
    ASSERT_TRUE(shown) << "the standalone window never appeared";
    ASSERT_TRUE(captured);

    const auto screen = juce::ImageFileFormat::loadFrom(shot);
    ASSERT_TRUE(screen.isValid());
    const auto origin = findEditor(screen);
    ASSERT_TRUE(origin.has_value()) << "no 700x490 editor found on screen";
    vtest::saveSnapshot(screen.getClippedImage({origin->x, origin->y, 700, 490}), "standalone-window");

    // The regions the design fixes (the CPU readout, the preset name and the live parts vary).
    const juce::Rectangle<int> regions[] = {
        {0, 0, 600, 26},   // header band and title
        {0, 26, 700, 4},   // preset band above the buttons
        {0, 52, 700, 5},   // preset band below them and separator 56
        {0, 177, 700, 19}, // separator 177, the upper panels' tops, titles and rules
        {0, 294, 700, 18}, // separator 294, the gap row, the lower panels' tops, titles and rules
        {0, 384, 700, 3},  // the lower panels' bottoms and separator 386
        {0, 424, 700, 1},  // separator 424
        {0, 476, 700, 14}, // separator 476 and the footer
    };
    int compared = 0, differing = 0;
    for (const auto& region : regions)
        for (int y = region.getY(); y < region.getBottom(); ++y)
            for (int x = region.getX(); x < region.getRight(); ++x)
            {
                const auto a = screen.getPixelAt(origin->x + x, origin->y + y);
                const auto b = reference.getPixelAt(x, y);
                ++compared;
                if (std::abs(a.getRed() - b.getRed()) > 3 || std::abs(a.getGreen() - b.getGreen()) > 3 ||
                    std::abs(a.getBlue() - b.getBlue()) > 3)
                    ++differing;
            }
    EXPECT_LE(differing, compared / 200) << differing << " of " << compared << " pixels differ";
}
