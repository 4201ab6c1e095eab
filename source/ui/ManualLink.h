#pragma once

#include <juce_events/juce_events.h>

#include <functional>
#include <memory>

// "Download Manual...": the manual installed with the binary that holds this code, opened with the
// desktop's default handler, so that it works without a network; the web address only when no
// copy is installed. Message thread only.
class ManualLink : private juce::Timer
{
public:
    enum class Outcome
    {
        openedInstalled, // the handler took the installed copy
        openedWeb,       // no copy installed; the browser took the web address
        notOpened        // nothing could open it: the caller tells the user where it is
    };

    // `opener` is the program given the file (the desktop's default handler when empty); a test
    // gives a missing one, or one that fails.
    explicit ManualLink(juce::String opener = {});
    ~ManualLink() override;

    // The installed manual, for the plug-in or program at `binary`: inside a VST3 bundle
    // (Contents/Resources), an LV2 bundle or a built standalone's folder (beside the binary), or
    // <prefix>/share/doc/vortrel for a program in <prefix>/bin. A missing file when there is none.
    static juce::File installedFor(const juce::File& binary);
    // The same for the binary this code is running in.
    static juce::File installed();

    // Opens `manual` (the web address when it does not exist) and reports once it is known how that
    // went: at once when the opener cannot be started or the file is missing, else when the opener
    // ends or has run for a few seconds (a handler still busy by then has taken the file). A second
    // call while one is waiting replaces it; destroying the link drops the report.
    void open(const juce::File& manual, std::function<void(Outcome)> finished);

private:
    void timerCallback() override;
    void finish(Outcome outcome);

    juce::String opener;
    std::unique_ptr<juce::ChildProcess> process;
    std::function<void(Outcome)> onFinished;
    double startedMs = 0.0;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(ManualLink)
};
