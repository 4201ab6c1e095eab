#include "plugin/VortrelProcessor.h"

#include <cstdlib>

#include <algorithm>
#include <cstring>
#include <limits>
#include <optional>

#include "plugin/PluginState.h"
#include "ui/VortrelEditor.h"

namespace
{
constexpr int MAX_CHANNELS = 2;
constexpr double INPUT_GAIN_RAMP_SECONDS = 0.5;
// Above this "Trans" runs the transient detector.
constexpr float MIN_TRANS = 0.01f;

bool isOn(float value)
{
    return value > 0.5f;
}

// NaN and infinities (all exponent bits set) would poison every stage after them for good.
void silenceNonFinite(float* samples, int numSamples)
{
    for (int i = 0; i < numSamples; ++i)
    {
        std::uint32_t bits;
        std::memcpy(&bits, samples + i, sizeof bits);
        const std::uint32_t keep = 0u - static_cast<std::uint32_t>((bits & 0x7f800000u) != 0x7f800000u);
        bits &= keep;
        std::memcpy(samples + i, &bits, sizeof bits);
    }
}

// A note-on from 48 to 63 (upper four bits of the note number 3) with a velocity above 0, any channel.
bool isFreezeToggle(const juce::MidiMessageMetadata& event)
{
    if (event.numBytes < 3)
        return false;
    const auto* data = event.data;
    return (data[0] & 0xf0) == 0x90 && (data[1] & 0x7f) >> 4 == 3 && (data[2] & 0x7f) > 0;
}
} // namespace

juce::AudioProcessor::BusesProperties VortrelProcessor::makeBuses()
{
    return BusesProperties()
        .withInput("Input", juce::AudioChannelSet::stereo(), true)
        .withOutput("Output", juce::AudioChannelSet::stereo(), true);
}

VortrelProcessor::VortrelProcessor()
    : juce::AudioProcessor(makeBuses()), apvts(*this, &undoManager, "VortrelV2", createParameterLayout()),
      presetManager(apvts)
{
    freezeParameter = apvts.getParameter(VTParam::FREEZE);
    prepareParameterNotifications();
    for (auto* id : VTParam::ALL_IDS)
        apvts.addParameterListener(id, this);

    // The offline renderer loads the built bundle like any host, so a reproducible render asks for
    // its seed through the environment; everywhere else the generators keep their random seeds.
    if (const char* seed = std::getenv("VORTREL_RANDOM_SEED"); seed != nullptr && *seed != '\0')
        seedRandom(static_cast<std::uint32_t>(std::strtoul(seed, nullptr, 10)));
}

void VortrelProcessor::prepareParameterNotifications()
{
    // The framework's listener list of a parameter allocates its bookkeeping the first time it
    // notifies anyone. Host automation and the MIDI freeze toggle notify from the audio thread, so
    // each list notifies once here, to a listener that ignores it, before this processor listens.
    struct Ignore : juce::AudioProcessorValueTreeState::Listener
    {
        void parameterChanged(const juce::String&, float) override {}
    } ignore;

    for (auto* id : VTParam::ALL_IDS)
        apvts.addParameterListener(id, &ignore);
    for (auto* id : VTParam::ALL_IDS)
        if (auto* parameter = apvts.getParameter(id))
            parameter->sendValueChangedMessageToListeners(parameter->getValue());
    for (auto* id : VTParam::ALL_IDS)
        apvts.removeParameterListener(id, &ignore);
}

bool VortrelProcessor::isBusesLayoutSupported(const BusesLayout& layouts) const
{
    const auto output = layouts.getMainOutputChannelSet();
    if (output != juce::AudioChannelSet::mono() && output != juce::AudioChannelSet::stereo())
        return false;
    return layouts.getMainInputChannelSet() == output;
}

void VortrelProcessor::seedRandom(std::uint32_t seed)
{
    chopperL.seed(seed);
    // A different stream per channel, so the two sides do not jump in lockstep.
    chopperR.seed(seed ^ 0x9e3779b9u);
}

float VortrelProcessor::rawValue(const char* parameterID) const
{
    if (auto* value = apvts.getRawParameterValue(parameterID))
        return value->load();
    return 0.0f;
}

void VortrelProcessor::parameterChanged(const juce::String& parameterID, float newValue)
{
    if (!engineFollowsParameters.load(std::memory_order_relaxed))
        return;
    if (const auto* row = VTParam::find(parameterID))
        takeValue(*row, newValue);
}

std::optional<bool> VortrelProcessor::takeFreezeFromMidi() noexcept
{
    const int state = freezeFromMidi.exchange(-1, std::memory_order_acq_rel);
    if (state < 0)
        return std::nullopt;
    return state == 1;
}

