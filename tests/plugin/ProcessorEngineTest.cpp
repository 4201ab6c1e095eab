/*
 * Tests of VortrelProcessor driven the way a host drives it: settings arrive through
 * parameterChanged or the parameter tree, prepareToPlay reads the tree and resets per-run state,
 * and each processBlock copies the current settings into the two choppers before rendering. The
 * checks read the processor's public state directly: its atomics, the choppers, the output gains,
 * the display feed, the transient detector and the tempo clock. Order matters throughout.
 * Preparation leaves a dry/wet ramp pending that the next block uses up. Several tests therefore
 * spend it on an empty block before comparing output.
 */
#include "ProcessorHarness.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace vtest;

namespace
{
// The figures derived below follow from this rate: a quarter note at 90 BPM is 44100 × 60 / 90 =
// 29400 samples, at 150 BPM 17640; a 0.5 s glide is 22050 samples; an 80 ms hold-off is 3528.
constexpr double SR = 44100.0;

// Copies the slot's whole capacity, not just its recorded length, so a comparison also covers the
// unused tail of the slot buffer. It relies on getSlotAudio pointing at getSlotCapacity floats.
std::vector<float> slotAudio(const Chopper& chopper, int slot)
{
    const float* data = chopper.getSlotAudio(slot);
    return {data, data + chopper.getSlotCapacity()};
}

// Stops at the first NaN or infinity in any channel. A signal with no channels or no samples
// counts as finite.
bool allFinite(const Signal& s)
{
    for (const auto& channel : s.channels)
        for (float x : channel)
            if (!std::isfinite(x))
                return false;
    return true;
}

// A host play head that reports a fixed tempo (or none).
struct FixedTempoPlayHead : juce::AudioPlayHead
{
    // Left empty, the play head reports a position with no tempo in it, which the processor must
    // answer by falling back to the manual BPM.
    std::optional<double> bpm;
    // Always returns a filled PositionInfo, never an empty Optional, so only the presence of the
    // tempo field changes between cases.
    juce::Optional<PositionInfo> getPosition() const override
    {
        PositionInfo info;
        if (bpm)
            info.setBpm(*bpm);
        return info;
    }
};
} // namespace

TEST(ProcessorSettings, InitialValues)
{
    VortrelProcessor p;
    EXPECT_FALSE(p.freezeOn.load());
    EXPECT_FALSE(p.syncOn.load());
    EXPECT_EQ(p.rate.load(), 1.0f);
    EXPECT_EQ(p.bitDepth.load(), 24);
    EXPECT_EQ(p.srReduction.load(), 1);
    EXPECT_EQ(p.dryWet.load(), 0.5f);
    EXPECT_EQ(p.drive.load(), 1.0f);
    // These constructor gains are not what the mix law gives for DryWet 0.5. They become the
    // previous gains that the first ramp after preparation starts from (prevDryGain 0.5,
    // prevWetGain 1.0 in PrepareReadsEveryParameter).
    EXPECT_EQ(p.outputStages.dryGain, 0.5f);
    EXPECT_EQ(p.outputStages.wetGain, 1.0f);
    EXPECT_FALSE(p.outputStages.mixRampPending);
    EXPECT_EQ(p.currentSampleRate, 44100.0);
    // With no samples in the dry buffer the processor counts as unprepared, and processBlock then
    // leaves the buffer alone (see UnpreparedOrReleasedProcessorLeavesTheBufferAlone).
    EXPECT_EQ(p.dryBuffer.getNumSamples(), 0);
    EXPECT_EQ(p.cpuLoadPercent.load(), 0.0f);
    EXPECT_EQ(p.displayFeed.scopeWriteCount.load(), 0u);
}

TEST(ProcessorSettings, SwitchesAreOnAboveOneHalf)
{
    struct Case
    {
        const char* id;
        // A pointer to member lets one loop check four different atomic switches of a fresh
        // processor.
        std::atomic<bool> VortrelProcessor::*setting;
    };
    const Case cases[] = {{VTParam::FREEZE, &VortrelProcessor::freezeOn},
                          {VTParam::SYNC_ON, &VortrelProcessor::syncOn},
                          {VTParam::ZC_REVERSE, &VortrelProcessor::zcReverse},
                          {VTParam::SINGLE_WIN, &VortrelProcessor::singleWin}};
    for (const auto& c : cases)
    {
        VortrelProcessor p;
        // Calls the listener entry point directly with the raw value: 0.51 must switch on, and
        // exactly 0.5 must switch off, so the test is strictly greater than one half.
        p.parameterChanged(c.id, 0.51f);
        EXPECT_TRUE((p.*c.setting).load()) << c.id;
        p.parameterChanged(c.id, 0.5f);
        EXPECT_FALSE((p.*c.setting).load()) << c.id;
    }

    // And the block hands it to the choppers: 0.5 records, 0.51 freezes.
    VortrelProcessor p;
    // A prepared processor is needed here, since an unprepared one does not process blocks at all.
    p.prepareToPlay(SR, 64);
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    buffer.clear();
    p.parameterChanged(VTParam::FREEZE, 0.5f);
    p.processBlock(buffer, midi);
    // Freeze reaches the choppers inverted and within the same block: not frozen means recording.
    EXPECT_TRUE(p.chopperL.recordEnabled);
    EXPECT_TRUE(p.chopperR.recordEnabled);
    p.parameterChanged(VTParam::FREEZE, 0.51f);
    p.processBlock(buffer, midi);
    EXPECT_FALSE(p.chopperL.recordEnabled);
    EXPECT_FALSE(p.chopperR.recordEnabled);
}

