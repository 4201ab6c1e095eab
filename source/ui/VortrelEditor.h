#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include <functional>
#include <memory>
#include <vector>

#include "plugin/VortrelProcessor.h"
#include "ui/AboutPanel.h"
#include "ui/BpmLabel.h"
#include "ui/EditorMenu.h"
#include "ui/EditorPaintCache.h"
#include "ui/GlitchWaveformViewer.h"
#include "ui/IndustrialLAF.h"
#include "ui/LookPreset.h"
#include "ui/PresetBar.h"
#include "ui/PresetDialogs.h"
#include "ui/SegmentGrid.h"
#include "ui/UserSettings.h"

// The plug-in window: every control bound to its parameter, the preset bar, the two live displays
// and the refresh timer that feeds them from the processor.
class VortrelEditor : public juce::AudioProcessorEditor, private juce::Timer
{
public:
    VortrelEditor(VortrelProcessor& p, juce::AudioProcessorValueTreeState& state);
    ~VortrelEditor() override;

    void paint(juce::Graphics& g) override;
    bool keyPressed(const juce::KeyPress& key) override;
    void resized() override;
    void mouseMove(const juce::MouseEvent& e) override;
    void mouseEnter(const juce::MouseEvent& e) override;
    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void parentHierarchyChanged() override;

    // The host's scale for the window (VST3's content scale, LV2's ui:scaleFactor). The window
    // follows it unless the user has chosen a size.
    void setScaleFactor(float newScale) override;

    // One line in the footer that tells the user something about the app around the window (the
    // standalone app's audio device); empty for none.
    void setNotice(const juce::String& text);

    // Physical pixels per design pixel that the window is drawn at now.
    float getWindowScale() const noexcept { return windowScale; }

    // Takes the window's scale again: the user's choice, else the host's, else the desktop's. The
    // window scales itself by what the window system and the window on the desktop holding it (the
    // standalone app's, which scales all it holds) do not scale already; that one calls this when
    // what it scales by changed.
    void applyWindowScale();

    // The clock the TAP button reads, in milliseconds; the framework's high-resolution counter
    // unless replaced (tests drive it by hand).
    void setTapClock(std::function<double()> clock) { tapClock = std::move(clock); }

private:
    // Members below are declared in the order they must be built: looks before the components
    // that draw with them, each attachment after its control so that it goes first.
    // What the window reads of the engine and of the preset library. It changes the library only
    // in the preset bar's actions, through `library`.
    EngineView engine;
    juce::AudioProcessorValueTreeState& apvts;
    juce::UndoManager& undoManager;
    const PresetManager& presets;
    PresetManager& library;

    IndustrialLAF industrialLAF;
    LookPreset lookPreset;

    juce::String cpuText;
    juce::String notice;

    SegmentGrid segmentGrid;
    GlitchWaveformViewer waveformViewer;

    using SliderAttachment = juce::AudioProcessorValueTreeState::SliderAttachment;
    using ButtonAttachment = juce::AudioProcessorValueTreeState::ButtonAttachment;
    using ComboBoxAttachment = juce::AudioProcessorValueTreeState::ComboBoxAttachment;

    std::unique_ptr<juce::Label> inputGainLabel, rateLabel, chaosLabel, glitchProbLabel, reverseProbLabel,
        bitDepthLabel, srReductionLabel, dryWetLabel, driveLabel;
    std::unique_ptr<juce::Slider> inputGainSlider, rateSlider, chaosSlider, glitchProbSlider, reverseProbSlider,
        bitDepthSlider, srReductionSlider, dryWetSlider, driveSlider;
    std::unique_ptr<SliderAttachment> inputGainAttachment, rateAttachment, chaosAttachment, glitchProbAttachment,
        reverseProbAttachment, bitDepthAttachment, srReductionAttachment, dryWetAttachment, driveAttachment;

    std::unique_ptr<juce::TextButton> freezeButton, zcReverseButton, syncButton, tapButton, singleWinButton;
    std::unique_ptr<ButtonAttachment> freezeAttachment, zcReverseAttachment, syncAttachment, singleWinAttachment;

    std::unique_ptr<juce::ComboBox> subdivisionBox;
    std::unique_ptr<ComboBoxAttachment> subdivisionAttachment;

    std::unique_ptr<juce::Label> dcOffsetLabel;
    std::unique_ptr<BpmLabel> bpmLabel;
    std::unique_ptr<juce::Slider> dcOffsetSlider;
    std::unique_ptr<SliderAttachment> dcOffsetAttachment;

    std::unique_ptr<juce::Label> levelerLabel, quantLabel, transLabel;
    std::unique_ptr<juce::Slider> levelerSlider, quantSlider, transSlider;
    std::unique_ptr<SliderAttachment> levelerAttachment, quantAttachment, transAttachment;

    juce::TextButton menuButton{"MENU"};

    std::unique_ptr<AboutPanel> aboutPanel;

    // Not part of the window's layout: the tap clock; the dialogs this editor opens, dismissed when
    // it goes (as is its open menu) so that nothing it opened outlives it; the tooltips, there while
    // the pointer is over the window on screen; the paint cache.
    std::function<double()> tapClock;
    PresetDialogs dialogs{*this};
    // The preset bar's controls and workflow; its controls are this window's children.
    PresetBar presetBar{library, undoManager, dialogs, lookPreset};
    std::unique_ptr<juce::TooltipWindow> tooltipWindow;
    EditorPaintCache paintCache{*this, [this](juce::Graphics& g) { paintBackground(g); }};
    // The window's scale: the user's choice (kept in the settings file), else the host's, else the
    // desktop's. `ownScale` is what this window adds on top of what the window system scales by.
    UserSettings settings;
    float hostScale = 0.0f, windowScale = 1.0f, ownScale = 1.0f;
    int msUntilSettingsCheck = 0;
    // "MENU" and its items; the about panel, the window's scale and the preset list stay the window's.
    EditorMenu menu{library, settings, dialogs, lookPreset,
                    EditorMenu::Window{[this] { openAboutPanel(); }, [this] { applyWindowScale(); },
                                       [this] { presetBar.refreshList(); }}};
    // The refresh tick's pace: every 33 ms while anything on screen moves, slower once nothing has
    // for a while (`quietTicks` counts the ticks that found nothing new). `shownParameterValues` holds
    // every parameter's value as the last tick saw it, so that a tick notices any of them moving.
    int quietTicks = 0;
    std::vector<float> shownParameterValues;
    juce::Rectangle<int> shownPeerArea;
    // Keeps the window at its design size, centred in the space it is given, when something outside
    // resizes it (a window manager forcing a size on the standalone app's window).
    struct CentredDesign : juce::ComponentBoundsConstrainer
    {
        void checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>& previousBounds,
                         const juce::Rectangle<int>& limits, bool stretchingTop, bool stretchingLeft,
                         bool stretchingBottom, bool stretchingRight) override;
    };
    CentredDesign fixedSize;

    void timerCallback() override;
    // Back to the full refresh rate, at once: something moved (the pointer, a parameter, audio).
    void refreshAtFullRate();
    bool parametersMoved();

    void initMainUI();
    void makeKnob(std::unique_ptr<juce::Label>& label, std::unique_ptr<juce::Slider>& slider,
                  std::unique_ptr<SliderAttachment>& attachment, const char* parameterID);
    void paintBackground(juce::Graphics& g);
    void installTooltips();

    void tapPressed();
    void openAboutPanel();
    void closeAboutPanel();

    friend struct EditorProbe;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(VortrelEditor)
};