void VortrelProcessor::startAtCurrentSettings() noexcept
{
    // As preparing with these settings would: a new input gain is held, not glided to (an
    // unchanged one glides in from silence as after any first preparation), and the mix starts
    // from its initial gains.
    if (inputGainChanged.load(std::memory_order_acquire))
    {
        applyPendingInputGain();
        inputGain.reset();
    }
    outputStages.resetMix(dryWet);
    stutterSync.updateStepLength();
}

void VortrelProcessor::takeValue(const VTParam::Spec& row, float value)
{
    using Route = VTParam::EngineTake::Route;
    const auto& take = row.take;
    switch (take.route)
    {
    case Route::setting:
        if (take.asIs != nullptr)
            (this->*take.asIs) = value;
        else if (take.onAboveHalf != nullptr)
            (this->*take.onAboveHalf) = isOn(value);
        else if (take.truncated != nullptr)
            (this->*take.truncated) = static_cast<int>(value);
        break;
    case Route::inputGainDb:
        pendingInputGainDb.store(value, std::memory_order_relaxed);
        inputGainChanged.store(true, std::memory_order_release);
        break;
    case Route::subdivision:
        stutterSync.setSubdivision(static_cast<int>(value));
        break;
    case Route::manualBpm:
        stutterSync.setManualBpm(value);
        break;
    }
}

void VortrelProcessor::applyPendingInputGain()
{
    if (inputGainChanged.exchange(false, std::memory_order_acquire))
        inputGain.setGainDecibels(pendingInputGainDb.load(std::memory_order_relaxed));
}

void VortrelProcessor::prepareToPlay(double sampleRate, int samplesPerBlock)
{
    loadMeasurer.reset(sampleRate, samplesPerBlock);

    // A change that arrived before this preparation already set the gain (it jumps without a ramp
    // before the first preparation); preparing then holds it, and the parameter's value glides on.
    applyPendingInputGain();
    inputGain.setRampDurationSeconds(INPUT_GAIN_RAMP_SECONDS);
    inputGain.prepare({sampleRate, static_cast<juce::uint32>(std::max(samplesPerBlock, 0)), MAX_CHANNELS});
    inputGainChanged.store(false, std::memory_order_relaxed);
    inputGain.setGainDecibels(rawValue(VTParam::INPUT_GAIN));

    if (dryBuffer.getNumChannels() != MAX_CHANNELS || dryBuffer.getNumSamples() != samplesPerBlock)
        dryBuffer.setSize(MAX_CHANNELS, std::max(samplesPerBlock, 0));

    chopperL.reset(sampleRate);
    chopperR.reset(sampleRate);

    // Every other parameter's current value, taken as a change would take it ("Input Gain" is set
    // above, without the hand-over).
    stutterSync.prepare(sampleRate);
    for (const auto& row : VTParam::TABLE)
        if (row.take.route != VTParam::EngineTake::Route::inputGainDb)
            takeValue(row, rawValue(row.id));
    stutterSync.updateStepLength();
    outputStages.resetMix(dryWet);
    currentSampleRate = sampleRate;

    transientDetector.reset();
    stutterSync.quantGateCount = 0;
    displayFeed.reset();
}

void VortrelProcessor::releaseResources()
{
    dryBuffer.setSize(0, 0);
}

void VortrelProcessor::copySettingsToChoppers()
{
    // Each setting is read once and the same value goes to both choppers.
    using Rule = VTParam::ChopperField::Rule;
    for (const auto& row : VTParam::TABLE)
    {
        const auto& to = row.chopper;
        const auto& take = row.take;
        switch (to.rule)
        {
        case Rule::none:
            break;
        case Rule::copy:
        case Rule::clampToRange:
            if (to.real != nullptr)
            {
                float value = (this->*take.asIs).load(std::memory_order_relaxed);
                if (to.rule == Rule::clampToRange)
                    value = std::clamp(value, row.minimum, row.maximum);
                chopperL.*to.real = chopperR.*to.real = value;
            }
            else if (to.whole != nullptr)
            {
                int value = (this->*take.truncated).load(std::memory_order_relaxed);
                if (to.rule == Rule::clampToRange)
                    value = std::clamp(value, static_cast<int>(row.minimum), static_cast<int>(row.maximum));
                chopperL.*to.whole = chopperR.*to.whole = value;
            }
            else
            {
                chopperL.*to.flag = chopperR.*to.flag = (this->*take.onAboveHalf).load(std::memory_order_relaxed);
            }
            break;
        case Rule::recordWhenOff:
            chopperL.*to.flag = chopperR.*to.flag = !(this->*take.onAboveHalf).load(std::memory_order_relaxed);
            break;
        case Rule::oneSlotWhenOn:
        {
            const bool on = (this->*take.onAboveHalf).load(std::memory_order_relaxed);
            chopperL.*to.whole = chopperR.*to.whole = on ? 1 : Chopper::maxSlots;
            break;
        }
        }
    }
}