// Settings land in the choppers only when a block runs, and they are clamped on the way: bit depth
// to 1..24, hold samples to 1..64, leveler and quant to 0..1.
TEST(ProcessorSettings, BlockCopiesClampedSettingsIntoBothChoppers)
{
    VortrelProcessor p;
    p.prepareToPlay(SR, 32);
    p.parameterChanged(VTParam::RATE, 2.5f);
    p.parameterChanged(VTParam::DC_OFFSET, 0.25f);
    p.parameterChanged(VTParam::CHAOS, 0.3f);
    p.parameterChanged(VTParam::GLITCH_PROB, 0.4f);
    p.parameterChanged(VTParam::REVERSE_PROB, 0.6f);
    p.parameterChanged(VTParam::ZC_REVERSE, 1.0f);
    p.parameterChanged(VTParam::SINGLE_WIN, 1.0f);
    p.parameterChanged(VTParam::BIT_DEPTH, 30.7f); // truncated, then clamped to 24
    // Clamped down to a hold of 64 samples.
    p.parameterChanged(VTParam::SR_REDUCTION, 99.0f);
    p.parameterChanged(VTParam::LEVELER, 1.5f);
    p.parameterChanged(VTParam::QUANT, -0.5f);

    juce::AudioBuffer<float> buffer(2, 32);
    buffer.clear();
    juce::MidiBuffer midi;
    // An empty block is enough, because the copy into the choppers happens regardless of the
    // audio.
    p.processBlock(buffer, midi);

    for (const auto* chopper : {&p.chopperL, &p.chopperR})
    {
        EXPECT_EQ(chopper->rate, 2.5f);
        EXPECT_EQ(chopper->dcOffset, 0.25f);
        EXPECT_EQ(chopper->chaos, 0.3f);
        EXPECT_EQ(chopper->glitchProb, 0.4f);
        EXPECT_EQ(chopper->reverseProb, 0.6f);
        EXPECT_TRUE(chopper->zcReverse);
        // Single window on leaves one slot. Off gives 16, as checked below.
        EXPECT_EQ(chopper->numSlots, 1);
        EXPECT_EQ(chopper->bitDepth, 24);
        EXPECT_EQ(chopper->holdSamples, 64);
        EXPECT_EQ(chopper->levelerAmount, 1.0f);
        EXPECT_EQ(chopper->quantAmount, 0.0f);
    }

    // The lower ends: 0 clamps up to a bit depth of 1 and a hold of 1.
    p.parameterChanged(VTParam::BIT_DEPTH, 0.0f);
    p.parameterChanged(VTParam::SR_REDUCTION, 0.0f);
    p.parameterChanged(VTParam::SINGLE_WIN, 0.0f);
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.chopperL.bitDepth, 1);
    EXPECT_EQ(p.chopperL.holdSamples, 1);
    EXPECT_EQ(p.chopperL.numSlots, 16);
}

TEST(ProcessorSettings, PrepareReadsEveryParameter)
{
    VortrelProcessor p;
    // Changed while not listening would be unusual; the point is that prepare reads the tree.
    setParam(p, VTParam::RATE, 3.0f);
    setParam(p, VTParam::CHAOS, 0.7f);
    setParam(p, VTParam::BIT_DEPTH, 12.0f);
    setParam(p, VTParam::SR_REDUCTION, 5.0f);
    setParam(p, VTParam::DRYWET, 0.25f);
    setParam(p, VTParam::DRIVE, 3.0f);
    setParam(p, VTParam::TRANS, 0.8f);
    setParam(p, VTParam::BPM, 90.0f);
    setParam(p, VTParam::SUBDIVISION, 0.0f);
    // The atomics are overwritten directly, without touching the tree, so only a fresh read of the
    // tree inside prepareToPlay can bring back the values checked below.
    p.rate = 0.0f;
    p.chaos = 0.0f;
    p.bitDepth = 0;
    p.srReduction = 0;
    p.dryWet = 0.0f;
    p.drive = 0.0f;
    p.trans = 0.0f;

    p.prepareToPlay(48000.0, 256);
    EXPECT_FLOAT_EQ(p.rate.load(), 3.0f);
    EXPECT_FLOAT_EQ(p.chaos.load(), 0.7f);
    EXPECT_EQ(p.bitDepth.load(), 12);
    EXPECT_EQ(p.srReduction.load(), 5);
    EXPECT_FLOAT_EQ(p.dryWet.load(), 0.25f);
    EXPECT_FLOAT_EQ(p.drive.load(), 3.0f);
    EXPECT_FLOAT_EQ(p.trans.load(), 0.8f);
    EXPECT_EQ(p.currentSampleRate, 48000.0);
    EXPECT_EQ(p.stutterSync.samplesPerStep, 32000); // 90 BPM quarter notes at 48 kHz
    EXPECT_EQ(p.dryBuffer.getNumChannels(), 2);
    EXPECT_EQ(p.dryBuffer.getNumSamples(), 256);
    // Preparation sets the new gains from DryWet 0.25 by the equal-power law (dry √(1 − 0.25) ≈
    // 0.866, wet √0.25 = 0.5). The previous gains keep the constructor's 0.5 and 1.0, and the
    // first block ramps from them.
    EXPECT_TRUE(p.outputStages.mixRampPending);
    EXPECT_FLOAT_EQ(p.outputStages.dryGain, std::sqrt(0.75f));
    EXPECT_FLOAT_EQ(p.outputStages.wetGain, 0.5f);
    EXPECT_EQ(p.outputStages.prevDryGain, 0.5f);
    EXPECT_EQ(p.outputStages.prevWetGain, 1.0f);

    // Releasing frees the dry buffer, which returns the processor to the unprepared state in which
    // blocks pass through untouched.
    p.releaseResources();
    EXPECT_EQ(p.dryBuffer.getNumSamples(), 0);
    EXPECT_EQ(p.dryBuffer.getNumChannels(), 0);
}

