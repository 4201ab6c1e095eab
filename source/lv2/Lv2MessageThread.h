#pragma once

#include <memory>

// The framework's message thread inside a host. While any plug-in instance lives, a thread of our
// own runs the framework's messages (timers, asynchronous updates); while a UI is open, the host's
// UI thread runs them instead, through its idle calls.
namespace Lv2MessageThread
{
// Holds the plug-in's own message thread running while it lives.
class Running
{
public:
    Running();
    ~Running();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};

// Makes the calling (host UI) thread the message thread while it lives.
class HostDriven
{
public:
    HostDriven();
    ~HostDriven();
    // Runs the messages that are due; the host's idle call.
    void dispatch();

private:
    struct Shared;
    std::unique_ptr<Shared> shared;
};
} // namespace Lv2MessageThread
