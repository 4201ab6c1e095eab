/*
 * Provides test helpers that reach into the editor's members. Controls are found by their visible
 * text, a lookup that fails throws naming what was sought, and every placed child is listed under
 * a readable name. Free functions run JUCE's message queue for a set time, report whether a
 * display is present or required, and build synthetic mouse events. A static object, constructed
 * when the program loads, creates the X11 window-manager atoms before JUCE first opens the
 * display.
 */
#include "EditorProbe.h"

#include <dlfcn.h>

namespace juce::detail
{
// The declaration matches a function inside JUCE's library, so the message pump can dispatch one
// system message at a time.
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
// A failed lookup becomes an exception carrying the missing name, so the test fails with a message
// instead of dereferencing null.
template <typename T> T& require(T* p, const juce::String& what)
{
    if (p == nullptr)
        throw std::runtime_error(("no control " + what).toStdString());
    return *p;
}
} // namespace

// Each knob is found through its label's exact text, and the first pair whose label matches
// returns its slider.
juce::Slider& EditorProbe::slider(const juce::String& labelText) const
{
    const std::pair<juce::Label*, juce::Slider*> knobs[] = {
        {editor.inputGainLabel.get(), editor.inputGainSlider.get()},
        {editor.dcOffsetLabel.get(), editor.dcOffsetSlider.get()},
        {editor.rateLabel.get(), editor.rateSlider.get()},
        {editor.chaosLabel.get(), editor.chaosSlider.get()},
        {editor.glitchProbLabel.get(), editor.glitchProbSlider.get()},
        {editor.reverseProbLabel.get(), editor.reverseProbSlider.get()},
        {editor.dryWetLabel.get(), editor.dryWetSlider.get()},
        {editor.driveLabel.get(), editor.driveSlider.get()},
        {editor.bitDepthLabel.get(), editor.bitDepthSlider.get()},
        {editor.srReductionLabel.get(), editor.srReductionSlider.get()},
        {editor.levelerLabel.get(), editor.levelerSlider.get()},
        {editor.quantLabel.get(), editor.quantSlider.get()},
        {editor.transLabel.get(), editor.transSlider.get()},
    };
    for (const auto& [label, s] : knobs)
        if (label->getText() == labelText)
            return *s;
    // Passing null makes `require` throw with the text that matched no label.
    return require<juce::Slider>(nullptr, labelText);
}

juce::Label& EditorProbe::knobLabel(const juce::String& labelText) const
{
    for (auto* label :
         {editor.inputGainLabel.get(), editor.dcOffsetLabel.get(), editor.rateLabel.get(), editor.chaosLabel.get(),
          editor.glitchProbLabel.get(), editor.reverseProbLabel.get(), editor.dryWetLabel.get(),
          editor.driveLabel.get(), editor.bitDepthLabel.get(), editor.srReductionLabel.get(), editor.levelerLabel.get(),
          editor.quantLabel.get(), editor.transLabel.get()})
        if (label->getText() == labelText)
            return *label;
    return require<juce::Label>(nullptr, labelText);
}

juce::TextButton& EditorProbe::toggle(const juce::String& text) const
{
    for (auto* b : {editor.freezeButton.get(), editor.zcReverseButton.get(), editor.singleWinButton.get(),
                    editor.syncButton.get()})
        if (b->getButtonText() == text)
            return *b;
    return require<juce::TextButton>(nullptr, text);
}

// The search also covers the menu button, which belongs to the editor rather than the preset bar.
juce::TextButton& EditorProbe::presetButton(const juce::String& text) const
{
    auto& bar = editor.presetBar;
    for (auto* b : {&bar.prevButton, &bar.nextButton, &bar.saveButton, &bar.overwriteButton, &bar.deleteButton,
                    &bar.resetButton, &editor.menuButton})
        if (b->getButtonText() == text)
            return *b;
    return require<juce::TextButton>(nullptr, text);
}

