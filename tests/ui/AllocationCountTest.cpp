#include "UiTestHelpers.h"

#include <atomic>
#include <cstdlib>
#include <new>

#include "ui/GlitchWaveformViewer.h"

// Counts heap allocations made on this thread while a probe is open, through a replacement of the
// global operator new for this test program.
namespace
{
std::atomic<bool> counting{false};
std::atomic<long> allocations{0};

struct AllocationProbe
{
    AllocationProbe()
    {
        allocations = 0;
        counting = true;
    }
    ~AllocationProbe() { counting = false; }
    long count() const { return allocations.load(); }
};
} // namespace

void* operator new(std::size_t size)
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    if (auto* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

// Every form that frees with the replaced delete allocates with malloc too, so that a sanitizer
// build (which checks that each block is freed the way it was allocated) sees matching pairs.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    if (counting.load(std::memory_order_relaxed))
        allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size == 0 ? 1 : size);
}

void operator delete(void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

void* operator new[](std::size_t size)
{
    return operator new(size);
}

void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept
{
    return operator new(size, tag);
}

void operator delete[](void* p) noexcept
{
    std::free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    std::free(p);
}

void operator delete[](void* p, const std::nothrow_t&) noexcept
{
    std::free(p);
}

namespace
{
long allocationsPerPaint(int width)
{
    auto viewer = std::make_unique<GlitchWaveformViewer>();
    viewer->setSize(width, 118);
    std::vector<float> wet(4096), dry(4096);
    std::vector<std::uint8_t> slots(4096);
    for (size_t i = 0; i < wet.size(); ++i)
    {
        wet[i] = std::sin((float)i * 0.05f);
        dry[i] = 0.5f * std::sin((float)i * 0.02f);
        slots[i] = (std::uint8_t)(i / 300);
    }
    for (int n = 0; n < GlitchWaveformViewer::RING_SIZE / 4096; ++n)
        viewer->pushSamples(wet.data(), dry.data(), slots.data(), 4096);

    auto image = uitest::blankImage(width, 118);
    {
        juce::Graphics g(image); // first paint warms the font and glyph caches
        viewer->paintEntireComponent(g, true);
    }
    juce::Graphics g(image);
    AllocationProbe probe;
    viewer->paintEntireComponent(g, true);
    return probe.count();
}

// The per-column lines must not build paths or any other heap object: a paint of twice the
// columns makes exactly as many allocations.
TEST(GlitchWaveformViewer, PaintAllocatesNothingPerColumn)
{
    const auto narrow = allocationsPerPaint(345);
    const auto wide = allocationsPerPaint(690);
    EXPECT_EQ(narrow, wide);
    EXPECT_LT(wide, 50);
}
} // namespace
