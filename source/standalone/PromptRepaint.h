#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// The standalone app's windows draw what they were asked to redraw on the next turn of the message
// loop, instead of waiting for the framework's refresh poll.
//
// On Linux the framework draws a window's pending repaints only when it polls for the display's
// refresh: a timer per window at the display's rate (100 times a second where the display gives no
// rate, as on Xvfb; 60 on most screens). An idle window woke the app that often for nothing, most
// of what the open window cost. The app therefore reports a slow refresh rate for its displays
// before its first window opens (BACKSTOP_HZ: the poll still runs, and draws whatever nothing else
// drew within a tenth of a second), and each of its windows carries a `PromptRepaint`: a cached
// image that is never drawn (a window on the desktop is painted by its peer, which ignores it) but
// hears of every repaint asked anywhere in the window, and has the peer draw it at the next turn
// of the message loop and send it to the X server at once (the framework's poll did that too). What
// is drawn, and where, is the framework's own repaint: the pixels are those of the refresh poll,
// only sooner. Windows opened later (menus, dialogs, tips) get one the next time any window with one
// redraws or the keyboard focus moves, or when they are attached directly. When a window with one
// closes, what it covered is drawn again at once too: the server's requests for that are handed
// out (the framework can leave them waiting in the X library until the next input; see the .cpp).
//
// Only for the standalone app, which owns its process: a plug-in never changes the displays' rate.
class PromptRepaint final : public juce::CachedComponentImage,
                            private juce::AsyncUpdater,
                            private juce::FocusChangeListener
{
public:
    static constexpr double BACKSTOP_HZ = 10.0;

    // Reports BACKSTOP_HZ as the refresh rate of every display; before any window opens.
    static void slowRefreshPolling();
    // Gives the window (a component on the desktop) one, unless it has a cached image already.
    static void attachTo(juce::Component& window);

    void paint(juce::Graphics& g) override;
    bool invalidateAll() override;
    bool invalidate(const juce::Rectangle<int>& area) override;
    void releaseResources() override;

private:
    explicit PromptRepaint(juce::Component& window);
    ~PromptRepaint() override;
    void handleAsyncUpdate() override;
    void globalFocusChanged(juce::Component*) override;

    juce::Component& window;
};