TEST(ProcessorSettings, TempoParametersAndHostTempoReachTheClock)
{
    VortrelProcessor p;
    FixedTempoPlayHead playHead;
    p.setPlayHead(&playHead);
    p.prepareToPlay(SR, 128);
    juce::AudioBuffer<float> buffer(2, 128);
    buffer.clear();
    juce::MidiBuffer midi;

    setParam(p, VTParam::BPM, 90.0f);
    setParam(p, VTParam::SUBDIVISION, 0.0f);
    p.processBlock(buffer, midi);
    // Manual tempo with sync off: 44100 × 60 / 90 = 29400 samples per quarter-note step.
    EXPECT_EQ(p.stutterSync.samplesPerStep, 29400);

    // The host now reports 150 BPM, but with sync off it must be ignored.
    playHead.bpm = 150.0;
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.stutterSync.samplesPerStep, 29400) << "host tempo only with Sync On";

    setParam(p, VTParam::SYNC_ON, 1.0f);
    p.processBlock(buffer, midi);
    // With sync on the host tempo wins: 44100 × 60 / 150 = 17640.
    EXPECT_EQ(p.stutterSync.samplesPerStep, 17640);

    playHead.bpm.reset();
    p.processBlock(buffer, midi);
    EXPECT_EQ(p.stutterSync.samplesPerStep, 29400) << "no host tempo: the manual one";
    p.setPlayHead(nullptr);
}

TEST(ProcessorSettings, InputGainGlidesFromSilenceOnFirstPreparationOnly)
{
    // Channel 0 after the input gain is what the dry scope shows.
    auto scopeDryAfter = [](VortrelProcessor& p, int numSamples)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        std::vector<float> dry;
        std::vector<float> wet(2048), scope(2048);
        std::vector<uint8_t> slots(2048);
        for (int done = 0; done < numSamples; done += 512)
        {
            for (int c = 0; c < 2; ++c)
                juce::FloatVectorOperations::fill(buffer.getWritePointer(c), 0.5f, 512);
            p.processBlock(buffer, midi);
            const int n = p.displayFeed.read(wet.data(), scope.data(), slots.data(), 2048);
            dry.insert(dry.end(), scope.begin(), scope.begin() + n);
        }
        return dry;
    };

    {
        VortrelProcessor p;
        p.prepareToPlay(SR, 512);
        const auto dry = scopeDryAfter(p, 25600);
        EXPECT_NEAR(dry[0], 0.0f, 1e-4f);
        // The glide runs linearly over 22050 samples, with sample i at 0.5 × (i + 1) / 22050:
        // sample 11025 gives about 0.25 and sample 22049 gives 0.5.
        EXPECT_NEAR(dry[11025], 0.25f, 1e-4f);
        EXPECT_NEAR(dry[22049], 0.5f, 1e-4f);
        // From sample 22050 on, the smoother must sit exactly on its target.
        EXPECT_EQ(dry[22050], 0.5f);
        // A straight line up (the smoother's float steps may land a hair above the target at the end).
        for (size_t i = 1; i < 22049; ++i)
            ASSERT_GT(dry[i], dry[i - 1]) << i;
        for (size_t i = 0; i < 22050; ++i)
            ASSERT_NEAR(dry[i], 0.5f * static_cast<float>(i + 1) / 22050.0f, 1e-4f) << i;

        // Preparing again holds the gain.
        p.prepareToPlay(SR, 512);
        // A second preparation must not restart the glide from silence, so every value is exactly
        // 0.5.
        for (float x : scopeDryAfter(p, 1024))
            ASSERT_EQ(x, 0.5f);
    }
    {
        // A gain change before the first preparation sets the gain outright: no glide.
        VortrelProcessor p;
        setParam(p, VTParam::INPUT_GAIN, -6.0f);
        p.prepareToPlay(SR, 512);
        // Set before the first preparation, −6 dB is applied in full from the first sample: 0.5 ×
        // about 0.501.
        const float expected = 0.5f * juce::Decibels::decibelsToGain(-6.0f);
        for (float x : scopeDryAfter(p, 1024))
            ASSERT_FLOAT_EQ(x, expected);
    }
    {
        // Later changes glide over 0.5 s from the next block, whichever thread makes them.
        VortrelProcessor p;
        prepareSettled(p, SR, 512);
        // The change is made on another thread and joined before any block runs, so the glide
        // starts with the next processBlock.
        std::thread([&] { setParam(p, VTParam::INPUT_GAIN, 6.0f); }).join();
        const auto dry = scopeDryAfter(p, 22528);
        const float target = 0.5f * juce::Decibels::decibelsToGain(6.0f);
        EXPECT_NEAR(dry[0], 0.5f, 1e-4f);
        // Halfway through the 22050-sample glide, the value is halfway from 0.5 to the +6 dB
        // target.
        EXPECT_NEAR(dry[11025], 0.5f + (target - 0.5f) * 0.5f, 1e-3f);
        EXPECT_FLOAT_EQ(dry[22050], target);
    }
}