// The names are for test messages; the list covers 43 components in a fixed order.
std::vector<std::pair<juce::String, juce::Component*>> EditorProbe::placedChildren() const
{
    auto& e = editor;
    return {
        {"GAIN label", e.inputGainLabel.get()},
        {"GAIN", e.inputGainSlider.get()},
        {"DC OFFSET label", e.dcOffsetLabel.get()},
        {"DC OFFSET", e.dcOffsetSlider.get()},
        {"RATE label", e.rateLabel.get()},
        {"RATE", e.rateSlider.get()},
        {"CHAOS label", e.chaosLabel.get()},
        {"CHAOS", e.chaosSlider.get()},
        {"GLITCH label", e.glitchProbLabel.get()},
        {"GLITCH", e.glitchProbSlider.get()},
        {"REVERSE label", e.reverseProbLabel.get()},
        {"REVERSE", e.reverseProbSlider.get()},
        {"DRY/WET label", e.dryWetLabel.get()},
        {"DRY/WET", e.dryWetSlider.get()},
        {"DRIVE label", e.driveLabel.get()},
        {"DRIVE", e.driveSlider.get()},
        {"BITS label", e.bitDepthLabel.get()},
        {"BITS", e.bitDepthSlider.get()},
        {"SR-RED label", e.srReductionLabel.get()},
        {"SR-RED", e.srReductionSlider.get()},
        {"LEVEL label", e.levelerLabel.get()},
        {"LEVEL", e.levelerSlider.get()},
        {"QUANT label", e.quantLabel.get()},
        {"QUANT", e.quantSlider.get()},
        {"TRANS label", e.transLabel.get()},
        {"TRANS", e.transSlider.get()},
        {"FREEZE", e.freezeButton.get()},
        {"ZC REV", e.zcReverseButton.get()},
        {"1-WIN", e.singleWinButton.get()},
        {"SYNC", e.syncButton.get()},
        {"subdivision", e.subdivisionBox.get()},
        {"bpmLabel", e.bpmLabel.get()},
        {"TAP", e.tapButton.get()},
        {"<", &e.presetBar.prevButton},
        {"preset box", &e.presetBar.presetBox},
        {">", &e.presetBar.nextButton},
        {"SAV", &e.presetBar.saveButton},
        {"OVR", &e.presetBar.overwriteButton},
        {"DEL", &e.presetBar.deleteButton},
        {"RST", &e.presetBar.resetButton},
        {"MENU", &e.menuButton},
        {"waveform viewer", &e.waveformViewer},
        {"segment grid", &e.segmentGrid},
    };
}

// Dispatches pending messages until the queue is empty or the deadline passes, then sleeps 1 ms
// and repeats until the deadline. Because the loop is a do-while, a call with zero milliseconds
// still makes one pass, and timers due within the window get to fire.
void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        while (juce::Time::getMillisecondCounterHiRes() < end && juce::detail::dispatchNextMessageOnSystemQueue(true))
        {
        }
        juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

// A display counts only when DISPLAY is set and not empty.
bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0;
}

// Only the exact value "required" counts.
bool displayRequired()
{
    const char* setting = std::getenv("VORTREL_UI_DISPLAY");
    return setting != nullptr && juce::String(setting) == "required";
}

// The press position equals the current position and both times are the same, so the event carries
// no drag distance.
juce::MouseEvent mouseEventAt(juce::Component& component, juce::Point<float> position, int clicks,
                              juce::ModifierKeys modifiers)
{
    const auto now = juce::Time::getCurrentTime();
    return juce::MouseEvent(juce::Desktop::getInstance().getMainMouseSource(), position, modifiers,
                            juce::MouseInputSource::defaultPressure, juce::MouseInputSource::defaultOrientation,
                            juce::MouseInputSource::defaultRotation, juce::MouseInputSource::defaultTiltX,
                            juce::MouseInputSource::defaultTiltY, &component, &component, now, position, now, clicks,
                            false);
}

namespace
{
// Xvfb runs without a window manager, so the window-manager atoms that JUCE looks up (without
// creating them) do not exist, and a plug-in process - unlike an application - gets no X error
// handler from JUCE: the first query with the missing atom ends the program. Creating the atoms
// before JUCE first talks to the display gives the tests the server a desktop would offer. The
// connection stays open for the whole run: an X server forgets its atoms when its last client goes.
struct WindowManagerAtoms
{
    WindowManagerAtoms()
    {
        // Without a display or libX11 nothing is done. Loading the library at run time keeps the
        // test program free of a link dependency on X11.
        if (!haveDisplay())
            return;
        void* x11 = dlopen("libX11.so.6", RTLD_NOW | RTLD_LOCAL);
        if (x11 == nullptr)
            return;
        using OpenDisplay = void* (*)(const char*);
        using InternAtom = unsigned long (*)(void*, const char*, int);
        auto open = reinterpret_cast<OpenDisplay>(dlsym(x11, "XOpenDisplay"));
        auto intern = reinterpret_cast<InternAtom>(dlsym(x11, "XInternAtom"));
        if (open != nullptr && intern != nullptr)
            if (void* display = open(nullptr))
                for (const char* name : {"KWM_WIN_DECORATION",
                                         "WM_CHANGE_STATE",
                                         "WM_DELETE_WINDOW",
                                         "WM_PROTOCOLS",
                                         "WM_STATE",
                                         "WM_TAKE_FOCUS",
                                         "_KDE_NET_WM_WINDOW_TYPE_OVERRIDE",
                                         "_MOTIF_WM_HINTS",
                                         "_NET_FRAME_EXTENTS",
                                         "_NET_WM_ALLOWED_ACTIONS",
                                         "_NET_WM_MOVERESIZE",
                                         "_NET_WM_PING",
                                         "_NET_WM_STATE",
                                         "_NET_WM_STATE_FULLSCREEN",
                                         "_NET_WM_STATE_HIDDEN",
                                         "_NET_WM_WINDOW_TYPE",
                                         "_NET_WM_WINDOW_TYPE_COMBO",
                                         "_NET_WM_WINDOW_TYPE_NORMAL",
                                         "_NET_WORKAREA",
                                         "_WIN_HINTS"})
                    intern(display, name, 0);
    }
};
// As a namespace-scope object it is built during static initialization, before main runs any test
// and so before JUCE opens its own connection.
const WindowManagerAtoms windowManagerAtoms;
} // namespace
