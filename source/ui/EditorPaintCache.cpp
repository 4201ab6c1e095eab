#include "ui/EditorPaintCache.h"

// A control's place in the window's frame. When the control has repainted itself, the place is
// redrawn there (background, then the control) at the control's own position in the window, as a
// full paint draws it, so that every edge falls on the same fraction of a pixel. The window's paint
// does that before it copies the whole frame out, so the control itself then has nothing to draw.
class EditorPaintCache::Layer : public juce::CachedComponentImage
{
public:
    Layer(EditorPaintCache& c, juce::Component& o) : cache(c), owner(o) {}

    void paint(juce::Graphics& g) override
    {
        if (!cache.canUse(g) || !juce::exactlyEqual(g.getInternalContext().getPhysicalPixelScaleFactor(), cache.scale))
        {
            valid = false;
            owner.paintEntireComponent(g, false);
            return;
        }
        // Normally brought up to date by the window's paint just before; this catches a control that
        // repainted itself in between.
        if (valid)
            return;
        drawIntoFrame();
        // Back from the control's origin to the window's, and from device pixels to the window's.
        juce::Graphics::ScopedSaveState state(g);
        g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
        g.drawImageTransformed(
            cache.frameImage(),
            juce::AffineTransform::scale(1.0f / cache.scale).translated((float)-owner.getX(), (float)-owner.getY()));
    }

    void drawIntoFrame()
    {
        auto& frame = cache.frameImage();
        const auto s = cache.scale;
        {
            juce::Graphics picture(frame);
            // The background first, on every device pixel the control touches: at a scale that puts
            // the control's edges between pixels, the control then covers the edge pixels partly,
            // over the background, as it does when the window paints it directly.
            {
                juce::Graphics::ScopedSaveState state(picture);
                picture.reduceClipRegion(cache.devicePixelsOf(owner.getBounds()));
                picture.drawImageAt(cache.backgroundImage(), 0, 0);
            }
            picture.addTransform(juce::AffineTransform::scale(s));
            picture.reduceClipRegion(owner.getBounds());
            picture.setOrigin(owner.getPosition());
            owner.paintEntireComponent(picture, false);
        }
        valid = true;
        placeInFrame = owner.getBounds();
    }

    bool invalidateAll() override
    {
        valid = false;
        return true;
    }

    bool invalidate(const juce::Rectangle<int>&) override
    {
        valid = false;
        return true;
    }

    void releaseResources() override { valid = false; }

    EditorPaintCache& cache;
    juce::Component& owner;
    bool valid = false;
    // Where the frame holds this control's last picture (empty when it holds none).
    juce::Rectangle<int> placeInFrame;
};

EditorPaintCache::EditorPaintCache(juce::Component& w, std::function<void(juce::Graphics&)> painter)
    : window(w), paintBackground(std::move(painter))
{
}

EditorPaintCache::~EditorPaintCache()
{
    removeAllLayers();
}

void EditorPaintCache::addLayer(juce::Component& child)
{
    jassert(child.getParentComponent() == &window);
    auto* layer = new Layer(*this, child);
    child.setCachedComponentImage(layer);
    layers.add(layer);
}

void EditorPaintCache::addOpaqueChild(juce::Component& child, int cornerRadius)
{
    jassert(child.getParentComponent() == &window);
    opaqueChildren.push_back({&child, cornerRadius});
}

void EditorPaintCache::removeAllLayers()
{
    for (auto* layer : layers)
        layer->owner.setCachedComponentImage(nullptr);
    layers.clear();
}

bool EditorPaintCache::canUse(juce::Graphics& g) const
{
    const auto deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    // Past 4x a picture of the window would take more memory than painting it costs.
    return enabled && deviceScale > 0.0f && deviceScale <= 4.0f && !window.getBounds().isEmpty();
}

juce::Rectangle<int> EditorPaintCache::devicePixelsOf(juce::Rectangle<int> area) const
{
    return (area.toFloat() * scale).getSmallestIntegerContainer();
}

const juce::Image& EditorPaintCache::backgroundImage()
{
    const auto size = devicePixelsOf(window.getLocalBounds());
    if (!backgroundValid || background.getWidth() != size.getWidth() || background.getHeight() != size.getHeight())
    {
        // Opaque, like everything drawn over it: copying it out is a plain copy of its pixels. One
        // picture pixel is one pixel of the screen, at whatever scale the window is drawn.
        background = juce::Image(juce::Image::RGB, juce::jmax(1, size.getWidth()), juce::jmax(1, size.getHeight()),
                                 true, juce::SoftwareImageType());
        {
            juce::Graphics g(background);
            g.addTransform(juce::AffineTransform::scale(scale));
            paintBackground(g);
        }
        backgroundValid = true;
        frame = background.createCopy();
        for (auto* layer : layers)
        {
            layer->valid = false;
            layer->placeInFrame = {};
        }
    }
    return background;
}

juce::Image& EditorPaintCache::frameImage()
{
    backgroundImage();
    return frame;
}

void EditorPaintCache::drawBackground(juce::Graphics& g)
{
    if (!canUse(g))
    {
        for (auto* layer : layers)
            layer->valid = false;
        paintBackground(g);
        return;
    }
    // The pictures are drawn again at a new scale (the user's choice, a host's zoom, another screen).
    const auto deviceScale = g.getInternalContext().getPhysicalPixelScaleFactor();
    if (!juce::exactlyEqual(deviceScale, scale))
    {
        scale = deviceScale;
        invalidateAll();
    }
    auto& picture = frameImage();
    // A control that is hidden or has moved leaves background where its picture was.
    for (auto* layer : layers)
        if (!layer->placeInFrame.isEmpty() &&
            (!layer->owner.isVisible() || layer->owner.getBounds() != layer->placeInFrame))
        {
            juce::Graphics restore(picture);
            restore.reduceClipRegion(devicePixelsOf(layer->placeInFrame));
            restore.drawImageAt(background, 0, 0);
            layer->placeInFrame = {};
            layer->valid = false;
        }
    // Controls that repainted themselves are drawn into their places, then the whole frame is copied
    // out at once.
    for (auto* layer : layers)
        if (!layer->valid && layer->owner.isVisible())
            layer->drawIntoFrame();
    // At any scale the transform back to the window's units is a plain copy of the picture's pixels.
    juce::Graphics::ScopedSaveState state(g);
    // Not where an opaque child paints over it at once: its bounds but the corners, as two crossing
    // rectangles, a unit in from its edges (where its fill's edge, rounded to a fraction of a pixel,
    // can fall short of a whole pixel). The renderer leaves out only the device pixels wholly inside.
    for (const auto& opaque : opaqueChildren)
        if (opaque.child->isVisible())
        {
            const auto inside = opaque.child->getBounds().reduced(1);
            g.excludeClipRegion(inside.reduced(opaque.cornerRadius, 0));
            g.excludeClipRegion(inside.reduced(0, opaque.cornerRadius));
        }
    g.setImageResamplingQuality(juce::Graphics::lowResamplingQuality);
    g.drawImageTransformed(picture, juce::AffineTransform::scale(1.0f / scale));
}

void EditorPaintCache::setEnabled(bool shouldBeEnabled)
{
    if (enabled == shouldBeEnabled)
        return;
    enabled = shouldBeEnabled;
    invalidateAll();
}

void EditorPaintCache::invalidateAll()
{
    backgroundValid = false;
    for (auto* layer : layers)
        layer->valid = false;
}
