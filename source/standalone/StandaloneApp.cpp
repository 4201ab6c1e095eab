// The standalone app: the framework's plug-in window and audio set-up, started so that it plays
// through a running JACK server (jackd, or PipeWire's JACK) by default. The user's choice in the
// audio settings (JACK or ALSA, device, rate) is remembered by the framework and wins from then on.
// Settings are written as they change, not only on a clean close.

#include "ui/Brand.h"
#include "ui/ManualLink.h"
#include "ui/VortrelEditor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "standalone/FitToWindow.h"
#include "standalone/JackDeviceType.h"
#include "standalone/JackPreference.h"
#include "standalone/JackRejoin.h"
#include "standalone/PromptRepaint.h"
#include "standalone/RealtimeHolder.h"

#include <iostream>

namespace
{
// The framework's window, which takes its size from the plug-in window's scale. When something
// outside gives it another size anyway (a window manager), what it holds is scaled to fit and centred
// instead of being cut or left beside empty space, and the window does not ask for its own size again
// until the plug-in window's scale changes.
//
// The window's scale is the plug-in window's: the whole window is drawn at it (the framework's own
// scale for a window on the desktop), with the bar above the plug-in window (Options, title, close
// button) and the framework's note that the input is muted, and the plug-in window inside draws at
// what is left (nothing). At 1x nothing differs from the framework's window.
class VortrelWindow final : public juce::StandaloneFilterWindow
{
public:
    using juce::StandaloneFilterWindow::StandaloneFilterWindow;

    float getDesktopScaleFactor() const override { return scale * juce::Desktop::getInstance().getGlobalScaleFactor(); }

    void visibilityChanged() override
    {
        juce::StandaloneFilterWindow::visibilityChanged();
        followEditorScale();
    }

    void resized() override
    {
        auto* content = getContentComponent();
        if (content == nullptr)
        {
            juce::StandaloneFilterWindow::resized();
            return;
        }
        const juce::ScopedValueSetter<bool> placing(placingContent, true);
        // The framework lays its content out untransformed; it is fitted again afterwards.
        content->setTransform({});
        juce::StandaloneFilterWindow::resized();
        const auto natural = naturalContentSize(*content);
        if (natural.x <= 0 || natural.y <= 0)
            return;
        // A content of a new size (a new scale, applied while the window was being laid out) is
        // followed: the window asks for that size once.
        if (natural != askedContentSize)
        {
            askedContentSize = natural;
            const auto border = getContentComponentBorder();
            setSize(natural.x + border.getLeftAndRight(), natural.y + border.getTopAndBottom());
        }
        FitToWindow::place(*content, getContentComponentBorder().subtractedFrom(getLocalBounds()), natural);
    }

protected:
    void childBoundsChanged(juce::Component* child) override
    {
        if (placingContent)
            return;
        // The content changed size itself (a new scale): the window follows it, untransformed.
        if (child != nullptr && child == getContentComponent())
        {
            child->setTransform({});
            askedContentSize = {child->getWidth(), child->getHeight()};
        }
        juce::StandaloneFilterWindow::childBoundsChanged(child);
        if (child != nullptr && child == getContentComponent())
            followEditorScale();
    }

private:
    // Takes the plug-in window's scale (beyond what the window system scales by) for the whole
    // window, kept whole on its screen. The first time, the window keeps the place it was given in
    // its own units (those the settings keep), or is centred on the main screen when the settings
    // keep no place; afterwards it keeps its place on the screen.
    void followEditorScale()
    {
        auto* processor = getAudioProcessor();
        auto* editor = processor != nullptr ? dynamic_cast<VortrelEditor*>(processor->getActiveEditor()) : nullptr;
        auto* peer = getPeer();
        if (editor == nullptr || peer == nullptr || followingScale)
            return;
        const auto firstTime = !settled;
        settled = true;
        const auto wanted = editor->getWindowScale() / juce::jmax(0.25f, (float)peer->getPlatformScaleFactor());
        if (juce::approximatelyEqual(wanted, scale))
            return;
        const juce::ScopedValueSetter<bool> following(followingScale, true);
        const auto placeOnScreen = peer->getBounds().getPosition();
        // With no place kept in the settings the window stays centred on the main screen.
        auto* settings = pluginHolder != nullptr ? pluginHolder->settings.get() : nullptr;
        const auto* mainScreen = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay();
        const bool centred =
            firstTime && mainScreen != nullptr && (settings == nullptr || !settings->containsKey("windowX"));
        scale = wanted;
        // The plug-in window now draws at 1 inside, and the window takes its size from it again.
        editor->applyWindowScale();
        // The framework places the plug-in window by the scale it had: it is laid out again.
        if (auto* content = getContentComponent())
            content->resized();
        const auto place = firstTime ? (getPosition().toFloat() * scale).roundToInt() : placeOnScreen;
        juce::Rectangle<int> onScreen(place.x, place.y, juce::roundToInt((float)getWidth() * scale),
                                      juce::roundToInt((float)getHeight() * scale));
        if (centred)
            onScreen.setCentre(mainScreen->userArea.getCentre());
        if (const auto* display = juce::Desktop::getInstance().getDisplays().getDisplayForRect(onScreen))
            onScreen = onScreen.constrainedWithin(display->userArea);
        setTopLeftPosition((onScreen.getPosition().toFloat() / scale).roundToInt());
        peer->setBounds(onScreen, false);
        repaint();
    }

