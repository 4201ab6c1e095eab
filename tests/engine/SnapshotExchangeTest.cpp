#include "engine/Chopper.h"
#include "engine/SnapshotExchange.h"

#include "ChopperTestAccess.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <thread>
#include <vector>

namespace
{
// Every field derives from one counter, so a copy mixing two publishes shows at once.
Chopper::SegmentInfo infoFor(std::uint32_t k)
{
    Chopper::SegmentInfo info;
    info.playSlot = (int)k;
    info.recSlot = (int)(k * 7u);
    info.recProgress = (float)(k % 100000u);
    for (int s = 0; s < Chopper::maxSlots; ++s)
        for (int i = 0; i < Chopper::pictureSize; ++i)
            info.waveforms[s][i] = (float)((k + (std::uint32_t)(s * 32 + i)) % 1000000u);
    return info;
}

bool isWhole(const Chopper::SegmentInfo& info)
{
    const auto k = (std::uint32_t)info.playSlot;
    if (info.recSlot != (int)(k * 7u) || info.recProgress != (float)(k % 100000u))
        return false;
    for (int s = 0; s < Chopper::maxSlots; ++s)
        for (int i = 0; i < Chopper::pictureSize; ++i)
            if (info.waveforms[s][i] != (float)((k + (std::uint32_t)(s * 32 + i)) % 1000000u))
                return false;
    return true;
}
} // namespace

TEST(SnapshotExchange, ReaderOnlyEverGetsWholeSnapshotsInPublishOrder)
{
    SnapshotExchange<Chopper::SegmentInfo> exchange;
    constexpr std::uint32_t publishes = 200000;
    std::atomic<bool> done{false};
    exchange.publish(infoFor(0));

    std::thread writer(
        [&]
        {
            for (std::uint32_t k = 1; k <= publishes; ++k)
                exchange.publish(infoFor(k));
            done.store(true, std::memory_order_release);
        });

    std::uint32_t reads = 0, torn = 0, backwards = 0, last = 0;
    for (;;)
    {
        const bool finished = done.load(std::memory_order_acquire);
        const auto copy = exchange.read();
        ++reads;
        torn += isWhole(copy) ? 0u : 1u;
        const auto k = (std::uint32_t)copy.playSlot;
        backwards += k < last ? 1u : 0u;
        last = k;
        if (finished)
            break;
    }
    writer.join();

    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(backwards, 0u);
    EXPECT_EQ(last, publishes);
    EXPECT_GT(reads, 1u);
    EXPECT_EQ(exchange.publishCount(), publishes + 1);
}

TEST(SnapshotExchange, StartsAsAZeroedValue)
{
    SnapshotExchange<Chopper::SegmentInfo> exchange;
    const auto info = exchange.read();
    EXPECT_EQ(info.playSlot, 0);
    EXPECT_EQ(info.recSlot, 0);
    EXPECT_EQ(info.waveforms[15][31], 0.0f);
    EXPECT_EQ(exchange.publishCount(), 0u);
}

// Partial publishes: each one changes the slot numbers and one picture row, and hands over only
// those bytes. Row r of a snapshot whose playSlot is k must hold what the last publish at or
// before k that touched row r wrote, so a reader can check every copy for wholeness.
TEST(SnapshotExchange, PartialPublishesAreReadWhole)
{
    using Info = Chopper::SegmentInfo;
    using Range = SnapshotExchange<Info>::ByteRange;
    auto rowValue = [](std::uint32_t k, int i) { return (float)((k * 31u + (std::uint32_t)i) % 1000003u); };
    auto wholeAt = [&](const Info& info)
    {
        const auto k = (std::uint32_t)info.playSlot;
        if (info.recSlot != (int)(k * 3u))
            return false;
        for (int r = 0; r < Chopper::maxSlots; ++r)
        {
            // The last publish at or before k that drew row r (none yet: the row is still zero).
            const std::uint32_t back = (k + Chopper::maxSlots - (std::uint32_t)r) % Chopper::maxSlots;
            for (int i = 0; i < Chopper::pictureSize; ++i)
            {
                const float expected = k >= back ? rowValue(k - back, i) : 0.0f;
                if (info.waveforms[r][i] != expected)
                    return false;
            }
        }
        return true;
    };

    SnapshotExchange<Info> exchange;
    constexpr std::uint32_t publishes = 100000;
    std::atomic<bool> done{false};
    std::thread writer(
        [&]
        {
            Info working{};
            for (std::uint32_t k = 0; k <= publishes; ++k)
            {
                const int row = (int)(k % Chopper::maxSlots);
                working.playSlot = (int)k;
                working.recSlot = (int)(k * 3u);
                for (int i = 0; i < Chopper::pictureSize; ++i)
                    working.waveforms[row][i] = rowValue(k, i);
                const Range ranges[] = {{0, offsetof(Info, waveforms)},
                                        {offsetof(Info, waveforms) + sizeof(working.waveforms[0]) * (size_t)row,
                                         sizeof(working.waveforms[0])}};
                if (k == 0)
                    exchange.publish(working);
                else
                    exchange.publishRanges(working, ranges, 2);
            }
            done.store(true, std::memory_order_release);
        });

    std::uint32_t torn = 0, last = 0;
    for (;;)
    {
        const bool finished = done.load(std::memory_order_acquire);
        const bool published = exchange.publishCount() > 0;
        const auto copy = exchange.read();
        if (published)
            torn += wholeAt(copy) ? 0u : 1u;
        last = (std::uint32_t)copy.playSlot;
        if (finished)
            break;
    }
    writer.join();

    EXPECT_EQ(torn, 0u);
    EXPECT_EQ(last, publishes);
    EXPECT_TRUE(wholeAt(exchange.read()));
}

