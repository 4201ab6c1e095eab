// The deterministic cost figure: runs the processor on fixed material with fixed seeds, for one
// case named on the command line, and has callgrind count the instructions inside processBlock
// only (set-up, warm-up and the copying of the input are not counted). `./vortrel bench
// --instructions` runs it once per case and kernel path under callgrind and divides the count by
// the stereo frames it prints. Run on its own, it processes the same audio and counts nothing.
// The case "instance" counts instead what one instance costs to construct, prepare and free (after
// a first instance has paid for what a process does once), and prints 1 as its count.
#include "DrumLoop.h"
#include "ProcessorHarness.h"
#include "engine/KernelPath.h"
#include "plugin/VortrelProcessor.h"

#if __has_include(<valgrind/callgrind.h>)
#include <valgrind/callgrind.h>
#else
#define CALLGRIND_TOGGLE_COLLECT ((void)0)
#endif

#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr int blockSize = 512;
constexpr double warmUpSeconds = 2.0;
constexpr double countedSeconds = 20.0;

// The heaviest combination found: every jump source at its most, the fastest rate, one slot
// played while it records, and the DC offset that makes crossings rare and segments long.
void setWorst(VortrelProcessor& p)
{
    using vtest::setParam;
    setParam(p, VTParam::CHAOS, 1.0f);
    setParam(p, VTParam::GLITCH_PROB, 1.0f);
    setParam(p, VTParam::REVERSE_PROB, 0.5f);
    setParam(p, VTParam::RATE, 10.0f);
    setParam(p, VTParam::QUANT, 1.0f);
    setParam(p, VTParam::SYNC_ON, 1.0f);
    setParam(p, VTParam::SUBDIVISION, 5.0f); // 1/32
    setParam(p, VTParam::TRANS, 0.5f);
    setParam(p, VTParam::BIT_DEPTH, 8.0f);
    setParam(p, VTParam::SR_REDUCTION, 1.0f);
    setParam(p, VTParam::DRIVE, 4.5f);
    setParam(p, VTParam::LEVELER, 1.0f);
    setParam(p, VTParam::DRYWET, 1.0f);
    setParam(p, VTParam::SINGLE_WIN, 1.0f);
    setParam(p, VTParam::DC_OFFSET, 0.5f);
}

struct Case
{
    const char* name;
    void (*settings)(VortrelProcessor&);
    bool whiteNoise;
};

const Case cases[] = {
    {"defaults", [](VortrelProcessor&) {}, false},
    {"busy", vtest::setBusy, false},
    {"worst", setWorst, false},
    {"busy-noise", vtest::setBusy, true},
};

// Seeded material, the same for both channels of the drum loop (as a mono loop on a stereo track),
// independent per channel for the noise.
class Material
{
public:
    explicit Material(bool whiteNoise) : noise(whiteNoise), drums(sampleRate, 1), rng(1) {}

    void fill(juce::AudioBuffer<float>& buffer)
    {
        if (noise)
        {
            std::uniform_real_distribution<float> uniform(-0.5f, 0.5f);
            for (int c = 0; c < buffer.getNumChannels(); ++c)
                for (int i = 0; i < buffer.getNumSamples(); ++i)
                    buffer.setSample(c, i, uniform(rng));
            return;
        }
        drums.render(buffer.getWritePointer(0), buffer.getNumSamples());
        for (int c = 1; c < buffer.getNumChannels(); ++c)
            buffer.copyFrom(c, 0, buffer, 0, 0, buffer.getNumSamples());
    }

private:
    bool noise;
    DrumLoop drums;
    std::mt19937 rng;
};
} // namespace

// Constructs, prepares (as a host activates a plug-in) and frees one instance.
void instanceLifetime()
{
    auto p = std::make_unique<VortrelProcessor>();
    p->prepareToPlay(sampleRate, blockSize);
    p.reset();
}

int countInstance()
{
    instanceLifetime();
    CALLGRIND_TOGGLE_COLLECT;
    instanceLifetime();
    CALLGRIND_TOGGLE_COLLECT;
    std::printf("instance 1 %s\n", KernelPaths::name(KernelPaths::active()));
    return 0;
}

int main(int argc, char** argv)
{
    if (argc == 2 && std::strcmp(argv[1], "instance") == 0)
    {
        juce::ScopedJuceInitialiser_GUI juce;
        return countInstance();
    }

    const Case* chosen = nullptr;
    for (const auto& c : cases)
        if (argc == 2 && std::strcmp(argv[1], c.name) == 0)
            chosen = &c;
    if (chosen == nullptr)
    {
        std::fprintf(stderr, "usage: %s defaults|busy|worst|busy-noise|instance\n", argv[0]);
        return 2;
    }

    juce::ScopedJuceInitialiser_GUI juce;
    auto p = std::make_unique<VortrelProcessor>();
    p->seedRandom(1);
    chosen->settings(*p);
    vtest::prepareSettled(*p, sampleRate, blockSize);

    Material material(chosen->whiteNoise);
    juce::AudioBuffer<float> buffer(2, blockSize);
    juce::MidiBuffer midi;
    const int warmUpBlocks = (int)(warmUpSeconds * sampleRate / blockSize);
    const int countedBlocks = (int)(countedSeconds * sampleRate / blockSize);
    for (int block = 0; block < warmUpBlocks + countedBlocks; ++block)
    {
        material.fill(buffer);
        const bool counted = block >= warmUpBlocks;
        if (counted)
            CALLGRIND_TOGGLE_COLLECT;
        p->processBlock(buffer, midi);
        if (counted)
            CALLGRIND_TOGGLE_COLLECT;
    }
    // The case, the stereo frames counted and the kernel path they ran on (VORTREL_KERNELS chooses it).
    std::printf("%s %d %s\n", chosen->name, countedBlocks * blockSize, KernelPaths::name(KernelPaths::active()));
    return 0;
}
