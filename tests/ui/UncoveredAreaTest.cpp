// What a menu, a dialog or a list covered on screen is drawn again as soon as it closes, at every
// window scale: the screen's pixels there are the window's own, as its offscreen render draws them.
// The window draws as in the standalone app: when asked, with the framework's refresh poll slowed.

#include "EditorFixture.h"
#include "UiTestHelpers.h"

#include "standalone/PromptRepaint.h"

#include <functional>
#include <optional>
#include <vector>

namespace
{
bool run(const juce::StringArray& command, int timeoutMs = 20000)
{
    juce::ChildProcess process;
    return process.start(command) && process.waitForProcessToFinish(timeoutMs) && process.getExitCode() == 0;
}

bool onPath(const char* tool)
{
    return run({"sh", "-c", juce::String("command -v ") + tool}, 5000);
}

// The whole screen as the X server holds it now (imagemagick's import).
juce::Image grabScreen(const juce::String& name)
{
    const auto shot = juce::File(VORTREL_SNAPSHOT_DIR).getChildFile(name + "-screen.png");
    shot.getParentDirectory().createDirectory();
    if (!run({"import", "-window", "root", shot.getFullPathName()}))
        return {};
    return juce::ImageFileFormat::loadFrom(shot);
}

// The displays' refresh rates are the process's: a test that slows them gives them back.
struct SlowRefreshPolling
{
    std::vector<std::optional<double>> rates;
    SlowRefreshPolling()
    {
        for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
            rates.push_back(display.verticalFrequencyHz);
        PromptRepaint::slowRefreshPolling();
    }
    ~SlowRefreshPolling()
    {
        auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
        for (size_t i = 0; i < rates.size() && i < (size_t)displays.displays.size(); ++i)
            displays.displays.getReference((int)i).verticalFrequencyHz = rates[i];
    }
};

// The topmost window on the desktop that is not `window` (a menu, a dialog, a list), or null.
juce::Component* windowAbove(juce::Component& window)
{
    auto& desktop = juce::Desktop::getInstance();
    for (int i = desktop.getNumComponents(); --i >= 0;)
        if (auto* c = desktop.getComponent(i); c != nullptr && c != &window && c->isVisible())
            return c;
    return nullptr;
}
} // namespace

TEST_F(EditorFixture, WhatAMenuOrDialogCoveredIsDrawnAgainWhenItCloses)
{
    VORTREL_NEED_DISPLAY();
    VORTREL_NEED(onPath("import"), "imagemagick's import");
    const SlowRefreshPolling slowPolling;

    struct Popup
    {
        const char* name;
        std::function<void(EditorProbe&)> open, close;
    };
    const auto escape = [](EditorProbe& p)
    {
        if (auto* dialog = p.dialog())
            static_cast<juce::Component*>(dialog)->keyPressed(juce::KeyPress(juce::KeyPress::escapeKey));
    };
    const auto dismissMenus = [](EditorProbe&) { juce::PopupMenu::dismissAllActiveMenus(); };
    const Popup popups[] = {
        {"save-dialog", [](EditorProbe& p) { p.presetButton("SAV").triggerClick(); }, escape},
        {"menu", [](EditorProbe& p) { p.presetButton("MENU").triggerClick(); }, dismissMenus},
        {"preset-list", [](EditorProbe& p) { p.presetBox().showPopup(); }, dismissMenus},
        {"restore-dialog", [](EditorProbe& p) { p.chooseMenuItem(EditorProbe::MENU_RESTORE_FACTORY); }, escape},
    };
    // The window's menu item for each scale, and where it lies on the 1600 x 1200 screen: over its
    // middle, where dialogs open, with the pointer outside it.
    const struct
    {
        int sizeItem;
        float scale;
        juce::Point<int> place;
    } scales[] = {{EditorProbe::MENU_WINDOW_SIZE_FIRST, 1.0f, {450, 355}},
                  {EditorProbe::MENU_WINDOW_SIZE_FIRST + 4, 2.0f, {100, 110}}};

    juce::Desktop::setMousePosition({1590, 1190});
    for (const auto& s : scales)
    {
        auto& p = openEditor();
        p.chooseMenuItem(s.sizeItem);
        ASSERT_FLOAT_EQ(editor->getWindowScale(), s.scale);
        editor->addToDesktop(0);
        editor->setTopLeftPosition(s.place);
        editor->setVisible(true);
        PromptRepaint::attachTo(*editor);
        pumpMessages(500);

        for (const auto& popup : popups)
        {
            const auto name =
                juce::String("uncovered-") + popup.name + "-" + juce::String(juce::roundToInt(s.scale * 100));
            popup.open(p);
            pumpMessages(400);
            auto* above = windowAbove(*editor);
            ASSERT_NE(above, nullptr) << name;
            auto* abovePeer = above->getPeer();
            ASSERT_NE(abovePeer, nullptr) << name;
            // Where it lay, in the screen's pixels, and in the window's.
            const auto covered = abovePeer->getBounds();
            const auto editorOnScreen = editor->getPeer()->getBounds();
            const auto inWindow = covered.getIntersection(editorOnScreen) - editorOnScreen.getPosition();
            ASSERT_FALSE(inWindow.isEmpty()) << name << ": it does not lie over the window";

            popup.close(p);
            pumpMessages(300); // a few turns of the message loop (it stayed until the pointer moved)
            const auto screen = grabScreen(name);
            ASSERT_TRUE(screen.isValid()) << name;
            const auto reference = editor->createComponentSnapshot(editor->getLocalBounds(), true, s.scale);
            vtest::saveSnapshot(screen.getClippedImage(editorOnScreen), name);

            int differing = 0;
            for (int y = inWindow.getY(); y < inWindow.getBottom(); ++y)
                for (int x = inWindow.getX(); x < inWindow.getRight(); ++x)
                    if (uitest::channelDistance(screen.getPixelAt(editorOnScreen.getX() + x, editorOnScreen.getY() + y),
                                                reference.getPixelAt(x, y)) > 3)
                        ++differing;
            EXPECT_LE(differing, inWindow.getWidth() * inWindow.getHeight() / 100)
                << name << ": " << differing << " pixels of the " << inWindow.toString()
                << " it covered are not the window's";
        }
        dismissOpenWindows();
        closeEditor();
    }
}
