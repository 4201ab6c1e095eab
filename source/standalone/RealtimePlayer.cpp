#include "standalone/RealtimePlayer.h"

#include <algorithm>
#include <thread>

RealtimePlayer::~RealtimePlayer()
{
    setProcessor(nullptr);
}

void RealtimePlayer::detach() noexcept
{
    // The audio thread marks a block before it looks at `playing`, and this side clears `playing`
    // before it looks at the mark (both sequentially consistent): a block either sees no processor or
    // is waited for here.
    playing.store(nullptr);
    while (inBlock.load())
        std::this_thread::yield();
}

void RealtimePlayer::setProcessor(juce::AudioProcessor* processorToPlay)
{
    detach();
    if (processor != nullptr && blockSize > 0)
        processor->releaseResources();
    processor = processorToPlay;
    if (processor != nullptr && blockSize > 0)
    {
        prepareProcessor();
        playing.store(processor);
    }
}

void RealtimePlayer::prepare(double sampleRate, int maximumBlockSize)
{
    detach();
    rate = sampleRate;
    blockSize = std::max(1, maximumBlockSize);
    if (processor != nullptr)
    {
        prepareProcessor();
        playing.store(processor);
    }
}

void RealtimePlayer::release()
{
    detach();
    if (processor != nullptr && blockSize > 0)
        processor->releaseResources();
    blockSize = 0;
}

void RealtimePlayer::prepareProcessor()
{
    processorIns = processor->getTotalNumInputChannels();
    processorOuts = processor->getTotalNumOutputChannels();
    processor->setPlayConfigDetails(processorIns, processorOuts, rate, blockSize);
    processor->setProcessingPrecision(juce::AudioProcessor::singlePrecision);
    processor->prepareToPlay(rate, blockSize);
    work.setSize(std::max({1, processorIns, processorOuts}), blockSize);
    // Room for a block's MIDI: an event takes its time, its size and its bytes.
    midi.ensureSize(MAX_EVENTS * (sizeof(int) + sizeof(juce::uint16) + 3));
}

void RealtimePlayer::audioDeviceAboutToStart(juce::AudioIODevice* device)
{
    prepare(device->getCurrentSampleRate(), device->getCurrentBufferSizeSamples());
}

void RealtimePlayer::audioDeviceStopped()
{
    release();
}

void RealtimePlayer::handleIncomingMidiMessage(juce::MidiInput*, const juce::MidiMessage& message)
{
    const int size = message.getRawDataSize();
    if (size <= 0 || size > 3)
        return;
    const auto scope = waitingFifo.write(1);
    if (scope.blockSize1 + scope.blockSize2 == 0)
        return; // the audio thread has not taken the queue for a long while
    auto& slot = waiting[(size_t)(scope.blockSize1 > 0 ? scope.startIndex1 : scope.startIndex2)];
    std::copy_n(message.getRawData(), size, slot.bytes);
    slot.size = size;
}

void RealtimePlayer::midiInCycle(const juce::uint8* data, int size, int frame) noexcept
{
    if (cycleCount >= MAX_EVENTS || size <= 0 || size > 3)
        return;
    auto& slot = cycleEvents[(size_t)cycleCount++];
    std::copy_n(data, size, slot.bytes);
    slot.size = size;
    slot.frame = frame;
}

void RealtimePlayer::collectMidi(int numSamples) noexcept
{
    midi.clear();
    int count = 0;
    // What waited from other inputs first, then the cycle's own: at one frame, in arrival order.
    const auto scope = waitingFifo.read(waitingFifo.getNumReady());
    scope.forEach(
        [this, &count](int index)
        {
            const auto& event = waiting[(size_t)index];
            if (count++ < MAX_EVENTS)
                midi.addEvent(event.bytes, event.size, 0);
        });
    for (int i = 0; i < cycleCount && count < MAX_EVENTS; ++i, ++count)
    {
        const auto& event = cycleEvents[(size_t)i];
        midi.addEvent(event.bytes, event.size, juce::jlimit(0, numSamples - 1, event.frame));
    }
    cycleCount = 0;
}

void RealtimePlayer::audioDeviceIOCallbackWithContext(const float* const* inputs, int numInputs, float* const* outputs,
                                                      int numOutputs, int numSamples,
                                                      const juce::AudioIODeviceCallbackContext&)
{
    inBlock.store(true);
    auto* const p = playing.load();
    if (p == nullptr || numSamples <= 0)
    {
        // Nothing to play: the MIDI that came meanwhile is let go, not played late.
        cycleCount = 0;
        waitingFifo.read(waitingFifo.getNumReady());
        for (int ch = 0; ch < numOutputs; ++ch)
            if (outputs[ch] != nullptr)
                juce::FloatVectorOperations::clear(outputs[ch], std::max(0, numSamples));
        inBlock.store(false);
        return;
    }

    collectMidi(std::min(numSamples, blockSize));
    const bool muted = inputMuted != nullptr && inputMuted->load(std::memory_order_relaxed);
    const int channels = work.getNumChannels();
    // A device that hands over more than it said it would is played in blocks of the prepared size;
    // the MIDI goes with the first.
    for (int start = 0; start < numSamples; start += blockSize)
    {
        const int length = std::min(blockSize, numSamples - start);
        work.setSize(channels, length, false, false, true);
        for (int ch = 0; ch < channels; ++ch)
        {
            auto* const to = work.getWritePointer(ch);
            // A single input feeds every input of the processor, as the framework's player does.
            const float* from = nullptr;
            if (!muted && ch < processorIns)
                from = numInputs == 1 ? inputs[0] : (ch < numInputs ? inputs[ch] : nullptr);
            if (from != nullptr)
                juce::FloatVectorOperations::copy(to, from + start, length);
            else
                juce::FloatVectorOperations::clear(to, length);
        }
        p->processBlock(work, midi);
        midi.clear();
        for (int ch = 0; ch < numOutputs; ++ch)
        {
            if (outputs[ch] == nullptr)
                continue;
            if (ch < processorOuts)
                juce::FloatVectorOperations::copy(outputs[ch] + start, work.getReadPointer(ch), length);
            else
                juce::FloatVectorOperations::clear(outputs[ch] + start, length);
        }
    }
    inBlock.store(false);
}
