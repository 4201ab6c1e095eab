/*
 * Checks what SegmentGrid draws, by rendering a 692x50 grid and sampling pixels against colours
 * blended the way the grid is expected to blend them. makeInfo and fillPictures build
 * Chopper::SegmentInfo snapshots, and renderGrid draws them through a fresh grid each time. With
 * 16 slots there are two rows of eight cells, one row per channel, showing the group of eight that
 * holds the playing slot. With one slot there is a single panel instead. Any other slot count is
 * expected to look like 16.
 */
#include "UiTestHelpers.h"

#include "ui/SegmentGrid.h"

using uitest::blend;
using uitest::pixelIs;

namespace
{
constexpr int gridW = 692, gridH = 50;
// Eight cells per row and two rows: each cell is 86.5 px wide and each row is 25 px high.
constexpr float cellW = gridW * 0.125f, rowH = gridH * 0.5f;

const juce::Colour idleFill{0xFF141414u};
const juce::Colour recFill{0xFF1A1A10u};
const juce::Colour barColour{0xFF39FF14u};
constexpr int barAlpha = 0xCC;

struct RowColours
{
    juce::Colour accent, activeFill, activeWave, idleWave;
};
const RowColours rowColours[2] = {
    {juce::Colour(0xFF00FFCCu), juce::Colour(0xFF003333u), juce::Colour(0xFF00FFCCu), juce::Colour(0xFF224444u)},
    {juce::Colour(0xFFFF6B35u), juce::Colour(0xFF331500u), juce::Colour(0xFFFF8844u), juce::Colour(0xFF442A1Au)}};

// Left edge of cell i, 2 px in: cell 3 gives 3 * 86.5 + 2 = 261.5.
float cellX(int i)
{
    return (float)i * cellW + 2.0f;
}

Chopper::SegmentInfo makeInfo(int playSlot, int recSlot, float recProgress)
{
    Chopper::SegmentInfo info;
    info.playSlot = playSlot;
    info.recSlot = recSlot;
    info.recProgress = recProgress;
    return info;
}

// Every point of a slot's picture gets the same value, so each picture is a flat line whose height
// tells which slot it came from.
void fillPictures(Chopper::SegmentInfo& info, float (*valueOf)(int slot))
{
    for (int s = 0; s < Chopper::maxSlots; ++s)
        for (int k = 0; k < Chopper::pictureSize; ++k)
            info.waveforms[s][k] = valueOf(s);
}

// A new grid per call, so no snapshot from an earlier render carries over.
juce::Image renderGrid(const Chopper::SegmentInfo& left, const Chopper::SegmentInfo& right, int numSlots,
                       const juce::String& name)
{
    SegmentGrid grid;
    grid.setSize(gridW, gridH);
    grid.setSnapshots(left, right, numSlots);
    return uitest::renderComponent(grid, name);
}

TEST(SegmentGrid, RepaintsItselfEvery33Milliseconds)
{
    SegmentGrid grid;
    EXPECT_TRUE(grid.isTimerRunning());
    EXPECT_EQ(grid.getTimerInterval(), 33);
}

TEST(SegmentGrid, KeepsWholeCopiesOfTheSnapshots)
{
    SegmentGrid grid;
    EXPECT_EQ(grid.getNumSlots(), 16);
    EXPECT_EQ(grid.getInfoL().playSlot, 0);
    EXPECT_EQ(grid.getInfoR().waveforms[15][31], 0.0f);

    auto left = makeInfo(4, 5, 0.25f);
    auto right = makeInfo(9, 10, 0.75f);
    left.waveforms[3][7] = 0.5f;
    right.waveforms[15][31] = -0.25f;
    grid.setSnapshots(left, right, 1);
    // Changing the caller's copy after setSnapshots must not show in the grid's copy.
    left.waveforms[3][7] = 0.0f; // the grid holds its own copy

    EXPECT_EQ(grid.getNumSlots(), 1);
    EXPECT_EQ(grid.getInfoL().recSlot, 5);
    EXPECT_EQ(grid.getInfoL().waveforms[3][7], 0.5f);
    EXPECT_EQ(grid.getInfoR().playSlot, 9);
    EXPECT_EQ(grid.getInfoR().recProgress, 0.75f);
    EXPECT_EQ(grid.getInfoR().waveforms[15][31], -0.25f);
}

// One row case. When activeCell and recCell coincide, the active fill takes precedence.
struct RowCase
{
    const char* name;
    int playSlot, recSlot;
    float recProgress;
    int activeCell;    // cell that is lit
    int recCell;       // cell with the recording background and bar, -1 when the slot is in the other group
    float barFraction; // expected bar length as a fraction of the cell's inner width
};

class SegmentGridRows : public ::testing::TestWithParam<RowCase>
{
};

// One row's cells: which group of eight is shown, which cell is lit, which one records and how far.
TEST_P(SegmentGridRows, ShowsTheGroupOfThePlayingSlot)
{
    const auto c = GetParam();
    // Pictures mark each slot's place: high for slots 9..16, low for 1..8, with slots 3 and 13 flipped.
    auto info = makeInfo(c.playSlot, c.recSlot, c.recProgress);
    // Slot indices 8 and up are high and the rest low, but index 2 is high and index 12 is low.
    // The picture therefore checks the exact slot shown, not only its group.
    fillPictures(info, [](int s) { return ((s >= 8) != (s == 2 || s == 12)) ? 0.5f : -0.5f; });
    const auto image = renderGrid(info, info, 16, juce::String("grid-") + c.name);

    // First slot index of the shown group: play slot 11 gives 8, so the cells show indices 8 to
    // 15; play slot 3 gives 0.
    const auto base = (c.playSlot / 8) * 8;
    for (int row = 0; row < 2; ++row)
    {
        const auto& colours = rowColours[row];
        const auto y0 = (int)(row * rowH);
        for (int i = 0; i < 8; ++i)
        {
            SCOPED_TRACE(testing::Message() << "row " << row << " cell " << i);
            const auto x = (int)cellX(i);
            const auto s = base + i;

            // Background, sampled between the two possible picture heights.
            juce::Colour fill = i == c.activeCell ? blend(colours.activeFill, colours.accent, 0x12)
                                : i == c.recCell  ? recFill
                                                  : idleFill;
            // y0 + 12 lies between the two picture heights (8 and 16), so the sample hits
            // background only.
            EXPECT_TRUE(pixelIs(image, x + 50, y0 + 12, fill, 2));

            // Progress bar along the cell's bottom.
            const auto barLength = i == c.recCell ? c.barFraction * (cellW - 4.0f) : 0.0f;
            const auto under = i == c.activeCell ? colours.activeFill : recFill;
            auto onBar = blend(under, barColour, barAlpha);
            if (i == c.activeCell)
                onBar = blend(onBar, colours.accent, 0x12);
            // Checks inside the bar only when it is longer than 6 px, so that barLength - 4 still
            // lies within it.
            if (barLength > 6.0f)
            {
                EXPECT_TRUE(pixelIs(image, x + (int)barLength - 4, y0 + 21, onBar, 2));
            }
            // Checks past the bar's end only while there is room in the cell: barLength < 74.5.
            if (barLength < cellW - 12.0f)
            {
                EXPECT_TRUE(pixelIs(image, x + (int)barLength + 4, y0 + 21, fill, 2));
            }

            // Picture: high (row 8) or low (row 16) inside the cell, in the active or idle colour.
            const bool high = (s >= 8) != (s == 2 || s == 12);
            const auto wave = i == c.activeCell ? colours.activeWave : colours.idleWave;
            const auto highPixel = image.getPixelAt(x + 40, y0 + 8);
            const auto lowPixel = image.getPixelAt(x + 40, y0 + 16);
            // A pixel counts as picture when it is nearer the wave colour than the background is,
            // by a margin of 4.
            const auto towardsWave = [&](juce::Colour px)
            { return uitest::channelDistance(px, wave) < uitest::channelDistance(fill, wave) - 4; };
            EXPECT_EQ(towardsWave(highPixel), high);
            EXPECT_EQ(towardsWave(lowPixel), !high);
        }

        // The lit cell's outline in the accent colour, on the cell's left edge (anti-aliased where
        // the edge falls between pixels).
        {
            // A 3x4 window around the edge catches the outline wherever anti-aliasing puts it. The
            // nearest pixel must be within a third of the fill's own distance from the accent.
            const auto x = (int)std::floor(cellX(c.activeCell));
            const auto fill = blend(colours.activeFill, colours.accent, 0x12);
            EXPECT_LT(uitest::channelDistance(uitest::closestPixel(image, {x - 1, y0 + 10, 3, 4}, colours.accent),
                                              colours.accent),
                      uitest::channelDistance(fill, colours.accent) / 3);
        }
        // "L" / "R" in the accent colour at alpha 0x73, bottom right of the row.
        const auto labelBg = c.activeCell == 7 ? blend(colours.activeFill, colours.accent, 0x12)
                             : c.recCell == 7  ? recFill
                                               : idleFill;
        // The label's area, x 678 to 690, lies in cell 7, so its background follows cell 7's
        // state.
        const auto labelColour = blend(labelBg, colours.accent, 0x73);
        EXPECT_LE(
            uitest::channelDistance(uitest::closestPixel(image, {678, y0 + 11, 12, 10}, labelColour), labelColour), 14);
    }

    // The line between the rows, on top of everything.
    for (const auto x : {0, 100, 345, 691})
        EXPECT_TRUE(pixelIs(image, x, 25, juce::Colour(0xFF202020u)));
}

// Cases include out-of-range progress, which is expected to clamp to 1 and 0. "play15-rec0" and
// "play8-rec7" record in the other group, so no cell shows recording. "play3-rec3" records in the
// lit cell.
INSTANTIATE_TEST_SUITE_P(Cases, SegmentGridRows,
                         ::testing::Values(RowCase{"play11-rec12", 11, 12, 0.5f, 3, 4, 0.5f},
                                           RowCase{"play10-rec11", 10, 11, 0.5f, 2, 3, 0.5f},
                                           RowCase{"play3-rec3", 3, 3, 0.25f, 3, 3, 0.25f},
                                           RowCase{"empty", 0, 0, 0.0f, 0, 0, 0.0f},
                                           RowCase{"play15-rec0", 15, 0, 0.6f, 7, -1, 0.0f},
                                           RowCase{"progress-above-1", 5, 6, 1.7f, 5, 6, 1.0f},
                                           RowCase{"progress-below-0", 5, 6, -0.3f, 5, 6, 0.0f},
                                           RowCase{"play8-rec7", 8, 7, 0.5f, 0, -1, 0.0f}),
                         [](const auto& testInfo)
                         {
                             // Case names are reduced to letters, digits and underscores for the
                             // test name: "play11-rec12" becomes "play11_rec12".
                             std::string name = testInfo.param.name;
                             for (auto& ch : name)
                                 if (!std::isalnum((unsigned char)ch))
                                     ch = '_';
                             return name;
                         });

// The slot numbers are those of the group: 9..16 while a slot of the upper half plays.
TEST(SegmentGrid, NumbersTheCellsWithTheirSlots)
{
    // Play slot 11 shows the numbers 9 to 16 and lights cell 11 % 8 = 3; play slot 2 shows 1 to 8.
    for (const auto& [playSlot, firstNumber] : {std::pair{11, 9}, std::pair{2, 1}})
    {
        auto info = makeInfo(playSlot, -1, 0.0f);
        const auto image = renderGrid(info, info, 16, juce::String::formatted("grid-numbers-play%d", playSlot));

        // The reference draws each number itself, over a box of the cell's fill, in the same 7 pt
        // monospaced font.
        auto reference = uitest::blankImage(gridW, gridH);
        {
            juce::Graphics g(reference);
            g.setFont(
                juce::Font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), 7.0f, juce::Font::plain)));
            for (int i = 0; i < 8; ++i)
            {
                const auto active = i == playSlot % 8;
                g.setColour(active ? blend(rowColours[0].activeFill, rowColours[0].accent, 0x12) : idleFill);
                g.fillRect(juce::Rectangle<float>(cellX(i) + 1.0f, 3.0f, 20.0f, 9.0f));
                g.setColour(active ? rowColours[0].accent : juce::Colour(0xFF333333u));
                g.drawText(juce::String(firstNumber + i),
                           juce::Rectangle<float>(cellX(i) + 2.0f, 4.0f, cellW - 8.0f, rowH - 8.0f),
                           juce::Justification::topLeft, false);
            }
        }
        for (int i = 0; i < 8; ++i)
        {
            // Compares a 16x7 patch just right of each cell's edge: for cell 1, ceil(87.5 + 2 + 1)
            // = 91.
            const auto x = (int)std::ceil(cellX(i) + 1.0f);
            for (int y = 4; y < 11; ++y)
                for (int dx = 0; dx < 16; ++dx)
                    ASSERT_LE(uitest::channelDistance(image.getPixelAt(x + dx, y), reference.getPixelAt(x + dx, y)), 2)
                        << "cell " << i << " at " << x + dx << ", " << y;
        }
    }
}

