// The demo's waveform picture, drawn offscreen and checked where its layout fixes the pixels.

#include <gtest/gtest.h>

#include "WaveformPicture.h"

using namespace render;

namespace
{
bool near(juce::Colour a, juce::Colour b, int tolerance = 8)
{
    return std::abs(a.getRed() - b.getRed()) <= tolerance && std::abs(a.getGreen() - b.getGreen()) <= tolerance &&
           std::abs(a.getBlue() - b.getBlue()) <= tolerance;
}
} // namespace

TEST(WaveformPicture, RowsShowTheDrySignalBehindEachColouredRender)
{
    // Dry: silent first half, full scale second half. Render 1: full scale throughout. Render 2: silent.
    const int length = 44100;
    juce::AudioBuffer<float> dry(2, length), loud(2, length), silent(2, length);
    dry.clear();
    silent.clear();
    for (int i = 0; i < length; ++i)
        for (int ch = 0; ch < 2; ++ch)
        {
            const float square = (i / 50) % 2 == 0 ? 1.0f : -1.0f;
            loud.setSample(ch, i, square);
            if (i >= length / 2)
                dry.setSample(ch, i, square);
        }
    const std::vector<PictureRow> rows{{"Loud", &loud, rowColour(0)}, {"Silent", &silent, rowColour(1)}};
    const auto image = drawWaveforms("test", dry, rows, 44100.0, 0.0, 4);
    image.convertedToFormat(juce::Image::RGB);
    juce::PNGImageFormat png;
    juce::FileOutputStream out(juce::File(VORTREL_SNAPSHOT_DIR).getChildFile("waveform-picture.png"));
    out.setPosition(0);
    out.truncate();
    png.writeImageToStream(image, out);

    ASSERT_EQ(image.getWidth(), WavePicture::WIDTH);
    ASSERT_EQ(image.getHeight(), WavePicture::heightFor(3));
    EXPECT_TRUE(near(image.getPixelAt(2, 2), WavePicture::background));

    auto at = [&](int row, float xFraction, int dyFromCentre)
    {
        const auto area = WavePicture::waveArea(row);
        return image.getPixelAt(area.getX() + static_cast<int>(xFraction * area.getWidth()),
                                area.getCentreY() - dyFromCentre);
    };
    const int high = WavePicture::ROW_HEIGHT / 2 - 6; // near the top, inside the full-scale envelope
    // Row 0, the dry signal: nothing above the centre in the silent half, the dry colour in the loud one.
    EXPECT_TRUE(near(at(0, 0.25f, high), WavePicture::rowBackground));
    EXPECT_TRUE(near(at(0, 0.75f, high), WavePicture::dryColour));
    // Row 1: the render's colour everywhere it is loud.
    EXPECT_TRUE(near(at(1, 0.25f, high), rowColour(0)));
    EXPECT_TRUE(near(at(1, 0.75f, high), rowColour(0)));
    // Row 2: a silent render shows the dry signal in grey behind it.
    EXPECT_TRUE(near(at(2, 0.25f, high), WavePicture::rowBackground));
    EXPECT_TRUE(near(at(2, 0.75f, high), WavePicture::dryBehindColour));
    EXPECT_TRUE(near(at(2, 0.25f, 0), rowColour(1))) << "the silent render's centre line";

    // Each row's label is written in its colour.
    for (int row = 1; row <= 2; ++row)
    {
        const auto area = WavePicture::waveArea(row);
        int labelPixels = 0;
        for (int y = area.getY(); y < area.getY() + 45; ++y)
            for (int x = WavePicture::MARGIN; x < WavePicture::MARGIN + 120; ++x)
                labelPixels += near(image.getPixelAt(x, y), rowColour(row - 1), 24) ? 1 : 0;
        EXPECT_GT(labelPixels, 30) << "row " << row;
    }
}
