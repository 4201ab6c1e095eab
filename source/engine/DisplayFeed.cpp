/*
 * Carries blocks of wet output, the matching dry input and the playing slot from the audio thread
 * to a reader, through rings of atomics indexed by free-running 32-bit counters. captureDry()
 * keeps a block's dry input, which the next publish() pairs entry by entry with the wet samples.
 * publish() first raises scopeWriteStart to the end of the region it will overwrite, then writes
 * the entries, then releases scopeWriteCount. read() copies up to the published count, then drops
 * the copied entries that scopeWriteStart shows the writer may have reached.
 */
#include "engine/DisplayFeed.h"

#include <algorithm>

DisplayFeed::DisplayFeed()
{
    reset();
}

void DisplayFeed::reset()
{
    for (int j = 0; j < RING_SIZE; ++j)
    {
        scopeWet[j].store(0.0f, std::memory_order_release);
        scopeDry[j].store(0.0f, std::memory_order_relaxed);
        scopeSlots[j].store(0, std::memory_order_relaxed);
        dryCapture[j] = 0.0f;
    }
    scopeWriteStart.store(0, std::memory_order_relaxed);
    scopeReadCount.store(0, std::memory_order_relaxed);
    // The write count goes last, with release, so a reader that acquires it also sees the zeroed
    // entries.
    scopeWriteCount.store(0, std::memory_order_release);
}

void DisplayFeed::captureDry(const float* samples, int numSamples)
{
    // A block longer than the ring keeps only its first RING_SIZE samples; a negative count copies
    // nothing.
    const int n = std::clamp(numSamples, 0, RING_SIZE);
    std::copy(samples, samples + n, dryCapture);
}

void DisplayFeed::publish(const float* wet, int numSamples, int playSlot)
{
    const int n = std::clamp(numSamples, 0, RING_SIZE);
    // Only the slot's low four bits are kept, so the stored value is 0 to 15.
    const auto slot = static_cast<uint8_t>(playSlot & 0x0f);
    const uint32_t start = scopeWriteCount.load(std::memory_order_relaxed);

    // Raised before any entry is touched, so a reader that checks it after copying learns this
    // write may have overwritten entries from start + n - RING_SIZE onward.
    scopeWriteStart.store(start + static_cast<uint32_t>(n), std::memory_order_relaxed);

    // At most two runs: to the ring's end, then on from its start.
    const int first = static_cast<int>(start & RING_MASK);
    // With first three short of the ring's end and n = 5, three entries go at the end and two go
    // at indices 0 and 1.
    const int toEnd = std::min(n, RING_SIZE - first);
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC unroll 4
#endif
    for (int i = 0; i < toEnd; ++i)
    {
        scopeWet[first + i].store(wet[i], std::memory_order_release);
        scopeDry[first + i].store(dryCapture[i], std::memory_order_release);
        scopeSlots[first + i].store(slot, std::memory_order_release);
    }
    for (int i = toEnd; i < n; ++i)
    {
        scopeWet[i - toEnd].store(wet[i], std::memory_order_release);
        scopeDry[i - toEnd].store(dryCapture[i], std::memory_order_release);
        scopeSlots[i - toEnd].store(slot, std::memory_order_release);
    }
    // Stored only after all entries, with release, so an acquire of the count makes them visible.
    scopeWriteCount.store(start + static_cast<uint32_t>(n), std::memory_order_release);
}

int DisplayFeed::read(float* wet, float* dry, uint8_t* slots, int maxCount)
{
    const uint32_t written = scopeWriteCount.load(std::memory_order_acquire);
    uint32_t from = scopeReadCount.load(std::memory_order_relaxed);
    // The signed difference keeps the count right when the 32-bit counters wrap past zero.
    const auto available = static_cast<int32_t>(written - from);
    if (available <= 0 || maxCount <= 0)
        return 0;

    // More than a ring behind: everything older than the last RING_SIZE entries is gone.
    if (available > RING_SIZE)
        from = written - RING_SIZE;
    const int count = std::min({static_cast<int>(written - from), maxCount, RING_SIZE});

    for (int i = 0; i < count; ++i)
    {
        const uint32_t j = (from + static_cast<uint32_t>(i)) & RING_MASK;
        wet[i] = scopeWet[j].load(std::memory_order_acquire);
        dry[i] = scopeDry[j].load(std::memory_order_acquire);
        slots[i] = scopeSlots[j].load(std::memory_order_acquire);
    }

    // Entries the writer may have reached while they were being copied are not handed out. Had a
    // copied entry come from a write in progress, its acquire load makes that write's start visible.
    const uint32_t oldestValid = scopeWriteStart.load(std::memory_order_relaxed) - RING_SIZE;
    // Entries before oldestValid may have been overwritten: if scopeWriteStart is from + RING_SIZE
    // + 3, the first three copied entries are dropped and the rest move to the front.
    const auto stale = static_cast<int32_t>(oldestValid - from);
    const int dropped = std::clamp(static_cast<int>(stale), 0, count);
    if (dropped > 0)
    {
        std::copy(wet + dropped, wet + count, wet);
        std::copy(dry + dropped, dry + count, dry);
        std::copy(slots + dropped, slots + count, slots);
    }

    // The read count moves past the dropped entries too, since they are gone from the ring.
    scopeReadCount.store(from + static_cast<uint32_t>(count), std::memory_order_release);
    return count - dropped;
}
