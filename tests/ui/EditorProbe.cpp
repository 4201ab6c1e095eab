#include "EditorProbe.h"

namespace juce::detail
{
bool dispatchNextMessageOnSystemQueue(bool returnIfNoPendingMessages);
}

namespace
{
template <typename T> T& require(T* p, const juce::String& what)
{
    if (p == nullptr)
        throw std::runtime_error(("no control " + what).toStdString());
    return *p;
}
} // namespace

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

juce::TextButton& EditorProbe::presetButton(const juce::String& text) const
{
    for (auto* b : {&editor.prevButton, &editor.nextButton, &editor.saveButton, &editor.overwriteButton,
                    &editor.deleteButton, &editor.resetButton, &editor.menuButton})
        if (b->getButtonText() == text)
            return *b;
    return require<juce::TextButton>(nullptr, text);
}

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
        {"<", &e.prevButton},
        {"preset box", &e.presetBox},
        {">", &e.nextButton},
        {"SAV", &e.saveButton},
        {"OVR", &e.overwriteButton},
        {"DEL", &e.deleteButton},
        {"RST", &e.resetButton},
        {"MENU", &e.menuButton},
        {"waveform viewer", &e.waveformViewer},
        {"segment grid", &e.segmentGrid},
    };
}

void pumpMessages(int milliseconds)
{
    const auto end = juce::Time::getMillisecondCounterHiRes() + milliseconds;
    do
    {
        while (juce::detail::dispatchNextMessageOnSystemQueue(true))
        {
        }
        juce::Thread::sleep(1);
    } while (juce::Time::getMillisecondCounterHiRes() < end);
}

bool haveDisplay()
{
    const char* display = std::getenv("DISPLAY");
    return display != nullptr && *display != 0;
}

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