    // The framework's own dialogs (Audio/MIDI Settings, from Options or from the note that the input
    // is muted) open at 1x whatever the window's scale: each takes the window's scale as a transform
    // when it takes the keyboard focus, as it does when it opens, and is centred over the window.
    struct DialogScale final : private juce::FocusChangeListener
    {
        explicit DialogScale(VortrelWindow& w) : window(w)
        {
            juce::Desktop::getInstance().addFocusChangeListener(this);
        }
        ~DialogScale() override { juce::Desktop::getInstance().removeFocusChangeListener(this); }

        void globalFocusChanged(juce::Component*) override
        {
            auto& desktop = juce::Desktop::getInstance();
            auto* peer = window.getPeer();
            if (peer == nullptr || juce::approximatelyEqual(window.scale, 1.0f))
                return;
            for (int i = 0; i < desktop.getNumComponents(); ++i)
            {
                auto* dialog = dynamic_cast<juce::DialogWindow*>(desktop.getComponent(i));
                if (dialog == nullptr || dialog->isTransformed() || dialog->getPeer() == nullptr)
                    continue;
                const auto s = window.scale;
                dialog->setTransform(juce::AffineTransform::scale(s));
                auto onScreen = juce::Rectangle<int>(juce::roundToInt((float)dialog->getWidth() * s),
                                                     juce::roundToInt((float)dialog->getHeight() * s))
                                    .withCentre(peer->getBounds().getCentre());
                if (const auto* display = desktop.getDisplays().getDisplayForRect(onScreen))
                    onScreen = onScreen.constrainedWithin(display->userArea);
                dialog->setTopLeftPosition((onScreen.getPosition().toFloat() / s).roundToInt());
                dialog->getPeer()->updateBounds();
            }
        }

        VortrelWindow& window;
    };

    float scale = 1.0f;
    bool followingScale = false, settled = false;
    DialogScale dialogScale{*this};

    // The content's own size: the plug-in window as drawn at its scale, and the framework's bar above
    // it when that shows.
    juce::Point<int> naturalContentSize(juce::Component& content) const
    {
        auto* processor = getAudioProcessor();
        auto* editor = processor != nullptr ? processor->getActiveEditor() : nullptr;
        if (editor == nullptr || editor->getParentComponent() != &content)
            return {};
        const auto drawn = content.getLocalArea(editor, editor->getLocalBounds());
        juce::Point<int> size(drawn.getWidth(), drawn.getHeight());
        for (auto* child : content.getChildren())
            if (child != editor && child->isVisible())
                size.y += child->getHeight();
        return size;
    }

