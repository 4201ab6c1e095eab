// The window's size: the factor rule, the user's choice kept in the settings file and shared by
// every open window, and the design drawn at 1.5 and 2 with the pixels the cache and a full paint
// agree on, where the scale puts them.

#include "EditorFixture.h"
#include "UiTestHelpers.h"

#include "standalone/FitToWindow.h"
#include "ui/Palette.h"
#include "ui/UserSettings.h"
#include "ui/WindowScale.h"

#include <cmath>
#include <functional>

namespace
{
// The device pixel that lies wholly inside the design pixel (x, y) at `scale`.
juce::Colour designPixel(const juce::Image& image, float scale, int x, int y)
{
    return image.getPixelAt((int)std::floor(((float)x + 0.5f) * scale), (int)std::floor(((float)y + 0.5f) * scale));
}
} // namespace

TEST(WindowScaleRule, UserBeforeHostBeforeDesktopAndDpiInQuarters)
{
    const struct
    {
        float user, host, desktop, expected;
    } rule[] = {{1.5f, 2.0f, 3.0f, 1.5f},
                {0.0f, 2.0f, 3.0f, 2.0f},
                {0.0f, 0.0f, 1.75f, 1.75f},
                {0.0f, 0.0f, 0.0f, 1.0f},
                {-1.0f, -2.0f, 1.25f, 1.25f}};
    for (const auto& r : rule)
        EXPECT_FLOAT_EQ(WindowScale::choose(r.user, r.host, r.desktop), r.expected)
            << r.user << " " << r.host << " " << r.desktop;

    const std::pair<double, float> dpi[] = {{96.0, 1.0f},  {120.0, 1.25f}, {144.0, 1.5f}, {168.0, 1.75f},
                                            {192.0, 2.0f}, {240.0, 2.5f},  {288.0, 3.0f}, {110.0, 1.25f},
                                            {400.0, 3.0f}, {72.0, 1.0f},   {0.0, 1.0f},   {-96.0, 1.0f}};
    for (const auto& [dotsPerInch, factor] : dpi)
        EXPECT_FLOAT_EQ(WindowScale::fromDpi(dotsPerInch), factor) << dotsPerInch;
    EXPECT_FLOAT_EQ(WindowScale::fromDpi(std::nan("")), 1.0f);

    // The X resources as a desktop leaves them, read the same under a comma-decimal language.
    vtest::CommaDecimalLocale german;
    const std::pair<const char*, std::optional<double>> resources[] = {
        {"Xft.antialias:\t1\nXft.dpi:\t192\nXft.hinting:\t1\n", 192.0},
        {"Xft.dpi:\t144.5\n", 144.5},
        {"Xcursor.size:\t24\n", std::nullopt},
        {"Xft.dpi:\tlarge\n", std::nullopt},
        {"Xft.dpi:\t-96\n", std::nullopt},
        {"", std::nullopt},
        {nullptr, std::nullopt}};
    for (const auto& [text, expected] : resources)
        EXPECT_EQ(WindowScale::xftDpiIn(text), expected) << (text != nullptr ? text : "(none)");
}

