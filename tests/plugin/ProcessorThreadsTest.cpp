#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <string>
#include <thread>

using namespace vtest;

namespace
{
float plain(const VortrelProcessor& p, const char* id)
{
    return p.apvts.getRawParameterValue(id)->load();
}

// Every engine setting against the value its parameter holds now, with the conversions and clamps
// of the per-block hand-over.
void expectEngineOnParameterValues(const VortrelProcessor& p)
{
    EXPECT_EQ(p.freezeOn.load(), plain(p, VTParam::FREEZE) > 0.5f);
    EXPECT_EQ(p.syncOn.load(), plain(p, VTParam::SYNC_ON) > 0.5f);
    EXPECT_EQ(p.drive.load(), plain(p, VTParam::DRIVE));
    EXPECT_EQ(p.dryWet.load(), plain(p, VTParam::DRYWET));
    EXPECT_EQ(p.trans.load(), plain(p, VTParam::TRANS));
    EXPECT_EQ(p.quant.load(), plain(p, VTParam::QUANT));
    EXPECT_EQ(p.stutterSync.subdivIndex.load(), static_cast<int>(plain(p, VTParam::SUBDIVISION)));
    EXPECT_EQ(p.stutterSync.manualBpm.load(), static_cast<double>(plain(p, VTParam::BPM)));
    EXPECT_EQ(p.inputGain.getGainLinear(), juce::Decibels::decibelsToGain(plain(p, VTParam::INPUT_GAIN)));
    const float mix = plain(p, VTParam::DRYWET);
    EXPECT_NEAR(p.outputStages.wetGain, std::sqrt(mix), 2e-4f);
    EXPECT_NEAR(p.outputStages.dryGain, std::sqrt(1.0f - mix), 2e-4f);
    for (const Chopper* chopper : {&p.chopperL, &p.chopperR})
    {
        EXPECT_EQ(chopper->numSlots, plain(p, VTParam::SINGLE_WIN) > 0.5f ? 1 : 16);
        EXPECT_EQ(chopper->recordEnabled, plain(p, VTParam::FREEZE) <= 0.5f);
        EXPECT_EQ(chopper->rate, plain(p, VTParam::RATE));
        EXPECT_EQ(chopper->dcOffset, plain(p, VTParam::DC_OFFSET));
        EXPECT_EQ(chopper->chaos, plain(p, VTParam::CHAOS));
        EXPECT_EQ(chopper->glitchProb, plain(p, VTParam::GLITCH_PROB));
        EXPECT_EQ(chopper->reverseProb, plain(p, VTParam::REVERSE_PROB));
        EXPECT_EQ(chopper->zcReverse, plain(p, VTParam::ZC_REVERSE) > 0.5f);
        EXPECT_EQ(chopper->bitDepth, std::clamp(static_cast<int>(plain(p, VTParam::BIT_DEPTH)), 1, 24));
        EXPECT_EQ(chopper->holdSamples, std::clamp(static_cast<int>(plain(p, VTParam::SR_REDUCTION)), 1, 64));
        EXPECT_EQ(chopper->levelerAmount, plain(p, VTParam::LEVELER));
        EXPECT_EQ(chopper->quantAmount, plain(p, VTParam::QUANT));
    }
}
} // namespace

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
    auto* bpm = p.apvts.getParameter(VTParam::BPM);
    while (!audioDone && editorFault.empty())
    {
        auto* parameter = p.apvts.getParameter(editorParameters[rng() % std::size(editorParameters)]);
        parameter->setValueNotifyingHost(unit(rng));
        // As the TAP button does: the tapped tempo, then the "BPM" parameter set to it.
        p.stutterSync.tapTempo(tapTime += 300.0 + 400.0 * unit(rng));
        bpm->setValueNotifyingHost(bpm->convertTo0to1(static_cast<float>(p.stutterSync.manualBpm.load())));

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

    // The engine ends on the last values set, whichever thread set them and whenever the blocks ran:
    // the settings and, after one more block, both choppers, the clock, the input gain and the mix.
    juce::AudioBuffer<float> buffer(2, 256);
    buffer.clear();
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    expectEngineOnParameterValues(p);
}