TEST(SegmentGrid, PicturesBeyondFullScaleAreNotClippedToTheirCell)
{
    auto left = makeInfo(0, 0, 0.0f);
    auto right = makeInfo(5, 6, 0.0f);
    right.waveforms[5][10] = right.waveforms[5][11] = right.waveforms[5][12] = 2.0f;
    const auto image = renderGrid(left, right, 16, "grid-beyond-full-scale");
    // Row 1's picture at value 2 lies 14.7 pixels above its centre line 37.5: inside row 0.
    const auto x = (int)(cellX(5) + 2.0f + (11.0f / 31.0f) * (cellW - 8.0f));
    const auto px = image.getPixelAt(x, 22);
    // Orange well above green means row 1's active wave is drawn in row 0's area.
    EXPECT_GT((int)px.getRed(), (int)px.getGreen() + 40) << px.toDisplayString(true);
}

TEST(SegmentGrid, SingleWindowShowsBothChannelsInOnePanel)
{
    auto left = makeInfo(0, 0, 0.5f);
    auto right = makeInfo(0, 0, 0.9f);
    fillPictures(left, [](int) { return 0.5f; });
    fillPictures(right, [](int) { return -0.5f; });

    // The single-panel background: 0xFF002222 with the cyan accent blended over it at 0x0F.
    const auto panel = blend(juce::Colour(0xFF002222u), juce::Colour(0xFF00FFCCu), 0x0F);
    const auto image = renderGrid(left, right, 1, "grid-single-window");

    EXPECT_TRUE(pixelIs(image, 300, 10, panel, 1));
    EXPECT_TRUE(pixelIs(image, 300, 25, panel, 1)); // no line between rows
    EXPECT_TRUE(pixelIs(image, 100, 40, panel, 1));
    // No cells and no "L"/"R".
    EXPECT_EQ(uitest::countNear(image, image.getBounds(), idleFill, 2), 0);
    EXPECT_EQ(uitest::countNear(image, {676, 36, 12, 8}, panel, 1), 12 * 8);
    EXPECT_EQ(uitest::countNear(image, {676, 11, 12, 3}, panel, 1), 12 * 3);

    // Channel 0's picture above the centre (y 16.7) in cyan, channel 1's below (y 33.3) in orange.
    const auto up = image.getPixelAt(300, 16);
    const auto down = image.getPixelAt(300, 33);
    EXPECT_GT((int)up.getGreen(), (int)up.getRed() + 100) << up.toDisplayString(true);
    EXPECT_GT((int)down.getRed(), (int)down.getBlue() + 60) << down.toDisplayString(true);

    // Only channel 0's progress, along the panel's bottom: half of 688 pixels from x 2.
    const auto bar = blend(blend(juce::Colour(0xFF002222u), barColour, barAlpha), juce::Colour(0xFF00FFCCu), 0x0F);
    // Only the left snapshot's progress of 0.5 is drawn: 344 px from x 2 ends at 346, so 340 is on
    // the bar and 352 is past it, even though the right snapshot holds 0.9.
    EXPECT_TRUE(pixelIs(image, 100, 45, bar, 3));
    EXPECT_TRUE(pixelIs(image, 340, 45, bar, 3));
    EXPECT_TRUE(pixelIs(image, 352, 45, panel, 1));

    // The label "1" top-left.
    EXPECT_GT(uitest::closestPixel(image, {6, 6, 8, 10}, juce::Colour(0xFF00FFCCu)).getGreen(), 0x90);
}

