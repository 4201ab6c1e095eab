#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include <functional>
#include <vector>

// Pictures of what does not change between the window's refresh ticks, so that the tick's repaint
// of the whole window costs only what changed. It keeps the window's background (everything the
// window paints itself but the parts drawn after it, such as the CPU readout) and, for each control
// lying on it, the control drawn over its piece of that background, at its place in a picture of
// the whole window. A control's picture is redrawn when the control repaints itself (a new value,
// hover, text); between those it is copied. The pictures are opaque and drawn where a full paint
// draws them, so the window looks exactly as when everything is painted directly. The pictures hold
// device pixels: at a window scale of 1.5 a 700 x 490 window is a 1050 x 735 picture, drawn with
// the same transform as a direct paint, and redrawn whole when the scale changes.
class EditorPaintCache
{
public:
    EditorPaintCache(juce::Component& window, std::function<void(juce::Graphics&)> paintBackground);
    ~EditorPaintCache();

    // Draws `child` (a direct child of the window lying only on its background) from its picture.
    void addLayer(juce::Component& child);
    // `child` (a direct child of the window, drawn by itself on every paint) fills its bounds with an
    // opaque colour before anything else, but for rounded corners of up to `cornerRadius` window
    // units: the background is not copied out where the child covers it anyway.
    void addOpaqueChild(juce::Component& child, int cornerRadius);
    void removeAllLayers();

    // Paints the background into `g`, with every pictured control that did not repaint itself: one
    // copy of the frame. Painted directly when the cache cannot be used.
    void drawBackground(juce::Graphics& g);

    // Off: every paint is a full one, as without the cache (for comparisons and measurements).
    void setEnabled(bool shouldBeEnabled);
    bool isEnabled() const noexcept { return enabled; }

    // Forgets every picture (the window's size or look changed).
    void invalidateAll();

private:
    class Layer;

    bool canUse(juce::Graphics& g) const;
    const juce::Image& backgroundImage();
    // The device pixels an area of the window (in its own units) touches at the current scale.
    juce::Rectangle<int> devicePixelsOf(juce::Rectangle<int> area) const;
    juce::Image& frameImage();

    juce::Component& window;
    std::function<void(juce::Graphics&)> paintBackground;
    juce::Image background;
    // The background with every pictured control as it was last drawn, each at its own place.
    juce::Image frame;
    // Device pixels per window unit that the pictures were drawn at.
    float scale = 1.0f;
    bool backgroundValid = false;
    bool enabled = true;
    juce::Array<Layer*> layers; // owned by their controls
    struct OpaqueChild
    {
        juce::Component* child;
        int cornerRadius;
    };
    std::vector<OpaqueChild> opaqueChildren;

    JUCE_DECLARE_NON_COPYABLE(EditorPaintCache)
};
