/*
 * Stresses the editor's lifetime against a running audio thread. One hundred editors are opened
 * and closed while another thread calls processBlock, and some rounds close the window with the
 * About panel, the menu, or a save or delete dialog still up. Afterwards no modal component may
 * remain, and the audio must have kept running. A second test feeds blocks by hand and traces the
 * refresh tick. Each tick moves at most 2048 samples into the viewer, takes the dry/wet balance
 * only along with new audio, and copies each chopper's published info byte for byte into the grid.
 */
#include "EditorFixture.h"

#include <atomic>
#include <cmath>
#include <thread>

namespace
{
// Plays a drum-like loop through the processor on its own thread, as a host's audio callback would.
class AudioThread
{
public:
    // The processor is prepared before the thread starts, so no processBlock call ever meets an
    // unprepared processor.
    explicit AudioThread(VortrelProcessor& p) : processor(p)
    {
        processor.setPlayConfigDetails(2, 2, 44100.0, 256);
        processor.prepareToPlay(44100.0, 256);
        worker = std::thread([this] { run(); });
    }

    // Stopping and joining before releaseResources ensures that release never overlaps a block in
    // progress.
    ~AudioThread()
    {
        stop = true;
        worker.join();
        processor.releaseResources();
    }

    int blocksProcessed() const { return blocks.load(); }

private:
    void run()
    {
        juce::AudioBuffer<float> buffer(2, 256);
        juce::MidiBuffer midi;
        juce::Random random(99);
        std::int64_t sample = 0;
        while (!stop)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i, ++sample)
            {
                // A kick every half second, with a noise tail.
                const auto t = (double)(sample % 22050) / 44100.0;
                // The pitch falls from 150 Hz toward 50 Hz at rate 30, while the level decays at
                // rate 8. The sample counter modulo 22050 restarts the hit every half second.
                const auto kick =
                    std::sin(2.0 * juce::MathConstants<double>::pi * (50.0 + 100.0 * std::exp(-t * 30.0)) * t) *
                    std::exp(-t * 8.0);
                const auto value = (float)(0.8 * kick) + 0.05f * (random.nextFloat() - 0.5f);
                buffer.setSample(0, i, value);
                buffer.setSample(1, i, value);
            }
            processor.processBlock(buffer, midi);
            ++blocks;
            // The pause is far shorter than the 5.8 ms that 256 samples last at 44.1 kHz, so
            // blocks keep arriving while the message thread opens and closes windows.
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
    }

    VortrelProcessor& processor;
    std::atomic<bool> stop{false};
    std::atomic<int> blocks{0};
    std::thread worker;
};
} // namespace

TEST_F(EditorFixture, OpeningAndClosingTheWindowWhileAudioRuns)
{
    makeProcessor();
    AudioThread audio(*processor);
    const bool display = haveDisplay();

    for (int round = 0; round < 100; ++round)
    {
        auto& p = openEditor();
        if (display && round % 10 == 3)
            editor->addToDesktop(0); // the menu opens beside a window on screen, as in a host
        pumpMessages(35);            // at least one refresh tick with fresh audio
        p.tick();

        // Rounds 3, 5 and 7 need a real window for their menu and dialogs, so without a display
        // they only open and close the editor.
        switch (round % 10)
        {
        case 1:
            p.chooseMenuItem(EditorProbe::MENU_ABOUT);
            break;
        case 3:
            if (display)
                click(p.presetButton("MENU"));
            break;
        case 5:
            if (display)
                click(p.presetButton("SAV")); // closed with the dialog still up
            break;
        case 7:
            if (display)
            {
                processor->presetManager.savePreset("Round", "User");
                click(p.presetButton("DEL"));
            }
            break;
        default:
            break;
        }
        closeEditor();
        pumpMessages(5);
    }

    // Whatever the closed windows left open finishes without touching them.
    pumpMessages(100);
    auto& modal = *juce::ModalComponentManager::getInstance();
    juce::StringArray left;
    // The class names of any leftover modal components go into the failure message.
    for (int i = 0; i < modal.getNumModalComponents(); ++i)
        left.add(typeid(*modal.getModalComponent(i)).name());
    EXPECT_EQ(modal.getNumModalComponents(), 0) << left.joinIntoString(", ");
    dismissOpenWindows();
    // More than 100 blocks shows the audio thread ran throughout the hundred rounds.
    EXPECT_GT(audio.blocksProcessed(), 100);
    // Round 7's preset must still exist, since the delete dialog was closed unanswered; without a
    // display the save never happened, so the check is waived.
    EXPECT_TRUE(library.root.getChildFile("User/Round.vtp").existsAsFile() || !display);
}

TEST_F(EditorFixture, TimerDrainsTheFeedIntoTheViewerAndCopiesBothSnapshots)
{
    makePreparedProcessor();
    setPlainValue(*processor, "DryWet", 0.25f);
    auto& p = openEditor();

    juce::AudioBuffer<float> buffer(2, 500);
    juce::MidiBuffer midi;
    juce::Random random(5);
    const auto play = [&](int blocks)
    {
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < buffer.getNumSamples(); ++i)
            {
                const float v = 0.5f * (random.nextFloat() - 0.5f);
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            processor->processBlock(buffer, midi);
        }
    };

    EXPECT_EQ(p.viewer().getWritePos(), 0u);
    play(6); // 3000 samples
    p.tick();
    // 3000 samples are waiting, but one tick moves only 2048; the next tick moves the remaining
    // 952, reaching 3000.
    EXPECT_EQ(p.viewer().getWritePos(), 2048u);
    EXPECT_FLOAT_EQ(p.viewer().getDryWet(), 0.25f);
    p.tick();
    EXPECT_EQ(p.viewer().getWritePos(), 3000u);

    // No new audio: nothing moves, not even the dry/wet balance.
    setPlainValue(*processor, "DryWet", 0.75f);
    p.tick();
    EXPECT_EQ(p.viewer().getWritePos(), 3000u);
    EXPECT_FLOAT_EQ(p.viewer().getDryWet(), 0.25f);
    play(1);
    p.tick();
    EXPECT_EQ(p.viewer().getWritePos(), 3500u);
    EXPECT_FLOAT_EQ(p.viewer().getDryWet(), 0.75f);

    // The grid holds exactly what each chopper last published.
    const auto left = processor->chopperL.getInfo();
    const auto right = processor->chopperR.getInfo();
    // memcmp demands an exact copy of every byte, padding included.
    EXPECT_EQ(std::memcmp(&p.grid().getInfoL(), &left, sizeof(left)), 0);
    EXPECT_EQ(std::memcmp(&p.grid().getInfoR(), &right, sizeof(right)), 0);
    // Releases the processor because this test prepared it itself.
    processor->releaseResources();
}
