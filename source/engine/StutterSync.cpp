/*
 * Computes the tempo clock's step length and keeps it current. Setters on any thread store the
 * tempo or note value and raise lengthStale. The audio thread's updateStepLength clears the flag
 * and recomputes samplesPerStep from the host or manual tempo; it runs from prepare, from
 * beginBlock, and from the Stretch whenever the flag is up.
 */
#include "engine/StutterSync.h"

#include <algorithm>

int StutterSync::stepLength(double rate, double bpm, int index)
{
    if (bpm <= 0.0 || rate <= 0.0)
        return 0;
    index = std::clamp(index, 0, NUM_SUBDIVISIONS - 1);
    // Sample rate times seconds per beat times beats per step: at 48000 Hz, 120 bpm and index 1
    // (0.5 beat), 48000 * 0.5 * 0.5 = 12000 samples.
    const double samples = rate * (1.0 / (bpm / 60.0)) * subdivRatios[index];
    // Truncated, and a result below 1 such as 0.4 becomes 1, so a running clock never gets a
    // length of 0.
    return std::max(1, static_cast<int>(samples));
}

void StutterSync::setSubdivision(int index)
{
    subdivIndex.store(std::clamp(index, 0, NUM_SUBDIVISIONS - 1), std::memory_order_relaxed);
    lengthStale.store(true, std::memory_order_release);
}

void StutterSync::setManualBpm(float bpm)
{
    manualBpm.store(static_cast<double>(bpm), std::memory_order_relaxed);
    lengthStale.store(true, std::memory_order_release);
}

void StutterSync::tapTempo(double nowMs)
{
    if (lastTapMs > 0.0 && nowMs - lastTapMs < TAP_TIMEOUT_MS)
    {
        // A 500 ms gap gives 60000 / 500 = 120 bpm; gaps under 250 ms or over 1500 ms clamp to 240
        // or 40.
        const double bpm = std::clamp(60000.0 / (nowMs - lastTapMs), MIN_TAP_BPM, MAX_TAP_BPM);
        manualBpm.store(bpm, std::memory_order_relaxed);
        lengthStale.store(true, std::memory_order_release);
    }
    // Kept even when it set no tempo, so a tap after a long pause starts a new pair.
    lastTapMs = nowMs;
}

void StutterSync::prepare(double newSampleRate)
{
    sampleRate = newSampleRate;
    updateStepLength();
}

void StutterSync::beginBlock(double hostTempo, bool syncOn, float quant)
{
    // The host tempo is used only with sync on and a tempo reported; otherwise the manual tempo is
    // used, and the last host tempo is kept.
    useHostBpm = syncOn && hostTempo > 0.0;
    if (useHostBpm)
        hostBpm = hostTempo;
    updateStepLength();

    blockSyncOn = syncOn;
    blockQuantOn = quant > 0.01f;
    // A quant of exactly 0.01 sets neither flag, so steps open no window and the gate stays shut
    // once its count is spent.
    blockQuantOff = quant < 0.01f;
    clockActive = blockQuantOn || syncOn;
}

void StutterSync::updateStepLength()
{
    // Cleared (acquiring the writers' values) before reading, so a change made while this runs
    // raises the flag again and is picked up at the next sample.
    lengthStale.exchange(false, std::memory_order_acquire);
    const double bpm = useHostBpm ? hostBpm : manualBpm.load(std::memory_order_relaxed);
    samplesPerStep = stepLength(sampleRate, bpm, subdivIndex.load(std::memory_order_relaxed));
}
