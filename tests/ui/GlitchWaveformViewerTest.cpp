/*
 * Drives the glitch waveform viewer through its push and dry/wet calls and checks the rendered
 * pixels of a 690 x 118 view. Each test builds a fresh viewer with makeViewer and fills a Signal
 * of wet, dry and slot samples one ring long. pushRing feeds it so that view sample k is signal
 * index k. The test then renders the view and probes single pixels against colours built with
 * blend and alphaByte. Most probes sit in column 345, the view's middle, and firstSample and
 * lastSample give the ring samples that column draws, so a test can fill exactly that column.
 */
#include "UiTestHelpers.h"

#include <random>
#include <vector>

#include "ui/GlitchWaveformViewer.h"

using uitest::blend;
using uitest::pixelIs;

namespace
{
// Every test renders at this view size. The sample-to-column maps and the expected rows (centre
// row 59, full scale 0.42 x 118 = 49.56 pixels) all derive from it.
constexpr int viewW = 690, viewH = 118;
constexpr int ring = GlitchWaveformViewer::RING_SIZE;
// Colour of empty view pixels; the silence test and every "stays clear" probe compare against it
// exactly.
const juce::Colour background{0xFF090C0Cu};
const juce::Colour dryGrey{0xFF999999u};

// First ring sample drawn in column x, found by integer division of x x ring / viewW in 64 bits so
// the product cannot overflow. With RING_SIZE 65536, as the wrap test's arithmetic takes it,
// column 345 starts at 345 x 65536 / 690 = 32768.
int firstSample(int x)
{
    return (int)(((long long)x * ring) / viewW);
}
// Last ring sample drawn in column x. It is the next column's first sample, so neighbouring
// columns share one boundary sample. It is clamped to ring - 1 for the last column, where (689 +
// 1) x ring / 690 would be ring itself. With a 65536 ring, column 345 ends at 32862 and spans 95
// samples.
int lastSample(int x)
{
    return (int)std::min<long long>(((long long)(x + 1) * ring) / viewW, ring - 1);
}

// True when red and green are each within 4 of blue, so the pixel is close to a grey.
bool isGreyish(juce::Colour c)
{
    return std::abs((int)c.getRed() - (int)c.getBlue()) <= 4 && std::abs((int)c.getGreen() - (int)c.getBlue()) <= 4;
}

// Turns a strength into the 0..255 alpha byte, clamping it to 0..1 first; for example 0.44 ->
// 112.2 -> 112.
int alphaByte(float alpha)
{
    return juce::roundToInt(juce::jlimit(0.0f, 1.0f, alpha) * 255.0f);
}

// Ring-length input for one push: a wet level, a dry level and a slot per sample, all zero (slot
// 0) until a test sets them.
struct Signal
{
    std::vector<float> wet = std::vector<float>(ring, 0.0f);
    std::vector<float> dry = std::vector<float>(ring, 0.0f);
    std::vector<std::uint8_t> slots = std::vector<std::uint8_t>(ring, 0);
};

// Fresh viewer sized to the test view, so every render has the same geometry.
std::unique_ptr<GlitchWaveformViewer> makeViewer()
{
    auto viewer = std::make_unique<GlitchWaveformViewer>();
    viewer->setSize(viewW, viewH);
    return viewer;
}

// Pushes a whole ring's worth, in the editor's chunks of at most 2048, so view sample k is signal[k].
void pushRing(GlitchWaveformViewer& viewer, const Signal& s)
{
    // std::min shortens the final chunk when ring is not a multiple of 2048, so the write position
    // advances by exactly ring.
    for (int start = 0; start < ring; start += 2048)
        viewer.pushSamples(s.wet.data() + start, s.dry.data() + start, s.slots.data() + start,
                           std::min(2048, ring - start));
}

TEST(GlitchWaveformViewer, SilenceDrawsOnePixelLinesOnTheZeroLine)
{
    auto viewer = makeViewer();
    // A new viewer has pushed nothing and starts at the middle of the dry/wet range.
    EXPECT_EQ(viewer->getWritePos(), 0u);
    EXPECT_FLOAT_EQ(viewer->getDryWet(), 0.5f);
    const auto fresh = uitest::renderComponent(*viewer, "viewer-empty");

    // The zero line sits on row 59, the vertical centre (118 / 2). Its colour at column 100 is the
    // reference every other column must match exactly, and it must be clearly greener than the
    // background.
    const auto line = fresh.getPixelAt(100, 59);
    EXPECT_GT((int)line.getGreen(), (int)background.getGreen() + 40) << line.toDisplayString(true);
    // The 3-pixel margins at both ends are not scanned. In between, rows 58 and 60 must be pure
    // background, so the zero line is one pixel thick.
    for (int x = 3; x < viewW - 3; ++x)
    {
        ASSERT_EQ(fresh.getPixelAt(x, 59), line) << x;
        ASSERT_TRUE(pixelIs(fresh, x, 58, background));
        ASSERT_TRUE(pixelIs(fresh, x, 60, background));
        // Guide lines at the +0.5 and -0.5 levels: trunc(59 -+ 24.78).
        ASSERT_TRUE(pixelIs(fresh, x, 34, juce::Colour(0xFF121E1Eu)));
        ASSERT_TRUE(pixelIs(fresh, x, 83, juce::Colour(0xFF121E1Eu)));
        // The rows one either side of each guide, and rows further out, stay empty, so the guides
        // are one pixel thick too.
        for (const auto y : {20, 33, 35, 82, 84, 100})
            ASSERT_TRUE(pixelIs(fresh, x, y, background));
    }

    // A ring of pushed zeros looks the same as an empty one.
    Signal zeros;
    pushRing(*viewer, zeros);
    // getWritePos counts every sample pushed, not a ring index: here it equals ring, and in the
    // wrap test it reaches 70000.
    EXPECT_EQ(viewer->getWritePos(), (std::uint32_t)ring);
    EXPECT_TRUE(uitest::sameImage(uitest::renderComponent(*viewer, "viewer-zeros"), fresh));
}

TEST(GlitchWaveformViewer, ZeroLineLiesUnderTheTraces)
{
    // Silent columns cover the zero line (0xFF1A2E2E) with the dry line (1.2 wide) and the wet line
    // (1.5 wide) of their own column and the edges of their neighbours' lines, in drawing order.
    auto viewer = makeViewer();
    const auto image = uitest::renderComponent(*viewer, "viewer-zero-line");
    // Trace alphas at the default dry/wet 0.5: dry max(0.5, 0.12) x 0.8 = 0.4 and wet 0.5 x 0.88 =
    // 0.44.
    const auto dryAlpha = alphaByte(0.4f), wetAlpha = alphaByte(0.44f);
    const auto wet = juce::Colour(0xFF00FFCCu);
    // Composites one column's lines over c, dry grey first and then wet cyan, each at its alpha
    // scaled by how much of the pixel that line covers.
    const auto over = [&](juce::Colour c, float coverageDry, float coverageWet)
    {
        c = blend(c, dryGrey, juce::roundToInt((float)dryAlpha * coverageDry));
        return blend(c, wet, juce::roundToInt((float)wetAlpha * coverageWet));
    };
    // Order: the left neighbour's edges (0.1 of its dry line, 0.25 of its wet line), then this
    // column's full lines, then the right neighbour's edges. A tolerance of 3 absorbs rounding.
    const auto expected = over(over(over(juce::Colour(0xFF1A2E2Eu), 0.1f, 0.25f), 1.0f, 1.0f), 0.1f, 0.25f);
    EXPECT_TRUE(pixelIs(image, 345, 59, expected, 3));
}

// A dry/wet setting and the value getDryWet must then report, which shows whether the setter
// clamped it.
struct DryWetCase
{
    float dryWet;
    float expectedDryWet;
};

class ViewerStrengths : public ::testing::TestWithParam<DryWetCase>
{
};

// Strengths of the two traces: wet max(d, 0.12) x 0.88, dry max(1 - d, 0.12) x 0.8.
TEST_P(ViewerStrengths, TraceAlphasFollowDryWet)
{
    const auto c = GetParam();
    auto viewer = makeViewer();
    viewer->setDryWet(c.dryWet);
    EXPECT_FLOAT_EQ(viewer->getDryWet(), c.expectedDryWet);

    // One column (345) carries wet +1 and dry -1 in the samples it does not share with its neighbours.
    Signal s;
    // Only the samples that column 345 does not share are set, so its neighbours draw silence and
    // the strokes at rows 30 and 95 come from this column alone.
    for (int k = firstSample(345) + 1; k < lastSample(345); ++k)
    {
        s.wet[(size_t)k] = 1.0f;
        s.dry[(size_t)k] = -1.0f;
    }
    pushRing(*viewer, s);
    const auto image =
        uitest::renderComponent(*viewer, juce::String::formatted("viewer-drywet-%.2f", (double)c.dryWet));

    // Expected alphas from the clamped value. For example, d = 0.05 gives wet max(0.05, 0.12) x
    // 0.88 = 0.1056 -> 27 and dry 0.95 x 0.8 = 0.76 -> 194.
    const auto d = c.expectedDryWet;
    const auto wetAlpha = alphaByte(std::max(d, 0.12f) * 0.88f);
    const auto dryAlpha = alphaByte(std::max(1.0f - d, 0.12f) * 0.8f);
    // Row 30 lies between the zero line (59) and the wet peak near row 9, and row 95 lies between
    // 59 and the dry trough near 108. Each row is therefore covered by one trace over the
    // background. The neighbour probes look two columns away, clear of the stroke's width.
    EXPECT_TRUE(pixelIs(image, 345, 30, blend(background, juce::Colour(0xFF00FFCCu), wetAlpha), 2));
    EXPECT_TRUE(pixelIs(image, 345, 95, blend(background, dryGrey, dryAlpha), 2));
    // Neighbouring columns stay on the zero line.
    EXPECT_TRUE(pixelIs(image, 343, 30, background));
    EXPECT_TRUE(pixelIs(image, 347, 95, background));
}

// 1.5 and -0.25 check the clamp to 1 and 0, and 0.05 checks the 0.12 floor on the wet strength.
INSTANTIATE_TEST_SUITE_P(Values, ViewerStrengths,
                         ::testing::Values(DryWetCase{0.0f, 0.0f}, DryWetCase{1.0f, 1.0f}, DryWetCase{0.5f, 0.5f},
                                           DryWetCase{0.05f, 0.05f}, DryWetCase{1.5f, 1.0f}, DryWetCase{-0.25f, 0.0f}));

// Rounding: 0.1056 x 255 = 26.93 -> 27, 0.88 x 255 = 224.4 -> 224 and 0.096 x 255 = 24.48 -> 24.
TEST(GlitchWaveformViewer, DesignedAlphaBytes)
{
    // The strengths at the ends of the "DryWet" range, as bytes: wet 0.1056 and dry 0.8 at 0; wet
    // 0.88 and dry 0.096 at 1.
    EXPECT_EQ(alphaByte(0.12f * 0.88f), 27);
    EXPECT_EQ(alphaByte(0.8f), 204);
    EXPECT_EQ(alphaByte(0.88f), 224);
    EXPECT_EQ(alphaByte(0.12f * 0.8f), 24);
}

// The slot mix for one column, and the slot whose colour that column's wet trace must take.
struct SlotCase
{
    const char* name;
    std::uint8_t first, second, odd; // the column holds n of first, n of second and one of odd
    int extraFirst;                  // moves that many samples from second to first
    int expectedSlot;
};

class ViewerSlotColour : public ::testing::TestWithParam<SlotCase>
{
};

TEST_P(ViewerSlotColour, ColumnTakesTheMostFrequentSlotLowerOnTies)
{
    const auto c = GetParam();
    auto viewer = makeViewer();
    Signal s;
    const auto s0 = firstSample(345), s1 = lastSample(345);
    // n is half the column's sample count, rounded down. With 95 samples, n = 47, which gives 47
    // of first, 47 of second and one odd sample. extraFirst moves the boundary between the first
    // two groups.
    const auto n = (s1 - s0 + 1) / 2;
    for (int k = s0; k <= s1; ++k)
    {
        const auto i = k - s0;
        s.slots[(size_t)k] = i < n + c.extraFirst ? c.first : i < 2 * n ? c.second : c.odd;
        // Slots are set across the whole column from s0 to s1, but the wet level only on the
        // unshared samples, so the stroke at row 30 belongs to this column.
        if (k > s0 && k < s1)
            s.wet[(size_t)k] = 1.0f;
    }
    pushRing(*viewer, s);
    const auto image = uitest::renderComponent(*viewer, juce::String("viewer-slot-") + c.name);
    const auto expected = juce::Colour(GlitchWaveformViewer::SLOT_COLOURS[c.expectedSlot]);
    // At the default dry/wet, the wet stroke (alpha 0.44) must be drawn in the winning slot's
    // colour.
    EXPECT_TRUE(pixelIs(image, 345, 30, blend(background, expected, alphaByte(0.5f * 0.88f)), 2));
}

// A tie goes to the lower slot whichever group comes first, and a 10-sample shift decides a
// majority either way. high_bits_ignored expects 3, so only the low four bits pick the slot (0x13
// -> 3, 0x25 -> 5, 0xF9 -> 9).
INSTANTIATE_TEST_SUITE_P(Cases, ViewerSlotColour,
                         ::testing::Values(SlotCase{"tie_3_5", 3, 5, 9, 0, 3}, SlotCase{"tie_5_3", 5, 3, 9, 0, 3},
                                           SlotCase{"majority_5", 3, 5, 9, -10, 5},
                                           SlotCase{"majority_3", 3, 5, 9, 10, 3},
                                           SlotCase{"high_bits_ignored", 0x13, 0x25, 0xF9, 0, 3},
                                           SlotCase{"tie_15_0", 15, 0, 9, 0, 0}, SlotCase{"single_7", 7, 7, 7, 0, 7}));

TEST(GlitchWaveformViewer, SlotColourTable)
{
    // One colour per slot 0..15; slot 0 is the wet cyan used by the other tests.
    const juce::uint32 expected[16] = {0xFF00FFCC, 0xFF39FF14, 0xFFFF6B35, 0xFFFF00CC, 0xFF00CCFF, 0xFFFFFF00,
                                       0xFFFF4444, 0xFF8844FF, 0xFF44FFFF, 0xFF88FF44, 0xFFFF8844, 0xFFFF44AA,
                                       0xFF4488FF, 0xFFFFCC44, 0xFFCC44FF, 0xFF44FF88};
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(GlitchWaveformViewer::SLOT_COLOURS[i], expected[i]) << i;
}

// A wet level for column 345, a row its stroke must reach, and a row beyond it that must stay
// clear, or -1 when the stroke runs to the view edge.
struct LevelCase
{
    float value;
    int litRow, clearRow;
};

class ViewerLevels : public ::testing::TestWithParam<LevelCase>
{
};

// Full scale reaches 0.42 x H from the centre; larger values stop at the edge.
TEST_P(ViewerLevels, ValuesMapToRowsAndClampAtTheEdges)
{
    const auto c = GetParam();
    auto viewer = makeViewer();
    Signal s;
    for (int k = firstSample(345) + 1; k < lastSample(345); ++k)
        s.wet[(size_t)k] = c.value;
    pushRing(*viewer, s);
    const auto image = uitest::renderComponent(*viewer, juce::String::formatted("viewer-level-%.1f", c.value));
    const auto wet = blend(background, juce::Colour(0xFF00FFCCu), alphaByte(0.44f));
    EXPECT_TRUE(pixelIs(image, 345, c.litRow, wet, 2));
    if (c.clearRow >= 0)
    {
        EXPECT_TRUE(pixelIs(image, 345, c.clearRow, background));
    }
}

// Rows follow 59 - 49.56 x value. 1.0 peaks at 9.44, so row 10 is lit and row 8 clear. 0.5 peaks
// at 34.22 (lit 35, clear 33). -1.0 reaches 108.56 (lit 107, clear 109). ±2.0 would leave the
// view, so those strokes are only checked at rows 1 and 116.
INSTANTIATE_TEST_SUITE_P(Cases, ViewerLevels,
                         ::testing::Values(LevelCase{1.0f, 10, 8}, LevelCase{-1.0f, 107, 109}, LevelCase{2.0f, 1, -1},
                                           LevelCase{-2.0f, 116, -1}, LevelCase{0.5f, 35, 33}));

TEST(GlitchWaveformViewer, OldestSampleAtTheLeftAcrossRingWraps)
{
    // A marker pushed 65536 - 32800 samples before the newest one sits at view sample 32800,
    // inside column 345, however the samples arrived.
    constexpr int total = 70000;
    // Every slot is 2, so the marker's wet stroke must take SLOT_COLOURS[2].
    std::vector<float> wet((size_t)total, 0.0f), dry((size_t)total, 0.0f);
    std::vector<std::uint8_t> slots((size_t)total, 2);
    // After 70000 pushes the ring holds the last ring samples, oldest at the left, so this index
    // lands at view sample 32800.
    wet[(size_t)(total - ring + 32800)] = 1.0f;

    auto chunked = makeViewer();
    for (int start = 0; start < total; start += 2048)
        chunked->pushSamples(wet.data() + start, dry.data() + start, slots.data() + start,
                             std::min(2048, total - start));
    auto whole = makeViewer();
    // A single call longer than the ring must leave the same contents as the 2048-sample chunks.
    whole->pushSamples(wet.data(), dry.data(), slots.data(), total);

    EXPECT_EQ(chunked->getWritePos(), (std::uint32_t)total);
    EXPECT_EQ(whole->getWritePos(), (std::uint32_t)total);

    const auto a = uitest::renderComponent(*chunked, "viewer-wrapped-chunks");
    const auto b = uitest::renderComponent(*whole, "viewer-wrapped-whole");
    EXPECT_TRUE(uitest::sameImage(a, b));
    const auto wet2 = blend(background, juce::Colour(GlitchWaveformViewer::SLOT_COLOURS[2]), alphaByte(0.44f));
    EXPECT_TRUE(pixelIs(a, 345, 30, wet2, 2));
    // The rest of the signal is silent, so these columns stay clear at row 30.
    for (const auto x : {5, 300, 343, 347, 680})
        EXPECT_TRUE(pixelIs(a, x, 30, background)) << x;
}

TEST(GlitchWaveformViewer, EmptyPushesChangeNothing)
{
    auto viewer = makeViewer();
    const float sample = 1.0f;
    const std::uint8_t slot = 3;
    // Counts of zero and below push nothing and leave the write position alone, while a count of
    // one advances it by one.
    viewer->pushSamples(&sample, &sample, &slot, 0);
    viewer->pushSamples(&sample, &sample, &slot, -5);
    EXPECT_EQ(viewer->getWritePos(), 0u);
    viewer->pushSamples(&sample, &sample, &slot, 1);
    EXPECT_EQ(viewer->getWritePos(), 1u);
}

TEST(GlitchWaveformViewer, NotANumberSamplesAreSkipped)
{
    auto viewer = makeViewer();
    Signal s;
    // NaN in both traces of column 345 must draw nothing, so the image equals that of an untouched
    // viewer.
    for (int k = firstSample(345) + 1; k < lastSample(345); ++k)
        s.wet[(size_t)k] = s.dry[(size_t)k] = std::numeric_limits<float>::quiet_NaN();
    pushRing(*viewer, s);
    EXPECT_TRUE(uitest::sameImage(uitest::renderComponent(*viewer, "viewer-nan"),
                                  uitest::renderComponent(*makeViewer(), "viewer-empty-ref")));
}

TEST(GlitchWaveformViewer, LabelsFollowTheTraceStrengths)
{
    // Brightest pixel of each label at "DryWet" 0 and 1: "DRY" in grey, "WET" in cyan, each
    // stronger where its trace is.
    juce::Colour dryAt[2], wetAt[2];
    // One fresh viewer at dry/wet 0, then one at 1. closestPixel picks the pixel in each label's
    // box that is nearest the label's full colour.
    for (int i = 0; i < 2; ++i)
    {
        auto viewer = makeViewer();
        viewer->setDryWet((float)i);
        const auto image = uitest::renderComponent(*viewer, juce::String::formatted("viewer-labels-%d", i));
        dryAt[i] = uitest::closestPixel(image, {5, 3, 20, 9}, dryGrey);
        wetAt[i] = uitest::closestPixel(image, {663, 3, 22, 9}, juce::Colour(0xFF00FFCCu));
        EXPECT_TRUE(isGreyish(dryAt[i])) << dryAt[i].toDisplayString(true);
        // The WET label must read as cyan, with green well above red.
        EXPECT_GT((int)wetAt[i].getGreen(), (int)wetAt[i].getRed() + 20) << wetAt[i].toDisplayString(true);
    }
    // Alpha 0.9 against 0.196 for "DRY", 0.98 against 0.2056 for "WET".
    EXPECT_GT((int)dryAt[0].getGreen(), (int)dryAt[1].getGreen() + 40);
    EXPECT_GT((int)wetAt[1].getGreen(), (int)wetAt[0].getGreen() + 80);
}

// A chopped signal as the engine would feed it, for people to look at.
TEST(GlitchWaveformViewer, MusicSnapshot)
{
    auto viewer = makeViewer();
    viewer->setDryWet(0.6f);
    // A fixed seed gives the same snapshot on every run.
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> slotDraw(0, 15);
    Signal s;
    int slot = 0;
    for (int k = 0; k < ring; ++k)
    {
        // A new random slot every 2048 samples, aligned with pushRing's chunks.
        if (k % 2048 == 0)
            slot = slotDraw(rng);
        const auto envelope = 0.3f + 0.6f * std::abs(std::sin((float)k * 0.00021f));
        s.dry[(size_t)k] = envelope * std::sin((float)k * 0.031f);
        s.wet[(size_t)k] = 0.8f * envelope * std::sin((float)(k % 2048) * 0.047f);
        s.slots[(size_t)k] = (std::uint8_t)slot;
    }
    pushRing(*viewer, s);
    const auto image = uitest::renderComponent(*viewer, "viewer-music");
    // Only checks that something was drawn; the image is for inspection.
    EXPECT_FALSE(uitest::sameImage(image, uitest::renderComponent(*makeViewer(), "viewer-empty-ref2")));
}
} // namespace
