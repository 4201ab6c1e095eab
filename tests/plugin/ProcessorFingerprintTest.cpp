/*
 * Checks that the whole processing chain still produces exactly the same output. Each case seeds
 * the processor, a twelve-second generated programme and a block-and-parameter schedule from one
 * seed. It then runs the signal through blocks of randomly chosen sizes, redrawing every setting
 * every 40 blocks. Every output sample, every display-feed entry and both chopper snapshots are
 * folded into one FNV-1a hash, which must equal the case's recorded constant.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>

using namespace vtest;

// Locks the whole block chain's exact output: seeded runs with settings that change as they go,
// every output sample, every display-feed entry and the published chopper snapshots folded into
// one 64-bit fingerprint. The expected values were recorded from the straightforward
// implementation of the chain; a change that moves a single bit anywhere shows up here.
namespace
{
struct Fingerprint
{
    std::uint64_t value = 1469598103934665603ull; // FNV-1a offset basis

    // Folds the bytes in order, XOR then multiply, so a change to any bit or to their order
    // changes the hash. A size of zero leaves the value as it was.
    void addBytes(const void* data, std::size_t size)
    {
        const auto* bytes = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < size; ++i)
        {
            value ^= bytes[i];
            // FNV-1a 64-bit prime; the unsigned multiply wraps modulo 2^64, which is well defined.
            value *= 1099511628211ull;
        }
    }
};

struct ChainCase
{
    const char* name;
    int numChannels;
    double sampleRate;
    int preparedBlock;
    std::uint32_t seed;
    std::uint64_t expected;
};

class ProcessorFingerprint : public testing::TestWithParam<ChainCase>
{
};

TEST_P(ProcessorFingerprint, SeededRunMatchesTheRecordedOutputBitForBit)
{
    const auto& param = GetParam();
    VortrelProcessor p;
    setLayout(p, param.numChannels);
    p.seedRandom(param.seed);
    setBusy(p);
    p.prepareToPlay(param.sampleRate, param.preparedBlock);

    // Twelve seconds of samples, for example 48000 * 12 = 576000 for the first case.
    const int total = static_cast<int>(param.sampleRate * 12.0);
    const auto input = makeProgramme(param.numChannels, total, param.sampleRate, param.seed, 0.6f);

    // The schedule has its own generator, so each pick() consumes exactly one draw. Adding,
    // removing or reordering a pick shifts every later block size, setting and note, which changes
    // the fingerprint.
    std::mt19937 schedule(param.seed);
    auto pick = [&](std::uint32_t n) { return static_cast<int>(schedule() % n); };
    // Block sizes: the prepared size, shorter ones, single samples and (split inside) longer ones.
    const int sizes[] = {param.preparedBlock,         param.preparedBlock,        1, 37,
                         param.preparedBlock / 2 + 3, 3 * param.preparedBlock + 5};

    Fingerprint fp;
    // The capacity of 4 * prepared + 8 covers the largest size, 3 * prepared + 5 (1541 for a 512
    // prepared block), so setSize with avoidReallocating never has to grow the buffer.
    juce::AudioBuffer<float> buffer(param.numChannels, 4 * param.preparedBlock + 8);
    std::vector<float> wet(4096), dry(4096);
    std::vector<uint8_t> slots(4096);
    int blockIndex = 0;
    for (int start = 0; start < total; ++blockIndex)
    {
        // Block 0 also matches, so the first block already runs on drawn settings rather than the
        // ones setBusy left.
        if (blockIndex % 40 == 0)
        {
            // Now and then the settings move: each stage on, off and in between.
            setParam(p, VTParam::DRYWET, pick(4) == 0 ? 1.0f : 0.25f * static_cast<float>(pick(5)));
            setParam(p, VTParam::DRIVE, pick(3) == 0 ? 1.0f : 1.0f + static_cast<float>(pick(8)));
            setParam(p, VTParam::INPUT_GAIN, pick(3) == 0 ? 0.0f : -12.0f + 6.0f * static_cast<float>(pick(6)));
            setParam(p, VTParam::RATE, pick(2) == 0 ? 1.0f : 0.25f * static_cast<float>(pick(12)));
            setParam(p, VTParam::CHAOS, 0.25f * static_cast<float>(pick(5)));
            setParam(p, VTParam::GLITCH_PROB, 0.25f * static_cast<float>(pick(5)));
            setParam(p, VTParam::REVERSE_PROB, 0.25f * static_cast<float>(pick(5)));
            setParam(p, VTParam::ZC_REVERSE, pick(4) == 0 ? 1.0f : 0.0f);
            setParam(p, VTParam::SYNC_ON, pick(2) == 0 ? 1.0f : 0.0f);
            setParam(p, VTParam::SUBDIVISION, static_cast<float>(pick(9)));
            setParam(p, VTParam::BPM, 60.0f + 20.0f * static_cast<float>(pick(9)));
            setParam(p, VTParam::QUANT, pick(2) == 0 ? 0.0f : 0.5f);
            setParam(p, VTParam::TRANS, pick(3) == 0 ? 0.0f : 0.5f);
            setParam(p, VTParam::BIT_DEPTH, pick(3) == 0 ? 24.0f : static_cast<float>(1 + pick(23)));
            setParam(p, VTParam::SR_REDUCTION, pick(3) == 0 ? 1.0f : static_cast<float>(1 + pick(64)));
            setParam(p, VTParam::LEVELER, 0.25f * static_cast<float>(pick(5)));
            setParam(p, VTParam::SINGLE_WIN, pick(8) == 0 ? 1.0f : 0.0f);
            setParam(p, VTParam::DC_OFFSET, pick(4) == 0 ? 0.1f : 0.0f);
        }

        // The prepared size appears twice among the six, so it is drawn with a 2/6 chance. The
        // last block is clipped to the samples that remain.
        const int n = std::min(sizes[pick(6)], total - start);
        buffer.setSize(param.numChannels, n, false, false, true);
        for (int c = 0; c < param.numChannels; ++c)
            buffer.copyFrom(c, 0, input.channels[static_cast<size_t>(c)].data() + start, n);
        juce::MidiBuffer midi;
        // Roughly one block in 50 carries a note-on at sample 0, with a note from 48 to 63.
        if (pick(50) == 0)
            midi.addEvent(juce::MidiMessage::noteOn(1, 48 + pick(16), static_cast<juce::uint8>(100)), 0);
        p.processBlock(buffer, midi);

        for (int c = 0; c < param.numChannels; ++c)
            fp.addBytes(buffer.getReadPointer(c), sizeof(float) * static_cast<size_t>(n));
        // read() returns how many entries it copied, at most 4096, and only that many entries of
        // each array are hashed.
        const int taken = p.displayFeed.read(wet.data(), dry.data(), slots.data(), 4096);
        fp.addBytes(wet.data(), sizeof(float) * static_cast<size_t>(taken));
        fp.addBytes(dry.data(), sizeof(float) * static_cast<size_t>(taken));
        fp.addBytes(slots.data(), static_cast<size_t>(taken));
        // Both choppers are hashed in every case, mono included.
        for (const auto* chopper : {&p.chopperL, &p.chopperR})
        {
            const auto info = chopper->getInfo();
            fp.addBytes(&info, sizeof info);
        }
        start += n;
    }

    // The failure message prints the case name and the new hash in hex.
    EXPECT_EQ(fp.value, param.expected) << param.name << ": 0x" << std::hex << fp.value;
}

// The cases differ in channel count, sample rate, prepared block size and seed.
INSTANTIATE_TEST_SUITE_P(Runs, ProcessorFingerprint,
                         testing::Values(ChainCase{"stereo 48k", 2, 48000.0, 512, 1, 0x9a9dfa4c8c1449efull},
                                         ChainCase{"stereo 44k1", 2, 44100.0, 64, 2, 0x44168c76b594090eull},
                                         ChainCase{"mono 96k", 1, 96000.0, 256, 3, 0xb94ea2213a0845d2ull}));
} // namespace
