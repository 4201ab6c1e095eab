#pragma once

#include <atomic>
#include <cstdint>

#include "engine/Chopper.h"
#include "engine/DisplayFeed.h"
#include "engine/StutterSync.h"

// What the window sees of the running engine, and the one thing it does to it besides changing
// parameters (a TAP). Every call is safe on the message thread while the audio thread runs: each
// reads an atomic, a published snapshot or the display feed, whose one reader is the window's tick.
class EngineView
{
public:
    EngineView(const std::atomic<float>& cpuLoadPercent, DisplayFeed& displayFeed, const Chopper& leftChopper,
               const Chopper& rightChopper, StutterSync& stutterSync) noexcept
        : cpuLoad(cpuLoadPercent), feed(displayFeed), left(leftChopper), right(rightChopper), sync(stutterSync)
    {
    }

    // The share of the block's time the last blocks took, in percent.
    float cpuLoadPercent() const noexcept { return cpuLoad.load(std::memory_order_relaxed); }

    // Takes up to `maxCount` new scope samples, oldest first (see DisplayFeed::read).
    int takeDisplaySamples(float* wet, float* dry, std::uint8_t* slots, int maxCount)
    {
        return feed.read(wet, dry, slots, maxCount);
    }

    // The newest published state of each channel's slots.
    Chopper::SegmentInfo leftSegments() const noexcept { return left.getInfo(); }
    Chopper::SegmentInfo rightSegments() const noexcept { return right.getInfo(); }

    // A press of TAP at `nowMs`; gives the tempo the taps so far make, in BPM.
    double tapTempo(double nowMs)
    {
        sync.tapTempo(nowMs);
        return sync.manualBpm.load();
    }

private:
    const std::atomic<float>& cpuLoad;
    DisplayFeed& feed;
    const Chopper& left;
    const Chopper& right;
    StutterSync& sync;
};
