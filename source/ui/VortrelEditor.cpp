#include "ui/VortrelEditor.h"

#include "ui/Brand.h"
#include "ui/Palette.h"
#include "ui/WindowScale.h"

namespace
{
constexpr int WINDOW_WIDTH = 700;
constexpr int WINDOW_HEIGHT = 490;
constexpr int TIMER_PERIOD_MS = 33;
// After this many ticks in a row with nothing new to show (about a second), the window ticks every
// IDLE_TIMER_PERIOD_MS instead: an idle window wakes its process 4 times a second, not 30. The
// first tick that finds something new, or any pointer or key event, brings the full rate back.
constexpr int QUIET_TICKS_BEFORE_IDLE = 30;
constexpr int IDLE_TIMER_PERIOD_MS = 250;
// Between two looks at the settings file, for a size chosen in another process.
constexpr int SETTINGS_CHECK_PERIOD_MS = 1000;
// Samples moved from the display feed into the viewer per tick: about 62,000 a second at 33 ms.
constexpr int MAX_SAMPLES_PER_TICK = 2048;
constexpr float MARKER_THRESHOLD = 1.0e-6f;
// How long the pointer rests on a control before its tip shows.
constexpr int TOOLTIP_DELAY_MS = 700;
const juce::Rectangle<int> NOTICE_AREA{8, 477, 540, 12};
const juce::Colour NOTICE_COLOUR{0xFFFFB347};

juce::Font mono(float height, int style = juce::Font::plain)
{
    return juce::Font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), height, style));
}

struct Section
{
    int x, y, w, h;
    juce::Colour background, border, title;
    const char* text;
    int tx, ty, tw, th, ruleY;
};
} // namespace

VortrelEditor::VortrelEditor(VortrelProcessor& p, juce::AudioProcessorValueTreeState& state)
    : juce::AudioProcessorEditor(p), engine(p.getEngineView()), apvts(state), undoManager(p.undoManager),
      presets(p.presetManager), library(p.presetManager),
      tapClock([] { return juce::Time::getMillisecondCounterHiRes(); })
{
    setLookAndFeel(&industrialLAF);
    // paint() covers every pixel: whatever holds the window need not paint beneath it.
    setOpaque(true);
    setWantsKeyboardFocus(true);
    initMainUI();
    installTooltips();
    // Every control lies on the painted background alone: each is drawn from its own picture, but
    // the two live displays, which are drawn again on every tick while audio plays (a picture would
    // only add a copy of them). The scope covers its area but for its corners, so the background is
    // not even copied out beneath it.
    for (auto* child : getChildren())
        if (child != &waveformViewer && child != &segmentGrid)
            paintCache.addLayer(*child);
    paintCache.addOpaqueChild(waveformViewer, GlitchWaveformViewer::CORNER_RADIUS);
    setSize(WINDOW_WIDTH, WINDOW_HEIGHT);
    // The design is drawn whole at its own size: a window that is made larger or smaller by
    // something other than the scale (a window manager) keeps it so.
    fixedSize.setSizeLimits(WINDOW_WIDTH, WINDOW_HEIGHT, WINDOW_WIDTH, WINDOW_HEIGHT);
    setConstrainer(&fixedSize);
    settings.onChange = [this] { applyWindowScale(); };
    applyWindowScale();
    // Moves over any control reach mouseMove, which brings up the tooltips.
    addMouseListener(this, true);
    // The grid is repainted by this window's tick, not by a timer of its own: one wake-up of the
    // message thread per tick instead of two.
    segmentGrid.stopTimer();
    startTimer(TIMER_PERIOD_MS);
}

VortrelEditor::~VortrelEditor()
{
    removeMouseListener(this);
    paintCache.removeAllLayers();
    if (tooltipWindow != nullptr)
    {
        tooltipWindow->setLookAndFeel(nullptr);
        tooltipWindow.reset();
    }
    if (aboutPanel != nullptr)
    {
        removeChildComponent(aboutPanel.get());
        aboutPanel.reset();
    }

    menuButton.setLookAndFeel(nullptr);
    setLookAndFeel(nullptr);
    stopTimer();

    // Open dialogs are dismissed by `dialogs` as it goes; their answers find no editor. The menu, when it is this
    // editor's, goes with the editor.
    menu.dismissIfOpen();
}