// A second preparation keeps each slot's audio bit for bit. It still resets every slot length to
// 4410 (a tenth of SR), puts the record and play slots back to 0 and clears the waveforms.
TEST(ProcessorSettings, PreparingTwiceKeepsSlotAudio)
{
    VortrelProcessor p;
    p.seedRandom(3);
    prepareSettled(p, SR, 512);
    render(p, makeProgramme(2, 44100, SR, 1), 512);

    // These preconditions make sure real audio was recorded, so the equality checks below cannot
    // pass on empty slots.
    ASSERT_GT(p.chopperL.getSlotLength(0), 1);
    const auto before0 = slotAudio(p.chopperL, 0);
    const auto before5 = slotAudio(p.chopperR, 5);
    float energy = 0.0f;
    for (float x : before0)
        energy += x * x;
    ASSERT_GT(energy, 0.0f);

    p.prepareToPlay(SR, 512);
    EXPECT_EQ(slotAudio(p.chopperL, 0), before0);
    EXPECT_EQ(slotAudio(p.chopperR, 5), before5);
    for (int slot = 0; slot < Chopper::maxSlots; ++slot)
        EXPECT_EQ(p.chopperL.getSlotLength(slot), 4410);
    const auto info = p.chopperL.info;
    EXPECT_EQ(info.recSlot, 0);
    EXPECT_EQ(info.playSlot, 0);
    EXPECT_EQ(info.waveforms[3][7], 0.0f);
}

// Busy, but with the tempo clock off: the clock's position runs on across a preparation.
TEST(ProcessorSettings, PreparedAtANewRateAfterABusyRunItPlaysLikeAFreshInstance)
{
    // The used instance is seeded after its second preparation and the fresh one before its only
    // one. Their outputs match only if the 20 s run leaves nothing behind, and only if preparation
    // does not alter the seeded random state.
    constexpr double newRate = 48000.0;
    const auto busyUnsynced = [](VortrelProcessor& p)
    {
        setBusy(p);
        setParam(p, VTParam::SYNC_ON, 0.0f);
    };
    VortrelProcessor used;
    busyUnsynced(used);
    used.seedRandom(3);
    prepareSettled(used, SR, 512);
    render(used, makeProgramme(2, static_cast<int>(20 * SR), SR, 1), 512);
    prepareSettled(used, newRate, 512);
    used.seedRandom(9);

    VortrelProcessor fresh;
    busyUnsynced(fresh);
    fresh.seedRandom(9);
    prepareSettled(fresh, newRate, 512);

    // Six seconds at the new rate, fed identically to both instances.
    const auto input = makeProgramme(2, static_cast<int>(6 * newRate), newRate, 2);
    EXPECT_EQ(render(used, input, 512).channels, render(fresh, input, 512).channels);
}

