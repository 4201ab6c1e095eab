/*
 * Keeps the latest wet and dry samples and each sample's slot number in three rings filled by
 * pushSamples, and paints them as a min/max waveform with one column per pixel. The rings share
 * one write position, so index p in each holds the same moment, and paint reads them from writePos
 * onwards, oldest first. setDryWet changes only how strongly the dry and wet traces and their
 * labels show. Each column's wet trace takes the colour of the slot that occurs most often among
 * its samples.
 */
#include "ui/GlitchWaveformViewer.h"

#include <algorithm>
#include <cmath>

namespace
{
// Clamps to 0..1 first, so a label's alpha of more than 1 after adding 0.1 stays at 255.
juce::uint8 alphaByte(float alpha)
{
    return (juce::uint8)juce::roundToInt(juce::jlimit(0.0f, 1.0f, alpha) * 255.0f);
}
} // namespace

GlitchWaveformViewer::GlitchWaveformViewer() = default;

GlitchWaveformViewer::~GlitchWaveformViewer() = default;

void GlitchWaveformViewer::pushSamples(const float* wet, const float* dry, const std::uint8_t* slots,
                                       int count) noexcept
{
    if (count <= 0)
        return;

    // Samples older than the ring's length would be overwritten within this call anyway.
    const auto skipped = count > RING_SIZE ? count - RING_SIZE : 0;
    // Moving writePos past the skipped samples keeps it counting every sample pushed: with count
    // RING_SIZE + 100, the first 100 are skipped and the rest fill the ring once.
    writePos += (std::uint32_t)skipped;

    for (int j = skipped; j < count; ++j)
    {
        // writePos only grows, wrapping as an unsigned 32-bit count; the mask turns it into a ring
        // index.
        const auto p = writePos & RING_MASK;
        wetRing[p] = wet[j];
        dryRing[p] = dry[j];
        // Slot numbers are stored as given; paint uses only their low four bits.
        slotRing[p] = slots[j];
        ++writePos;
    }
}

void GlitchWaveformViewer::setDryWet(float value) noexcept
{
    dryWet = juce::jlimit(0.0f, 1.0f, value);
}

