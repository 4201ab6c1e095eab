#include "EditorFixture.h"

#include "ui/Palette.h"
#include "ui/WindowScale.h"

#include <dlfcn.h>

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
    // Whatever the window adds around the editor (the bar with Options, the title and the close
    // button, the framework's note that the input is muted, its border) grows with it: at 2x the bar
    // is twice as high.
    const int aroundWidth = plain->getWidth() - 700, aroundHeight = plain->getHeight() - 490;
    EXPECT_GE(aroundHeight, 20) << "no bar above the editor";
    const std::pair<int, float> dpis[] = {{144, 1.5f}, {192, 2.0f}};
    for (const auto& [dpi, scale] : dpis)
    {
        const auto size = standaloneWindowAt(dpi);
        ASSERT_TRUE(size.has_value()) << dpi;
        std::cout << "Xft.dpi " << dpi << ": window " << size->getWidth() << " x " << size->getHeight() << "\n";
        EXPECT_EQ(size->getWidth(), juce::roundToInt((float)(700 + aroundWidth) * scale)) << dpi;
        EXPECT_EQ(size->getHeight(), juce::roundToInt((float)(490 + aroundHeight) * scale)) << dpi;
    }
}

namespace
{
// The place and size of the top-level window whose name is `name`, as the window tree lists it:
//      0x200013 "Audio/MIDI Settings": ("Vortrel" "Vortrel")  502x197+549+502  +549+502
std::optional<juce::Rectangle<int>> listedWindow(const juce::String& name)
{
    for (const auto& line : juce::StringArray::fromLines(output({"xwininfo", "-root", "-tree"})))
        if (line.contains("\"" + name + "\": ("))
        {
            const auto geometry = line.fromLastOccurrenceOf(")", false, false).trim();
            const auto size = geometry.upToFirstOccurrenceOf("+", false, false);
            const auto place = geometry.fromFirstOccurrenceOf("+", false, false);
            return juce::Rectangle<int>(place.upToFirstOccurrenceOf("+", false, false).getIntValue(),
                                        place.fromFirstOccurrenceOf("+", false, false).getIntValue(),
                                        size.upToFirstOccurrenceOf("x", false, false).getIntValue(),
                                        size.fromFirstOccurrenceOf("x", false, false).getIntValue());
        }
    return std::nullopt;
}

// The framework's Audio/MIDI Settings dialog on screen, opened from the window's note that the input
// is muted (as with no sound card and no JACK server), with the desktop's "Xft.dpi" at `dpi`.
std::optional<juce::Rectangle<int>> settingsDialogAt(int dpi, float scale)
{
    run({"xprop", "-root", "-f", "RESOURCE_MANAGER", "8s", "-set", "RESOURCE_MANAGER",
         "Xft.dpi:\t" + juce::String(dpi) + "\n"});
    juce::ChildProcess standalone;
    std::optional<juce::Rectangle<int>> dialog;
    if (standalone.start(juce::StringArray{juce::String(VORTREL_STANDALONE_APP)}, 0))
    {
        for (int i = 0; i < 100 && !windowListed("Vortrel"); ++i)
            juce::Thread::sleep(100);
        juce::Thread::sleep(1000);
        if (const auto window = listedWindow("Vortrel"))
        {
            // The note's "Settings..." button: 5 units in from its right end, 70 wide, in the note's
            // 30 units below the border and the 26-unit bar.
            const auto x = window->getRight() - juce::roundToInt(41.0f * scale);
            const auto y = window->getY() + juce::roundToInt(42.0f * scale);
            run({"xdotool", "mousemove", juce::String(x), juce::String(y), "click", "1"});
            for (int i = 0; i < 30 && !dialog; ++i)
            {
                juce::Thread::sleep(100);
                dialog = listedWindow("Audio/MIDI Settings");
            }
            juce::Thread::sleep(500); // it takes the window's scale once it has the focus
            dialog = listedWindow("Audio/MIDI Settings");
        }
        standalone.kill();
        standalone.waitForProcessToFinish(5000);
    }
    run({"xprop", "-root", "-remove", "RESOURCE_MANAGER"});
    return dialog;
}
} // namespace