TEST(ProcessorSettings, PrepareResetsTheFeedAndDetectors)
{
    VortrelProcessor p;
    setParam(p, VTParam::TRANS, 0.5f);
    p.prepareToPlay(SR, 1024);
    render(p, makeProgramme(2, 20000, SR, 2), 1024);
    std::vector<float> wet(100), dry(100);
    std::vector<uint8_t> slots(100);
    // One read makes the read counter non-zero too, so the reset is shown for both counters.
    p.displayFeed.read(wet.data(), dry.data(), slots.data(), 100);
    ASSERT_GT(p.displayFeed.scopeWriteCount.load(), 0u);
    ASSERT_GT(p.displayFeed.scopeReadCount.load(), 0u);
    // The detector has to have moved off zero before the reset means anything.
    ASSERT_GT(p.transientDetector.transEnv[0][1], 0.0f);

    p.prepareToPlay(SR, 1024);
    EXPECT_EQ(p.displayFeed.scopeWriteCount.load(), 0u);
    EXPECT_EQ(p.displayFeed.scopeReadCount.load(), 0u);
    for (int j = 0; j < DisplayFeed::RING_SIZE; ++j)
    {
        ASSERT_EQ(p.displayFeed.scopeWet[j].load(), 0.0f);
        ASSERT_EQ(p.displayFeed.scopeDry[j].load(), 0.0f);
        ASSERT_EQ(p.displayFeed.scopeSlots[j].load(), 0);
    }
    for (int k = 0; k < 2; ++k)
    {
        EXPECT_EQ(p.transientDetector.transEnv[k][0], 0.0f);
        EXPECT_EQ(p.transientDetector.transEnv[k][1], 0.0f);
        EXPECT_EQ(p.transientDetector.transHold[k], 0);
    }
    // Preparation also clears the tempo clock's quantise gate count.
    EXPECT_EQ(p.stutterSync.quantGateCount, 0);
}

TEST(ProcessBlock, BitDepth24AndNoSampleReductionLeaveTheChopperPathAlone)
{
    // Wet only, no drive: the output is the chopper's own output through the clipper.
    const auto input = makeProgramme(2, 30000, SR, 5, 0.4f);
    // Builds a fresh, identically seeded, wet-only processor with one spent ramp for each
    // bit-depth and hold setting, so runs differ only in those two settings.
    auto run = [&](float bits, float hold)
    {
        VortrelProcessor p;
        p.seedRandom(11);
        setParam(p, VTParam::DRYWET, 1.0f);
        setParam(p, VTParam::BIT_DEPTH, bits);
        setParam(p, VTParam::SR_REDUCTION, hold);
        prepareSettled(p, SR, 256);
        processEmptyBlock(p, 2);
        return render(p, input, 256);
    };

    Chopper referenceL, referenceR;
    referenceL.seed(11);
    // The processor's right chopper must take the seed XORed with this constant for the reference
    // outputs to match sample for sample.
    referenceR.seed(11u ^ 0x9e3779b9u);
    referenceL.reset(SR);
    referenceR.reset(SR);

    const auto out = run(24.0f, 1.0f);
    for (int i = 0; i < input.numSamples(); ++i)
    {
        const auto k = static_cast<size_t>(i);
        // Exact float equality: at 24 bits and a hold of 1 the reduction stage must leave the
        // chopper output bit-identical.
        ASSERT_EQ(out.channels[0][k], OutputStages::softClip(referenceL.processSample(input.channels[0][k]))) << i;
        ASSERT_EQ(out.channels[1][k], OutputStages::softClip(referenceR.processSample(input.channels[1][k]))) << i;
    }

    // One bit fewer or a hold of 2 must change the sound, so the stage is live and not merely
    // skipped.
    EXPECT_NE(run(23.0f, 1.0f).channels[0], out.channels[0]);
    EXPECT_NE(run(24.0f, 2.0f).channels[0], out.channels[0]);
}

TEST(ProcessBlock, MonoRunsOnlyTheLeftChopperAndMatchesTheStereoLeftChannel)
{
    const auto stereoInput = makeProgramme(2, 40000, SR, 8);
    Signal monoInput;
    monoInput.channels = {stereoInput.channels[0]};

    auto makeBusy = [](VortrelProcessor& p, int channels)
    {
        // Busy and prepared the same way for both instances, so the only difference is the channel
        // layout.
        setLayout(p, channels);
        p.seedRandom(21);
        setBusy(p);
        p.prepareToPlay(SR, 512);
    };

    VortrelProcessor stereo;
    makeBusy(stereo, 2);
    const auto stereoOut = render(stereo, stereoInput, 512);

    VortrelProcessor mono;
    makeBusy(mono, 1);
    ASSERT_EQ(mono.getTotalNumInputChannels(), 1);
    const auto monoOut = render(mono, monoInput, 512);

    EXPECT_EQ(monoOut.channels[0], stereoOut.channels[0]);
    // The left channel really went through the chopper, so the match above is not just a
    // pass-through on both sides.
    EXPECT_NE(monoOut.channels[0], monoInput.channels[0]);

    // The right chopper and the right detector never ran.
    const auto right = mono.chopperR.getInfo();
    EXPECT_EQ(right.recSlot, 0);
    EXPECT_EQ(right.recProgress, 0.0f);
    EXPECT_EQ(mono.transientDetector.transEnv[1][0], 0.0f);
    EXPECT_EQ(mono.transientDetector.transEnv[1][1], 0.0f);
    EXPECT_GT(mono.transientDetector.transEnv[0][1], 0.0f);
}