double VortrelProcessor::readHostTempo()
{
    if (auto* host = getPlayHead())
        if (const auto position = host->getPosition())
            if (const auto bpm = position->getBpm())
                if (*bpm > 0.0)
                    return *bpm;
    return 0.0;
}

void VortrelProcessor::toggleFreezeFromMidi(const juce::MidiBuffer& midi, int from, int to)
{
    if (freezeParameter == nullptr)
        return;
    for (const auto event : midi)
    {
        if (event.samplePosition < from || event.samplePosition >= to || !isFreezeToggle(event))
            continue;
        if (!engineFollowsParameters.load(std::memory_order_relaxed) ||
            freezeFromMidiDeferred.load(std::memory_order_relaxed))
        {
            // No listener is called on the audio thread: the engine toggles here, and the host's
            // side takes the new state from takeFreezeFromMidi().
            const bool on = !freezeOn.load(std::memory_order_relaxed);
            freezeOn.store(on, std::memory_order_relaxed);
            freezeFromMidi.store(on ? 1 : 0, std::memory_order_release);
            continue;
        }
        // The listener sets `freezeOn` at once, so the toggle counts for this block already.
        freezeParameter->setValueNotifyingHost(isOn(freezeParameter->getValue()) ? 0.0f : 1.0f);
    }
}

void VortrelProcessor::processBlock(juce::AudioBuffer<float>& buffer, juce::MidiBuffer& midi)
{
    // The load measurer divides by the block length: an empty block would turn its figure into
    // NaN for good, so only blocks with samples are timed.
    std::optional<juce::AudioProcessLoadMeasurer::ScopedTimer> timer;
    if (buffer.getNumSamples() > 0)
        timer.emplace(loadMeasurer, buffer.getNumSamples());
    juce::ScopedNoDenormals noDenormals;

    const int numChannels = std::min(buffer.getNumChannels(), MAX_CHANNELS);
    const int numSamples = buffer.getNumSamples();
    const int pieceLimit = dryBuffer.getNumSamples();
    // Not prepared (or released): nothing is sized for audio yet.
    if (numChannels <= 0 || pieceLimit <= 0)
        return;

    float* channels[MAX_CHANNELS] = {};
    for (int c = 0; c < numChannels; ++c)
    {
        channels[c] = buffer.getWritePointer(c);
        silenceNonFinite(channels[c], numSamples);
    }

    const double hostTempo = readHostTempo();

    // Offline renders may hand over more than was prepared: work through it in prepared-size pieces.
    int start = 0;
    do
    {
        const int length = std::min(pieceLimit, numSamples - start);
        float* piece[MAX_CHANNELS] = {};
        for (int c = 0; c < numChannels; ++c)
            piece[c] = channels[c] + start;
        const int midiFrom = start == 0 ? std::numeric_limits<int>::min() : start;
        const int midiTo = start + length >= numSamples ? std::numeric_limits<int>::max() : start + length;
        processPiece(piece, numChannels, length, hostTempo, midi, midiFrom, midiTo);
        start += length;
    } while (start < numSamples);

    cpuLoadPercent.store(static_cast<float>(std::clamp(loadMeasurer.getLoadAsProportion(), 0.0, 1.0) * 100.0),
                         std::memory_order_relaxed);
}