TEST_F(EditorFixture, StandaloneSettingsDialogOpensAtTheWindowsScale)
{
    VORTREL_NEED_DISPLAY();
    VORTREL_NEED(onPath("xprop") && onPath("xwininfo") && onPath("xdotool"), "xprop, xwininfo and xdotool");
    VORTREL_NEED(juce::File(VORTREL_STANDALONE_APP).existsAsFile(), "the built standalone app");

    WindowScale::desktopFactor(); // read before the resources change, as above
    const auto plain = settingsDialogAt(96, 1.0f);
    ASSERT_TRUE(plain.has_value()) << "no Audio/MIDI Settings dialog at 1x";
    const std::pair<int, float> dpis[] = {{144, 1.5f}, {192, 2.0f}};
    for (const auto& [dpi, scale] : dpis)
    {
        const auto scaled = settingsDialogAt(dpi, scale);
        ASSERT_TRUE(scaled.has_value()) << dpi;
        std::cout << "Xft.dpi " << dpi << ": Audio/MIDI Settings " << scaled->getWidth() << " x " << scaled->getHeight()
                  << "\n";
        EXPECT_NEAR(scaled->getWidth(), (float)plain->getWidth() * scale, 2.0f) << dpi; // whole pixels
        EXPECT_NEAR(scaled->getHeight(), (float)plain->getHeight() * scale, 2.0f) << dpi;
    }
}

namespace
{
// Gives the window `windowId` (as xwininfo lists it) another size through the X server, as a window
// manager forcing a size does. False when the X library is not found.
bool resizeWindow(const juce::String& windowId, int width, int height)
{
    void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
    if (x11 == nullptr)
        return false;
    const auto open = reinterpret_cast<void* (*)(const char*)>(dlsym(x11, "XOpenDisplay"));
    const auto resize =
        reinterpret_cast<int (*)(void*, unsigned long, unsigned, unsigned)>(dlsym(x11, "XResizeWindow"));
    const auto sync = reinterpret_cast<int (*)(void*, int)>(dlsym(x11, "XSync"));
    const auto close = reinterpret_cast<int (*)(void*)>(dlsym(x11, "XCloseDisplay"));
    if (open == nullptr || resize == nullptr || sync == nullptr || close == nullptr)
        return false;
    void* display = open(nullptr);
    if (display == nullptr)
        return false;
    resize(display, (unsigned long)windowId.getHexValue64(), (unsigned)width, (unsigned)height);
    sync(display, 0);
    close(display);
    return true;
}

// The X window id of the top-level window named "Vortrel" as the window tree lists it.
juce::String standaloneWindowId()
{
    for (const auto& line : juce::StringArray::fromLines(output({"xwininfo", "-root", "-tree"})))
        if (line.contains("\"Vortrel\": (\"Vortrel\""))
            return line.trim().upToFirstOccurrenceOf(" ", false, false);
    return {};
}

// The size of the top-level window named "Vortrel" as the window tree lists it.
std::optional<juce::Rectangle<int>> standaloneWindowSize()
{
    // The tree lists it as: 0x200006 "Vortrel": ("Vortrel" "Vortrel")  1402x1038+0+0  +0+0
    for (const auto& line : juce::StringArray::fromLines(output({"xwininfo", "-root", "-tree"})))
        if (line.contains("\"Vortrel\": (\"Vortrel\""))
        {
            const auto geometry = line.fromLastOccurrenceOf(")", false, false).trim();
            const auto size = geometry.upToFirstOccurrenceOf("+", false, false);
            const auto place = geometry.fromFirstOccurrenceOf("+", false, false);
            return juce::Rectangle<int>(place.upToFirstOccurrenceOf("+", false, false).getIntValue(),
                                        place.fromFirstOccurrenceOf("+", false, false).getIntValue(),
                                        size.upToFirstOccurrenceOf("x", false, false).getIntValue(),
                                        size.fromFirstOccurrenceOf("x", false, false).getIntValue());
        }
    return std::nullopt;
}
} // namespace

