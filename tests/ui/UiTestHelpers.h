#pragma once

#include <gtest/gtest.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include "RepaintRecorder.h"
#include "support/TestSupport.h"

#include <optional>

// Offscreen rendering and pixel checks shared by the look and display tests. Everything is drawn
// by the software renderer into ARGB images; no display is involved.
namespace uitest
{
inline juce::Image blankImage(int width, int height, juce::Colour fill = juce::Colours::transparentBlack)
{
    juce::Image image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
    if (!fill.isTransparent())
    {
        juce::Graphics g(image);
        g.fillAll(fill);
    }
    return image;
}

// The window painted into device pixels at `scale`, as a screen at that scale shows it; only `area`
// (window units) is painted when given, over what `into` already holds. As the window system asks,
// the area is the device pixels it touches.
inline juce::Image paintAt(juce::Component& window, float scale, juce::Image into = {},
                           std::optional<juce::RectangleList<int>> area = {})
{
    if (into.isNull())
        into = blankImage(juce::roundToInt((float)window.getWidth() * scale),
                          juce::roundToInt((float)window.getHeight() * scale));
    juce::Graphics g(into);
    if (area)
    {
        juce::RectangleList<int> devicePixels;
        for (const auto& part : *area)
            devicePixels.add((part.toFloat() * scale).getSmallestIntegerContainer());
        g.reduceClipRegion(devicePixels);
    }
    g.addTransform(juce::AffineTransform::scale(scale));
    window.paintEntireComponent(g, true);
    return into;
}

// Paints a component and its children into a new image of its size, then saves it for people.
inline juce::Image renderComponent(juce::Component& component, const juce::String& snapshotName)
{
    auto image = blankImage(component.getWidth(), component.getHeight());
    {
        juce::Graphics g(image);
        component.paintEntireComponent(g, true);
    }
    vtest::saveSnapshot(image, snapshotName);
    return image;
}

// Draws with a callback into a new image, then saves it.
template <typename Draw>
juce::Image renderWith(int width, int height, juce::Colour background, const juce::String& snapshotName, Draw&& draw)
{
    auto image = blankImage(width, height, background);
    {
        juce::Graphics g(image);
        draw(g);
    }
    vtest::saveSnapshot(image, snapshotName);
    return image;
}

inline int channelDistance(juce::Colour a, juce::Colour b)
{
    return juce::jmax(std::abs((int)a.getRed() - (int)b.getRed()), std::abs((int)a.getGreen() - (int)b.getGreen()),
                      std::abs((int)a.getBlue() - (int)b.getBlue()), std::abs((int)a.getAlpha() - (int)b.getAlpha()));
}

// Opaque colour that `over` at `alpha` (0..255) gives when drawn over opaque `under`.
inline juce::Colour blend(juce::Colour under, juce::Colour over, int alpha)
{
    const auto mix = [alpha](int u, int o) { return (juce::uint8)juce::roundToInt(u + (o - u) * alpha / 255.0); };
    return juce::Colour(mix(under.getRed(), over.getRed()), mix(under.getGreen(), over.getGreen()),
                        mix(under.getBlue(), over.getBlue()), (juce::uint8)0xFF);
}

inline ::testing::AssertionResult pixelIs(const juce::Image& image, int x, int y, juce::Colour expected,
                                          int tolerance = 0)
{
    const auto actual = image.getPixelAt(x, y);
    if (channelDistance(actual, expected) <= tolerance)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "pixel (" << x << ", " << y << ") is 0x" << actual.toDisplayString(true)
                                         << ", expected 0x" << expected.toDisplayString(true) << " within "
                                         << tolerance;
}

// Pixels of a region whose colour lies within `tolerance` of `colour`.
inline int countNear(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour, int tolerance)
{
    int count = 0;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
            if (channelDistance(image.getPixelAt(x, y), colour) <= tolerance)
                ++count;
    return count;
}

// The pixel of a region that is most like `colour` (the core of anti-aliased text or lines).
inline juce::Colour closestPixel(const juce::Image& image, juce::Rectangle<int> area, juce::Colour colour)
{
    juce::Colour best;
    int bestDistance = 1000;
    area = area.getIntersection(image.getBounds());
    for (int y = area.getY(); y < area.getBottom(); ++y)
        for (int x = area.getX(); x < area.getRight(); ++x)
        {
            const auto c = image.getPixelAt(x, y);
            const auto d = channelDistance(c, colour);
            if (d < bestDistance)
            {
                bestDistance = d;
                best = c;
            }
        }
    return best;
}

inline ::testing::AssertionResult sameImage(const juce::Image& a, const juce::Image& b)
{
    if (a.getBounds() != b.getBounds())
        return ::testing::AssertionFailure() << "sizes differ";
    int differing = 0;
    juce::Rectangle<int> where;
    for (int y = 0; y < a.getHeight(); ++y)
        for (int x = 0; x < a.getWidth(); ++x)
            if (a.getPixelAt(x, y) != b.getPixelAt(x, y))
            {
                where = differing++ == 0 ? juce::Rectangle<int>(x, y, 1, 1)
                                         : where.getUnion(juce::Rectangle<int>(x, y, 1, 1));
            }
    if (differing == 0)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << differing << " pixels differ, within " << where.toString();
}
} // namespace uitest
