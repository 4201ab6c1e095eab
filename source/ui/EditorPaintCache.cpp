#include "ui/EditorPaintCache.h"

// A control's picture: its place in the window's frame, redrawn there (background, then the control)
// when the control has repainted itself, and copied from there otherwise. It is drawn in the
// frame at the control's own place in the window, as a full paint draws it, so that every edge
// falls on the same fraction of a pixel.
class EditorPaintCache::Layer : public juce::CachedComponentImage
{
public:
    Layer(EditorPaintCache& c, juce::Component& o) : cache(c), owner(o) {}

    void paint(juce::Graphics& g) override
    {
        if (!cache.canUse(g))
        {
            valid = false;
            owner.paintEntireComponent(g, false);
            return;
        }
        auto& frame = cache.frameImage();
        if (!valid)
        {
            juce::Graphics picture(frame);
            picture.reduceClipRegion(owner.getBounds());
            picture.drawImageAt(cache.backgroundImage(), 0, 0);
            picture.setOrigin(owner.getPosition());
            owner.paintEntireComponent(picture, false);
            valid = true;
        }
        g.drawImageAt(frame, -owner.getX(), -owner.getY());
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

private:
    EditorPaintCache& cache;
    juce::Component& owner;
    bool valid = false;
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
    child.setCachedComponentImage(new Layer(*this, child));
    layers.addIfNotAlreadyThere(&child);
}

void EditorPaintCache::removeAllLayers()
{
    for (auto* child : layers)
        child->setCachedComponentImage(nullptr);
    layers.clear();
}

bool EditorPaintCache::canUse(juce::Graphics& g) const
{
    return enabled && g.getInternalContext().getPhysicalPixelScaleFactor() == 1.0f && !window.getBounds().isEmpty();
}

const juce::Image& EditorPaintCache::backgroundImage()
{
    if (!backgroundValid || background.getWidth() != window.getWidth() || background.getHeight() != window.getHeight())
    {
        background = juce::Image(juce::Image::ARGB, juce::jmax(1, window.getWidth()), juce::jmax(1, window.getHeight()),
                                 true, juce::SoftwareImageType());
        juce::Graphics g(background);
        paintBackground(g);
        backgroundValid = true;
    }
    return background;
}

juce::Image& EditorPaintCache::frameImage()
{
    if (frame.getWidth() != window.getWidth() || frame.getHeight() != window.getHeight())
    {
        frame = juce::Image(juce::Image::ARGB, juce::jmax(1, window.getWidth()), juce::jmax(1, window.getHeight()),
                            true, juce::SoftwareImageType());
        for (auto* child : layers)
            if (auto* layer = child->getCachedComponentImage())
                layer->invalidateAll();
    }
    return frame;
}

void EditorPaintCache::drawBackground(juce::Graphics& g)
{
    if (!canUse(g))
    {
        paintBackground(g);
        return;
    }
    const auto& picture = backgroundImage();
    juce::Graphics::ScopedSaveState state(g);
    // What a pictured control covers is drawn by its own opaque picture.
    for (auto* child : layers)
        if (child->isVisible())
            g.excludeClipRegion(child->getBounds());
    g.drawImageAt(picture, 0, 0);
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
    for (auto* child : layers)
        if (auto* layer = child->getCachedComponentImage())
            layer->invalidateAll();
}