TEST(SegmentGrid, SingleWindowProgressIsClamped)
{
    const auto panel = blend(juce::Colour(0xFF002222u), juce::Colour(0xFF00FFCCu), 0x0F);
    const auto bar = blend(blend(juce::Colour(0xFF002222u), barColour, barAlpha), juce::Colour(0xFF00FFCCu), 0x0F);
    const auto full = renderGrid(makeInfo(0, 0, 3.0f), makeInfo(0, 0, 0.0f), 1, "grid-single-window-full");
    // Progress 3 clamps to full width, so x 670 is on the bar. Progress -1 shows no bar, and the
    // right snapshot's 1.0 is not drawn.
    EXPECT_TRUE(pixelIs(full, 670, 45, bar, 3));
    const auto none = renderGrid(makeInfo(0, 0, -1.0f), makeInfo(0, 0, 1.0f), 1, "grid-single-window-none");
    EXPECT_TRUE(pixelIs(none, 10, 45, panel, 1));
    EXPECT_TRUE(pixelIs(none, 670, 45, panel, 1));
}

TEST(SegmentGrid, EveryOtherSlotCountShowsTheGrid)
{
    const auto info = makeInfo(0, 0, 0.0f);
    const auto grid = renderGrid(info, info, 16, "grid-mode-16");
    // Slot counts 0, 2, 8 and -1 must match the 16-slot image exactly; only a count of 1 differs.
    for (const auto n : {0, 2, 8, -1})
        EXPECT_TRUE(uitest::sameImage(renderGrid(info, info, n, "grid-mode-other"), grid)) << n;
    EXPECT_FALSE(uitest::sameImage(renderGrid(info, info, 1, "grid-mode-1"), grid));
}
} // namespace
