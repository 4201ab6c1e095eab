/*
 * Drives the built bundle the way hosts do: instances made and destroyed alone and in pairs, a
 * sweep over sample rates, maximum block sizes and mono or stereo layouts, and one instance
 * processing on its own thread while a second thread automates parameters and the test thread
 * round-trips state and opens editors. Every block goes through processOne, which fills fresh
 * noise, may add a note-on and checks that the output stays finite. Each test seeds its own
 * generators, so a run repeats the same input.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <thread>

#include "HostedPlugin.h"

// What hosts and strict plug-in validators do to a bundle: many instances, every sample rate and
// block size, automation from another thread, state round trips and editors while audio runs.

namespace
{
void fillNoise(juce::AudioBuffer<float>& buffer, int numSamples, std::mt19937& rng)
{
    std::uniform_real_distribution<float> dist(-0.8f, 0.8f);
    for (int ch = 0; ch < buffer.getNumChannels(); ++ch)
        for (int i = 0; i < numSamples; ++i)
            buffer.setSample(ch, i, dist(rng));
}

// Processes one block of the given length with a few note-ons, the way a host's callback does;
// answers whether every output sample is finite.
bool processOne(juce::AudioPluginInstance& plugin, juce::AudioBuffer<float>& storage, int numSamples,
                std::mt19937& rng)
{
    fillNoise(storage, numSamples, rng);
    // The view shares storage's channels but is numSamples long, so the plug-in and the finite
    // check see only this block; storage is sized to the largest block and reused across calls.
    juce::AudioBuffer<float> view(storage.getArrayOfWritePointers(), storage.getNumChannels(), numSamples);
    juce::MidiBuffer midi;
    // Skipping notes on empty blocks keeps rng() % numSamples from dividing by zero; otherwise
    // about one block in four gets a note-on on channel 1 to 16, note 48 to 67, at a random sample
    // inside the block.
    if (numSamples > 0 && rng() % 4 == 0)
        midi.addEvent(juce::MidiMessage::noteOn(1 + static_cast<int>(rng() % 16), 48 + static_cast<int>(rng() % 20),
                                                static_cast<juce::uint8>(rng() % 128)),
                      static_cast<int>(rng() % static_cast<unsigned>(numSamples)));
    plugin.processBlock(view, midi);
    return vtest::allFinite(view);
}
} // namespace

TEST(HostStress, CreatesAndDestroysInstancesRepeatedlyAndTwoAtOnce)
{
    for (int i = 0; i < 8; ++i)
    {
        auto a = vtest::loadBundle();
        ASSERT_NE(a, nullptr);
        // Even rounds hold a second instance at the same time and process both through one buffer;
        // odd rounds only create and destroy.
        if (i % 2 == 0)
        {
            auto b = vtest::loadBundle();
            ASSERT_NE(b, nullptr);
            a->prepareToPlay(48000.0, 256);
            b->prepareToPlay(48000.0, 256);
            juce::AudioBuffer<float> buffer(2, 256);
            std::mt19937 rng(static_cast<unsigned>(i));
            EXPECT_TRUE(processOne(*a, buffer, 256, rng));
            EXPECT_TRUE(processOne(*b, buffer, 256, rng));
        }
    }
}

TEST(HostStress, EveryRateAndBlockSizeWithShortAndEmptyBlocks)
{
    auto plugin = vtest::loadBundle();
    ASSERT_NE(plugin, nullptr);
    std::mt19937 rng(1234);
    for (const double rate : {22050.0, 44100.0, 48000.0, 96000.0, 192000.0})
    {
        for (const int maxBlock : {1, 32, 511, 512, 4096})
        {
            for (const bool mono : {false, true})
            {
                // Released before the layout changes, then prepared again, as a host does between
                // configurations.
                plugin->releaseResources();
                const auto set = mono ? juce::AudioChannelSet::mono() : juce::AudioChannelSet::stereo();
                juce::AudioProcessor::BusesLayout layout;
                layout.inputBuses.add(set);
                layout.outputBuses.add(set);
                ASSERT_TRUE(plugin->setBusesLayout(layout));
                plugin->prepareToPlay(rate, maxBlock);
                juce::AudioBuffer<float> buffer(mono ? 1 : 2, maxBlock);
                // A full block, a short one, an empty one and a full one again: for maxBlock 511
                // that is 511, 170, 0, 511, and for maxBlock 1 the max keeps the short block at 1.
                const int lengths[] = {maxBlock, std::max(1, maxBlock / 3), 0, maxBlock};
                for (int repeat = 0; repeat < 3; ++repeat)
                    for (const int n : lengths)
                    {
                        ASSERT_TRUE(processOne(*plugin, buffer, n, rng))
                            << rate << " Hz, max " << maxBlock << ", block " << n << (mono ? " mono" : " stereo");
                    }
            }
        }
    }
}

TEST(HostStress, AutomationStateAndEditorsWhileProcessing)
{
    auto plugin = vtest::loadBundle(44100.0, 512);
    ASSERT_NE(plugin, nullptr);
    plugin->prepareToPlay(44100.0, 512);

    std::atomic<bool> running{true};
    std::atomic<bool> sawNonFinite{false};
    std::atomic<int> blocks{0};
    std::thread audio([&] {
        std::mt19937 rng(77);
        juce::AudioBuffer<float> buffer(2, 512);
        while (running.load())
        {
            if (!processOne(*plugin, buffer, 1 + static_cast<int>(rng() % 512), rng))
                sawNonFinite = true;
            ++blocks;
        }
    });

    std::thread automation([&] {
        std::mt19937 rng(99);
        std::uniform_real_distribution<float> dist(0.0f, 1.0f);
        auto& params = plugin->getParameters();
        for (int i = 0; i < 4000 && running.load(); ++i)
        {
            // Indices run from 0 to size minus 2; a quarter of the changes go to 0, a quarter to 1
            // and the rest anywhere between.
            auto* p = params[static_cast<int>(rng() % static_cast<unsigned>(params.size() - 1))];
            const auto pick = rng() % 4;
            p->setValue(pick == 0 ? 0.0f : pick == 1 ? 1.0f : dist(rng));
            if (i % 64 == 0)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });

    // Without a primary display no editor is put on the desktop, but the message loop still runs
    // 20 ms each round so queued messages are handled.
    const bool canShowEditor = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay() != nullptr;
    for (int round = 0; round < 20; ++round)
    {
        juce::MemoryBlock state;
        plugin->getStateInformation(state);
        EXPECT_GT(state.getSize(), 0u);
        plugin->setStateInformation(state.getData(), static_cast<int>(state.getSize()));

        if (canShowEditor)
        {
            std::unique_ptr<juce::AudioProcessorEditor> editor(plugin->createEditorIfNeeded());
            if (editor != nullptr)
            {
                editor->addToDesktop(0);
                editor->setVisible(true);
                juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
                editor->setVisible(false);
            }
        }
        else
        {
            juce::MessageManager::getInstance()->runDispatchLoopUntil(20);
        }
    }

    automation.join();
    // Automation ends first; the audio thread then gets up to five seconds to reach 100 blocks, so
    // a slow machine does not fail the count below.
    const auto deadline = juce::Time::getMillisecondCounter() + 5000;
    while (blocks.load() < 100 && juce::Time::getMillisecondCounter() < deadline)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    running = false;
    audio.join();

    EXPECT_FALSE(sawNonFinite.load());
    EXPECT_GE(blocks.load(), 100);

    // After the threads stop, the instance must still reset, release and prepare at a new rate and
    // block size and process a finite block.
    plugin->reset();
    plugin->releaseResources();
    plugin->prepareToPlay(96000.0, 128);
    juce::AudioBuffer<float> buffer(2, 128);
    std::mt19937 rng(5);
    EXPECT_TRUE(processOne(*plugin, buffer, 128, rng));
}