TEST(UserSettingsFile, TheChoiceIsKeptWholeReadUnderAnyLanguageAndADamagedFileIsIgnored)
{
    vtest::TemporaryUserFolder folder;
    const auto file = folder.root.getChildFile("settings-test/Vortrel Settings.xml");
    file.getParentDirectory().deleteRecursively();

    {
        vtest::CommaDecimalLocale german;
        UserSettings settings(file);
        EXPECT_FLOAT_EQ(settings.windowScale(), 0.0f) << "no file: Auto";
        ASSERT_TRUE(settings.setWindowScale(1.75f));
        EXPECT_TRUE(file.loadFileAsString().contains("windowScale=\"1.75\""));
        EXPECT_FLOAT_EQ(UserSettings(file).windowScale(), 1.75f);
        // Written beside the file and renamed over it: nothing else is left in the folder.
        EXPECT_EQ(file.getParentDirectory().getNumberOfChildFiles(juce::File::findFilesAndDirectories), 1);
        ASSERT_TRUE(settings.setWindowScale(0.0f));
        EXPECT_FLOAT_EQ(UserSettings(file).windowScale(), 0.0f);
    }

    // What a damaged or foreign file holds counts as no choice.
    const char* damaged[] = {"",
                             "<VortrelSettings windowScale=\"1,5\"/>",
                             "<VortrelSettings windowScale=\"1.3\"/>",
                             "<VortrelSettings windowScale=\"2x\"/>",
                             "<VortrelSettings windowScale=\"\"/>",
                             "<Other windowScale=\"2\"/>",
                             "<VortrelSettings windowScale=\"2",
                             "\xff\xfe garbage"};
    for (const auto* text : damaged)
    {
        file.replaceWithText(text);
        EXPECT_FLOAT_EQ(UserSettings(file).windowScale(), 0.0f) << text;
    }

    // Another object of this process hears a choice at once; one in another process (the file
    // written by someone else) finds it when it looks again.
    UserSettings first(file), second(file);
    int heard = 0;
    second.onChange = [&] { ++heard; };
    first.setWindowScale(2.5f);
    EXPECT_EQ(heard, 1);
    EXPECT_FLOAT_EQ(second.windowScale(), 2.5f);
    EXPECT_FALSE(second.reloadIfChanged());
    file.replaceWithText(UserSettings::toText(3.0f));
    file.setLastModificationTime(juce::Time::getCurrentTime() + juce::RelativeTime::seconds(5.0));
    EXPECT_TRUE(second.reloadIfChanged());
    EXPECT_FLOAT_EQ(second.windowScale(), 3.0f);
    file.getParentDirectory().deleteRecursively();
}

TEST_F(EditorFixture, AWindowSizeChoiceReachesEveryOpenWindowAndWinsOverTheHost)
{
    auto& p = openEditor();
    VortrelProcessor otherProcessor;
    std::unique_ptr<VortrelEditor> other(dynamic_cast<VortrelEditor*>(otherProcessor.createEditor()));
    const auto desktop = WindowScale::desktopFactor();
    EXPECT_FLOAT_EQ(editor->getWindowScale(), desktop) << "no choice, no host: the desktop's";

    // The host's factor applies while the user has chosen nothing.
    editor->setScaleFactor(2.0f);
    EXPECT_FLOAT_EQ(editor->getWindowScale(), 2.0f);

    // "150 %": every open window of the user takes it, the design keeps its own size.
    p.chooseMenuItem(EditorProbe::MENU_WINDOW_SIZE_FIRST + 2);
    for (auto* window : {editor.get(), other.get()})
    {
        EXPECT_FLOAT_EQ(window->getWindowScale(), 1.5f);
        EXPECT_FLOAT_EQ(window->getTransform().mat00, 1.5f);
        EXPECT_EQ(window->getLocalBounds(), juce::Rectangle<int>(700, 490));
        EXPECT_EQ(window->getScreenBounds().getWidth(), 1050);
        EXPECT_EQ(window->getScreenBounds().getHeight(), 735);
    }
    EXPECT_FLOAT_EQ(UserSettings().windowScale(), 1.5f) << "kept in the settings file";
    editor->setScaleFactor(1.25f);
    EXPECT_FLOAT_EQ(editor->getWindowScale(), 1.5f) << "the user's choice wins over the host's";

    // A window opened later starts at the choice; "Auto" gives the host's factor back.
    {
        std::unique_ptr<VortrelEditor> later(dynamic_cast<VortrelEditor*>(otherProcessor.createEditor()));
        EXPECT_FLOAT_EQ(later->getWindowScale(), 1.5f);
    }
    p.chooseMenuItem(EditorProbe::MENU_WINDOW_SIZE_AUTO);
    EXPECT_FLOAT_EQ(editor->getWindowScale(), 1.25f);
    EXPECT_FLOAT_EQ(other->getWindowScale(), desktop);
    other.reset();
    UserSettings::defaultFile().deleteFile();
}