void VortrelEditor::makeKnob(std::unique_ptr<juce::Label>& label, std::unique_ptr<juce::Slider>& slider,
                             std::unique_ptr<SliderAttachment>& attachment, const char* parameterID)
{
    const auto& row = VTParam::spec(parameterID);
    label = std::make_unique<juce::Label>(juce::String(), row.caption);
    label->setJustificationType(juce::Justification::centred);
    label->setFont(mono(8.0f, juce::Font::bold));
    addAndMakeVisible(*label);

    slider = std::make_unique<juce::Slider>();
    slider->setSliderStyle(juce::Slider::RotaryVerticalDrag);
    slider->setTextBoxStyle(juce::Slider::TextBoxBelow, false, 58, 20);
    slider->setRange(row.minimum, row.maximum, row.step);
    addAndMakeVisible(*slider);
    // The text box was built by the default look before the slider had a parent; joining the
    // window does not tell it, so it is rebuilt here by the window's look (font and colours).
    slider->sendLookAndFeelChange();

    // Takes over range, skew, text conversion, double-click default and undo transactions.
    attachment = std::make_unique<SliderAttachment>(apvts, parameterID, *slider);
}

void VortrelEditor::initMainUI()
{
    addAndMakeVisible(segmentGrid);
    addAndMakeVisible(waveformViewer);

    makeKnob(inputGainLabel, inputGainSlider, inputGainAttachment, VTParam::INPUT_GAIN);
    makeKnob(dcOffsetLabel, dcOffsetSlider, dcOffsetAttachment, VTParam::DC_OFFSET);
    dcOffsetSlider->setColour(juce::Slider::rotarySliderFillColourId, VTCol::DCOffAccent);
    dcOffsetSlider->setColour(juce::Slider::thumbColourId, VTCol::DCOffAccent);
    makeKnob(rateLabel, rateSlider, rateAttachment, VTParam::RATE);
    makeKnob(chaosLabel, chaosSlider, chaosAttachment, VTParam::CHAOS);
    makeKnob(glitchProbLabel, glitchProbSlider, glitchProbAttachment, VTParam::GLITCH_PROB);
    makeKnob(reverseProbLabel, reverseProbSlider, reverseProbAttachment, VTParam::REVERSE_PROB);
    makeKnob(dryWetLabel, dryWetSlider, dryWetAttachment, VTParam::DRYWET);
    makeKnob(driveLabel, driveSlider, driveAttachment, VTParam::DRIVE);
    makeKnob(bitDepthLabel, bitDepthSlider, bitDepthAttachment, VTParam::BIT_DEPTH);
    makeKnob(srReductionLabel, srReductionSlider, srReductionAttachment, VTParam::SR_REDUCTION);
    makeKnob(levelerLabel, levelerSlider, levelerAttachment, VTParam::LEVELER);
    makeKnob(quantLabel, quantSlider, quantAttachment, VTParam::QUANT);
    makeKnob(transLabel, transSlider, transAttachment, VTParam::TRANS);

    const auto makeToggle = [this](std::unique_ptr<juce::TextButton>& button,
                                   std::unique_ptr<ButtonAttachment>& attachment, const char* parameterID)
    {
        button = std::make_unique<juce::TextButton>(VTParam::spec(parameterID).caption);
        button->setClickingTogglesState(true);
        addAndMakeVisible(*button);
        attachment = std::make_unique<ButtonAttachment>(apvts, parameterID, *button);
    };
    makeToggle(freezeButton, freezeAttachment, VTParam::FREEZE);
    makeToggle(zcReverseButton, zcReverseAttachment, VTParam::ZC_REVERSE);
    makeToggle(singleWinButton, singleWinAttachment, VTParam::SINGLE_WIN);
    makeToggle(syncButton, syncAttachment, VTParam::SYNC_ON);

    tapButton = std::make_unique<juce::TextButton>("TAP");
    tapButton->onClick = [this] { tapPressed(); };
    addAndMakeVisible(*tapButton);

    // Item IDs are the choice index + 1, in the parameter's own order.
    subdivisionBox = std::make_unique<juce::ComboBox>(juce::String());
    subdivisionBox->addItemList(VTParam::SUBDIVISION_ITEMS, 1);
    addAndMakeVisible(*subdivisionBox);
    subdivisionAttachment = std::make_unique<ComboBoxAttachment>(apvts, VTParam::SUBDIVISION, *subdivisionBox);

    // Shows the "BPM" parameter from the start and follows it; it also sets it (drag, wheel, typing).
    bpmLabel = std::make_unique<BpmLabel>(*apvts.getParameter(VTParam::BPM), &undoManager);
    bpmLabel->setFont(mono(12.0f, juce::Font::bold));
    bpmLabel->setColour(juce::Label::textColourId, VTCol::DCOffAccent);
    bpmLabel->setJustificationType(juce::Justification::centred);
    addAndMakeVisible(*bpmLabel);

    presetBar.addTo(*this);

    addAndMakeVisible(menuButton);
    menuButton.setLookAndFeel(&lookPreset);
    menuButton.onClick = [this] { menu.show(menuButton); };
}

