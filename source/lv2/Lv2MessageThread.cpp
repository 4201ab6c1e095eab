#include "lv2/Lv2MessageThread.h"

// The framework's message dispatch for plug-ins needs its X11 declarations; nothing else here
// sees them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

#include <mutex>

namespace Lv2MessageThread
{
namespace
{
// Dispatches messages, sleeping in the event loop's poll until one arrives (the framework's own
// plug-in message thread polls every millisecond instead, which an idle host pays for ever).
class OwnThread final : private juce::Thread
{
public:
    OwnThread() : juce::Thread("Vortrel message thread")
    {
        startThread(juce::Thread::Priority::high);
        started.wait(10000);
    }

    ~OwnThread() override
    {
        signalThreadShouldExit();
        // Wakes the poll; whoever dispatches next runs it, and it does nothing.
        (new Wake())->post();
        stopThread(-1);
    }

private:
    struct Wake final : juce::MessageManager::MessageBase
    {
        void messageCallback() override {}
    };

    void run() override
    {
        juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
        juce::XWindowSystem::getInstance();
        started.signal();
        while (!threadShouldExit())
            juce::detail::dispatchNextMessageOnSystemQueue(false);
    }

    juce::WaitableEvent started;
};

// The process's one decision: our thread runs while an instance lives and neither a UI drives the
// messages nor a teardown holds it stopped.
struct Loop
{
    std::mutex lock;
    int instances = 0;
    int hostDriven = 0;
    int paused = 0;
    std::unique_ptr<OwnThread> thread;

    void update()
    {
        const bool wanted = instances > 0 && hostDriven == 0 && paused == 0;
        if (wanted && thread == nullptr)
            thread = std::make_unique<OwnThread>();
        else if (!wanted && thread != nullptr)
            thread.reset();
    }

    template <typename Change> void change(Change&& what)
    {
        const std::lock_guard<std::mutex> hold(lock);
        what();
        update();
    }
};

// Never destroyed: instances may be freed while the library unloads.
Loop& loop()
{
    static auto* one = new Loop();
    return *one;
}
} // namespace

Running::Running()
{
    loop().change([] { ++loop().instances; });
}

Running::~Running()
{
    loop().change([] { --loop().instances; });
}

HostDriven::HostDriven()
{
    loop().change([] { ++loop().hostDriven; });
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
}

HostDriven::~HostDriven()
{
    loop().change([] { --loop().hostDriven; });
}

void HostDriven::dispatch()
{
    juce::MessageManager::getInstance()->setCurrentThreadAsMessageThread();
    while (juce::detail::dispatchNextMessageOnSystemQueue(true))
    {
    }
}

Paused::Paused()
{
    loop().change([] { ++loop().paused; });
}

Paused::~Paused()
{
    loop().change([] { --loop().paused; });
}

bool ownThreadRuns()
{
    const std::lock_guard<std::mutex> hold(loop().lock);
    return loop().thread != nullptr;
}
} // namespace Lv2MessageThread