// With DryWet 0 the output is the raw input through the soft clipper. The +24 dB input gain never
// reaches the dry output, only what is measured after it, and the 1.2-amplitude programme drives
// the clipper.
TEST(ProcessBlock, DryOnlyIsTheInputThroughTheSoftClipper)
{
    VortrelProcessor p;
    p.seedRandom(4);
    setBusy(p);
    setParam(p, VTParam::DRYWET, 0.0f);
    setParam(p, VTParam::INPUT_GAIN, 24.0f);
    p.prepareToPlay(SR, 333);
    // Spends the ramp that preparation leaves pending, so the first real block is already fully
    // dry.
    processEmptyBlock(p, 2);

    const auto input = makeProgramme(2, 20000, SR, 9, 1.2f);
    const auto out = render(p, input, 333);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < input.channels[c].size(); ++i)
            ASSERT_EQ(out.channels[c][i], OutputStages::softClip(input.channels[c][i])) << c << " " << i;
}

TEST(ProcessBlock, FirstBlockRampsFromThePreparedGains)
{
    // Wet only: the first block after preparation still fades the dry signal out from a gain of
    // 0.5; a twin whose ramp went into an empty block gives the wet signal alone.
    const auto input = makeProgramme(2, 100, SR, 14);
    auto firstBlock = [&](bool consumeRamp)
    {
        VortrelProcessor p;
        p.seedRandom(8);
        setParam(p, VTParam::DRYWET, 1.0f);
        prepareSettled(p, SR, 100);
        if (consumeRamp)
            processEmptyBlock(p, 2);
        return render(p, input, 100);
    };
    const auto ramped = firstBlock(false);
    const auto wetOnly = firstBlock(true);
    for (size_t c = 0; c < 2; ++c)
        for (size_t i = 0; i < 100; ++i)
        {
            // The dry gain falls linearly from 0.5 to 0 across the 100-sample block, so sample 50
            // carries 0.25 of the input. The wet gain is 1 at both ends of the ramp, so
            // subtracting the twin's output leaves only the dry term.
            const float dryGain = 0.5f - 0.5f * static_cast<float>(i) / 100.0f;
            ASSERT_NEAR(ramped.channels[c][i] - wetOnly.channels[c][i], input.channels[c][i] * dryGain, 1e-5f)
                << c << " " << i;
        }
}

TEST(ProcessBlock, MidiNotesToggleFreeze)
{
    struct Case
    {
        std::vector<juce::MidiMessage> events;
        bool frozen;
        int notifications;
    };
    // Note-ons with non-zero velocity for notes 48 to 63 on any channel toggle freeze, while 47,
    // 64, velocity 0, note-off and controllers do not. In the last case three toggles (60, 52, 53)
    // leave freeze on and notify three times. In the one before, two toggles cancel out but still
    // notify twice.
    const Case cases[] = {
        {{juce::MidiMessage::noteOn(1, 60, (juce::uint8)100)}, true, 1},
        {{juce::MidiMessage::noteOn(1, 60, (juce::uint8)0)}, false, 0},
        {{juce::MidiMessage::noteOn(1, 64, (juce::uint8)100)}, false, 0},
        {{juce::MidiMessage::noteOn(1, 47, (juce::uint8)100)}, false, 0},
        {{juce::MidiMessage::noteOn(16, 48, (juce::uint8)1)}, true, 1},
        {{juce::MidiMessage::noteOn(3, 63, (juce::uint8)127)}, true, 1},
        {{juce::MidiMessage::noteOff(1, 60, (juce::uint8)100)}, false, 0},
        {{juce::MidiMessage::controllerEvent(1, 60, 100)}, false, 0},
        {{juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), juce::MidiMessage::noteOn(1, 50, (juce::uint8)90)},
         false,
         2},
        {{juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), juce::MidiMessage::noteOn(1, 64, (juce::uint8)90),
          juce::MidiMessage::noteOn(2, 52, (juce::uint8)9), juce::MidiMessage::noteOn(2, 53, (juce::uint8)9)},
         true,
         3},
    };

    struct Notifications : juce::AudioProcessorListener
    {
        int freezeChanges = 0;
        void audioProcessorParameterChanged(juce::AudioProcessor*, int index, float) override
        {
            // Counts every notification for parameter index 3, one per toggle.
            freezeChanges += index == 3 ? 1 : 0;
        }
        void audioProcessorChanged(juce::AudioProcessor*, const ChangeDetails&) override {}
    };

    int caseIndex = 0;
    for (const auto& c : cases)
    {
        SCOPED_TRACE(caseIndex++);
        VortrelProcessor p;
        Notifications host;
        p.addListener(&host);
        p.prepareToPlay(SR, 64);
        juce::AudioBuffer<float> buffer(2, 64);
        buffer.clear();
        juce::MidiBuffer midi;
        int position = 0;
        for (const auto& e : c.events)
            midi.addEvent(e, position += 7);
        p.processBlock(buffer, midi);

        EXPECT_EQ(p.freezeOn.load(), c.frozen);
        // The toggle is written back to the parameter tree too, not only to the atomic.
        EXPECT_EQ(p.apvts.getRawParameterValue(VTParam::FREEZE)->load() > 0.5f, c.frozen);
        EXPECT_EQ(p.chopperL.recordEnabled, !c.frozen) << "the toggle counts for the same block";
        EXPECT_EQ(host.freezeChanges, c.notifications);
        p.removeListener(&host);
    }
}

