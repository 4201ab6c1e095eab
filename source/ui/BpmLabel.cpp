/*
 * Shows the tempo parameter in a Label and lets the user change it. The ParameterAttachment calls
 * refresh() on every parameter change. Drag, wheel and typed entry all pass through legal() and
 * write through that same attachment. A drag is a single gesture: mouseDown records the start
 * tempo, mouseDrag opens the gesture on the first real change, and mouseUp closes it.
 */
#include "ui/BpmLabel.h"

#include "ui/Palette.h"

BpmLabel::BpmLabel(juce::RangedAudioParameter& p, juce::UndoManager* undoManager)
    : juce::Label("bpmLabel", format(p.convertFrom0to1(p.getValue()))), parameter(p),
      attachment(
          p, [this](float) { refresh(); }, undoManager)
{
    // Opens the text field only on a double-click, and leaving the field keeps what was typed.
    setEditable(false, true, false);
    setMouseCursor(juce::MouseCursor::UpDownResizeCursor);
}

BpmLabel::~BpmLabel() = default;

float BpmLabel::currentBpm() const
{
    return parameter.convertFrom0to1(parameter.getValue());
}

float BpmLabel::legal(float bpm) const
{
    const auto& range = parameter.getNormalisableRange();
    // Clamps to the range before snapping, so out-of-range input lands on the nearest end.
    return range.snapToLegalValue(juce::jlimit(range.start, range.end, bpm));
}

void BpmLabel::refresh()
{
    // Leaves the field alone while the user is typing, so a parameter change cannot overwrite
    // their text.
    if (!isBeingEdited())
        setText(format(currentBpm()), juce::dontSendNotification);
}

void BpmLabel::mouseDown(const juce::MouseEvent& e)
{
    dragStartBpm = currentBpm();
    dragging = false;
    juce::Label::mouseDown(e);
}

void BpmLabel::mouseDrag(const juce::MouseEvent& e)
{
    if (isBeingEdited() || e.mods.isPopupMenu())
        return;
    const auto step = e.mods.isShiftDown() ? 0.1f * BPM_PER_PIXEL : BPM_PER_PIXEL;
    // Dragging up gives a negative distance and raises the tempo. From 120, 10 pixels up gives
    // 125, or 120.5 with Shift.
    const auto bpm = legal(dragStartBpm - (float)e.getDistanceFromDragStartY() * step);
    if (!dragging)
    {
        // The gesture (and its undo step) starts with the first movement, not with a click.
        if (juce::exactlyEqual(bpm, dragStartBpm))
            return;
        dragging = true;
        attachment.beginGesture();
    }
    attachment.setValueAsPartOfGesture(bpm);
}

void BpmLabel::mouseUp(const juce::MouseEvent& e)
{
    // The release that ends a drag does not reach Label, so it is not taken as a click. Any other
    // release goes to Label, which keeps double-click editing.
    if (dragging)
    {
        dragging = false;
        attachment.endGesture();
        return;
    }
    juce::Label::mouseUp(e);
}

void BpmLabel::mouseWheelMove(const juce::MouseEvent& e, const juce::MouseWheelDetails& wheel)
{
    // The larger axis wins, and a horizontal scroll is negated. Only the sign counts, so each
    // event moves the tempo by exactly one step.
    const auto delta = std::abs(wheel.deltaY) >= std::abs(wheel.deltaX) ? wheel.deltaY : -wheel.deltaX;
    if (juce::exactlyEqual(delta, 0.0f) || isBeingEdited())
        return;
    const auto step = e.mods.isShiftDown() ? 0.1f * BPM_PER_WHEEL_STEP : BPM_PER_WHEEL_STEP;
    const auto bpm = legal(currentBpm() + (delta > 0.0f ? step : -step) * (wheel.isReversed ? -1.0f : 1.0f));
    if (!juce::exactlyEqual(bpm, currentBpm()))
        attachment.setValueAsCompleteGesture(bpm);
}

void BpmLabel::textWasEdited()
{
    // A comma reads as the decimal point, as people in comma-decimal countries type it.
    const auto typed = getText().trim().replaceCharacter(',', '.');
    // Text with no digit leaves the value unchanged.
    if (typed.containsAnyOf("0123456789"))
    {
        const auto bpm = legal(parameter.convertFrom0to1(parameter.getValueForText(typed)));
        if (!juce::exactlyEqual(bpm, currentBpm()))
            attachment.setValueAsCompleteGesture(bpm);
    }
    // Always shows the stored value afterwards, so rejected or snapped input is replaced by the
    // tempo actually set.
    setText(format(currentBpm()), juce::dontSendNotification);
}

juce::TextEditor* BpmLabel::createEditorComponent()
{
    auto* field = juce::Label::createEditorComponent();
    field->setJustification(juce::Justification::centred);
    // Allows at most six characters: digits and either decimal mark.
    field->setInputRestrictions(6, "0123456789.,");
    field->setColour(juce::TextEditor::backgroundColourId, VT::Black);
    field->setColour(juce::TextEditor::textColourId, VTCol::DCOffAccent);
    field->setColour(juce::TextEditor::highlightColourId, VT::MidGrey);
    field->setColour(juce::TextEditor::outlineColourId, VT::MidGrey);
    field->setColour(juce::TextEditor::focusedOutlineColourId, VTCol::DCOffAccent);
    field->setColour(juce::CaretComponent::caretColourId, VTCol::DCOffAccent);
    return field;
}