// Every control says what it does and what to try, in the words of the README's control table.
void VortrelEditor::installTooltips()
{
    const std::pair<juce::Slider*, const char*> knobs[] = {
        {inputGainSlider.get(), "Level into the effect, -72 to +36 dB; the dry signal is not changed. "
                                "Turn it up to make the cuts and the bit crusher bite harder."},
        {dcOffsetSlider.get(), "Shifts where the cuts fall. Small amounts give longer, less regular pieces: "
                               "try a little on drums."},
        {rateSlider.get(), "Playback speed of the pieces: 1 is normal, 2 an octave up and twice as fast, "
                           "0.5 an octave down, 0 freezes the read position."},
        {chaosSlider.get(), "How often a jump goes to a random piece rather than the newest one. "
                            "Try halfway for a shuffled beat."},
        {glitchProbSlider.get(), "How often the playback jumps on its own, mid-piece. "
                                 "A little gives stutters; a lot, a broken sampler."},
        {reverseProbSlider.get(), "How likely each jump is to play its piece backwards."},
        {dryWetSlider.get(), "Balance between your signal and the effect, at equal loudness."},
        {driveSlider.get(), "Warm saturation: full-scale peaks stay at full scale while quieter parts come up."},
        {bitDepthSlider.get(), "Bit crushing, from 24 (clean) down to 1. Try 8 for an old-console crunch."},
        {srReductionSlider.get(), "Sample-rate reduction: holds each sample for 1 to 64 samples. "
                                  "Higher values sound more aliased and lo-fi."},
        {levelerSlider.get(), "Evens out loud and quiet pieces."},
        {quantSlider.get(), "Lets the random jumps (GLITCH) happen only just after each grid step, "
                            "so they land in time. Turn SYNC on for it."},
        {transSlider.get(), "Jump on drum hits and other sharp attacks. 0 is off; "
                            "higher values need sharper hits."},
    };
    const std::pair<juce::Label*, juce::Slider*> captions[] = {
        {inputGainLabel.get(), inputGainSlider.get()},
        {dcOffsetLabel.get(), dcOffsetSlider.get()},
        {rateLabel.get(), rateSlider.get()},
        {chaosLabel.get(), chaosSlider.get()},
        {glitchProbLabel.get(), glitchProbSlider.get()},
        {reverseProbLabel.get(), reverseProbSlider.get()},
        {dryWetLabel.get(), dryWetSlider.get()},
        {driveLabel.get(), driveSlider.get()},
        {bitDepthLabel.get(), bitDepthSlider.get()},
        {srReductionLabel.get(), srReductionSlider.get()},
        {levelerLabel.get(), levelerSlider.get()},
        {quantLabel.get(), quantSlider.get()},
        {transLabel.get(), transSlider.get()},
    };
    const juce::String knobHint = " Drag up or down; double-click for the default.";
    for (const auto& [slider, tip] : knobs)
    {
        slider->setTooltip(tip + knobHint);
        // The value box below the knob says the same.
        for (auto* child : slider->getChildren())
            if (auto* client = dynamic_cast<juce::SettableTooltipClient*>(child))
                client->setTooltip(slider->getTooltip());
    }
    for (const auto& [label, slider] : captions)
        label->setTooltip(slider->getTooltip());

    freezeButton->setTooltip("Stop taking new pieces and keep cycling the ones already held. "
                             "MIDI notes C2 to D#3 toggle it too, so you can play the stutter.");
    zcReverseButton->setTooltip("At the end of a piece, bounce back and forth instead of moving on.");
    singleWinButton->setTooltip("Keep only one piece, rewritten at every cut: a buzzy single-cycle loop.");
    syncButton->setTooltip("Jump on a beat grid. The grid follows the host's tempo, or BPM and TAP "
                           "when the host gives none.");
    subdivisionBox->setTooltip("The grid's note value: 1/4 to 1/64, triplets (T) and dotted (.).");
    bpmLabel->setTooltip("The tempo used when the host gives none, 40 to 240 BPM. Drag up or down, "
                         "turn the wheel, or double-click to type it.");
    tapButton->setTooltip("Tap twice or more in time to set the tempo.");
    menuButton.setTooltip("The about panel and the user manual. Ctrl+Z undoes; Ctrl+Shift+Z or Ctrl+Y redoes.");
}

