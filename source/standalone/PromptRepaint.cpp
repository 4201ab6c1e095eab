#include "standalone/PromptRepaint.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <map>

// The framework's X11 connection, for the one call it makes after drawing a window (see below).
#include <juce_gui_basics/native/juce_XWindowSystem_linux.h>

void PromptRepaint::slowRefreshPolling()
{
    // The framework reads the rate when a window opens or moves; a display change (a new screen)
    // lists the displays again with their own rates, and windows that move afterwards poll at those.
    auto& displays = const_cast<juce::Displays&>(juce::Desktop::getInstance().getDisplays());
    for (auto& display : displays.displays)
        display.verticalFrequencyHz = BACKSTOP_HZ;
}

void PromptRepaint::attachTo(juce::Component& window)
{
    jassert(window.isOnDesktop());
    if (window.getCachedComponentImage() == nullptr)
        window.setCachedComponentImage(new PromptRepaint(window));
}

PromptRepaint::PromptRepaint(juce::Component& w) : window(w)
{
    // What the window asked for before it had one.
    triggerAsyncUpdate();
}

void PromptRepaint::paint(juce::Graphics& g)
{
    // Only reached if the window is ever placed inside another component: drawn as it is.
    window.paintEntireComponent(g, false);
}

bool PromptRepaint::invalidateAll()
{
    triggerAsyncUpdate();
    return true; // the repaint goes on to the peer as usual
}

bool PromptRepaint::invalidate(const juce::Rectangle<int>&)
{
    triggerAsyncUpdate();
    return true;
}

void PromptRepaint::handleAsyncUpdate()
{
    // Windows opened since (menus, dialogs, tips) draw promptly too.
    auto& desktop = juce::Desktop::getInstance();
    for (int i = 0; i < desktop.getNumComponents(); ++i)
        if (auto* other = desktop.getComponent(i); other != nullptr && other->getCachedComponentImage() == nullptr)
            attachTo(*other);
    if (auto* peer = window.getPeer())
    {
        peer->performAnyPendingRepaintsNow();
        // What the framework's poll does after drawing: the picture is sent to the X server now
        // instead of waiting in the connection's buffer, and the server's note that it has taken
        // it is picked up when it is already there.
        if (auto* x = juce::XWindowSystem::getInstanceWithoutCreating())
            x->processPendingPaintsForWindow((::Window)(juce::pointer_sized_uint)peer->getNativeHandle());
    }
}
