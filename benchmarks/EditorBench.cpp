// One refresh tick of the editor plus a full software repaint of the 700x490 window, with both
// displays full of live material.

#include <benchmark/benchmark.h>
#include <juce_audio_processors/juce_audio_processors.h>

#include "plugin/VortrelProcessor.h"
#include "ui/VortrelEditor.h"

#include <cmath>

// The editor lets this name reach its refresh tick.
struct EditorProbe
{
    static void tick(VortrelEditor& editor) { editor.timerCallback(); }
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

void BM_EditorTickAndRepaint(benchmark::State& state)
{
    LiveEditor live;
    juce::Image image(juce::Image::ARGB, 700, 490, true, juce::SoftwareImageType());

    for (auto _ : state)
    {
        state.PauseTiming();
        live.play();
        state.ResumeTiming();

        EditorProbe::tick(*live.editor);
        juce::Graphics g(image);
        live.editor->paintEntireComponent(g, true);
        benchmark::DoNotOptimize(image.getPixelAt(350, 100));
    }
}
BENCHMARK(BM_EditorTickAndRepaint)->Unit(benchmark::kMillisecond)->MinTime(2.0);
} // namespace