// The tip window is made when the pointer moves over the window on screen (offscreen renders never
// have one, and a pointer that merely rests where the window opens shows no tip).
void VortrelEditor::mouseEnter(const juce::MouseEvent&)
{
    refreshAtFullRate();
}

void VortrelEditor::mouseDown(const juce::MouseEvent&)
{
    refreshAtFullRate();
}

void VortrelEditor::mouseDrag(const juce::MouseEvent&)
{
    refreshAtFullRate();
}

void VortrelEditor::mouseMove(const juce::MouseEvent&)
{
    refreshAtFullRate();
    if (tooltipWindow != nullptr || getPeer() == nullptr)
        return;
    tooltipWindow = std::make_unique<juce::TooltipWindow>(this, TOOLTIP_DELAY_MS);
    tooltipWindow->setLookAndFeel(&dialogs.getLook());
}

void VortrelEditor::resized()
{
    presetBar.layOut();
    menuButton.setBounds(648, 30, 48, 22);

    if (aboutPanel != nullptr)
        aboutPanel->setBounds(getLocalBounds());

    if (inputGainSlider == nullptr)
        return;

    waveformViewer.setBounds(5, 58, 690, 118);

    struct KnobPlace
    {
        juce::Label* label;
        juce::Slider* slider;
        juce::Rectangle<int> labelBounds, sliderBounds;
    };
    const KnobPlace knobs[] = {
        {inputGainLabel.get(), inputGainSlider.get(), {8, 196, 76, 12}, {10, 210, 72, 80}},
        {dcOffsetLabel.get(), dcOffsetSlider.get(), {90, 196, 88, 12}, {92, 210, 84, 80}},
        {rateLabel.get(), rateSlider.get(), {192, 196, 72, 12}, {194, 210, 68, 80}},
        {chaosLabel.get(), chaosSlider.get(), {268, 196, 72, 12}, {270, 210, 68, 80}},
        {glitchProbLabel.get(), glitchProbSlider.get(), {344, 196, 72, 12}, {346, 210, 68, 80}},
        {reverseProbLabel.get(), reverseProbSlider.get(), {420, 196, 72, 12}, {422, 210, 68, 80}},
        {dryWetLabel.get(), dryWetSlider.get(), {508, 196, 88, 12}, {510, 210, 84, 80}},
        {driveLabel.get(), driveSlider.get(), {600, 196, 88, 12}, {602, 210, 84, 80}},
        {bitDepthLabel.get(), bitDepthSlider.get(), {8, 312, 82, 12}, {10, 325, 78, 58}},
        {srReductionLabel.get(), srReductionSlider.get(), {94, 312, 82, 12}, {96, 325, 78, 58}},
        {levelerLabel.get(), levelerSlider.get(), {180, 312, 82, 12}, {182, 325, 78, 58}},
        {quantLabel.get(), quantSlider.get(), {266, 312, 82, 12}, {268, 325, 78, 58}},
        {transLabel.get(), transSlider.get(), {352, 312, 82, 12}, {354, 325, 78, 58}},
    };
    for (const auto& knob : knobs)
    {
        knob.label->setBounds(knob.labelBounds);
        knob.slider->setBounds(knob.sliderBounds);
    }

    syncButton->setBounds(444, 337, 58, 24);
    subdivisionBox->setBounds(508, 337, 72, 24);
    bpmLabel->setBounds(586, 337, 60, 24);
    tapButton->setBounds(652, 337, 44, 24);
    freezeButton->setBounds(8, 394, 68, 24);
    zcReverseButton->setBounds(80, 394, 68, 24);
    singleWinButton->setBounds(152, 394, 68, 24);
    segmentGrid.setBounds(4, 426, 692, 50);
}

