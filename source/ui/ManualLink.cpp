#include "ui/ManualLink.h"

#include "plugin/OwnBinary.h"
#include "ui/Brand.h"

namespace
{
constexpr const char* MANUAL_NAME = "manual.html";
constexpr const char* DEFAULT_OPENER = "xdg-open";
constexpr int POLL_MS = 100;
// xdg-open returns once the handler has the file, but some handlers keep it until they close.
constexpr double WAIT_MS = 4000.0;
} // namespace

ManualLink::ManualLink(juce::String openerToUse)
    : opener(openerToUse.isNotEmpty() ? std::move(openerToUse) : juce::String(DEFAULT_OPENER))
{
}

ManualLink::~ManualLink()
{
    stopTimer();
}

juce::File ManualLink::installedFor(const juce::File& binary)
{
    const auto folder = binary.getParentDirectory();
    const juce::File candidates[] = {
        folder.getSiblingFile("Resources").getChildFile(MANUAL_NAME), // Vortrel.vst3/Contents/x86_64-linux
        folder.getChildFile(MANUAL_NAME),                             // Vortrel.lv2, a built standalone
        folder.getSiblingFile("share").getChildFile("doc").getChildFile("vortrel").getChildFile(MANUAL_NAME)};
    for (const auto& candidate : candidates)
        if (candidate.existsAsFile())
            return candidate;
    return folder.getChildFile(MANUAL_NAME);
}

juce::File ManualLink::installed()
{
    // In a plug-in this is the bundle's shared object, not the host; in the standalone, the program
    // however it was started (by name from PATH, as the desktop entry starts it).
    return installedFor(OwnBinary::file());
}

void ManualLink::open(const juce::File& manual, std::function<void(Outcome)> finished)
{
    stopTimer();
    process.reset();
    onFinished = std::move(finished);
    if (!manual.existsAsFile())
    {
        finish(VTBrand::manualUrl().launchInDefaultBrowser() ? Outcome::openedWeb : Outcome::notOpened);
        return;
    }
    // The path goes to the opener as one argument: no shell reads it.
    process = std::make_unique<juce::ChildProcess>();
    if (!process->start(juce::StringArray{opener, manual.getFullPathName()}, 0))
    {
        finish(Outcome::notOpened);
        return;
    }
    startedMs = juce::Time::getMillisecondCounterHiRes();
    startTimer(POLL_MS);
}

void ManualLink::timerCallback()
{
    if (process == nullptr)
        return finish(Outcome::notOpened);
    if (!process->isRunning())
        return finish(process->getExitCode() == 0 ? Outcome::openedInstalled : Outcome::notOpened);
    if (juce::Time::getMillisecondCounterHiRes() - startedMs >= WAIT_MS)
        finish(Outcome::openedInstalled);
}

void ManualLink::finish(Outcome outcome)
{
    stopTimer();
    // A handler still running is left to run: it is showing the manual.
    if (process != nullptr && !process->isRunning())
        process.reset();
    if (auto callback = std::exchange(onFinished, nullptr))
        callback(outcome);
}
