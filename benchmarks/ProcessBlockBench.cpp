#include "DrumLoop.h"
#include "ProcessorHarness.h"
#include "plugin/VortrelProcessor.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <vector>

namespace
{
// Two seconds of programme per channel: two sines, a little noise, a click now and then.
std::vector<std::vector<float>> programme(double sampleRate)
{
    const int n = static_cast<int>(2.0 * sampleRate);
    std::vector<std::vector<float>> channels(2, std::vector<float>(static_cast<size_t>(n)));
    juce::Random random(5);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < n; ++i)
        {
            const double t = i / sampleRate;
            float x =
                0.4f * static_cast<float>(std::sin(2.0 * juce::MathConstants<double>::pi * (110.0 + 55.0 * c) * t) +
                                          0.3 * std::sin(2.0 * juce::MathConstants<double>::pi * 730.0 * t));
            x += 0.05f * (random.nextFloat() * 2.0f - 1.0f);
            if (i % 11025 == 100)
                x = 0.95f;
            channels[static_cast<size_t>(c)][static_cast<size_t>(i)] = x;
        }
    return channels;
}

// processBlock in stereo with busy settings. Reports nanoseconds per stereo frame ("per_frame",
// in seconds) and the real-time factor ("x_realtime": seconds of audio per second of processing).
void BM_ProcessBlockStereoBusy(benchmark::State& state)
{
    const double sampleRate = static_cast<double>(state.range(0));
    const int blockSize = static_cast<int>(state.range(1));

    auto p = std::make_unique<VortrelProcessor>();
    p->seedRandom(1);
    vtest::setBusy(*p);
    p->prepareToPlay(sampleRate, blockSize);

    const auto input = programme(sampleRate);
    const int length = static_cast<int>(input[0].size());
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;

    // Past the first preparation's input fade-in and into full slot rotation before timing.
    for (int warm = 0; warm < length; warm += blockSize)
    {
        buffer.clear();
        p->processBlock(buffer, midi);
    }

    for (auto _ : state)
    {
        if (position + blockSize > length)
            position = 0;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, input[static_cast<size_t>(c)].data() + position, blockSize);
        position += blockSize;
        p->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    const double frames = static_cast<double>(state.iterations()) * blockSize;
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ProcessBlockStereoBusy)
    ->ArgNames({"rate", "block"})
    ->ArgsProduct({{44100, 48000, 96000}, {32, 512, 4096}})
    ->Unit(benchmark::kMicrosecond);

// processBlock in stereo at the default settings on the generated drum loop, 48 kHz, 512-sample
// blocks: the plug-in as it is first put on a track. Same counters as above.
void BM_ProcessBlockStereoDefaults(benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 512;
    auto p = std::make_unique<VortrelProcessor>();
    p->seedRandom(1);
    vtest::prepareSettled(*p, sampleRate, blockSize);

    // Ten seconds of the loop, on both channels.
    std::vector<float> loop(static_cast<size_t>(10.0 * sampleRate));
    DrumLoop(sampleRate, 1).render(loop.data(), static_cast<int>(loop.size()));
    const int length = static_cast<int>(loop.size());
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    int position = 0;
    auto next = [&]
    {
        if (position + blockSize > length)
            position = 0;
        for (int c = 0; c < 2; ++c)
            buffer.copyFrom(c, 0, loop.data() + position, blockSize);
        position += blockSize;
    };

    // Two seconds first, so every slot is recorded.
    for (int warm = 0; warm < static_cast<int>(2.0 * sampleRate); warm += blockSize)
    {
        next();
        p->processBlock(buffer, midi);
    }

    for (auto _ : state)
    {
        next();
        p->processBlock(buffer, midi);
        benchmark::DoNotOptimize(buffer.getReadPointer(0));
    }

    const double frames = static_cast<double>(state.iterations()) * blockSize;
    state.counters["per_frame"] = benchmark::Counter(frames, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
    state.counters["x_realtime"] = benchmark::Counter(frames / sampleRate, benchmark::Counter::kIsRate);
}

BENCHMARK(BM_ProcessBlockStereoDefaults)->Unit(benchmark::kMicrosecond);

// The heaviest single block: 64 samples at 48 kHz in which both channels close a segment that
// filled the whole 2-second slot (taper, picture and RMS over 96000 samples each). Only that block
// is timed; "budget_pct" is its time as a share of the block's 1.33 ms of audio.
void BM_ProcessBlockWorstSegmentClose(benchmark::State& state)
{
    constexpr double sampleRate = 48000.0;
    constexpr int blockSize = 64;
    const int fill = static_cast<int>(2.0 * sampleRate) + 2 * blockSize;

    auto p = std::make_unique<VortrelProcessor>();
    p->seedRandom(2);
    vtest::setBusy(*p);
    p->prepareToPlay(sampleRate, blockSize);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;

    double worst = 0.0;
    double total = 0.0;
    for (auto _ : state)
    {
        // Below zero for over two seconds: no upward crossing, the open slot fills to capacity.
        for (int done = 0; done < fill; done += blockSize)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(c), -0.5f, blockSize);
            p->processBlock(buffer, midi);
        }
        const int recSlotBefore = p->chopperL.info.recSlot;

        for (int c = 0; c < 2; ++c)
            juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, blockSize);
        const auto start = std::chrono::steady_clock::now();
        p->processBlock(buffer, midi);
        const std::chrono::duration<double> taken = std::chrono::steady_clock::now() - start;
        state.SetIterationTime(taken.count());
        worst = std::max(worst, taken.count());
        total += taken.count();

        if (p->chopperL.info.recSlot == recSlotBefore || p->chopperR.info.recSlot == recSlotBefore)
            state.SkipWithError("the timed block closed no segment");
    }

    const double budget = blockSize / sampleRate;
    state.counters["budget_pct"] = 100.0 * total / static_cast<double>(state.iterations()) / budget;
    state.counters["worst_budget_pct"] = 100.0 * worst / budget;
}

BENCHMARK(BM_ProcessBlockWorstSegmentClose)->UseManualTime()->Iterations(200)->Unit(benchmark::kMicrosecond);
} // namespace
