#include "lv2/Lv2MessageThread.h"

// The framework's own message thread for plug-ins needs its X11 declarations; nothing else here
// sees them.
#define JUCE_GUI_BASICS_INCLUDE_XHEADERS 1

#include <juce_events/juce_events.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <juce_audio_plugin_client/detail/juce_LinuxMessageThread.h>

namespace Lv2MessageThread
{
struct Running::Shared
{
    juce::SharedResourcePointer<juce::detail::MessageThread> thread;
};

Running::Running() : shared(std::make_unique<Shared>()) {}
Running::~Running() = default;

struct HostDriven::Shared
{
    juce::SharedResourcePointer<juce::detail::HostDrivenEventLoop> loop;
};

HostDriven::HostDriven() : shared(std::make_unique<Shared>()) {}
HostDriven::~HostDriven() = default;

void HostDriven::dispatch()
{
    shared->loop->processPendingEvents();
}
} // namespace Lv2MessageThread
