#pragma once

#include <atomic>
#include <cstdint>

// The one-way path from the audio thread to the editor: rings of wet samples, dry samples and
// playing slots, one entry per sample, with running counts.
//
// Hand-over (one writer, one reader, no lock): the writer raises `scopeWriteStart` to the count it
// is about to reach, writes the entries (release), then stores `scopeWriteCount` (release). The
// reader loads `scopeWriteCount` (acquire), copies the entries (acquire), then reads
// `scopeWriteStart`: any entry older than `scopeWriteStart` - RING_SIZE may have been overwritten
// during the copy and is dropped. Counts are
// 32-bit and wrap; differences are taken as signed 32-bit values. Only the reader writes
// `scopeReadCount`.
class DisplayFeed
{
public:
    static constexpr int RING_SIZE = 4096;
    static constexpr uint32_t RING_MASK = RING_SIZE - 1;

    std::atomic<float> scopeWet[RING_SIZE];
    std::atomic<float> scopeDry[RING_SIZE];
    std::atomic<uint8_t> scopeSlots[RING_SIZE];
    std::atomic<uint32_t> scopeWriteCount{0};
    std::atomic<uint32_t> scopeReadCount{0};
    // The block's channel 0 after the input gain; audio thread only.
    float dryCapture[RING_SIZE] = {};

    DisplayFeed();

    // Preparation (no audio, no reader running): counts to 0, rings and capture cleared.
    void reset();

    // Audio thread: keeps the first min(n, RING_SIZE) samples of the block's dry channel 0.
    void captureDry(const float* samples, int numSamples);

    // Audio thread, once per block: appends min(n, RING_SIZE) wet samples with the captured dry
    // ones, all marked with `playSlot` (low 4 bits). Later samples of a longer block are dropped.
    void publish(const float* wet, int numSamples, int playSlot);

    // Reader thread: takes up to `maxCount` new entries, oldest first, into the given arrays and
    // returns how many. A reader that fell more than a ring behind skips to the oldest entry still
    // valid; entries overwritten while being copied are dropped, so all returned entries are
    // current and consecutive.
    int read(float* wet, float* dry, uint8_t* slots, int maxCount);

private:
    std::atomic<uint32_t> scopeWriteStart{0};
};
