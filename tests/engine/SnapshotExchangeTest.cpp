#include "engine/Chopper.h"
#include "engine/SnapshotExchange.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <thread>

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
