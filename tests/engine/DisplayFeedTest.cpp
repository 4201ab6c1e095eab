/*
 * Tests the display feed, a ring that the audio side fills through captureDry and then publish,
 * and that a display reader drains with read while scopeWriteCount and scopeReadCount track both
 * sides. The helpers write samples tagged with their running index and check that each read hands
 * back a run of consecutive indices in order. The cases cover an empty feed, a block longer than
 * the ring, slot numbers, the read limit, a reader left far behind, 32-bit count wrap, reset, and
 * a writer and reader on separate threads.
 */
#include "engine/DisplayFeed.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace
{
// Feeds blocks whose wet and dry samples carry their running sample index, so a reader can tell
// exactly which samples it got.
struct IndexedWriter
{
    DisplayFeed& feed;
    uint32_t next = 0;

    // Publishes n samples tagged with the indices next to next + n - 1, all under one slot, and
    // then moves next past them.
    void block(int n, int slot = 0)
    {
        std::vector<float> wet(static_cast<size_t>(n)), dry(static_cast<size_t>(n));
        for (int i = 0; i < n; ++i)
        {
            // Masking to 24 bits keeps each tag an exact float, since floats hold every integer
            // below 2^24 exactly; this keeps the readers' equality checks and their "+ 1.0f"
            // checks exact.
            wet[static_cast<size_t>(i)] = static_cast<float>((next + static_cast<uint32_t>(i)) & 0xffffff);
            // The dry tag is the negated wet tag, so a reader can tell whether the wet and dry it
            // got come from the same entry.
            dry[static_cast<size_t>(i)] = -wet[static_cast<size_t>(i)];
        }
        // The dry samples are captured before publish, so publish can pair them with this block's
        // wet samples.
        feed.captureDry(dry.data(), n);
        feed.publish(wet.data(), n, slot);
        next += static_cast<uint32_t>(n);
    }
};

// Holds one read's output, cut to the number of samples the read returned.
struct ReadResult
{
    std::vector<float> wet, dry;
    std::vector<uint8_t> slots;
};

// Offers buffers of limit samples to read and then shrinks all three to the count it returned, so
// an empty result means nothing was waiting.
ReadResult readUpTo(DisplayFeed& feed, int limit)
{
    ReadResult r;
    r.wet.resize(static_cast<size_t>(limit));
    r.dry.resize(static_cast<size_t>(limit));
    r.slots.resize(static_cast<size_t>(limit));
    const int n = feed.read(r.wet.data(), r.dry.data(), r.slots.data(), limit);
    r.wet.resize(static_cast<size_t>(n));
    r.dry.resize(static_cast<size_t>(n));
    r.slots.resize(static_cast<size_t>(n));
    return r;
}

// ASSERT_EQ on the size comes first, so a short read stops the check before the loop indexes past
// the end; a count of 0 checks only for an empty read.
void expectIndices(const ReadResult& r, uint32_t first, size_t count)
{
    ASSERT_EQ(r.wet.size(), count);
    for (size_t i = 0; i < count; ++i)
    {
        ASSERT_EQ(r.wet[i], static_cast<float>((first + i) & 0xffffff)) << i;
        ASSERT_EQ(r.dry[i], -r.wet[i]) << i;
    }
}
} // namespace

TEST(DisplayFeed, NewFeedIsEmpty)
{
    auto feed = std::make_unique<DisplayFeed>();
    EXPECT_EQ(feed->scopeWriteCount.load(), 0u);
    EXPECT_EQ(feed->scopeReadCount.load(), 0u);
    for (int j = 0; j < DisplayFeed::RING_SIZE; ++j)
    {
        ASSERT_EQ(feed->scopeWet[j].load(), 0.0f);
        ASSERT_EQ(feed->scopeDry[j].load(), 0.0f);
        ASSERT_EQ(feed->scopeSlots[j].load(), 0);
    }
    // A reader on a new feed finds nothing to read.
    EXPECT_TRUE(readUpTo(*feed, 2048).wet.empty());
}