bool VortrelEditor::keyPressed(const juce::KeyPress& key)
{
    refreshAtFullRate();
    const int modifiers = key.getModifiers().withoutMouseButtons().getRawFlags();
    const auto letter = juce::CharacterFunctions::toLowerCase((juce::juce_wchar)key.getKeyCode());
    const int command = juce::ModifierKeys::commandModifier;
    const int shift = juce::ModifierKeys::shiftModifier;

    if (letter == 'z' && modifiers == command)
    {
        undoManager.undo();
        return true;
    }
    if ((letter == 'z' && modifiers == (command | shift)) || (letter == 'y' && modifiers == command))
    {
        undoManager.redo();
        return true;
    }
    // Escape closes what is open over the window: a menu first, then the about panel. With nothing
    // open the key goes on to the host.
    if (key.getKeyCode() == juce::KeyPress::escapeKey && modifiers == 0)
    {
        if (juce::PopupMenu::dismissAllActiveMenus())
            return true;
        if (aboutPanel != nullptr)
        {
            closeAboutPanel();
            return true;
        }
    }
    return false;
}

void VortrelEditor::tapPressed()
{
    const auto bpm = (float)engine.tapTempo(tapClock());

    if (auto* parameter = apvts.getParameter(VTParam::BPM))
        parameter->setValueNotifyingHost(parameter->convertTo0to1(bpm));
    if (bpmLabel != nullptr)
        bpmLabel->setText(juce::String(bpm, 1), juce::dontSendNotification);
}

void VortrelEditor::paint(juce::Graphics& g)
{
    paintCache.drawBackground(g);

    // The CPU readout is the one part of the background that changes. Nothing else drawn here lies
    // under or over its box, so drawing it last gives the same picture as drawing it in order.
    g.setFont(mono(9.0f));
    g.setColour(juce::Colour(0xFF555555));
    g.drawText(cpuText, getWidth() - 88, 0, 84, 26, juce::Justification::centredRight, true);

    // The notice takes the footer's free left part; the maker's name stays on the right.
    if (notice.isNotEmpty())
    {
        g.setFont(mono(7.5f));
        g.setColour(NOTICE_COLOUR);
        g.drawText(notice, NOTICE_AREA, juce::Justification::centredLeft, true);
    }
}

void VortrelEditor::setNotice(const juce::String& text)
{
    if (text == notice)
        return;
    notice = text;
    repaint(NOTICE_AREA);
}

