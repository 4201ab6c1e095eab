/*
 * Paints copies of two chopper snapshots, either as two rows of eight slot cells or, when the slot
 * count is 1, as one panel showing both channels' first picture. setSnapshots stores the copies
 * and raises a change flag. repaintIfChanged turns that flag into a single repaint; it is called
 * from this component's timer or from outside. paint only reads the stored copies. Each row shows
 * the bank of eight slots that holds its playing slot.
 */
#include "ui/SegmentGrid.h"

#include <cstring>

namespace
{
juce::Font monoFont(float height, int style)
{
    return juce::Font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), height, style));
}

// Sizes of text boxes never go below zero, however small the component.
juce::Rectangle<float> textBox(float x, float y, float w, float h)
{
    return {x, y, juce::jmax(w, 0.0f), juce::jmax(h, 0.0f)};
}
} // namespace

SegmentGrid::SegmentGrid()
{
    startTimer(timerIntervalMs);
}

SegmentGrid::~SegmentGrid()
{
    stopTimer();
}

void SegmentGrid::setSnapshots(const Chopper::SegmentInfo& left, const Chopper::SegmentInfo& right, int slots)
{
    // Compared byte for byte: a snapshot is plain data, and a NaN that stays a NaN is no change.
    if (std::memcmp(&infoL, &left, sizeof(infoL)) != 0 || std::memcmp(&infoR, &right, sizeof(infoR)) != 0 ||
        numSlots != slots)
        pictureChanged = true;
    // The copies are taken whether or not they changed; only the flag depends on the comparison.
    infoL = left;
    infoR = right;
    numSlots = slots;
}

bool SegmentGrid::repaintIfChanged()
{
    // The picture is redrawn only when what it shows changed; otherwise the window keeps it.
    if (!pictureChanged)
        return false;
    // The flag is cleared here rather than in paint, so a paint the window system asks for by
    // itself does not use up a pending change.
    pictureChanged = false;
    repaint();
    return true;
}

void SegmentGrid::timerCallback()
{
    repaintIfChanged();
}

void SegmentGrid::paint(juce::Graphics& g)
{
    const auto W = (float)getWidth();
    const auto H = (float)getHeight();

    if (numSlots == 1)
    {
        const auto panel = textBox(2.0f, 2.0f, W - 4.0f, H - 4.0f);
        g.setColour(juce::Colour(0xFF002222u));
        g.fillRoundedRectangle(panel, 4.0f);

        // Only channel 0's recording progress is shown.
        g.setColour(juce::Colour(0xCC39FF14u));
        // The progress is clamped to 0..1. At a width of 692 the bar reaches at most 688 px, along
        // the bottom edge.
        g.fillRoundedRectangle(2.0f, H - 6.0f, juce::jlimit(0.0f, 1.0f, infoL.recProgress) * (W - 4.0f), 4.0f, 2.0f);

        // Both channels are drawn over the same panel from slot 0's picture only; the right one is
        // drawn second, so it lies on top.
        paintSingleChannelWaveform(g, panel, infoL.waveforms[0], juce::Colour(0xFF00FFCCu));
        paintSingleChannelWaveform(g, panel, infoR.waveforms[0], juce::Colour(0xFFFF8844u));

        g.setColour(juce::Colour(0xFF00FFCCu));
        g.drawRoundedRectangle(panel, 4.0f, 1.5f);
        // A faint wash goes over the whole component after the border.
        g.setColour(juce::Colour(0x0F00FFCCu));
        g.fillRoundedRectangle(0.0f, 0.0f, W, H, 5.0f);

        g.setColour(juce::Colour(0xFF00FFCCu));
        g.setFont(monoFont(9.0f, juce::Font::plain));
        g.drawText("1", textBox(6.0f, 6.0f, W - 12.0f, H - 12.0f), juce::Justification::topLeft, false);
        return;
    }

    // Eight cells per row and two rows. At 692 x 50 each cell is 86.5 wide and each row 25 high.
    const auto cellW = W * 0.125f;
    const auto rowH = H * 0.5f;
    paintRow(g, 0, 0.0f, cellW, rowH, infoL, 0xFF00FFCC, 0xFF003333, 0xFF00FFCC, 0xFF224444);
    paintRow(g, 1, rowH, cellW, rowH, infoR, 0xFFFF6B35, 0xFF331500, 0xFFFF8844, 0xFF442A1A);

    if (W > 0.0f)
    {
        g.setColour(juce::Colour(0xFF202020u));
        // The separator sits at the truncated row height, e.g. y = 25.
        g.fillRect(juce::Rectangle<float>(0.0f, std::trunc(rowH), W, 1.0f));
    }
}