TEST(DisplayFeed, BlockOf8192PublishesItsFirst4096)
{
    auto feed = std::make_unique<DisplayFeed>();
    std::vector<float> wet(8192), dry(8192);
    for (int i = 0; i < 8192; ++i)
    {
        wet[static_cast<size_t>(i)] = static_cast<float>(i);
        dry[static_cast<size_t>(i)] = static_cast<float>(-i);
    }
    feed->captureDry(dry.data(), 8192);
    feed->publish(wet.data(), 8192, 5);
    // The write count moves by 4096, not 8192, so only the first ring's worth of the block is
    // published.
    EXPECT_EQ(feed->scopeWriteCount.load(), 4096u);
    for (int j = 0; j < 4096; ++j)
    {
        ASSERT_EQ(feed->scopeWet[j].load(), static_cast<float>(j));
        ASSERT_EQ(feed->scopeDry[j].load(), static_cast<float>(-j));
        ASSERT_EQ(feed->scopeSlots[j].load(), 5);
    }
}

TEST(DisplayFeed, SlotNumberKeepsItsLowFourBits)
{
    auto feed = std::make_unique<DisplayFeed>();
    IndexedWriter writer{*feed};
    // Slot 17 comes back as 1 (17 & 0xf), and slot 15 comes back unchanged.
    writer.block(10, 17);
    writer.block(10, 15);
    const auto r = readUpTo(*feed, 100);
    ASSERT_EQ(r.slots.size(), 20u);
    for (size_t i = 0; i < 20; ++i)
        EXPECT_EQ(r.slots[i], i < 10 ? 1 : 15);
}

TEST(DisplayFeed, ReaderTakesAtMostItsLimitInOrder)
{
    auto feed = std::make_unique<DisplayFeed>();
    IndexedWriter writer{*feed};
    writer.block(1000);
    writer.block(2000);
    expectIndices(readUpTo(*feed, 2048), 0, 2048);
    EXPECT_EQ(feed->scopeReadCount.load(), 2048u);
    // 3000 samples were written and 2048 of them were taken, so this read gets the 952 that
    // remain, starting at index 2048.
    expectIndices(readUpTo(*feed, 2048), 2048, 952);
    EXPECT_TRUE(readUpTo(*feed, 2048).wet.empty());
}

TEST(DisplayFeed, ReaderFarBehindSkipsToTheOldestValidEntry)
{
    auto feed = std::make_unique<DisplayFeed>();
    IndexedWriter writer{*feed};
    expectIndices(readUpTo(*feed, 2048), 0, 0);
    writer.block(100);
    expectIndices(readUpTo(*feed, 2048), 0, 100);

    // 12288 more samples while nobody reads: only the last 4096 are still in the ring.
    for (int b = 0; b < 3; ++b)
        writer.block(4096);
    // After 100 + 12288 = 12388 writes, the oldest entry left is 12388 - 4096 = 8292, and the
    // reader jumps there instead of reading entries that have been overwritten.
    expectIndices(readUpTo(*feed, 2048), 100 + 8192, 2048);
    expectIndices(readUpTo(*feed, 2048), 100 + 8192 + 2048, 2048);
    EXPECT_TRUE(readUpTo(*feed, 2048).wet.empty());
    EXPECT_EQ(feed->scopeReadCount.load(), feed->scopeWriteCount.load());

    // Exactly one ring behind is still whole.
    writer.block(4096);
    // The reader sits at 12388 and the writer is at 16484, exactly 4096 ahead, so the whole block
    // from 12388 still reads back.
    expectIndices(readUpTo(*feed, 4096), 100 + 12288, 4096);
}

TEST(DisplayFeed, CountsWrapAt32Bits)
{
    auto feed = std::make_unique<DisplayFeed>();
    // The start is 1501 below 2^32, so the 3000-sample block takes the write count across zero to
    // 1499.
    const uint32_t start = 0xffffffffu - 1500u;
    feed->scopeWriteCount = start;
    feed->scopeReadCount = start;
    IndexedWriter writer{*feed, start};
    writer.block(3000);
    EXPECT_EQ(feed->scopeWriteCount.load(), start + 3000u);
    expectIndices(readUpTo(*feed, 2048), start, 2048);
    expectIndices(readUpTo(*feed, 2048), start + 2048u, 952);

    // Far behind across the wrap as well.
    for (int b = 0; b < 3; ++b)
        writer.block(2000);
    // Across the wrap, 6000 unread samples exceed the ring, so reading starts 4096 behind the
    // write count.
    expectIndices(readUpTo(*feed, 4096), start + 3000u + 6000u - 4096u, 4096);
}

