// The engine's block path on its own, for an instruction count that needs no JUCE and so runs on
// every build, the arm64 cross build included: two busy choppers (one per channel, the settings of
// the engine benchmark's busy block), the stereo transient detector and the soft clipper, 512
// samples a block, on fixed material with fixed seeds. `scripts/qemu-instruction-count.sh` runs it
// under qemu with an instruction-counting plugin for BLOCKS and for twice BLOCKS counted blocks,
// so that the difference is what those blocks cost and nothing else (set-up, warm-up and
// generating the material are the same in both runs). It prints the stereo frames counted, the
// kernel path it ran and a sum of output samples (the same on every path and processor).
#include "engine/Chopper.h"
#include "engine/KernelPath.h"
#include "engine/OutputStages.h"
#include "engine/TransientDetector.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

namespace
{
constexpr double sampleRate = 48000.0;
constexpr double pi = 3.14159265358979323846;
constexpr int blockSize = 512;

// Two seconds of a busy test signal per channel: two partials plus noise.
std::vector<float> testSignal(std::uint32_t seed, double first, double second)
{
    std::vector<float> x((size_t)(2 * sampleRate));
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    for (size_t i = 0; i < x.size(); ++i)
    {
        const double t = (double)i / sampleRate;
        x[i] = (float)(0.4 * std::sin(2.0 * pi * first * t) + 0.2 * std::sin(2.0 * pi * second * t)) + noise(rng);
    }
    return x;
}

void makeBusy(Chopper& chopper, std::uint32_t seed)
{
    chopper.seed(seed);
    chopper.reset(sampleRate);
    chopper.chaos = 1.0f;
    chopper.glitchProb = 0.5f;
    chopper.reverseProb = 0.5f;
    chopper.bitDepth = 8;
    chopper.holdSamples = 4;
    chopper.levelerAmount = 1.0f;
    chopper.quantAmount = 0.5f;
    chopper.quantGateOpen = true;
}
} // namespace

int main(int argc, char** argv)
{
    const int counted = argc > 1 ? std::atoi(argv[1]) : 0;
    if (counted < 0)
        return 2;
    const std::vector<float> source[2] = {testSignal(5, 110.0, 330.0), testSignal(6, 165.0, 440.0)};
    Chopper choppers[2];
    makeBusy(choppers[0], 1);
    makeBusy(choppers[1], 2);
    TransientDetector detector;
    detector.reset();

    std::vector<float> block[2] = {std::vector<float>(blockSize), std::vector<float>(blockSize)};
    std::vector<std::uint8_t> events[2] = {std::vector<std::uint8_t>(blockSize), std::vector<std::uint8_t>(blockSize)};
    const int warmUp = (int)(source[0].size() / blockSize);
    std::size_t position = 0;
    double sum = 0.0;
    for (int b = 0; b < warmUp + counted; ++b)
    {
        if (position + blockSize > source[0].size())
            position = 0;
        float* channels[2] = {block[0].data(), block[1].data()};
        std::uint8_t* flags[2] = {events[0].data(), events[1].data()};
        for (int c = 0; c < 2; ++c)
        {
            std::memcpy(channels[c], source[c].data() + position, sizeof(float) * blockSize);
            std::memset(flags[c], 0, blockSize);
        }
        position += blockSize;
        detector.beginBlock(sampleRate, 0.5f);
        detector.processStretch(channels, 2, blockSize, flags, Chopper::eventJumpRequest);
        for (int c = 0; c < 2; ++c)
        {
            choppers[c].processBlock(channels[c], blockSize, flags[c]);
            OutputStages::softClip(channels[c], blockSize);
        }
        sum += (double)block[0][0] + (double)block[1][blockSize - 1];
    }
    std::printf("%d %s %.9g\n", counted * blockSize, KernelPaths::name(KernelPaths::active()), sum);
    return 0;
}
