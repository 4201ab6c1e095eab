// The standalone app's player as the audio thread runs it: MIDI from JACK and from other inputs,
// the editor's listeners on Freeze, and nothing on the audio thread that can wait or allocate.

#include <gtest/gtest.h>

#include "lv2/RealtimeTracer.h"
#include "plugin/Parameters.h"
#include "plugin/VortrelProcessor.h"
#include "standalone/RealtimePlayer.h"

#include <atomic>
#include <cmath>
#include <vector>

namespace
{
struct ParameterCalls final : juce::AudioProcessorParameter::Listener
{
    std::atomic<int> changes{0};
    void parameterValueChanged(int, float) override { ++changes; }
    void parameterGestureChanged(int, bool) override {}
};
} // namespace

TEST(RealtimePlayer, BlocksWithMidiTakeNoLockAllocateNothingAndMakeNoSystemCall)
{
    constexpr int BLOCK = 256;
    VortrelProcessor processor;
    processor.setFreezeFromMidiDeferred(true);
    auto* freeze = processor.apvts.getParameter(VTParam::FREEZE);
    ParameterCalls editor; // stands in for the editor's attachment
    freeze->addListener(&editor);

    RealtimePlayer player;
    player.setProcessor(&processor);
    player.prepare(48000.0, BLOCK);

    std::vector<float> left(BLOCK), right(BLOCK), outLeft(BLOCK), outRight(BLOCK);
    for (int i = 0; i < BLOCK; ++i)
    {
        left[(size_t)i] = 0.5f * std::sin(0.05f * (float)i);
        right[(size_t)i] = 0.5f * std::cos(0.03f * (float)i);
    }
    const float* inputs[] = {left.data(), right.data()};
    float* outputs[] = {outLeft.data(), outRight.data()};

    // A note from another MIDI input waits in the queue; four more come with JACK cycles.
    player.handleIncomingMidiMessage(nullptr, juce::MidiMessage::noteOn(1, 50, (juce::uint8)100));
    const juce::uint8 note[] = {0x90, 48, 100};
    double energy = 0.0;
    const auto counts = vtest::traceRealtime(
        [&]
        {
            for (int block = 0; block < 64; ++block)
            {
                if (block % 16 == 0)
                    player.midiInCycle(note, 3, 100);
                player.audioDeviceIOCallbackWithContext(inputs, 2, outputs, 2, BLOCK, {});
                for (const float v : outLeft)
                    energy += (double)v * v;
            }
        });
    EXPECT_EQ(counts.allocations, 0u);
    EXPECT_EQ(counts.locks, 0u);
    EXPECT_EQ(counts.sleeps, 0u);
    EXPECT_EQ(counts.systemCalls, 0u);
    EXPECT_GT(energy, 1.0) << "nothing was played";
    EXPECT_EQ(editor.changes.load(), 0) << "a listener was called on the audio thread";

    // Five toggles: the engine is frozen, and the parameter shows it once the message thread asks.
    const auto frozen = processor.takeFreezeFromMidi();
    ASSERT_TRUE(frozen.has_value()) << "the MIDI toggles did not reach the engine";
    EXPECT_TRUE(*frozen);

    player.setProcessor(nullptr);
    freeze->removeListener(&editor);
}
