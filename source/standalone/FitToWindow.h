#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

// How the standalone app's window holds its content (the plug-in window) when the window is not the
// size it asked for, as when a window manager forces another: the content keeps its own size and
// is drawn scaled to fit the window's area, keeping its proportions, and centred in it. Nothing is
// cut and no control is left out; the margins lie on two opposite sides only. At the size it asked
// for the content is placed plainly, with no transform.
namespace FitToWindow
{
// Places `content`, whose own size is `naturalSize`, in `area` of its parent.
inline void place(juce::Component& content, juce::Rectangle<int> area, juce::Point<int> naturalSize)
{
    content.setTransform({});
    content.setBounds(area.getX(), area.getY(), naturalSize.x, naturalSize.y);
    if (naturalSize.x <= 0 || naturalSize.y <= 0 || area.getWidth() <= 0 || area.getHeight() <= 0 ||
        (area.getWidth() == naturalSize.x && area.getHeight() == naturalSize.y))
        return;

    const auto scale =
        juce::jmin((float)area.getWidth() / (float)naturalSize.x, (float)area.getHeight() / (float)naturalSize.y);
    // Whole pixels of margin, so that the content's edges stay on pixel boundaries where they can.
    const auto marginX = (float)juce::roundToInt(((float)area.getWidth() - (float)naturalSize.x * scale) * 0.5f);
    const auto marginY = (float)juce::roundToInt(((float)area.getHeight() - (float)naturalSize.y * scale) * 0.5f);
    content.setTransform(juce::AffineTransform::scale(scale, scale, (float)area.getX(), (float)area.getY())
                             .translated(marginX, marginY));
}
} // namespace FitToWindow