    bool placingContent = false;
    // The content size the window last took its own size from.
    juce::Point<int> askedContentSize;
};

// With no audio device open the window says so, and what to do, in one line.
void tellWhenSilent(juce::StandaloneFilterWindow& window)
{
    if (window.getDeviceManager().getCurrentAudioDevice() != nullptr)
        return;
    if (auto* processor = window.getAudioProcessor())
        if (auto* editor = dynamic_cast<VortrelEditor*>(processor->getActiveEditor()))
            editor->setNotice("No audio device could be opened: start JACK or PipeWire, or choose one under "
                              "Options > Audio/MIDI Settings.");
}

// Whether the input is muted, kept for each kind of device. The framework mutes the input of every
// device at first, so that a microphone cannot feed the speakers back into itself; that guard stays
// for ALSA (and any other kind), where the input may be a microphone in the same room. On JACK the
// input is what the user routed into Vortrel, so it is live until the user mutes it. The user's own
// choice (Options > Audio/MIDI Settings, "Mute audio input") is remembered for the kind it was made on.
class InputMuteByDeviceKind final : private juce::ChangeListener, private juce::Value::Listener
{
public:
    InputMuteByDeviceKind(juce::AudioDeviceManager& deviceManager, juce::Value& muteInput, juce::PropertySet& store)
        : devices(deviceManager), settings(store)
    {
        mute.referTo(muteInput);
        apply();
        devices.addChangeListener(this);
        mute.addListener(this);
    }

    ~InputMuteByDeviceKind() override
    {
        mute.removeListener(this);
        devices.removeChangeListener(this);
    }

    static bool mutedAtFirst(const juce::String& kind) { return kind != "JACK"; }

private:
    static juce::String keyFor(const juce::String& kind) { return "muteInput" + kind; }

    bool storedFor(const juce::String& kind) const { return settings.getBoolValue(keyFor(kind), mutedAtFirst(kind)); }

    // The device kind now open takes its own setting.
    void apply()
    {
        if (devices.getCurrentAudioDevice() == nullptr)
            return;
        kind = devices.getCurrentAudioDeviceType();
        if ((bool)mute.getValue() != storedFor(kind))
            mute.setValue(storedFor(kind));
    }

    void changeListenerCallback(juce::ChangeBroadcaster*) override
    {
        if (devices.getCurrentAudioDevice() != nullptr && devices.getCurrentAudioDeviceType() != kind)
            apply();
    }

    // The user ticked or unticked "Mute audio input" (or apply() set it, which stores nothing new).
    void valueChanged(juce::Value&) override
    {
        if (kind.isNotEmpty() && (bool)mute.getValue() != storedFor(kind))
            settings.setValue(keyFor(kind), (bool)mute.getValue());
    }

    juce::AudioDeviceManager& devices;
    juce::PropertySet& settings;
    juce::Value mute;
    juce::String kind;
};

// Puts what the framework saves only on a clean close into the settings as it changes: the plug-in's
// state, the audio set-up and the window's place, looked at once a second. The settings file writes
// itself (whole, through a temporary file) shortly after any of them changed, so a crash or a
// SIGTERM loses at most the last moment.
class SettingsFollower final : private juce::Timer
{
public:
    explicit SettingsFollower(juce::StandalonePluginHolder& pluginHolder, juce::Component* shownWindow)
        : holder(pluginHolder), window(shownWindow)
    {
        timerCallback();
        startTimer(INTERVAL_MS);
    }
    ~SettingsFollower() override { stopTimer(); }

private:
    static constexpr int INTERVAL_MS = 1000;

    // Each of these stores a value only when it differs from the stored one.
    void timerCallback() override
    {
        holder.savePluginState();
        holder.saveAudioDeviceState();
        if (auto* settings = holder.settings.get(); settings != nullptr && window != nullptr)
        {
            settings->setValue("windowX", window->getX());
            settings->setValue("windowY", window->getY());
        }
    }