// The window's dialogs open at its scale: the same dialog in its own units, as many device pixels
// per unit as the window. The Save dialog is 350 x 174 on screen at 1x and 700 x 348 at 2x.
TEST_F(EditorFixture, TheWindowsDialogsOpenAtItsScale)
{
    VORTREL_NEED_DISPLAY();
    makeProcessor();
    library.write(*processor, "User", "Kick", {});
    processor.reset();
    auto& p = openEditor();
    click(p.presetButton(">")); // a preset to delete

    const struct
    {
        int sizeItem;
        float scale;
        juce::Point<int> saveOnScreen;
    } scales[] = {{EditorProbe::MENU_WINDOW_SIZE_FIRST, 1.0f, {350, 174}},
                  {EditorProbe::MENU_WINDOW_SIZE_FIRST + 4, 2.0f, {700, 348}}};
    const std::pair<const char*, std::function<void()>> dialogs[] = {
        {"Save Preset", [&] { click(p.presetButton("SAV")); }},
        {"Delete Preset", [&] { click(p.presetButton("DEL")); }},
        {"Restore Factory Presets", [&] { p.chooseMenuItem(EditorProbe::MENU_RESTORE_FACTORY); }}};
    for (const auto& s : scales)
    {
        p.chooseMenuItem(s.sizeItem);
        ASSERT_FLOAT_EQ(editor->getWindowScale(), s.scale);
        for (const auto& [title, open] : dialogs)
        {
            open();
            auto* dialog = modalDialog();
            ASSERT_NE(dialog, nullptr) << title;
            EXPECT_EQ(dialog->getName(), juce::String(title));
            auto* peer = dialog->getPeer();
            ASSERT_NE(peer, nullptr) << title;
            const auto onScreen = peer->getBounds();
            EXPECT_EQ(onScreen.getWidth(), juce::roundToInt((float)dialog->getWidth() * s.scale)) << title;
            EXPECT_EQ(onScreen.getHeight(), juce::roundToInt((float)dialog->getHeight() * s.scale)) << title;
            if (juce::String(title) == "Save Preset")
                EXPECT_EQ(juce::Point<int>(onScreen.getWidth(), onScreen.getHeight()), s.saveOnScreen);
            dialog->exitModalState(0);
            pumpMessages(30);
        }
    }
}

TEST_F(EditorFixture, ForcedToAnotherSizeTheDesignStaysWholeAndCentred)
{
    openEditor();
    // What the standalone app's window does when a window manager gives it more room.
    editor->setBoundsConstrained({0, 0, 900, 600});
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(100, 55, 700, 490));
    editor->setBoundsConstrained({0, 0, 600, 400});
    EXPECT_EQ(editor->getBounds(), juce::Rectangle<int>(0, 0, 700, 490));
}

