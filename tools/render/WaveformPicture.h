#pragma once

#include <juce_audio_basics/juce_audio_basics.h>
#include <juce_graphics/juce_graphics.h>

#include <vector>

// The demo's picture: one row per render, the dry signal first, every glitched row drawn in its
// own colour over the dry signal in grey, with bar lines and labels.
namespace render
{
namespace WavePicture
{
inline constexpr int WIDTH = 1400;
inline constexpr int HEADER_HEIGHT = 44;
inline constexpr int LABEL_WIDTH = 220;
inline constexpr int ROW_HEIGHT = 96;
inline constexpr int ROW_GAP = 8;
inline constexpr int MARGIN = 12;

inline const juce::Colour background{0xFF0A0A0Au};
inline const juce::Colour rowBackground{0xFF141414u};
inline const juce::Colour dryColour{0xFFB0B0B0u};
inline const juce::Colour dryBehindColour{0xFF3C3C3Cu};
inline const juce::Colour barLineColour{0xFF2A2A2Au};

// The waveform area of a row (row 0 is the dry signal).
juce::Rectangle<int> waveArea(int row);
int heightFor(int numRows);
} // namespace WavePicture

struct PictureRow
{
    juce::String label;
    const juce::AudioBuffer<float>* audio = nullptr;
    juce::Colour colour;
};

// The colour of the n-th glitched row.
juce::Colour rowColour(int n);

juce::Image drawWaveforms(const juce::String& title, const juce::AudioBuffer<float>& dry,
                          const std::vector<PictureRow>& glitched, double sampleRate, double bpm, int beatsPerBar);
} // namespace render
