#include "EditorFixture.h"

#include "ui/Palette.h"
#include "ui/WindowScale.h"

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

juce::String output(const juce::StringArray& command)
{
    juce::ChildProcess process;
    if (!process.start(command))
        return {};
    auto text = process.readAllProcessOutput();
    process.waitForProcessToFinish(5000);
    return text;
}

bool windowListed(const juce::String& name)
{
    juce::ChildProcess tree;
    if (!tree.start(juce::StringArray{"xwininfo", "-root", "-tree"}))
        return false;
    return tree.readAllProcessOutput().contains("\"" + name + "\"");
}

// Where in `screen` the editor's top-left corner lies: found by the background's fixed colours.
// The app's own settings (~/.config/Vortrel.settings) with its window's place.
void placeStandaloneWindowAtTopLeft()
{
    const auto file =
        juce::File::getSpecialLocation(juce::File::userHomeDirectory).getChildFile(".config/Vortrel.settings");
    file.getParentDirectory().createDirectory();
    file.replaceWithText("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<PROPERTIES>\n"
                         "  <VALUE name=\"windowX\" val=\"0\"/>\n  <VALUE name=\"windowY\" val=\"0\"/>\n"
                         "</PROPERTIES>\n");
}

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

    // The app opens its window at the top left, away from the virtual screen's pointer in its middle,
    // so that no tip covers what is compared.
    placeStandaloneWindowAtTopLeft();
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
        {0, 0, 600, 26},     // header band and title
        {0, 26, 700, 4},     // preset band above the buttons
        {0, 52, 700, 5},     // preset band below them and separator 56
        {0, 177, 700, 19},   // separator 177, the upper panels' tops, titles and rules
        {0, 294, 700, 18},   // separator 294, the gap row, the lower panels' tops, titles and rules
        {0, 384, 700, 3},    // the lower panels' bottoms and separator 386
        {0, 424, 700, 1},    // separator 424
        {0, 476, 700, 1},    // separator 476
        {548, 477, 152, 13}, // the footer's maker text (its left part says that no audio device opened)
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

    // With no sound card and no JACK server the footer says so, in one line.
    int notice = 0;
    for (int y = 477; y < 489; ++y)
        for (int x = 8; x < 548; ++x)
            notice += screen.getPixelAt(origin->x + x, origin->y + y).getRed() > 0x80 ? 1 : 0;
    EXPECT_GT(notice, 100) << "no line about the audio device";
}

namespace
{
// The standalone app's window size with the desktop's "Xft.dpi" set to `dpi` in the X resources,
// as KDE, XFCE and most window managers set it; nothing when no window came up.
std::optional<juce::Rectangle<int>> standaloneWindowAt(int dpi)
{
    run({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
         "Xft.dpi:\t" + juce::String(dpi) + "\n"});
    juce::ChildProcess standalone;
    std::optional<juce::Rectangle<int>> size;
    if (standalone.start(juce::StringArray{juce::String(VORTREL_STANDALONE_APP)}, 0))
    {
        for (int i = 0; i < 100 && !windowListed("Vortrel"); ++i)
            juce::Thread::sleep(100);
        juce::Thread::sleep(1000); // the window takes its scale once it is on screen
        // The tree lists it as: 0x200006 "Vortrel": ("Vortrel" "Vortrel")  1402x1038+0+0  +0+0
        for (const auto& line : juce::StringArray::fromLines(output({"xwininfo", "-root", "-tree"})))
            if (line.contains("\"Vortrel\": (\"Vortrel\""))
            {
                const auto geometry =
                    line.fromLastOccurrenceOf(")", false, false).trim().upToFirstOccurrenceOf("+", false, false);
                size = juce::Rectangle<int>(geometry.upToFirstOccurrenceOf("x", false, false).getIntValue(),
                                            geometry.fromFirstOccurrenceOf("x", false, false).getIntValue());
            }
        standalone.kill();
        standalone.waitForProcessToFinish(5000);
    }
    run({"xprop", "-root", "-remove", "RESOURCE_MANAGER"});
    return size;
}
} // namespace

TEST_F(EditorFixture, StandaloneWindowGrowsWithTheDesktopsDpi)
{
    VORTREL_NEED_DISPLAY();
    VORTREL_NEED(onPath("xprop") && onPath("xwininfo"), "xprop and xwininfo");
    VORTREL_NEED(juce::File(VORTREL_STANDALONE_APP).existsAsFile(), "the built standalone app");

    // This test program reads the resources once, before they are changed for the app.
    WindowScale::desktopFactor();
    const auto plain = standaloneWindowAt(96);
    ASSERT_TRUE(plain.has_value()) << "the standalone window never appeared";
    // Whatever the window adds around the editor (its menu bar) stays as it is.
    const int aroundWidth = plain->getWidth() - 700, aroundHeight = plain->getHeight() - 490;
    const std::pair<int, float> dpis[] = {{144, 1.5f}, {192, 2.0f}};
    for (const auto& [dpi, scale] : dpis)
    {
        const auto size = standaloneWindowAt(dpi);
        ASSERT_TRUE(size.has_value()) << dpi;
        std::cout << "Xft.dpi " << dpi << ": window " << size->getWidth() << " x " << size->getHeight() << "\n";
        EXPECT_EQ(size->getWidth() - aroundWidth, juce::roundToInt(700 * scale)) << dpi;
        EXPECT_EQ(size->getHeight() - aroundHeight, juce::roundToInt(490 * scale)) << dpi;
    }
}