// The standalone app's window given a size it did not ask for: its content, here the editor alone,
// is scaled to fit and centred; every part of the design is there, where the fit puts it.
TEST_F(EditorFixture, AForcedWindowSizeShowsTheWholeDesignScaledToFitAndCentred)
{
    openEditor();
    const juce::Point<int> design(700, 490);
    const struct
    {
        int width, height;
        juce::Rectangle<float> expected; // where the design lies in the window
    } sizes[] = {
        {700, 490, {0.0f, 0.0f, 700.0f, 490.0f}},   // the size asked for: no transform
        {900, 600, {21.0f, 0.0f, 857.14f, 600.0f}}, // wider: margins left and right
        {600, 400, {14.0f, 0.0f, 571.43f, 400.0f}}, // smaller: scaled down, nothing cut
        {560, 700, {0.0f, 154.0f, 560.0f, 392.0f}}, // taller: margins above and below
    };
    const juce::Colour windowBackground(0xFF202020);
    for (const auto& size : sizes)
    {
        SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
        juce::Component window, content;
        window.setSize(size.width, size.height);
        window.setOpaque(true);
        window.addAndMakeVisible(content);
        content.addAndMakeVisible(*editor);
        editor->setTopLeftPosition(0, 0);
        FitToWindow::place(content, window.getLocalBounds(), design);
        EXPECT_EQ(content.isTransformed(), size.width != 700);

        const auto placed = window.getLocalArea(&content, content.getLocalBounds().toFloat());
        EXPECT_NEAR(placed.getX(), size.expected.getX(), 0.5f);
        EXPECT_NEAR(placed.getY(), size.expected.getY(), 0.5f);
        EXPECT_NEAR(placed.getWidth(), size.expected.getWidth(), 0.5f);
        EXPECT_NEAR(placed.getHeight(), size.expected.getHeight(), 0.5f);

        auto image = uitest::blankImage(size.width, size.height, windowBackground);
        {
            juce::Graphics g(image);
            window.paintEntireComponent(g, true);
        }
        vtest::saveSnapshot(image, "forced-" + juce::String(size.width) + "x" + juce::String(size.height));
        // The panels' fills, from the top band to the footer, each at its fitted place.
        const auto scale = placed.getWidth() / 700.0f;
        const struct
        {
            float x, y;
            juce::Colour colour;
        } marks[] = {{400, 8, juce::Colour(0xFF141414)},  {345, 40, juce::Colour(0xFF0A0E0E)},
                     {150, 185, VTCol::InputBg},          {650, 185, VTCol::OutputBg},
                     {400, 300, VTCol::DecimBg},          {680, 300, VTCol::StutterBg},
                     {10, 482, juce::Colour(0xFF0A0A0A)}, {690, 484, juce::Colour(0xFF0A0A0A)}};
        for (const auto& mark : marks)
        {
            const auto at = (placed.getPosition() + juce::Point<float>(mark.x, mark.y) * scale).toInt();
            EXPECT_EQ(image.getPixelAt(at.x, at.y).getARGB(), mark.colour.getARGB()) << mark.x << "," << mark.y;
        }
        // Outside the fitted design the window's own background, on two opposite sides only.
        if (placed.getX() >= 2.0f)
        {
            EXPECT_EQ(image.getPixelAt(0, size.height / 2), windowBackground);
            EXPECT_EQ(image.getPixelAt(size.width - 1, size.height / 2), windowBackground);
        }
        if (placed.getY() >= 2.0f)
        {
            EXPECT_EQ(image.getPixelAt(size.width / 2, 0), windowBackground);
            EXPECT_EQ(image.getPixelAt(size.width / 2, size.height - 1), windowBackground);
        }
        content.removeChildComponent(editor.get());
    }
}

class ScaledWindow : public EditorFixture, public ::testing::WithParamInterface<float>
{
};

TEST_P(ScaledWindow, CachedAndFullPaintsAgreeAndTheDesignLiesWhereTheScalePutsIt)
{
    const float scale = GetParam();
    makePreparedProcessor();
    auto& p = openEditor();
    processor->cpuLoadPercent.store(3.2f);
    p.tickWithGrid();

    p.setPaintCache(true);
    const auto cached = uitest::paintAt(*editor, scale);
    vtest::saveSnapshot(cached, "editor-at-" + juce::String(juce::roundToInt(scale * 100)));
    p.setPaintCache(false);
    const auto full = uitest::paintAt(*editor, scale);
    p.setPaintCache(true);
    ASSERT_EQ(cached.getWidth(), juce::roundToInt(700 * scale));
    ASSERT_EQ(cached.getHeight(), juce::roundToInt(490 * scale));
    EXPECT_TRUE(uitest::sameImage(cached, full));

    // The panels' fills, borders and the gaps between them, at their scaled places.
    const juce::Colour background(0xFF0A0A0A);
    const struct
    {
        int x, y;
        juce::Colour colour;
    } marks[] = {{400, 2, juce::Colour(0xFF141414)},
                 {345, 40, juce::Colour(0xFF0A0E0E)},
                 {2, 56, VTCol::SepLine},
                 {350, 295, background},
                 {150, 185, VTCol::InputBg},
                 {0, 250, VTCol::InputBdr},
                 {181, 250, VTCol::InputBdr},
                 {182, 250, background},
                 {183, 250, VTCol::ChopperBdr},
                 {496, 250, background},
                 {498, 250, VTCol::OutputBdr},
                 {699, 250, VTCol::OutputBdr},
                 {650, 185, VTCol::OutputBg},
                 {400, 300, VTCol::DecimBg},
                 {434, 340, background},
                 {436, 340, VTCol::StutterBdr},
                 {680, 300, VTCol::StutterBg},
                 {350, 476, VTCol::SepLine},
                 {10, 482, background}};
    for (const auto& mark : marks)
        EXPECT_EQ(designPixel(cached, scale, mark.x, mark.y).getARGB(), mark.colour.getARGB())
            << "design pixel " << mark.x << "," << mark.y;

    // Each knob's centre dot, in its value colour, at the centre of its dial.
    for (const auto& label : {"GAIN", "RATE", "DRY/WET", "BITS", "TRANS"})
    {
        auto& knob = p.slider(label);
        const auto dial = knob.getBounds().withTrimmedBottom(20).toFloat().getCentre() * scale;
        const auto fill = knob.findColour(juce::Slider::rotarySliderFillColourId);
        const juce::Rectangle<int> near((int)dial.x - 2, (int)dial.y - 2, 5, 5);
        EXPECT_LE(uitest::channelDistance(uitest::closestPixel(cached, near, fill), fill), 2) << label;
    }
    processor->releaseResources();
}

