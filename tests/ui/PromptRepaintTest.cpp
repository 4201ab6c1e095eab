// The standalone app's windows draw a repaint at the next turn of the message loop, not at the
// framework's refresh poll, which the app slows to a backstop.

#include <gtest/gtest.h>

#include "EditorProbe.h"

#include "standalone/PromptRepaint.h"

#include <optional>
#include <vector>

namespace
{
struct PaintCounter : juce::Component
{
    int paints = 0;
    void paint(juce::Graphics& g) override
    {
        ++paints;
        g.fillAll(juce::Colours::black);
    }
};

void runMessageLoopFor(int milliseconds)
{
    juce::MessageManager::getInstance()->runDispatchLoopUntil(milliseconds);
}
} // namespace

TEST(PromptRepaint, AWindowDrawsWhatItIsAskedForAtOnceAndWindowsOpenedLaterDoToo)
{
    VORTREL_NEED_DISPLAY();
    // The displays' rates are the process's: the other tests get them back.
    std::vector<std::optional<double>> rates;
    for (const auto& display : juce::Desktop::getInstance().getDisplays().displays)
        rates.push_back(display.verticalFrequencyHz);
    PromptRepaint::slowRefreshPolling();
    {
        PaintCounter window;
        window.setBounds(40, 40, 120, 80);
        window.addToDesktop(0);
        window.setVisible(true);
        PromptRepaint::attachTo(window);
        runMessageLoopFor(300); // shown and drawn once

        // At the slowed poll (every tenth of a second) a repaint is drawn within 20 ms of being asked
        // about one time in five; here it is drawn every time.
        int drawnAtOnce = 0;
        for (int i = 0; i < 5; ++i)
        {
            const int before = window.paints;
            window.repaint();
            runMessageLoopFor(20);
            drawnAtOnce += window.paints > before ? 1 : 0;
        }
        EXPECT_EQ(drawnAtOnce, 5);

        // A window opened afterwards (a menu, a dialog) gets one the next time the first redraws.
        PaintCounter later;
        later.setBounds(200, 40, 60, 60);
        later.addToDesktop(0);
        later.setVisible(true);
        window.repaint();
        runMessageLoopFor(20);
        EXPECT_NE(dynamic_cast<PromptRepaint*>(later.getCachedComponentImage()), nullptr);
    }
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    for (size_t i = 0; i < rates.size() && i < (size_t)displays.displays.size(); ++i)
        displays.displays.getReference((int)i).verticalFrequencyHz = rates[i];
}