TEST(ProcessBlock, ScopeSlotsAreAllZeroInSingleWindowMode)
{
    VortrelProcessor p;
    p.seedRandom(5);
    setBusy(p);
    setParam(p, VTParam::SINGLE_WIN, 1.0f);
    p.prepareToPlay(SR, 512);
    std::vector<float> wet(2048), dry(2048);
    std::vector<uint8_t> slots(2048);
    const auto input = makeProgramme(2, 2048, SR, 3);
    int seen = 0;
    // Each pass renders 2048 samples in 512-sample blocks and then reads up to 2048, so the total
    // proves the reader missed none.
    for (int block = 0; block < 100; ++block)
    {
        render(p, input, 512);
        const int n = p.displayFeed.read(wet.data(), dry.data(), slots.data(), 2048);
        for (int i = 0; i < n; ++i)
            ASSERT_EQ(slots[static_cast<size_t>(i)], 0);
        seen += n;
    }
    EXPECT_EQ(seen, 100 * 2048);

    // Sixteen windows do move around under the same settings.
    setParam(p, VTParam::SINGLE_WIN, 0.0f);
    // Stops at the first scope sample that names a slot other than 0.
    bool otherSlot = false;
    for (int block = 0; block < 100 && !otherSlot; ++block)
    {
        render(p, input, 512);
        const int n = p.displayFeed.read(wet.data(), dry.data(), slots.data(), 2048);
        for (int i = 0; i < n; ++i)
            otherSlot = otherSlot || slots[static_cast<size_t>(i)] != 0;
    }
    EXPECT_TRUE(otherSlot);
}

TEST(ProcessBlock, FeedPublishesAtMost4096SamplesOfABlock)
{
    VortrelProcessor p;
    p.prepareToPlay(SR, 8192);
    const auto input = makeProgramme(1, 8192, SR, 4);
    juce::AudioBuffer<float> buffer(2, 8192);
    buffer.copyFrom(0, 0, input.channels[0].data(), 8192);
    buffer.copyFrom(1, 0, input.channels[0].data(), 8192);
    juce::MidiBuffer midi;
    p.processBlock(buffer, midi);
    // Only 4096 of the 8192 samples in one block reach the feed.
    EXPECT_EQ(p.displayFeed.scopeWriteCount.load(), 4096u);
}

TEST(ProcessBlock, FeedReaderFarBehindGetsTheNewestRingInOrder)
{
    // No editor for a while (more than a ring of samples), then one opens: its reads start at the
    // oldest entry still in the ring and run in order up to the newest.
    VortrelProcessor p;
    p.seedRandom(6);
    setBusy(p);
    p.prepareToPlay(SR, 512);
    render(p, makeProgramme(2, 20000, SR, 15), 512);
    const uint32_t written = p.displayFeed.scopeWriteCount.load();
    // 20000 samples were written, more than a ring holds, so the oldest entries are already
    // overwritten.
    ASSERT_EQ(written, 20000u);

    std::vector<float> expectedWet, expectedDry;
    // Unsigned counter arithmetic, with the index masked into the ring, picks the last RING_SIZE
    // entries even if the counter has wrapped.
    for (uint32_t k = written - DisplayFeed::RING_SIZE; k != written; ++k)
    {
        expectedWet.push_back(p.displayFeed.scopeWet[k & DisplayFeed::RING_MASK].load());
        expectedDry.push_back(p.displayFeed.scopeDry[k & DisplayFeed::RING_MASK].load());
    }

    std::vector<float> wet(2048), dry(2048);
    std::vector<uint8_t> slots(2048);
    std::vector<float> gotWet, gotDry;
    // Three reads of up to 2048 each must deliver the ring in order and then catch the read
    // counter up to the write counter.
    for (int tick = 0; tick < 3; ++tick)
    {
        const int n = p.displayFeed.read(wet.data(), dry.data(), slots.data(), 2048);
        gotWet.insert(gotWet.end(), wet.begin(), wet.begin() + n);
        gotDry.insert(gotDry.end(), dry.begin(), dry.begin() + n);
    }
    EXPECT_EQ(gotWet, expectedWet);
    EXPECT_EQ(gotDry, expectedDry);
    EXPECT_EQ(p.displayFeed.scopeReadCount.load(), written);
}