// Everything paint() draws but the CPU readout: it does not change while the window is open.
void VortrelEditor::paintBackground(juce::Graphics& g)
{
    const int w = getWidth();

    g.fillAll(juce::Colour(0xFF0A0A0A));

    g.setColour(juce::Colour(0xFF141414));
    g.fillRect(0, 0, w, 26);

    g.setFont(mono(13.0f, juce::Font::bold));
    g.setColour(juce::Colour(0xFF00FFCC));
    g.drawText(juce::String(VTBrand::PRODUCT_TITLE) + "  " + VTBrand::VERSION_TEXT, 10, 0, 300, 26,
               juce::Justification::centredLeft, true);

    g.setColour(juce::Colour(0xFF0A0E0E));
    g.fillRect(0, 26, w, 30);

    if (w > 0)
        for (int y : {56, 177, 294, 386, 424, 476})
        {
            g.setColour(VTCol::SepLine);
            g.drawHorizontalLine(y, 0.0f, (float)w);
        }

    const auto drawSection = [&g](int x, int y, int sw, int sh, juce::Colour background, juce::Colour border,
                                  juce::Colour titleColour, const juce::String& title, int tx, int ty, int tw, int th,
                                  int ruleY)
    {
        g.setColour(background);
        g.fillRect(x, y, sw, sh);
        g.setColour(border);
        g.drawRect(juce::Rectangle<float>((float)x, (float)y, (float)sw, (float)sh), 1.0f);
        g.setColour(titleColour.withAlpha((juce::uint8)0x4C));
        if (x + sw - 1 > x + 1)
            g.drawHorizontalLine(ruleY, (float)(x + 1), (float)(x + sw - 1));
        g.setFont(mono(10.0f, juce::Font::bold));
        g.setColour(titleColour);
        g.drawText(title, tx, ty, tw, th, juce::Justification::centredLeft, false);
    };

    const Section sections[] = {
        {0, 178, 182, 116, VTCol::InputBg, VTCol::InputBdr, VTCol::InputLbl, "INPUT", 6, 179, 170, 16, 195},
        {183, 178, 313, 116, VTCol::ChopperBg, VTCol::ChopperBdr, VTCol::ChopperLbl, "CHOPPER", 188, 179, 300, 16, 195},
        {498, 178, 202, 116, VTCol::OutputBg, VTCol::OutputBdr, VTCol::OutputLbl, "OUTPUT", 503, 179, 190, 16, 195},
        {0, 296, 434, 90, VTCol::DecimBg, VTCol::DecimBdr, VTCol::DecimLbl, "DECIMATOR + MODULATION", 5, 297, 420, 14,
         311},
        {436, 296, 264, 90, VTCol::StutterBg, VTCol::StutterBdr, VTCol::StutterLbl, "STUTTER SYNC", 442, 297, 252, 14,
         311},
    };
    for (const auto& s : sections)
        drawSection(s.x, s.y, s.w, s.h, s.background, s.border, s.title, s.text, s.tx, s.ty, s.tw, s.th, s.ruleY);

    g.setFont(mono(7.0f));
    g.setColour(VTCol::SectionLbl);
    g.drawText("BPM", 586, 316, 60, 10, juce::Justification::centred, false);

    g.setFont(mono(7.5f));
    g.setColour(juce::Colour(0xFF4A4A4A));
    g.drawText(juce::String(VTBrand::MAKER) + "  |  " + VTBrand::WEB_HOST, 0, 476, w - 20, 14,
               juce::Justification::centredRight, true);
}

void VortrelEditor::timerCallback()
{
    // The tip window polls the pointer on a timer of its own: it is there only while the pointer is.
    if (tooltipWindow != nullptr && !isMouseOver(true))
    {
        tooltipWindow->setLookAndFeel(nullptr);
        tooltipWindow.reset();
    }
    // Only what changed is drawn again: an idle window sends nothing to the screen. Whatever the
    // tick finds new keeps it at the full rate.
    bool somethingNew = false;
    const auto newCpuText = juce::String((double)engine.cpuLoadPercent(), 1) + "% CPU";
    if (newCpuText != cpuText)
    {
        cpuText = newCpuText;
        repaint(getWidth() - 88, 0, 84, 26);
        somethingNew = true;
    }

    // A window that changed size on screen (a new scale reaching it, a window manager) is drawn
    // again whole, with what holds this editor (the standalone app's title bar): not every window
    // system asks for the parts it adds.
    if (auto* peer = getPeer(); peer != nullptr && peer->getBounds().withZeroOrigin() != shownPeerArea)
    {
        shownPeerArea = peer->getBounds().withZeroOrigin();
        getTopLevelComponent()->repaint();
        somethingNew = true;
    }

    // A size chosen in a window of another process reaches this one through the settings file.
    msUntilSettingsCheck -= juce::jmax(getTimerInterval(), TIMER_PERIOD_MS);
    if (msUntilSettingsCheck <= 0)
    {
        msUntilSettingsCheck = SETTINGS_CHECK_PERIOD_MS;
        if (settings.reloadIfChanged())
        {
            applyWindowScale();
            somethingNew = true;
        }
    }

    // The preset box follows the library when something other than this window changed it.
    if (presetBar.followLibrary())
        somethingNew = true;
    if (parametersMoved())
        somethingNew = true;

    // Preset changed marker: any parameter away from the preset's snapshot.
    presetBar.showChanged(VTParam::anyAwayFrom(apvts, presets.getSnapshot(), MARKER_THRESHOLD));

    // Shared by every editor: all their timers run on the one message thread.
    static float tmpWet[MAX_SAMPLES_PER_TICK];
    static float tmpDry[MAX_SAMPLES_PER_TICK];
    static std::uint8_t tmpSlots[MAX_SAMPLES_PER_TICK];
    const int taken = engine.takeDisplaySamples(tmpWet, tmpDry, tmpSlots, MAX_SAMPLES_PER_TICK);
    if (taken > 0)
    {
        waveformViewer.setDryWet(apvts.getRawParameterValue(VTParam::DRYWET)->load());
        waveformViewer.pushSamples(tmpWet, tmpDry, tmpSlots, taken);
        // Its picture is redrawn only when it has new samples.
        waveformViewer.repaint();
        somethingNew = true;
    }

    // The tempo readout follows the "BPM" parameter (its attachment also tells it at once).
    bpmLabel->refresh();

    const int numSlots = (singleWinButton != nullptr && singleWinButton->getToggleState()) ? 1 : 16;
    segmentGrid.setSnapshots(engine.leftSegments(), engine.rightSegments(), numSlots);
    if (segmentGrid.repaintIfChanged())
        somethingNew = true;

    if (somethingNew)
        refreshAtFullRate();
    else if (quietTicks < QUIET_TICKS_BEFORE_IDLE && ++quietTicks == QUIET_TICKS_BEFORE_IDLE)
        startTimer(IDLE_TIMER_PERIOD_MS);
}

