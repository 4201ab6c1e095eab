// One software-rendered paint of each live display at the size the editor gives it, with full
// histories: the waveform viewer (690 x 118) and the segment grid (692 x 50).

#include <benchmark/benchmark.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

#include "ui/GlitchWaveformViewer.h"
#include "ui/SegmentGrid.h"

namespace
{
// Benchmarks one paint each of the waveform viewer and the segment grid, each into an ARGB
// software image the size of the component. The viewer's history is filled before timing by
// pushing a synthetic chopped signal in 2048-sample chunks; the grid gets two random snapshots and
// a slot count from the benchmark argument. Each timed iteration paints the whole component into
// the same image.
juce::Image softwareImage(int width, int height)
{
    return juce::Image(juce::Image::ARGB, width, height, true, juce::SoftwareImageType());
}

std::unique_ptr<GlitchWaveformViewer> fullViewer()
{
    auto viewer = std::make_unique<GlitchWaveformViewer>();
    viewer->setSize(690, 118);
    viewer->setDryWet(0.6f);

    // A noisy, chopped signal whose slot changes every few hundred samples, fed in the editor's chunks.
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.2f, 0.2f);
    std::uniform_int_distribution<int> slotDraw(0, 15);
    std::vector<float> wet(2048), dry(2048);
    std::vector<std::uint8_t> slots(2048);
    int slot = 0;
    // Integer division: if RING_SIZE is not a multiple of 2048, the remainder below one chunk is
    // never pushed.
    for (int chunk = 0; chunk < GlitchWaveformViewer::RING_SIZE / 2048; ++chunk)
    {
        for (int i = 0; i < 2048; ++i)
        {
            const auto k = chunk * 2048 + i;
            // This runs at k = 0 before any sample is written, so the initial 0 in slot is always
            // replaced, and slots then hold runs of 300 samples each.
            if (k % 300 == 0)
                slot = slotDraw(rng);
            dry[(size_t)i] = 0.7f * std::sin((float)k * 0.03f) + noise(rng);
            // k % 300 restarts the wet sine at each slot change, so every run looks like a fresh
            // chopped segment.
            wet[(size_t)i] = 0.9f * std::sin((float)(k % 300) * 0.05f) + noise(rng);
            slots[(size_t)i] = (std::uint8_t)slot;
        }
        viewer->pushSamples(wet.data(), dry.data(), slots.data(), 2048);
    }
    return viewer;
}

Chopper::SegmentInfo busyInfo(std::mt19937& rng, int playSlot, int recSlot)
{
    std::uniform_real_distribution<float> value(-1.0f, 1.0f);
    Chopper::SegmentInfo info;
    info.playSlot = playSlot;
    info.recSlot = recSlot;
    info.recProgress = 0.6f;
    // Every point of every picture gets its own uniform draw, so no picture is flat.
    for (auto& picture : info.waveforms)
        for (auto& point : picture)
            point = value(rng);
    return info;
}

void viewerPaint(benchmark::State& state)
{
    const auto viewer = fullViewer();
    auto image = softwareImage(viewer->getWidth(), viewer->getHeight());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        viewer->paintEntireComponent(g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(viewerPaint)->Name("UiPaint/Viewer690x118")->Unit(benchmark::kMicrosecond);

void gridPaint(benchmark::State& state)
{
    std::mt19937 rng(5);
    SegmentGrid grid;
    // With its timer stopped, the grid does not fire its own callback during timing.
    grid.stopTimer();
    grid.setSize(692, 50);
    // Both snapshots draw from the same rng one after the other, so they differ; the slot count is
    // 16 or 1.
    grid.setSnapshots(busyInfo(rng, 11, 12), busyInfo(rng, 3, 3), (int)state.range(0));
    auto image = softwareImage(grid.getWidth(), grid.getHeight());
    for (auto _ : state)
    {
        juce::Graphics g(image);
        grid.paintEntireComponent(g, true);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(gridPaint)->Name("UiPaint/Grid692x50")->Arg(16)->Arg(1)->ArgName("numSlots")->Unit(benchmark::kMicrosecond);
} // namespace