    juce::StandalonePluginHolder& holder;
    juce::Component* window;
};

juce::String helpText()
{
    const auto manual = ManualLink::installed();
    return juce::String("Usage: vortrel [--help]\n"
                        "Runs the Vortrel effect on its own: the audio input goes through Vortrel to the\n"
                        "output (through a running JACK server when there is one, else ALSA).\n"
                        "Options > Audio/MIDI Settings chooses the device.\n"
                        "Manual: ") +
           (manual.existsAsFile() ? manual.getFullPathName() : VTBrand::manualUrl().toString(false)) + "\n";
}

class VortrelStandaloneApp final : public juce::JUCEApplication
{
public:
    VortrelStandaloneApp()
    {
        // Where the framework's own standalone app keeps its settings, so that nothing is lost.
        juce::PropertiesFile::Options options;
        options.applicationName = JucePlugin_Name;
        options.filenameSuffix = ".settings";
        options.folderName = "~/.config";
        // A change is written this long after it was made, together with any made meanwhile.
        options.millisecondsBeforeSaving = 200;
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String& commandLine) override
    {
        const auto arguments = juce::StringArray::fromTokens(commandLine, true);
        if (arguments.contains("--help") || arguments.contains("-h"))
        {
            std::cout << helpText() << std::flush;
            quit();
            return;
        }

        auto* settings = appProperties.getUserSettings();
        const auto savedSetup = settings->getXmlValue("audioSetup");
        auto holder = std::make_unique<RealtimeHolder>(settings);
        // Our JACK device type joins the framework's once the holder has set its devices up, with MIDI
        // from its port going to the holder's player at the frame it was written at.
        JackDeviceType::addTo(holder->deviceManager, holder->jackMidiSink());
        // On the first start (nothing chosen yet) a running JACK server is preferred to ALSA; a
        // remembered JACK set-up, which the framework could not open without the type, is opened now.
        if (savedSetup == nullptr)
            preferRunningJack(holder->deviceManager);
        else if (savedSetup->getStringAttribute("deviceType") == "JACK")
            holder->reloadAudioDeviceState(true, {}, nullptr);

        inputMute =
            std::make_unique<InputMuteByDeviceKind>(holder->deviceManager, holder->getMuteInputValue(), *settings);

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            pluginHolder = std::move(holder);
            settingsFollower = std::make_unique<SettingsFollower>(*pluginHolder, nullptr);
            jackRejoin = std::make_unique<JackRejoin>(pluginHolder->deviceManager, [](const juce::String&) {});
            return;
        }
        // Windows draw when asked, not on the framework's refresh poll (see PromptRepaint.h).
        PromptRepaint::slowRefreshPolling();
        mainWindow = std::make_unique<VortrelWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            std::move(holder));
        PromptRepaint::attachTo(*mainWindow);
        mainWindow->setVisible(true);
        // The window takes its size from the editor's scale; whole on the screen it opens on.
        if (const auto* display =
                juce::Desktop::getInstance().getDisplays().getDisplayForRect(mainWindow->getScreenBounds()))
            mainWindow->setBounds(mainWindow->getBounds().constrainedWithin(display->userArea));
        tellWhenSilent(*mainWindow);
        settingsFollower = std::make_unique<SettingsFollower>(*mainWindow->pluginHolder, mainWindow.get());
        jackRejoin = std::make_unique<JackRejoin>(
            mainWindow->pluginHolder->deviceManager,
            [window = mainWindow.get()](const juce::String& text)
            {
                if (auto* processor = window->getAudioProcessor())
                    if (auto* editor = dynamic_cast<VortrelEditor*>(processor->getActiveEditor()))
                        editor->setNotice(text);
            });
    }

    void shutdown() override
    {
        jackRejoin = nullptr;
        settingsFollower = nullptr;
        inputMute = nullptr;
        pluginHolder = nullptr;
        mainWindow = nullptr;
        appProperties.saveIfNeeded();
    }

    void systemRequestedQuit() override
    {
        if (pluginHolder != nullptr)
            pluginHolder->savePluginState();
        if (mainWindow != nullptr)
            mainWindow->pluginHolder->savePluginState();

        if (juce::ModalComponentManager::getInstance()->cancelAllModalComponents())
        {
            juce::Timer::callAfterDelay(100,
                                        []
                                        {
                                            if (auto* app = juce::JUCEApplicationBase::getInstance())
                                                app->systemRequestedQuit();
                                        });
        }
        else
        {
            quit();
        }
    }

private:
    juce::ApplicationProperties appProperties;
    std::unique_ptr<juce::StandaloneFilterWindow> mainWindow;
    std::unique_ptr<juce::StandalonePluginHolder> pluginHolder;
    std::unique_ptr<InputMuteByDeviceKind> inputMute;
    std::unique_ptr<SettingsFollower> settingsFollower;
    std::unique_ptr<JackRejoin> jackRejoin;
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VortrelStandaloneApp();
}
