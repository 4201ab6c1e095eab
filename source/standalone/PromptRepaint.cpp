#include "standalone/PromptRepaint.h"

#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <map>

// The framework's X11 connection, for the one call it makes after drawing a window (see below), and
// its event loop, to hand out the events the X library holds (see dispatchQueuedEvents).
#include <juce_events/native/juce_EventLoopInternal_linux.h>
#include <juce_gui_basics/native/juce_XWindowSystem_linux.h>

namespace
{
// Hands out the events that the X library has already read from the server but not given to
// anyone. The framework's loop reads the connection when the server sends something new; events
// that the library took in while doing something else wait in its queue until then. The framework
// takes them in that way when it closes a window (a menu, a dialog, a tip: it waits for the server
// there), which brings the server's requests to draw what the window covered: without a window
// manager, whose own messages wake the loop, the closed window's picture stayed on screen until the
// pointer moved. So does the call after drawing (below), which looks for one kind of event.
void dispatchQueuedEvents()
{
    auto* x = juce::XWindowSystem::getInstanceWithoutCreating();
    auto* display = x != nullptr ? x->getDisplay() : nullptr;
    if (display == nullptr)
        return;
    int queued = 0, connection = -1;
    {
        juce::XWindowSystemUtilities::ScopedXLock lock;
        queued = XEventsQueued(display, QueuedAlready);
        connection = ConnectionNumber(display);
    }
    if (queued > 0)
        juce::LinuxEventLoopInternal::invokeEventLoopCallbackForFd(connection);
}
} // namespace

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
    // A dialog that opens takes the focus, and gives it back when it closes.
    juce::Desktop::getInstance().addFocusChangeListener(this);
}

PromptRepaint::~PromptRepaint()
{
    juce::Desktop::getInstance().removeFocusChangeListener(this);
}

void PromptRepaint::globalFocusChanged(juce::Component*)
{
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

void PromptRepaint::releaseResources()
{
    // The window is leaving the screen (hidden, or closing); what it covered is drawn again once the
    // server has asked for it.
    juce::MessageManager::callAsync(dispatchQueuedEvents);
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
    dispatchQueuedEvents();
}
