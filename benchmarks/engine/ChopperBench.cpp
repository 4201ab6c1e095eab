#include "engine/Chopper.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;

// Two seconds of a busy test signal: two partials plus noise, crossing zero a few hundred times a second.
const std::vector<float>& testSignal()
{
    static const std::vector<float> signal = []
    {
        std::vector<float> x((size_t)(2 * sampleRate));
        std::mt19937 rng(5);
        std::normal_distribution<float> noise(0.0f, 0.05f);
        for (size_t i = 0; i < x.size(); ++i)
        {
            const double t = (double)i / sampleRate;
            x[i] = (float)(0.4 * std::sin(2.0 * pi * 110.0 * t) + 0.2 * std::sin(2.0 * pi * 330.0 * t)) + noise(rng);
        }
        return x;
    }();
    return signal;
}

void runPerSample(benchmark::State& state, Chopper& chopper)
{
    const auto& x = testSignal();
    // One pass first, so every slot is recorded and the figures are those of steady playing.
    for (float v : x)
        benchmark::DoNotOptimize(chopper.processSample(v));

    size_t i = 0;
    for (auto _ : state)
    {
        benchmark::DoNotOptimize(chopper.processSample(x[i]));
        if (++i == x.size())
            i = 0;
    }
    state.counters["ns_per_sample"] =
        benchmark::Counter((double)state.iterations(), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

void BM_ProcessSampleDefault(benchmark::State& state)
{
    Chopper chopper;
    chopper.seed(1);
    chopper.reset(sampleRate);
    runPerSample(state, chopper);
}
BENCHMARK(BM_ProcessSampleDefault);

void BM_ProcessSampleBusy(benchmark::State& state)
{
    Chopper chopper;
    chopper.seed(1);
    chopper.reset(sampleRate);
    chopper.chaos = 1.0f;
    chopper.glitchProb = 0.5f;
    chopper.reverseProb = 0.5f;
    chopper.bitDepth = 8;
    chopper.holdSamples = 4;
    chopper.levelerAmount = 1.0f;
    chopper.quantAmount = 0.5f;
    chopper.zcReverse = false;
    chopper.quantGateOpen = true; // the worst case: a random draw on every sample
    runPerSample(state, chopper);
}
BENCHMARK(BM_ProcessSampleBusy);

// The same busy chopper driven a block at a time, as the processor drives it: 512 samples per
// call, the quantise gate held open throughout.
void BM_ProcessBlockBusy(benchmark::State& state)
{
    Chopper chopper;
    chopper.seed(1);
    chopper.reset(sampleRate);
    chopper.chaos = 1.0f;
    chopper.glitchProb = 0.5f;
    chopper.reverseProb = 0.5f;
    chopper.bitDepth = 8;
    chopper.holdSamples = 4;
    chopper.levelerAmount = 1.0f;
    chopper.quantAmount = 0.5f;
    chopper.quantGateOpen = true;

    constexpr int blockSize = 512;
    const auto& x = testSignal();
    std::vector<float> block(blockSize);
    std::vector<std::uint8_t> events(blockSize, 0);
    size_t position = 0;
    auto next = [&]
    {
        if (position + blockSize > x.size())
            position = 0;
        std::copy(x.begin() + (long)position, x.begin() + (long)(position + blockSize), block.begin());
        position += blockSize;
        chopper.processBlock(block.data(), blockSize, events.data());
        benchmark::DoNotOptimize(block.data());
    };
    for (size_t done = 0; done < x.size(); done += blockSize)
        next();
    for (auto _ : state)
        next();
    state.counters["ns_per_sample"] = benchmark::Counter((double)state.iterations() * blockSize,
                                                         benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_ProcessBlockBusy);

// One slot close of a segment that filled the whole two-second slot: taper, picture and RMS.
// The untimed part records the segment; the timed part is the sample that crosses zero.
void BM_SlotCloseFull2Seconds(benchmark::State& state)
{
    Chopper chopper;
    chopper.seed(1);
    chopper.reset(sampleRate);
    const int capacity = chopper.getSlotCapacity();
    std::mt19937 rng(3);
    std::uniform_real_distribution<float> level(0.1f, 0.9f);

    for (auto _ : state)
    {
        state.PauseTiming();
        for (int i = 0; i < capacity; ++i)
            chopper.processSample(level(rng));
        chopper.processSample(-0.5f);
        state.ResumeTiming();
        benchmark::DoNotOptimize(chopper.processSample(0.5f));
    }
}
BENCHMARK(BM_SlotCloseFull2Seconds)->Unit(benchmark::kMicrosecond)->Iterations(300);
} // namespace