void GlitchWaveformViewer::paint(juce::Graphics& g)
{
    const auto W = (float)getWidth();
    const auto H = (float)getHeight();
    const auto w = getWidth();

    g.setColour(juce::Colour(0xFF090C0Cu));
    g.fillRoundedRectangle(0.0f, 0.0f, W, H, (float)CORNER_RADIUS);

    const auto midY = 0.5f * H;
    // A peak of 1 lies 0.42 of the height from the middle; the guide lines sit at half of that, at
    // plus and minus 0.5.
    const auto amp = 0.42f * H;

    if (W > 0.0f)
    {
        g.setColour(juce::Colour(0xFF121E1Eu));
        // trunc puts each one-unit guide line on a whole coordinate.
        g.fillRect(juce::Rectangle<float>(0.0f, std::trunc(midY - 0.5f * amp), W, 1.0f));
        g.fillRect(juce::Rectangle<float>(0.0f, std::trunc(midY + 0.5f * amp), W, 1.0f));
        g.setColour(juce::Colour(0xFF1A2E2Eu));
        g.fillRect(juce::Rectangle<float>(0.0f, std::trunc(midY), W, 1.0f));
    }

    // Neither trace fades below 0.12 of its factor: at dryWet 1 the dry alpha is 0.12 * 0.8 =
    // 0.096 and the wet alpha 0.88.
    const auto dryAlpha = std::max(1.0f - dryWet, 0.12f) * 0.8f;
    const auto wetAlpha = std::max(dryWet, 0.12f) * 0.88f;
    const auto dryColour = juce::Colour(0xFF999999u).withAlpha(alphaByte(dryAlpha));
    const auto wetAlphaByte = alphaByte(wetAlpha);

    // Values beyond about plus or minus 1.19 (0.5 / 0.42) are clamped to the component's top and
    // bottom.
    const auto toScreen = [midY, amp, H](float v) { return juce::jlimit(0.0f, H, midY - v * amp); };

    // Each column's line is drawn as the rectangle a vertical stroke of that thickness covers: the
    // same pixels, without building a path per column.
    const auto drawColumnLine = [&g, &toScreen](int x, float a, float b, float thickness)
    {
        const auto p = toScreen(a);
        const auto q = toScreen(b);
        const auto lo = std::min(p, q);
        // A flat range still gets one unit of height.
        const auto length = std::max(std::max(p, q) - lo, 1.0f);
        g.fillRect(juce::Rectangle<float>((float)x + 0.5f - 0.5f * thickness, lo, thickness, length));
    };

    // writePos is the next place to write, which holds the oldest sample still kept.
    const auto oldest = writePos;
    for (int x = 0; x < w; ++x)
    {
        // Column x covers ring offsets s0 to s1 inclusive, so neighbouring columns share a
        // boundary sample: with RING_SIZE 1000 and a width of 400, column 0 covers 0 to 2 and
        // column 1 covers 2 to 5.
        const auto s0 = (int)(((std::int64_t)x * RING_SIZE) / w);
        const auto s1 = (int)std::min<std::int64_t>(((std::int64_t)(x + 1) * RING_SIZE) / w, RING_SIZE - 1);

        // Every column's range includes 0, so silence still draws a line on the zero line. Written
        // as comparisons so that a NaN sample is skipped rather than spreading.
        float dryMin = 0.0f, dryMax = 0.0f, wetMin = 0.0f, wetMax = 0.0f;
        int slotCounts[16] = {};

        for (int k = s0; k <= s1; ++k)
        {
            const auto p = (oldest + (std::uint32_t)k) & RING_MASK;
            const auto d = dryRing[p];
            const auto v = wetRing[p];
            dryMin = d < dryMin ? d : dryMin;
            dryMax = d > dryMax ? d : dryMax;
            wetMin = v < wetMin ? v : wetMin;
            wetMax = v > wetMax ? v : wetMax;
            // Only the low four bits index the counts, so any slot byte stays within the 16
            // entries.
            ++slotCounts[slotRing[p] & 0x0F];
        }

        // Highest count wins; scanning upwards with a strict comparison keeps the lower slot on ties.
        int slot = 0;
        for (int n = 1; n < 16; ++n)
            if (slotCounts[n] > slotCounts[slot])
                slot = n;

        g.setColour(dryColour);
        drawColumnLine(x, dryMin, dryMax, 1.2f);
        g.setColour(juce::Colour(SLOT_COLOURS[slot]).withAlpha(wetAlphaByte));
        drawColumnLine(x, wetMin, wetMax, 1.5f);
    }

    g.setColour(juce::Colour(0xFF1E2E2Eu));
    // Inset by half a unit so the one-unit outline falls on whole pixels at scale 1.
    g.drawRoundedRectangle(0.5f, 0.5f, std::max(W - 1.0f, 0.0f), std::max(H - 1.0f, 0.0f), (float)CORNER_RADIUS, 1.0f);

    // The labels sit 5 units in from the sides and 3 from the top and bottom.
    const juce::Rectangle<float> labels(5.0f, 3.0f, std::max(W - 10.0f, 0.0f), std::max(H - 6.0f, 0.0f));
    g.setFont(juce::Font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), 8.0f, juce::Font::plain)));
    // Each label is 0.1 more opaque than its trace.
    g.setColour(juce::Colour(0xFF999999u).withAlpha(alphaByte(dryAlpha + 0.1f)));
    g.drawText("DRY", labels, juce::Justification::topLeft, false);
    g.setColour(juce::Colour(0xFF00FFCCu).withAlpha(alphaByte(wetAlpha + 0.1f)));
    g.drawText("WET", labels, juce::Justification::topRight, false);
}
