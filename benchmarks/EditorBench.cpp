// One refresh tick of the editor plus a software repaint of the whole 700x490 window, averaged over
// 300 ticks: with the display idle (no audio between ticks) and with audio flowing into the scope,
// each with the window's paint cache on ("cached") and off ("full", every part painted afresh as
// before the cache), at window scales of 100 %, 150 % and 200 % (the picture in device pixels).
// EditorTickPlaying is what an open window on screen does per tick while audio plays: the tick, then
// a paint of only the parts the tick asked to have drawn again (the scope, the grid, the CPU
// readout), as the window system asks for them.

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/VortrelProcessor.h"
#include "ui/VortrelEditor.h"
#include "ui/RepaintRecorder.h"

#include <cmath>

// The editor lets this name reach its refresh tick.
struct EditorProbe
{
    // The tick, then the segment grid's own timer, which fires once per tick too.
    static void tick(VortrelEditor& editor)
    {
        editor.timerCallback();
        editor.segmentGrid.timerCallback();
    }
    static void setPaintCache(VortrelEditor& editor, bool on) { editor.paintCache.setEnabled(on); }
};

namespace
{
constexpr double SAMPLE_RATE = 44100.0;
constexpr int SAMPLES_PER_TICK = 1455; // 33 ms at 44.1 kHz

class LiveEditor
{
public:
    LiveEditor()
    {
        processor.setPlayConfigDetails(2, 2, SAMPLE_RATE, SAMPLES_PER_TICK);
        processor.prepareToPlay(SAMPLE_RATE, SAMPLES_PER_TICK);
        setParameter("Chaos", 0.6f);
        setParameter("Glitch Prob", 0.5f);
        setParameter("Rate", 1.5f);
        editor.reset(dynamic_cast<VortrelEditor*>(processor.createEditor()));
        for (int i = 0; i < 60; ++i) // fills the viewer's whole history
        {
            play();
            EditorProbe::tick(*editor);
        }
    }

    ~LiveEditor()
    {
        editor.reset();
        processor.releaseResources();
    }

    void play()
    {
        for (int i = 0; i < buffer.getNumSamples(); ++i, ++position)
        {
            const double t = (double)(position % 22050) / SAMPLE_RATE;
            const auto v = (float)(0.8 * std::sin(juce::MathConstants<double>::twoPi * 60.0 * t) * std::exp(-6.0 * t) +
                                   0.1 * (random.nextFloat() - 0.5f));
            buffer.setSample(0, i, v);
            buffer.setSample(1, i, v);
        }
        processor.processBlock(buffer, midi);
    }

    VortrelProcessor processor;
    std::unique_ptr<VortrelEditor> editor;

private:
    void setParameter(const char* id, float plain)
    {
        auto* p = processor.apvts.getParameter(id);
        p->setValueNotifyingHost(p->convertTo0to1(plain));
    }

    juce::AudioBuffer<float> buffer{2, SAMPLES_PER_TICK};
    juce::MidiBuffer midi;
    juce::Random random{7};
    juce::int64 position = 0;
};

// Arguments: audio flowing (1) or idle (0); paint cache on (1) or off (0); the scale in percent.
void BM_EditorTickAndPaint(benchmark::State& state)
{
    const bool audio = state.range(0) != 0;
    const float scale = (float)state.range(2) / 100.0f;
    LiveEditor live;
    EditorProbe::setPaintCache(*live.editor, state.range(1) != 0);
    juce::Image image(juce::Image::ARGB, juce::roundToInt(700 * scale), juce::roundToInt(490 * scale), true,
                      juce::SoftwareImageType());
    const auto tickAndPaint = [&]
    {
        EditorProbe::tick(*live.editor);
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        live.editor->paintEntireComponent(g, true);
    };
    // The first paints fill the pictures; an idle window has drained what the audio left.
    for (int i = 0; i < 3; ++i)
        tickAndPaint();

    for (auto _ : state)
    {
        if (audio)
        {
            state.PauseTiming();
            live.play();
            state.ResumeTiming();
        }
        tickAndPaint();
        benchmark::DoNotOptimize(image.getPixelAt(350, 100));
    }
}
BENCHMARK(BM_EditorTickAndPaint)
    ->Name("EditorTickAndPaint")
    ->ArgNames({"audio", "cached", "scale"})
    ->ArgsProduct({{0, 1}, {1, 0}, {100, 150, 200}})
    ->Iterations(300)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);

// Argument: the scale in percent.
void BM_EditorTickPlaying(benchmark::State& state)
{
    const float scale = (float)state.range(0) / 100.0f;
    LiveEditor live;
    auto& editor = *live.editor;
    // Room for the editor at any scale it takes from the desktop.
    uitest::RecordingHolder shown(editor, 2100, 1470);
    auto& holder = shown.holder;
    auto* recorder = shown.recorder;
    juce::Image image(juce::Image::ARGB, juce::roundToInt(700 * scale), juce::roundToInt(490 * scale), true,
                      juce::SoftwareImageType());
    {
        juce::Graphics g(image);
        g.addTransform(juce::AffineTransform::scale(scale));
        editor.paintEntireComponent(g, true);
    }

    juce::int64 pixels = 0;
    for (auto _ : state)
    {
        state.PauseTiming();
        live.play();
        recorder->asked.clear();
        state.ResumeTiming();
        EditorProbe::tick(editor);
        juce::RectangleList<int> dirty, devicePixels;
        for (const auto& area : recorder->asked)
        {
            const auto part = editor.getLocalArea(&holder, area).getIntersection(editor.getLocalBounds());
            dirty.add(part);
            devicePixels.add((part.toFloat() * scale).getSmallestIntegerContainer());
        }
        // As the window system asks for it: the device pixels to draw, then the window's scale.
        juce::Graphics g(image);
        g.reduceClipRegion(devicePixels);
        g.addTransform(juce::AffineTransform::scale(scale));
        editor.paintEntireComponent(g, true);
        for (const auto& area : dirty)
            pixels += (juce::int64)area.getWidth() * area.getHeight();
        benchmark::DoNotOptimize(image.getPixelAt(350, 100));
    }
    // Window units (design pixels) drawn again per tick.
    state.counters["drawn_area"] = benchmark::Counter((double)pixels, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EditorTickPlaying)
    ->Name("EditorTickPlaying")
    ->ArgName("scale")
    ->Arg(100)
    ->Arg(150)
    ->Arg(200)
    ->Iterations(300)
    ->Repetitions(3)
    ->ReportAggregatesOnly(true)
    ->Unit(benchmark::kMillisecond);
} // namespace