TEST_P(ScaledWindow, ARepaintOfOnlyTheTypedTempoThroughTheCacheEqualsAFullPaint)
{
    const float scale = GetParam();
    auto& p = openEditor();
    auto image = uitest::paintAt(*editor, scale);

    auto& bpm = p.bpm();
    bpm.showEditor();
    ASSERT_NE(bpm.getCurrentTextEditor(), nullptr);
    bpm.getCurrentTextEditor()->setText("174", juce::dontSendNotification);
    bpm.hideEditor(false);
    ASSERT_EQ(bpm.getText(), "174.0");

    // Only the label's area, as the window system asks after the label repaints itself.
    uitest::paintAt(*editor, scale, image, bpm.getBounds());
    p.setPaintCache(false);
    EXPECT_TRUE(uitest::sameImage(image, uitest::paintAt(*editor, scale)));
}

INSTANTIATE_TEST_SUITE_P(Scales, ScaledWindow, ::testing::Values(1.5f, 2.0f),
                         [](const auto& scaleInfo)
                         { return "x" + std::to_string(juce::roundToInt(scaleInfo.param * 100)); });

TEST_F(EditorFixture, AnIdleTickAsksToDrawNothingAndAudioOnlyWhatChanged)
{
    makePreparedProcessor();
    auto& p = openEditor();
    uitest::RecordingHolder shown(*editor, 700, 490);
    auto* recorder = shown.recorder;
    for (int i = 0; i < 3; ++i)
        p.tickWithGrid();

    recorder->asked.clear();
    for (int i = 0; i < 5; ++i)
        p.tickWithGrid();
    EXPECT_TRUE(recorder->asked.isEmpty()) << "an idle window draws nothing";

    // Audio: the displays and the CPU readout, nothing of the rest.
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int i = 0; i < 512; ++i)
        buffer.setSample(0, i, 0.5f * std::sin((float)i * 0.05f));
    buffer.copyFrom(1, 0, buffer, 0, 0, 512);
    for (int b = 0; b < 4; ++b)
        processor->processBlock(buffer, midi);
    processor->cpuLoadPercent.store(7.5f);
    p.tickWithGrid();
    EXPECT_FALSE(recorder->asked.isEmpty());
    const juce::Rectangle<int> live[] = {p.viewer().getBounds(), p.grid().getBounds(), {612, 0, 84, 26}};
    for (const auto& area : recorder->asked)
    {
        bool inside = false;
        for (const auto& allowed : live)
            inside = inside || allowed.contains(area);
        EXPECT_TRUE(inside) << area.toString().toStdString();
    }
    processor->releaseResources();
}