// Ranges of every alignment and length (from part of one word to many, up to the short last word of
// the snapshot), alone, side by side, overlapping and apart: after each partial publish the reader
// gets exactly what a whole publish of the same value would give.
TEST(SnapshotExchange, PartialPublishEqualsAWholeOne)
{
    using Info = Chopper::SegmentInfo;
    using Range = SnapshotExchange<Info>::ByteRange;
    constexpr std::size_t size = sizeof(Info);
    std::vector<std::vector<Range>> cases = {
        {{0, 1}},
        {{size - 1, 1}},
        {{0, size}},
        {{12, 128}, {140, 128}, {268, 128}},
        {{0, 12}, {12, 2048}},
        {{0, 12}, {396, 128}, {1164, 256}},
        {{7, 2}, {9, 30}, {39, 1}},
        {{100, 50}, {120, 80}},
        {{3, 5}, {16, 0}, {size - 9, 9}},
    };
    // One range of each length from a part-word to twenty words, at offsets of every residue.
    for (std::size_t words = 0; words <= 20; ++words)
        cases.push_back({{(words * 13) % 8 + 8 * words, 8 * words + words % 3 + 1}});

    SnapshotExchange<Info> exchange;
    unsigned char bytes[size];
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = (unsigned char)(i * 7u + 1u);
    Info value;
    std::memcpy(&value, bytes, size);
    exchange.publish(value);

    unsigned char round = 0;
    for (const auto& ranges : cases)
    {
        ++round;
        for (const auto& r : ranges)
            for (std::size_t i = r.offset; i < r.offset + r.size; ++i)
                bytes[i] = (unsigned char)(bytes[i] + round * 31u + 1u);
        std::memcpy(&value, bytes, size);
        exchange.publishRanges(value, ranges.data(), ranges.size());

        const auto got = exchange.read();
        EXPECT_EQ(std::memcmp(&got, &value, size), 0) << "case " << (int)round;
    }
}

// A publish hands over the pictures marked as redrawn, in rows of neighbouring slots: after each
// pattern of marks the published snapshot is the working one, whatever the rows look like.
TEST(Chopper, PublishedInfoHoldsEveryMarkedPicture)
{
    Chopper c;
    const std::uint32_t patterns[] = {0x0000u, 0x0001u, 0x8000u, 0x0002u, 0xffffu, 0x5555u, 0xaaaau,
                                      0x0ff0u, 0x8001u, 0x7ffeu, 0x0006u, 0xc003u, ~0u};
    float value = 1.0f;
    for (const auto pattern : patterns)
    {
        c.info.playSlot = (c.info.playSlot + 1) % Chopper::maxSlots;
        for (int slot = 0; slot < Chopper::maxSlots; ++slot)
            if ((pattern >> slot) & 1u)
                for (auto& point : c.info.waveforms[slot])
                    point = (value += 1.0f);
        ChopperTestAccess::markPicturesChanged(c, pattern);
        c.publishInfo();
        const auto published = c.getInfo();
        EXPECT_EQ(std::memcmp(&published, &c.info, sizeof(Chopper::SegmentInfo)), 0) << std::hex << pattern;
    }
}
