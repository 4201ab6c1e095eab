#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "engine/Chopper.h"

// The strip of slot cells for both choppers: two rows of eight cells with each slot's picture, the
// playing slot lit and the recording slot's progress, or one large panel in single-window mode.
// Paints only the copies the editor hands it, and is repainted only when they changed: by its own
// 33 ms timer, or, in the editor, by the editor's refresh tick (which stops the grid's timer).
class SegmentGrid : public juce::Component, public juce::Timer
{
public:
    static constexpr int timerIntervalMs = 33;

    SegmentGrid();
    ~SegmentGrid() override;

    // Called by the editor's refresh timer with whole copies of both choppers' snapshots; numSlots 1
    // selects the single-window view, any other value the grid.
    void setSnapshots(const Chopper::SegmentInfo& left, const Chopper::SegmentInfo& right, int numSlots);

    const Chopper::SegmentInfo& getInfoL() const noexcept { return infoL; }
    const Chopper::SegmentInfo& getInfoR() const noexcept { return infoR; }
    int getNumSlots() const noexcept { return numSlots; }

    // Repaints the grid when what it shows changed since it was last drawn; says whether it did.
    bool repaintIfChanged();

    void paint(juce::Graphics& g) override;
    void timerCallback() override;

private:
    void paintRow(juce::Graphics& g, int row, float y, float cellW, float rowH, const Chopper::SegmentInfo& info,
                  unsigned accent, unsigned activeFill, unsigned activeWave, unsigned idleWave);
    void paintSingleChannelWaveform(juce::Graphics& g, const juce::Rectangle<float>& area, const float* points,
                                    juce::Colour colour);

    Chopper::SegmentInfo infoL{};
    Chopper::SegmentInfo infoR{};
    int numSlots = 16;
    bool pictureChanged = true;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(SegmentGrid)
};