template <int NumChannels, bool DetectTransients>
void VortrelProcessor::runSampleLoop(float* const* channels, int numSamples)
{
    // The clock and the detectors depend only on the input, so for a stretch of samples they run
    // first and note their requests per sample; each chopper then runs through the stretch in one go.
    constexpr int stretch = 256;
    std::uint8_t events[static_cast<size_t>(NumChannels)][static_cast<size_t>(stretch)];
    for (int start = 0; start < numSamples; start += stretch)
    {
        const int n = std::min(stretch, numSamples - start);
        // Most samples ask nothing: the events start empty and only requests and gate changes are
        // written.
        for (int c = 0; c < NumChannels; ++c)
            std::memset(events[c], 0, static_cast<size_t>(n));
        if (!DetectTransients && !stutterSync.isRunning())
        {
            // Nothing asks anything: the stopped clock would only hold its counter at 0.
            stutterSync.stepCounter = 0;
            chopperL.processBlock(channels[0] + start, n, events[0]);
            if constexpr (NumChannels == 2)
                chopperR.processBlock(channels[1] + start, n, events[1]);
            continue;
        }
        // The clock reports only its steps and where the gate changes; a gate setting equal to the
        // one a chopper already has changes nothing, so only changes are passed on.
        bool gate[2] = {chopperL.quantGateOpen, NumChannels == 2 ? chopperR.quantGateOpen : chopperL.quantGateOpen};
        StutterSync::Stretch clock(stutterSync);
        clock.run(
            n,
            [&](int i)
            {
                for (int c = 0; c < NumChannels; ++c)
                    events[c][i] |= Chopper::eventJumpRequest;
            },
            [&](int i, bool open)
            {
                for (int c = 0; c < NumChannels; ++c)
                    if (open != gate[c])
                    {
                        gate[c] = open;
                        events[c][i] |=
                            open ? Chopper::eventGateUpdate | Chopper::eventGateOpen : Chopper::eventGateUpdate;
                    }
            });
        clock.finish();
        if constexpr (DetectTransients)
        {
            const float* inputs[2] = {channels[0] + start, channels[NumChannels - 1] + start};
            std::uint8_t* out[2] = {events[0], events[NumChannels - 1]};
            transientDetector.processStretch(inputs, NumChannels, n, out, Chopper::eventJumpRequest);
        }

        chopperL.processBlock(channels[0] + start, n, events[0]);
        if constexpr (NumChannels == 2)
            chopperR.processBlock(channels[1] + start, n, events[1]);
    }
}

void VortrelProcessor::processPiece(float* const* channels, int numChannels, int numSamples, double hostTempo,
                                    const juce::MidiBuffer& midi, int midiFrom, int midiTo)
{
    toggleFreezeFromMidi(midi, midiFrom, midiTo);

    copySettingsToChoppers();
    const bool syncNow = syncOn.load(std::memory_order_relaxed);
    const float quantNow = quant.load(std::memory_order_relaxed);
    const float transNow = trans.load(std::memory_order_relaxed);

    stutterSync.beginBlock(hostTempo, syncNow, quantNow);

    for (int c = 0; c < numChannels; ++c)
        std::copy(channels[c], channels[c] + numSamples, dryBuffer.getWritePointer(c));

    applyPendingInputGain();
    // At a steady gain of exactly 1 the gain would multiply every sample by 1, which changes none.
    if (inputGain.isSmoothing() || !juce::exactlyEqual(inputGain.getGainLinear(), 1.0f))
    {
        juce::dsp::AudioBlock<float> block(channels, static_cast<size_t>(numChannels), static_cast<size_t>(numSamples));
        inputGain.process(juce::dsp::ProcessContextReplacing<float>(block));
    }

    displayFeed.captureDry(channels[0], numSamples);

    const bool detect = transNow > MIN_TRANS;
    if (detect)
        transientDetector.beginBlock(currentSampleRate, transNow);
    if (numChannels == 2)
        detect ? runSampleLoop<2, true>(channels, numSamples) : runSampleLoop<2, false>(channels, numSamples);
    else
        detect ? runSampleLoop<1, true>(channels, numSamples) : runSampleLoop<1, false>(channels, numSamples);
    chopperL.publishInfo();
    chopperR.publishInfo();

    const float driveNow = drive.load(std::memory_order_relaxed);
    for (int c = 0; c < numChannels; ++c)
        OutputStages::drive(channels[c], numSamples, driveNow);

    displayFeed.publish(channels[0], numSamples, chopperL.info.playSlot);

    outputStages.beginMix(dryWet.load(std::memory_order_relaxed));
    for (int c = 0; c < numChannels; ++c)
        outputStages.mixChannel(channels[c], dryBuffer.getReadPointer(c), numSamples);
    outputStages.endMix();

    for (int c = 0; c < numChannels; ++c)
        OutputStages::softClip(channels[c], numSamples);
}

juce::AudioProcessorEditor* VortrelProcessor::createEditor()
{
    return new VortrelEditor(*this, apvts);
}

void VortrelProcessor::getStateInformation(juce::MemoryBlock& destData)
{
    PluginState::write(apvts, presetManager, destData);
}

void VortrelProcessor::setStateInformation(const void* data, int sizeInBytes)
{
    PluginState::restore(apvts, presetManager, data, sizeInBytes);
}

juce::AudioProcessor* JUCE_CALLTYPE createPluginFilter()
{
    return new VortrelProcessor();
}