void VortrelEditor::refreshAtFullRate()
{
    quietTicks = 0;
    // Started again only when slowed: a timer started again waits its whole period anew.
    if (getTimerInterval() != TIMER_PERIOD_MS)
        startTimer(TIMER_PERIOD_MS);
}

bool VortrelEditor::parametersMoved()
{
    const auto& parameters = processor.getParameters();
    shownParameterValues.resize((size_t)parameters.size(), -1.0f);
    bool moved = false;
    for (size_t i = 0; i < shownParameterValues.size(); ++i)
    {
        const auto value = parameters[(int)i]->getValue();
        if (!juce::exactlyEqual(value, shownParameterValues[i]))
        {
            shownParameterValues[i] = value;
            moved = true;
        }
    }
    return moved;
}

void VortrelEditor::setScaleFactor(float newScale)
{
    hostScale = newScale;
    applyWindowScale();
}

void VortrelEditor::parentHierarchyChanged()
{
    // On screen the window system's own scale is known: the window adds what is missing.
    applyWindowScale();
}

void VortrelEditor::CentredDesign::checkBounds(juce::Rectangle<int>& bounds, const juce::Rectangle<int>&,
                                               const juce::Rectangle<int>&, bool, bool, bool, bool)
{
    bounds = {juce::jmax(bounds.getX(), bounds.getCentreX() - WINDOW_WIDTH / 2),
              juce::jmax(bounds.getY(), bounds.getCentreY() - WINDOW_HEIGHT / 2), WINDOW_WIDTH, WINDOW_HEIGHT};
}

void VortrelEditor::applyWindowScale()
{
    windowScale = WindowScale::choose(settings.windowScale(), hostScale, WindowScale::desktopFactor());
    // The window system may scale every window already (GNOME's setting); this window adds the rest.
    float platform = 1.0f;
    if (auto* peer = getPeer())
        platform = (float)peer->getPlatformScaleFactor();
    else if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        platform = (float)display->scale;
    // The window on the desktop that holds this one may scale everything it holds.
    if (auto* top = getTopLevelComponent(); top != this && top->isOnDesktop())
        platform *= top->getDesktopScaleFactor() / juce::Desktop::getInstance().getGlobalScaleFactor();
    const auto own = windowScale / juce::jmax(0.25f, platform);
    if (juce::approximatelyEqual(own, ownScale) && juce::approximatelyEqual(getTransform().mat00, own))
        return;
    ownScale = own;
    juce::AudioProcessorEditor::setScaleFactor(own);
}

void VortrelEditor::openAboutPanel()
{
    if (aboutPanel != nullptr)
        return;
    aboutPanel = std::make_unique<AboutPanel>();
    aboutPanel->onClose = [this] { closeAboutPanel(); };
    addAndMakeVisible(*aboutPanel);
    aboutPanel->setBounds(getLocalBounds());
    // So that Escape reaches the window's key handler, wherever the focus was.
    if (isShowing())
        grabKeyboardFocus();
}

void VortrelEditor::closeAboutPanel()
{
    if (aboutPanel == nullptr)
        return;
    removeChildComponent(aboutPanel.get());
    aboutPanel.reset();
}
