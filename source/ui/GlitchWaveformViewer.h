#pragma once

#include <cstdint>

#include <juce_gui_basics/juce_gui_basics.h>

// The wide scope: the last 65536 samples of channel 0 as one min/max line per pixel column, the dry
// input in grey under the wet output coloured by the slot that was playing. Keeps its own history,
// fed by the editor's refresh timer; redrawn when the editor repaints.
class GlitchWaveformViewer : public juce::Component
{
public:
    static constexpr int RING_SIZE = 65536;
    // The scope is an opaque rounded rectangle: it covers its whole area but for these corners.
    static constexpr int CORNER_RADIUS = 4;
    static constexpr std::uint32_t RING_MASK = RING_SIZE - 1;

    // Wet-trace colour of each slot, ARGB.
    static constexpr std::uint32_t SLOT_COLOURS[16] = {
        0xFF00FFCC, 0xFF39FF14, 0xFFFF6B35, 0xFFFF00CC, 0xFF00CCFF, 0xFFFFFF00, 0xFFFF4444, 0xFF8844FF,
        0xFF44FFFF, 0xFF88FF44, 0xFFFF8844, 0xFFFF44AA, 0xFF4488FF, 0xFFFFCC44, 0xFFCC44FF, 0xFF44FF88};

    GlitchWaveformViewer();
    ~GlitchWaveformViewer() override;

    // Appends `count` samples drained from the display feed: wet, dry and the playing slot of each.
    // Only the newest RING_SIZE of them can be kept. Message thread.
    void pushSamples(const float* wet, const float* dry, const std::uint8_t* slots, int count) noexcept;

    // The "DryWet" value that sets the strengths of the two traces; clamped to 0..1.
    void setDryWet(float value) noexcept;
    float getDryWet() const noexcept { return dryWet; }

    // Running count of samples stored; wraps at 2^32, which is a multiple of RING_SIZE, so its low
    // 16 bits stay the next ring position for as long as the editor is open.
    std::uint32_t getWritePos() const noexcept { return writePos; }

    void paint(juce::Graphics& g) override;

private:
    float wetRing[RING_SIZE] = {};
    float dryRing[RING_SIZE] = {};
    std::uint8_t slotRing[RING_SIZE] = {};
    std::uint32_t writePos = 0;
    float dryWet = 0.5f;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR(GlitchWaveformViewer)
};