void SegmentGrid::paintRow(juce::Graphics& g, int row, float y, float cellW, float rowH,
                           const Chopper::SegmentInfo& info, unsigned accent, unsigned activeFill, unsigned activeWave,
                           unsigned idleWave)
{
    // This picks the bank of eight holding the playing slot. For playSlot 11: base 8, active 3,
    // and the cells show slots 9 to 16. For playSlot -1, integer division gives base 0 and active
    // -1, so no cell is lit.
    const auto base = (info.playSlot / 8) * 8;
    const auto active = info.playSlot - base;

    const auto top = y + 2.0f;
    const auto h = rowH - 4.0f;
    const auto midY = top + h / 2.0f;
    const auto amp = h * 0.35f;
    const auto barTop = y + rowH - 5.0f;
    const auto progress = juce::jlimit(0.0f, 1.0f, info.recProgress);
    const juce::Colour accentColour(accent);
    const auto numberFont = monoFont(7.0f, juce::Font::plain);

    for (int i = 0; i < 8; ++i)
    {
        auto s = base + i;
        // Slot numbers past the last one wrap back to the start.
        if (s >= Chopper::maxSlots)
            s %= Chopper::maxSlots;
        // A slot number outside 0..15 can only come from a damaged snapshot; it shows as an empty cell.
        const auto* picture = (s >= 0 && s < Chopper::maxSlots) ? info.waveforms[s] : nullptr;

        const auto isActive = i == active;
        // This compares absolute slot numbers, so the recording cell is marked only when that slot
        // lies in the bank shown.
        const auto isRecording = s == info.recSlot;
        // Cells are inset 2 px on each side. With cellW 86.5 a cell is 82.5 wide.
        const auto cellX = (float)i * cellW + 2.0f;
        const juce::Rectangle<float> cell(cellX, top, cellW - 4.0f, h);

        g.setColour(isActive      ? juce::Colour(activeFill)
                    : isRecording ? juce::Colour(0xFF1A1A10u)
                                  : juce::Colour(0xFF141414u));
        g.fillRoundedRectangle(cell, 3.0f);

        if (isRecording)
        {
            g.setColour(juce::Colour(0xCC39FF14u));
            g.fillRoundedRectangle(cellX, barTop, progress * (cellW - 4.0f), 3.0f, 1.5f);
        }

        juce::Path wave;
        // Reserves path storage up front for one move plus a line per point.
        wave.preallocateSpace(3 * Chopper::pictureSize + 3);
        for (int k = 0; k < Chopper::pictureSize; ++k)
        {
            const auto value = picture != nullptr ? picture[k] : 0.0f;
            // x moves from cellX + 2 across cellW - 8 in steps of k/31. A value of 1 rises amp
            // above the middle; amp is 35% of the cell height, e.g. 7.35 px when h is 21.
            const juce::Point<float> p(cellX + 2.0f + ((float)k / 31.0f) * (cellW - 8.0f), midY - value * amp);
            if (k == 0)
                wave.startNewSubPath(p);
            else
                wave.lineTo(p);
        }
        g.setColour(isActive ? juce::Colour(activeWave).withAlpha((juce::uint8)0xE6)
                             : juce::Colour(idleWave).withAlpha((juce::uint8)0x66));
        g.strokePath(wave, juce::PathStrokeType(1.0f, juce::PathStrokeType::mitered, juce::PathStrokeType::butt));

        if (isActive)
        {
            g.setColour(accentColour);
            g.drawRoundedRectangle(cell, 3.0f, 1.5f);
            g.setColour(accentColour.withAlpha((juce::uint8)0x12));
            // The active cell also gets a faint wash over its whole column, gaps included.
            g.fillRoundedRectangle(juce::Rectangle<float>((float)i * cellW, y, cellW, rowH), 4.0f);
        }
        else
        {
            g.setColour(juce::Colour(0xFF2A2A2Au));
            g.drawRoundedRectangle(cell, 3.0f, 0.7f);
        }

        g.setColour(isActive ? accentColour : juce::Colour(0xFF333333u));
        g.setFont(numberFont);
        // Numbers are shown from 1, so slot 0 is labelled "1".
        g.drawText(juce::String(s + 1), textBox(cellX + 2.0f, y + 4.0f, cellW - 8.0f, rowH - 8.0f),
                   juce::Justification::topLeft, false);
    }

    const auto W = (float)getWidth();
    g.setFont(monoFont(8.0f, juce::Font::bold));
    g.setColour(juce::Colour(row == 0 ? 0x7300FFCCu : 0x73FF6B35u));
    // The channel letter sits in each row's bottom-right corner, on whole pixels.
    g.drawText(row == 0 ? "L" : "R",
               juce::Rectangle<float>(std::trunc(W - 14.0f), std::trunc(y + rowH - 14.0f), 12.0f, 12.0f),
               juce::Justification::centred, false);
}

void SegmentGrid::paintSingleChannelWaveform(juce::Graphics& g, const juce::Rectangle<float>& area, const float* points,
                                             juce::Colour colour)
{
    // The picture is inset 4 px from the panel. Its amplitude is 36% of the panel height, so
    // values of ±1 stay inside the panel.
    const auto x0 = area.getX() + 4.0f;
    const auto width = area.getWidth() - 8.0f;
    const auto midY = area.getY() + area.getHeight() * 0.5f;
    const auto amp = area.getHeight() * 0.36f;

    juce::Path wave;
    wave.preallocateSpace(3 * Chopper::pictureSize + 3);
    for (int k = 0; k < Chopper::pictureSize; ++k)
    {
        const juce::Point<float> p(x0 + ((float)k / 31.0f) * width, midY - points[k] * amp);
        if (k == 0)
            wave.startNewSubPath(p);
        else
            wave.lineTo(p);
    }
    g.setColour(colour.withAlpha((juce::uint8)0xCC));
    g.strokePath(wave, juce::PathStrokeType(1.5f));
}
