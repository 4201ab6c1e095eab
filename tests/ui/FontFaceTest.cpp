#include "UiTestHelpers.h"

// The whole design is drawn in the framework's default monospaced face; on Linux the framework picks
// it from the installed fonts, so pin it: every machine must resolve it to the same face.
TEST(FontFace, DefaultMonospacedIsDejaVuSansMono)
{
    for (const auto style : {juce::Font::plain, juce::Font::bold})
    {
        const juce::Font font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), 10.0f, style));
        const auto typeface = font.getTypefacePtr();
        ASSERT_NE(typeface, nullptr);
        EXPECT_EQ(typeface->getName(), "DejaVu Sans Mono");
    }
}

TEST(FontFace, TickCircleHasAGlyphInTheFace)
{
    // The preset menu marks the current preset with U+25CF; it must come from the same face, not a
    // fallback that may differ between machines.
    const juce::Font font(juce::FontOptions(juce::Font::getDefaultMonospacedFontName(), 11.0f, juce::Font::plain));
    const auto glyph = font.getTypefacePtr()->getNominalGlyphForCodepoint((juce::juce_wchar)0x25CF);
    ASSERT_TRUE(glyph.has_value());
    EXPECT_NE(*glyph, 0u);
}