TEST_F(EditorFixture, StandaloneWindowForcedToASmallerSizeShowsTheWholeDesignScaledToFit)
{
    VORTREL_NEED_DISPLAY();
    VORTREL_NEED(onPath("import") && onPath("xwininfo"), "imagemagick's import and xwininfo");
    VORTREL_NEED(juce::File(VORTREL_STANDALONE_APP).existsAsFile(), "the built standalone app");

    placeStandaloneWindowAtTopLeft();
    juce::ChildProcess standalone;
    ASSERT_TRUE(standalone.start(juce::StringArray{juce::String(VORTREL_STANDALONE_APP)}, 0));
    for (int i = 0; i < 100 && !windowListed("Vortrel"); ++i)
        juce::Thread::sleep(100);
    juce::Thread::sleep(1000);
    const auto natural = standaloneWindowSize();
    ASSERT_TRUE(natural.has_value()) << "the standalone window never appeared";
    const int aroundWidth = natural->getWidth() - 700, aroundHeight = natural->getHeight() - 490;

    // Narrower and lower than the design: it must shrink to fit, not be cut.
    const int width = 600, height = 380;
    const auto windowId = standaloneWindowId();
    ASSERT_TRUE(windowId.startsWith("0x")) << windowId;
    ASSERT_TRUE(resizeWindow(windowId, width, height));
    juce::Thread::sleep(1500); // the window lays itself out again and repaints
    const auto forced = standaloneWindowSize();
    const auto shot = juce::File(VORTREL_SNAPSHOT_DIR).getChildFile("standalone-forced-screen.png");
    const bool captured = run({"import", "-window", "root", shot.getFullPathName()});
    standalone.kill();
    standalone.waitForProcessToFinish(5000);
    ASSERT_TRUE(forced.has_value());
    EXPECT_EQ(forced->getWidth(), width) << "the window keeps the size it was given";
    EXPECT_EQ(forced->getHeight(), height);
    ASSERT_TRUE(captured);
    const auto screen = juce::ImageFileFormat::loadFrom(shot);
    ASSERT_TRUE(screen.isValid());

    // The design at the fitting scale, whole inside the window: its fills where the fit puts them,
    // the right-hand panels and the footer included. What the window adds around the design (title
    // bar, the framework's bar above it) is scaled with it when it belongs to the content.
    vtest::saveSnapshot(screen.getClippedImage(*forced), "standalone-forced");
    const struct
    {
        float x, y;
        juce::Colour colour;
    } marks[] = {// the upper panels' inner corners pin the scale and the place; the rest the whole design
                 {3, 182, VTCol::InputBg},     {696, 182, VTCol::OutputBg},         {3, 291, VTCol::InputBg},
                 {696, 291, VTCol::OutputBg},  {400, 8, juce::Colour(0xFF141414)},  {400, 300, VTCol::DecimBg},
                 {680, 300, VTCol::StutterBg}, {690, 483, juce::Colour(0xFF0A0A0A)}};
    std::optional<juce::Rectangle<float>> found;
    for (const int aboveDesign : {30, 0}) // the framework's bar about the muted input above the design, or none
    {
        const float scale = juce::jmin((float)(width - aroundWidth) / 700.0f,
                                       (float)(height - aroundHeight + aboveDesign) / (490.0f + aboveDesign));
        for (int oy = forced->getY(); oy < forced->getBottom() && !found; ++oy)
            for (int ox = forced->getX(); ox < forced->getRight() && !found; ++ox)
            {
                bool all = true;
                for (const auto& mark : marks)
                    all = all && screen.getPixelAt(ox + juce::roundToInt(mark.x * scale),
                                                   oy + juce::roundToInt(mark.y * scale))
                                         .getARGB() == mark.colour.getARGB();
                if (all)
                    found = juce::Rectangle<float>((float)ox, (float)oy, 700.0f * scale, 490.0f * scale);
            }
    }
    ASSERT_TRUE(found.has_value()) << "no design scaled to fit the forced window";
    EXPECT_TRUE(forced->toFloat().expanded(1.0f).contains(*found)) << found->toString();
    // The height limits the fit here: the margins lie left and right, equal within the rounding.
    EXPECT_LE(std::abs((found->getX() - (float)forced->getX()) - ((float)forced->getRight() - found->getRight())), 3.0f)
        << found->toString();
}
