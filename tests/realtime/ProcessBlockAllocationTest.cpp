/*
 * Uses the allocation counter to show that VortrelProcessor::processBlock makes no heap allocation
 * on the calling thread. The first test checks the counter itself: new and malloc are seen inside
 * a scope and nothing is seen outside one. The second test drives a prepared processor, in mono
 * and then in stereo, through 6000 blocks. Each block brings a new length and input, parameter
 * writes, one of four MIDI buffers and a changing host tempo. All buffers and values are made
 * before the scope, which covers only the parameter writes and the processBlock call.
 */
#include "AllocationCounter.h"

#include "plugin/VortrelProcessor.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <random>
#include <vector>

namespace
{
// A host play head whose tempo the test moves between blocks.
struct MovingTempoPlayHead : juce::AudioPlayHead
{
    // Both fields are read by getPosition on each block and rewritten by the test loop between
    // blocks.
    double bpm = 120.0;
    bool reportsTempo = true;
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        // With reportsTempo false the position carries no bpm at all, so the processor meets a
        // host without a tempo.
        if (reportsTempo)
            info.setBpm(bpm);
        return info;
    }
};

// Gives the processor one input and one output bus of the same width: 1 means mono, any other
// count means stereo.
void setLayout(VortrelProcessor& p, int numChannels)
{
    const auto set = numChannels == 1 ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
    juce::AudioProcessor::BusesLayout layout;
    layout.inputBuses.add(set);
    layout.outputBuses.add(set);
    p.setBusesLayout(layout);
}
} // namespace

TEST(RealtimeAllocation, CounterSeesAllocationsOnThisThread)
{
    // Clears whatever earlier code on this thread left in the count.
    vtest::takeAllocationCount();
    {
        vtest::AllocationScope scope;
        auto v = std::make_unique<std::vector<int>>(100);
        void* volatile raw = std::malloc(10);
        std::free(raw);
    }
    // At least three allocations are expected: the vector object, its 100-int buffer and the
    // malloc. GE rather than EQ leaves room for further calls.
    EXPECT_GE(vtest::takeAllocationCount(), 3u);
    // This allocation is outside any scope, so the count stays at zero.
    auto untracked = std::make_unique<int>(1);
    EXPECT_EQ(vtest::takeAllocationCount(), 0u);
}

// Thousands of blocks of varying size (some beyond the prepared size), every parameter automated
// from the audio thread before each block, MIDI freeze toggles, a moving host tempo, mono and
// stereo: the audio thread must not allocate once.
TEST(RealtimeAllocation, ProcessBlockNeverAllocates)
{
    constexpr double sampleRate = 48000.0;
    constexpr int preparedSize = 256;
    // maxBlock is four times the prepared size and is used every 50th block, to exceed what
    // prepareToPlay was told.
    constexpr int maxBlock = 1024;

    for (int numChannels : {1, 2})
    {
        SCOPED_TRACE(numChannels);
        VortrelProcessor p;
        MovingTempoPlayHead playHead;
        p.setPlayHead(&playHead);
        setLayout(p, numChannels);
        p.seedRandom(42);
        p.prepareToPlay(sampleRate, preparedSize);

        juce::Array<juce::RangedAudioParameter*> parameters;
        for (auto* id : VTParam::ALL_IDS)
            parameters.add(p.apvts.getParameter(id));

        // MIDI buffers are filled before the run; a host hands them over ready-made.
        std::vector<juce::MidiBuffer> midiVariants(4);
        // Variant 0 stays empty; 1 holds one note, 2 holds three notes on channel 2, and 3 holds a
        // zero-velocity note-on and a controller.
        midiVariants[1].addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 3);
        midiVariants[2].addEvent(juce::MidiMessage::noteOn(2, 50, (juce::uint8)80), 0);
        midiVariants[2].addEvent(juce::MidiMessage::noteOn(2, 55, (juce::uint8)80), 10);
        midiVariants[2].addEvent(juce::MidiMessage::noteOn(2, 70, (juce::uint8)80), 11);
        midiVariants[3].addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)0), 1);
        midiVariants[3].addEvent(juce::MidiMessage::controllerEvent(1, 7, 100), 2);

        // Allocated once at maxBlock; setSize below passes avoidReallocating as true, so resizing
        // within this capacity keeps the same memory.
        juce::AudioBuffer<float> storage(numChannels, maxBlock);
        std::mt19937 rng(7);
        std::uniform_real_distribution<float> unit(0.0f, 1.0f);
        std::uniform_int_distribution<int> blockSize(1, preparedSize);
        double phase = 0.0;

        // The editor-side buffers exist before the loop, so the reads after each block need no
        // memory of their own.
        std::vector<float> wet(2048), dry(2048);
        std::vector<uint8_t> slots(2048);
        size_t allocations = 0;

        for (int block = 0; block < 6000; ++block)
        {
            // Blocks 49, 99, ... use maxBlock, blocks divisible by 97 are empty, and all others
            // draw 1 to preparedSize; block 0 is 0 samples and block 49 is 1024.
            const int n = block % 50 == 49 ? maxBlock : (block % 97 == 0 ? 0 : blockSize(rng));
            storage.setSize(numChannels, n, false, false, true);
            for (int c = 0; c < numChannels; ++c)
                for (int i = 0; i < n; ++i)
                {
                    // Every 13th block starts with a click, giving the processor transients on top
                    // of the sine.
                    const float click = (i == 0 && block % 13 == 0) ? 0.9f : 0.0f;
                    storage.setSample(c, i, 0.5f * static_cast<float>(std::sin(phase + 0.3 * i + c)) + click);
                }
            // Advancing the phase by 0.3 per sample keeps the sine continuous from one block to
            // the next.
            phase += 0.3 * n;
            // Tempo walks from 60 to 239 BPM and starts again every 180 blocks; every 7th block
            // reports no tempo.
            playHead.bpm = 60.0 + (block % 180);
            playHead.reportsTempo = block % 7 != 0;
            // Values are drawn before the scope opens, so the random draws do not count as
            // audio-thread work.
            float values[VTParam::NUM_PARAMETERS];
            for (auto& v : values)
                v = unit(rng);
            auto& midi = midiVariants[static_cast<size_t>(block % 4)];

            {
                vtest::AllocationScope scope;
                // Every third block writes all parameters; other blocks write only the indices
                // matching block % 3, so block 4 writes indices 1, 4, 7, ...
                for (int k = 0; k < parameters.size(); ++k)
                    if (block % 3 == 0 || k % 3 == block % 3)
                        parameters[k]->setValueNotifyingHost(values[k]);
                p.processBlock(storage, midi);
            }
            // Counts are summed over all blocks, so a single allocation anywhere fails the check
            // at the end.
            allocations += vtest::takeAllocationCount();

            // The editor's side, on this thread but outside the audio work.
            p.displayFeed.read(wet.data(), dry.data(), slots.data(), 2048);
            (void)p.chopperL.getInfo();
        }
        EXPECT_EQ(allocations, 0u);
        // The play head is declared after the processor and is destroyed before it, so the
        // processor lets go of the pointer first.
        p.setPlayHead(nullptr);
    }
}