TEST(DisplayFeed, ResetClearsCountsAndRings)
{
    auto feed = std::make_unique<DisplayFeed>();
    // Starting the tags at 1 and using slot 3 makes every ring entry that the 5000-sample block
    // touches nonzero, so a reset that left any entry in place would fail.
    IndexedWriter writer{*feed, 1};
    writer.block(5000, 3);
    readUpTo(*feed, 100);
    feed->reset();
    EXPECT_EQ(feed->scopeWriteCount.load(), 0u);
    EXPECT_EQ(feed->scopeReadCount.load(), 0u);
    for (int j = 0; j < DisplayFeed::RING_SIZE; ++j)
    {
        ASSERT_EQ(feed->scopeWet[j].load(), 0.0f);
        ASSERT_EQ(feed->scopeDry[j].load(), 0.0f);
        ASSERT_EQ(feed->scopeSlots[j].load(), 0);
        ASSERT_EQ(feed->dryCapture[j], 0.0f);
    }
}

// A writer on one thread and a slow, irregular reader on another: whatever the reader gets is
// consecutive, in order, never older than what it had before, and never an overwritten entry.
// (Built with ThreadSanitizer this also checks the hand-over.)
TEST(DisplayFeed, ConcurrentReaderOnlySeesCurrentEntriesInOrder)
{
    auto feed = std::make_unique<DisplayFeed>();
    std::atomic<bool> done{false};
    // 6,000,000 is below 2^24, so the masked tags never wrap and must keep rising by exactly one.
    constexpr uint32_t total = 6'000'000;

    std::thread audio(
        [&]
        {
            IndexedWriter writer{*feed};
            std::mt19937 rng(1234);
            std::uniform_int_distribution<int> size(1, 4096);
            // Block sizes go up to 4096, so the final block can overshoot total, and every block
            // fits within the ring.
            while (writer.next < total)
                writer.block(size(rng), static_cast<int>(writer.next & 0xf));
            done = true;
        });

    std::mt19937 rng(99);
    std::uniform_int_distribution<int> limit(1, 2048);
    std::vector<float> wet(2048), dry(2048);
    std::vector<uint8_t> slots(2048);
    // Starting at -1 lets the first entry, tag 0, pass the "went back" check.
    double last = -1.0;
    long long got = 0;
    std::string fault;
    // Once the writer is done, the reader keeps draining until the two counts meet, so the last
    // check sees the final entry.
    while (fault.empty() && (!done || feed->scopeReadCount.load() != feed->scopeWriteCount.load()))
    {
        const int n = feed->read(wet.data(), dry.data(), slots.data(), limit(rng));
        for (int i = 0; i < n && fault.empty(); ++i)
        {
            const auto k = static_cast<size_t>(i);
            if (dry[k] != -wet[k])
                fault = "wet and dry of one entry disagree";
            else if (i > 0 && wet[k] != wet[k - 1] + 1.0f)
                fault = "entries not consecutive: " + std::to_string(wet[k - 1]) + " then " + std::to_string(wet[k]);
        }
        if (n > 0 && fault.empty())
        {
            // A read may skip entries after falling behind, but it must never begin at or before
            // the last tag it already took.
            if (wet[0] <= last)
                fault = "went back from " + std::to_string(last) + " to " + std::to_string(wet[0]);
            last = wet[static_cast<size_t>(n - 1)];
            got += n;
        }
    }
    audio.join();
    ASSERT_EQ(fault, "");
    EXPECT_GT(got, 0);
    // The reader has drained everything, so the last tag it saw is the final index written, which
    // is write count minus 1.
    EXPECT_EQ(last, static_cast<double>(feed->scopeWriteCount.load() - 1u));
}