TEST(ProcessBlock, NonFiniteInputIsSilence)
{
    VortrelProcessor p;
    setParam(p, VTParam::TRANS, 0.5f);
    prepareSettled(p, SR, 512);
    render(p, makeProgramme(2, 44100, SR, 6), 512);

    const float bad[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                         -std::numeric_limits<float>::infinity(), std::numeric_limits<float>::signaling_NaN()};
    juce::AudioBuffer<float> buffer(2, 512);
    juce::MidiBuffer midi;
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            buffer.setSample(c, i, bad[(i + c) % 4]);
    p.processBlock(buffer, midi);
    for (int c = 0; c < 2; ++c)
        for (int i = 0; i < 512; ++i)
            ASSERT_TRUE(std::isfinite(buffer.getSample(c, i))) << c << " " << i;

    // A second of silence, then a click: the detector still works on both channels.
    Signal quiet;
    quiet.channels.assign(2, std::vector<float>(44100, 0.0f));
    const auto afterBad = render(p, quiet, 512);
    EXPECT_TRUE(allFinite(afterBad));
    // A second of silence has let the detector's hold-off run out.
    ASSERT_EQ(p.transientDetector.transHold[0], 0);

    buffer.clear();
    buffer.setSample(0, 10, 0.9f);
    buffer.setSample(1, 10, -0.9f);
    p.processBlock(buffer, midi);
    // The hold of 0.08 × 44100 = 3528 samples, set at sample 10, counts down through the block's
    // remaining 502 samples and leaves 3026. Both channels fire, despite opposite signs.
    const int expectedHold = static_cast<int>(0.08 * SR) - (512 - 10);
    EXPECT_EQ(p.transientDetector.transHold[0], expectedHold);
    EXPECT_EQ(p.transientDetector.transHold[1], expectedHold);
    EXPECT_TRUE(std::isfinite(p.transientDetector.transEnv[0][0]));
    EXPECT_TRUE(allFinite(render(p, makeProgramme(2, 44100, SR, 7), 512)));
}

TEST(ProcessBlock, BlocksLargerThanPreparedMatchPreparedSizeBlocks)
{
    const auto input = makeProgramme(2, 3 * 4096 + 1000, SR, 12);
    // Freeze toggles at absolute sample 1500 and 9000.
    auto midiFor = [](juce::MidiBuffer& midi, int start, int n)
    {
        for (int at : {1500, 9000})
            if (at >= start && at < start + n)
                midi.addEvent(juce::MidiMessage::noteOn(1, 60, (juce::uint8)100), at - start);
    };

    auto run = [&](int blockSize)
    {
        VortrelProcessor p;
        p.seedRandom(77);
        setBusy(p);
        setParam(p, VTParam::DRYWET, 0.7f);
        // Prepared for 512 in both runs, so the 4096 run feeds blocks eight times the prepared
        // size.
        p.prepareToPlay(SR, 512);
        auto out = render(p, input, blockSize, midiFor);
        return std::make_pair(out, p.displayFeed.scopeWriteCount.load());
    };

    const auto [small, smallCount] = run(512);
    const auto [large, largeCount] = run(4096);
    ASSERT_TRUE(allFinite(large));
    EXPECT_EQ(large.channels[0], small.channels[0]);
    EXPECT_EQ(large.channels[1], small.channels[1]);
    EXPECT_EQ(largeCount, smallCount);
    // The 4096-sample blocks stay within the feed's per-block limit, so every one of the 13288
    // input samples reaches the feed in both runs.
    EXPECT_EQ(largeCount, static_cast<uint32_t>(input.numSamples()));
}

TEST(ProcessBlock, UnpreparedOrReleasedProcessorLeavesTheBufferAlone)
{
    VortrelProcessor p;
    juce::AudioBuffer<float> buffer(2, 64);
    juce::MidiBuffer midi;
    for (int i = 0; i < 64; ++i)
        buffer.setSample(0, i, 0.1f * static_cast<float>(i % 7));
    const juce::AudioBuffer<float> before(buffer);
    // One block before any preparation and one after release, both on the same buffer.
    p.processBlock(buffer, midi);
    p.prepareToPlay(SR, 64);
    p.releaseResources();
    p.processBlock(buffer, midi);
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(buffer.getSample(0, i), before.getSample(0, i));
}

TEST(ProcessBlock, CpuFigureIsAPercentageAboveZeroAfterRealBlocks)
{
    VortrelProcessor p;
    setBusy(p);
    p.prepareToPlay(SR, 256);
    render(p, makeProgramme(2, 44100, SR, 13), 256);
    // Every block takes some time, so after real blocks the figure cannot be 0: a figure that is
    // never fed, or fed nothing but empty blocks, would be.
    const float cpu = p.cpuLoadPercent.load();
    // Every real block takes some time, so the figure is strictly above 0, and it is a percentage,
    // so it is at most 100.
    EXPECT_GT(cpu, 0.0f);
    EXPECT_LE(cpu, 100.0f);
}

TEST(ProcessBlock, EmptyBlocksLeaveTheCpuFigureFinite)
{
    VortrelProcessor p;
    p.prepareToPlay(SR, 256);
    const auto input = makeProgramme(2, 2048, SR, 16);
    for (int round = 0; round < 3; ++round)
    {
        // Alternates an empty block with real ones to show that an empty block does not push the
        // figure to a non-finite value or out of 0..100.
        processEmptyBlock(p, 2);
        render(p, input, 256);
        const float cpu = p.cpuLoadPercent.load();
        ASSERT_TRUE(std::isfinite(cpu)) << round;
        EXPECT_GE(cpu, 0.0f);
        EXPECT_LE(cpu, 100.0f);
    }
}
