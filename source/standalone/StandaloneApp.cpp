// The standalone app: the framework's plug-in window and audio set-up, started so that it plays
// through a running JACK server (jackd, or PipeWire's JACK) by default. The user's choice in the
// audio settings (JACK or ALSA, device, rate) is remembered by the framework and wins from then on.

#include "ui/VortrelEditor.h"

#include <juce_audio_devices/juce_audio_devices.h>
#include <juce_audio_utils/juce_audio_utils.h>
#include <juce_gui_extra/juce_gui_extra.h>

#include <juce_audio_plugin_client/Standalone/juce_StandaloneFilterWindow.h>

#include "standalone/JackPreference.h"

namespace
{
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
        appProperties.setStorageParameters(options);
    }

    const juce::String getApplicationName() override { return JucePlugin_Name; }
    const juce::String getApplicationVersion() override { return JucePlugin_VersionString; }
    bool moreThanOneInstanceAllowed() override { return true; }
    void anotherInstanceStarted(const juce::String&) override {}

    void initialise(const juce::String&) override
    {
        auto* settings = appProperties.getUserSettings();
        const bool firstStart = settings->getXmlValue("audioSetup") == nullptr;
        auto holder = std::make_unique<juce::StandalonePluginHolder>(settings, false);
        // On the first start (nothing chosen yet) a running JACK server is preferred to ALSA.
        if (firstStart)
            preferRunningJack(holder->deviceManager);

        if (juce::Desktop::getInstance().getDisplays().displays.isEmpty())
        {
            pluginHolder = std::move(holder);
            return;
        }
        mainWindow = std::make_unique<juce::StandaloneFilterWindow>(
            getApplicationName(),
            juce::LookAndFeel::getDefaultLookAndFeel().findColour(juce::ResizableWindow::backgroundColourId),
            std::move(holder));
        mainWindow->setVisible(true);
        // The window takes its size from the editor's scale; whole on the screen it opens on.
        if (const auto* display =
                juce::Desktop::getInstance().getDisplays().getDisplayForRect(mainWindow->getScreenBounds()))
            mainWindow->setBounds(mainWindow->getBounds().constrainedWithin(display->userArea));
        tellWhenSilent(*mainWindow);
    }

    void shutdown() override
    {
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
};
} // namespace

juce::JUCEApplicationBase* juce_CreateApplication();
juce::JUCEApplicationBase* juce_CreateApplication()
{
    return new VortrelStandaloneApp();
}
