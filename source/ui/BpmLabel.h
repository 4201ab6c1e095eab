#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

// The tempo readout of the stutter section. It shows the "BPM" parameter whatever changes it
// (TAP, a preset, the host, undo) and sets it directly: double-click to type a tempo, drag up or
// down, or turn the wheel; always within the parameter's range, each change one host automation
// gesture and one undo step.
class BpmLabel : public juce::Label
{
public:
    BpmLabel(juce::RangedAudioParameter& parameter, juce::UndoManager* undoManager);
    ~BpmLabel() override;

    // Shows the parameter's current value (unless a tempo is being typed).
    void refresh();

    static juce::String format(float bpm) { return juce::String(bpm, 1); }

    // Tempo change per pixel of vertical drag, and per wheel step; Shift makes both ten times finer.
    static constexpr float BPM_PER_PIXEL = 0.5f;
    static constexpr float BPM_PER_WHEEL_STEP = 1.0f;

    void mouseDown(const juce::MouseEvent& e) override;
    void mouseDrag(const juce::MouseEvent& e) override;
    void mouseUp(const juce::MouseEvent& e) override;
    void mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel) override;

protected:
    void textWasEdited() override;
    juce::TextEditor* createEditorComponent() override;

private:
    float currentBpm() const;
    float legal(float bpm) const;

    juce::RangedAudioParameter& parameter;
    juce::ParameterAttachment attachment;
    float dragStartBpm = 0.0f;
    bool dragging = false;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(BpmLabel)
};
