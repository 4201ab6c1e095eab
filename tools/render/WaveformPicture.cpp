/*
 * Draws the demo's picture into an RGB image, one row per render, with the dry signal as row 0 and
 * each glitched row after it. Row positions and the image height come from the WavePicture
 * constants through waveArea and heightFor. Every row shares one time scale, the length of the
 * longest buffer, so a shorter render ends early in its row. Each glitched row draws the dry
 * envelope in a dark grey first, then its own envelope on top, its label and its peak level. Every
 * PictureRow's audio pointer is dereferenced, so it must be non-null for the whole call.
 */
#include "WaveformPicture.h"

#include "ui/Palette.h"

#include <algorithm>
#include <cmath>

namespace render
{
namespace WavePicture
{
juce::Rectangle<int> waveArea(int row)
{
    // Row r starts at y = HEADER_HEIGHT + r * (ROW_HEIGHT + ROW_GAP); for row 2 that is 44 + 2 *
    // 104 = 252, at x 232 and 1156 pixels wide.
    return {MARGIN + LABEL_WIDTH, HEADER_HEIGHT + row * (ROW_HEIGHT + ROW_GAP), WIDTH - 2 * MARGIN - LABEL_WIDTH,
            ROW_HEIGHT};
}

// Adds MARGIN below the last row; 3 rows give 44 + 312 + 12 = 368 pixels.
int heightFor(int numRows) { return HEADER_HEIGHT + numRows * (ROW_HEIGHT + ROW_GAP) + MARGIN; }
} // namespace WavePicture

namespace
{
juce::Font monoFont(float height, bool bold = false)
{
    return juce::Font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), height,
                                        bold ? juce::Font::bold : juce::Font::plain));
}

// Per pixel column, the lowest and highest sample of either channel, drawn as one vertical line.
void drawEnvelope(juce::Graphics& g, const juce::AudioBuffer<float>& audio, juce::Rectangle<int> area,
                  juce::int64 totalSamples, juce::Colour colour)
{
    g.setColour(colour);
    const float mid = static_cast<float>(area.getCentreY());
    const float halfHeight = area.getHeight() * 0.5f - 2.0f;
    for (int x = 0; x < area.getWidth(); ++x)
    {
        // Column x covers samples [total * x / width, total * (x + 1) / width) of the shared
        // length, and the end is clipped to this buffer. Columns past the buffer's end are
        // skipped, leaving blank space.
        const auto start = totalSamples * x / area.getWidth();
        const auto end = std::min<juce::int64>(audio.getNumSamples(), totalSamples * (x + 1) / area.getWidth());
        if (end <= start)
            continue;
        // Starting at zero makes every column's line reach the centre line.
        float low = 0.0f, high = 0.0f;
        for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        {
            const auto range = juce::FloatVectorOperations::findMinAndMax(audio.getReadPointer(ch, static_cast<int>(start)),
                                                                          static_cast<int>(end - start));
            low = juce::jmin(low, range.getStart());
            high = juce::jmax(high, range.getEnd());
        }
        // Levels are clipped to ±1 so louder peaks stay inside the row, and halfHeight keeps 2
        // pixels free at each edge. Higher values go up because y grows downward.
        const float top = mid - juce::jlimit(-1.0f, 1.0f, high) * halfHeight;
        const float bottom = mid - juce::jlimit(-1.0f, 1.0f, low) * halfHeight;
        // At least one pixel tall, so a silent stretch still shows as a line.
        g.fillRect(juce::Rectangle<float>(static_cast<float>(area.getX() + x), top, 1.0f, juce::jmax(1.0f, bottom - top)));
    }
}

juce::String peakText(const juce::AudioBuffer<float>& audio)
{
    float peak = 0.0f;
    for (int ch = 0; ch < audio.getNumChannels(); ++ch)
        peak = juce::jmax(peak, audio.getMagnitude(ch, 0, audio.getNumSamples()));
    // Uses the loudest channel's peak: 0.5 reads "peak -6.0 dBFS", and exactly zero reads
    // "silent".
    return peak > 0.0f ? "peak " + juce::String(juce::Decibels::gainToDecibels(peak), 1) + " dBFS" : "silent";
}
} // namespace

juce::Colour rowColour(int n)
{
    const juce::Colour colours[] = {VT::Cyan,       VTCol::InputLbl,   VTCol::OutputLbl,  VTCol::DecimLbl,
                                    VTCol::StutterLbl, VTCol::DCOffAccent, VTCol::ChopperLbl};
    // Wraps round the seven colours, so n = 7 gives VT::Cyan again.
    return colours[n % static_cast<int>(std::size(colours))];
}

juce::Image drawWaveforms(const juce::String& title, const juce::AudioBuffer<float>& dry,
                          const std::vector<PictureRow>& glitched, double sampleRate, double bpm, int beatsPerBar)
{
    using namespace WavePicture;
    const int rows = 1 + static_cast<int>(glitched.size());
    juce::Image image(juce::Image::RGB, WIDTH, heightFor(rows), true);
    juce::Graphics g(image);
    g.fillAll(background);

    g.setColour(VT::White);
    g.setFont(monoFont(17.0f, true));
    g.drawText(title, MARGIN, 8, WIDTH - 2 * MARGIN, 24, juce::Justification::centredLeft);

    juce::int64 total = dry.getNumSamples();
    for (const auto& row : glitched)
        total = std::max<juce::int64>(total, row.audio->getNumSamples());
    // The clamp to 1 keeps the column and bar-line arithmetic from dividing by zero when every
    // buffer is empty.
    total = std::max<juce::int64>(total, 1);
    // At 48000 Hz, 120 bpm and 4 beats this gives 96000 samples per bar. A bpm of zero or below
    // draws no bar lines.
    const double samplesPerBar = bpm > 0.0 ? sampleRate * 60.0 / bpm * beatsPerBar : 0.0;

    for (int r = 0; r < rows; ++r)
    {
        const auto area = waveArea(r);
        const auto* audio = r == 0 ? &dry : glitched[static_cast<std::size_t>(r - 1)].audio;
        const auto colour = r == 0 ? dryColour : glitched[static_cast<std::size_t>(r - 1)].colour;
        const auto label = r == 0 ? juce::String("Dry") : glitched[static_cast<std::size_t>(r - 1)].label;

        g.setColour(rowBackground);
        g.fillRect(area);
        g.setColour(barLineColour);
        g.fillRect(area.getX(), area.getCentreY(), area.getWidth(), 1);
        if (samplesPerBar > 0.0)
            for (double bar = samplesPerBar; bar < static_cast<double>(total); bar += samplesPerBar)
                g.fillRect(area.getX() + static_cast<int>(bar * area.getWidth() / static_cast<double>(total)), area.getY(),
                           1, area.getHeight());

        // The dry envelope goes down first so the row's own colour covers it.
        if (r > 0)
            drawEnvelope(g, dry, area, total, dryBehindColour);
        drawEnvelope(g, *audio, area, total, colour);

        g.setColour(colour);
        g.setFont(monoFont(15.0f, true));
        g.drawFittedText(label, MARGIN, area.getY() + 18, LABEL_WIDTH - 12, 40, juce::Justification::topLeft, 2);
        g.setColour(VT::TextGrey);
        g.setFont(monoFont(12.0f));
        g.drawText(peakText(*audio), MARGIN, area.getBottom() - 26, LABEL_WIDTH - 12, 16,
                   juce::Justification::centredLeft);
    }
    return image;
}
} // namespace render
