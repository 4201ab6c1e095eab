// What an instance costs the process that hosts it, as counters rather than times: the page faults
// to construct, prepare and free one, and the resident memory of 64 in one process, prepared and
// idle, then after busy audio. The instructions for the same lifetime are counted by callgrind
// (`./vortrel bench --instructions`, the "instance" case of vortrel_instruction_count).
#include "DrumLoop.h"
#include "ProcessorHarness.h"
#include "plugin/VortrelProcessor.h"

#include <benchmark/benchmark.h>

#include <sys/resource.h>

#include <cstdio>
#include <memory>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;

long minorFaults()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_minflt;
}

// The process's resident memory, in MiB.
double residentMiB()
{
    long pages = 0, resident = 0;
    if (FILE* f = std::fopen("/proc/self/statm", "r"))
    {
        if (std::fscanf(f, "%ld %ld", &pages, &resident) != 2)
            resident = 0;
        std::fclose(f);
    }
    return (double)resident * 4096.0 / (1024.0 * 1024.0);
}

std::unique_ptr<VortrelProcessor> preparedInstance()
{
    auto p = std::make_unique<VortrelProcessor>();
    p->prepareToPlay(sampleRate, blockSize);
    return p;
}

// Page faults to construct, prepare (as a host activates it) and free one instance, after a first
// one has paid for what a process does once. "minor_faults" is per instance.
void BM_InstanceLifetime(benchmark::State& state)
{
    preparedInstance().reset();
    long faults = 0;
    for (auto _ : state)
    {
        const long before = minorFaults();
        preparedInstance().reset();
        faults += minorFaults() - before;
    }
    state.counters["minor_faults"] = (double)faults / (double)state.iterations();
}
BENCHMARK(BM_InstanceLifetime)->Name("InstanceLifetime")->Iterations(16)->Unit(benchmark::kMillisecond);

// 64 instances in one process at 48 kHz: the resident memory each adds, prepared and idle
// ("idle_MiB"), and after every one has played the drum loop at busy settings for the seconds
// given ("busy_MiB"); both per instance.
void BM_SixtyFourInstances(benchmark::State& state)
{
    constexpr int count = 64;
    const double seconds = (double)state.range(0);
    std::vector<float> loop((size_t)(10.0 * sampleRate));
    DrumLoop(sampleRate, 1).render(loop.data(), (int)loop.size());
    preparedInstance().reset();

    double idle = 0.0, busy = 0.0;
    for (auto _ : state)
    {
        const double before = residentMiB();
        std::vector<std::unique_ptr<VortrelProcessor>> instances;
        for (int i = 0; i < count; ++i)
        {
            instances.push_back(std::make_unique<VortrelProcessor>());
            instances.back()->seedRandom((std::uint32_t)i + 1);
            vtest::setBusy(*instances.back());
            instances.back()->prepareToPlay(sampleRate, blockSize);
        }
        idle = (residentMiB() - before) / count;

        juce::AudioBuffer<float> buffer(2, blockSize);
        juce::MidiBuffer midi;
        const int blocks = (int)(seconds * sampleRate / blockSize);
        for (auto& p : instances)
            for (int b = 0, position = 0; b < blocks; ++b, position += blockSize)
            {
                if (position + blockSize > (int)loop.size())
                    position = 0;
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom(c, 0, loop.data() + position, blockSize);
                p->processBlock(buffer, midi);
            }
        busy = (residentMiB() - before) / count;
    }
    state.counters["idle_MiB"] = idle;
    state.counters["busy_MiB"] = busy;
}
BENCHMARK(BM_SixtyFourInstances)
    ->Name("SixtyFourInstances")
    ->ArgName("busy_seconds")
    ->Arg(60)
    ->Iterations(1)
    ->Unit(benchmark::kSecond);
} // namespace
