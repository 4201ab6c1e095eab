#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using namespace vtest;

// The audio thread processes blocks while the message thread moves parameters, taps the tempo,
// drains the display feed and copies the slot snapshots, as an open editor does. Everything either
// side sees must stay sane. Built with ThreadSanitizer, this is also the check of the hand-overs.
TEST(ProcessorThreads, AudioRunsWhileTheEditorSideWorks)
{
    VortrelProcessor p;
    p.seedRandom(17);
    setBusy(p);
    prepareSettled(p, 48000.0, 256);

    // The audio thread toggles "Freeze" from MIDI; the message thread leaves that parameter alone.
    const char* editorParameters[] = {
        VTParam::INPUT_GAIN,  VTParam::DRYWET,      VTParam::DRIVE,        VTParam::RATE,         VTParam::DC_OFFSET,
        VTParam::CHAOS,       VTParam::GLITCH_PROB, VTParam::REVERSE_PROB, VTParam::ZC_REVERSE,   VTParam::SYNC_ON,
        VTParam::SUBDIVISION, VTParam::BPM,         VTParam::BIT_DEPTH,    VTParam::SR_REDUCTION, VTParam::SINGLE_WIN,
        VTParam::LEVELER,     VTParam::QUANT,       VTParam::TRANS};

    juce::MidiBuffer toggle;
    toggle.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), 5);
    const juce::MidiBuffer none;

    std::atomic<bool> audioDone{false};
    std::string audioFault;
    std::thread audio(
        [&]
        {
            const auto input = makeProgramme(2, 256, 48000.0, 1);
            juce::AudioBuffer<float> buffer(2, 256);
            for (int block = 0; block < 4000 && audioFault.empty(); ++block)
            {
                for (int c = 0; c < 2; ++c)
                    buffer.copyFrom(c, 0, input.channels[static_cast<size_t>(c)].data(), 256);
                juce::MidiBuffer midi(block % 50 == 0 ? toggle : none);
                p.processBlock(buffer, midi);
                for (int c = 0; c < 2; ++c)
                    for (int i = 0; i < 256; ++i)
                        if (!std::isfinite(buffer.getSample(c, i)) || std::fabs(buffer.getSample(c, i)) > 1.0f)
                            audioFault = "output out of range in block " + std::to_string(block);
            }
            audioDone = true;
        });

    std::mt19937 rng(3);
    std::uniform_real_distribution<float> unit(0.0f, 1.0f);
    std::vector<float> wet(2048), dry(2048);
    std::vector<uint8_t> slots(2048);
    std::string editorFault;
    long long taken = 0;
    double tapTime = 1000.0;
    while (!audioDone && editorFault.empty())
    {
        auto* parameter = p.apvts.getParameter(editorParameters[rng() % std::size(editorParameters)]);
        parameter->setValueNotifyingHost(unit(rng));
        p.stutterSync.tapTempo(tapTime += 300.0 + 400.0 * unit(rng));

        const int n = p.displayFeed.read(wet.data(), dry.data(), slots.data(), 2048);
        taken += n;
        for (int i = 0; i < n; ++i)
        {
            const auto k = static_cast<size_t>(i);
            if (!std::isfinite(wet[k]) || !std::isfinite(dry[k]) || slots[k] > 15)
                editorFault = "bad feed entry";
        }
        if (static_cast<int32_t>(p.displayFeed.scopeWriteCount.load() - p.displayFeed.scopeReadCount.load()) < 0)
            editorFault = "read count ran ahead of the write count";

        for (const auto& info : {p.chopperL.getInfo(), p.chopperR.getInfo()})
        {
            if (info.playSlot < 0 || info.playSlot > 15 || info.recSlot < 0 || info.recSlot > 15 ||
                !(info.recProgress >= 0.0f) || !std::isfinite(info.waveforms[info.recSlot][0]))
                editorFault = "inconsistent slot snapshot";
        }
        const float cpu = p.cpuLoadPercent.load();
        if (!(cpu >= 0.0f && cpu <= 100.0f))
            editorFault = "CPU figure out of range";
        std::this_thread::yield();
    }
    audio.join();

    EXPECT_EQ(audioFault, "");
    EXPECT_EQ(editorFault, "");
    EXPECT_GT(taken, 0);
    EXPECT_GE(p.stutterSync.manualBpm.load(), 40.0);
    EXPECT_LE(p.stutterSync.manualBpm.load(), 240.0);
}
