#pragma once

#include <memory>

// The framework's message thread inside a host. While any plug-in instance lives and no UI is open,
// a thread of our own runs the framework's messages (timers, asynchronous updates), asleep until a
// message or an event arrives; while a UI is open, the host's UI thread runs them instead, through
// its idle calls. One rule for the whole process, however many instances and windows it holds.
namespace Lv2MessageThread
{
// Holds the plug-in's own message thread running while it lives (and no UI drives the messages).
class Running
{
public:
    Running();
    ~Running();
    Running(const Running&) = delete;
    Running& operator=(const Running&) = delete;
};

// Makes the calling (host UI) thread the message thread while it lives.
class HostDriven
{
public:
    HostDriven();
    ~HostDriven();
    HostDriven(const HostDriven&) = delete;
    HostDriven& operator=(const HostDriven&) = delete;
    // Runs the messages that are due; the host's idle call.
    void dispatch();
};

// Holds the plug-in's own message thread stopped while it lives, so that nothing it runs (a timer,
// an asynchronous update) is inside an object being destroyed on another thread.
class Paused
{
public:
    Paused();
    ~Paused();
    Paused(const Paused&) = delete;
    Paused& operator=(const Paused&) = delete;
};

// Whether the plug-in's own message thread is running now (for tests).
bool ownThreadRuns();
} // namespace Lv2MessageThread
