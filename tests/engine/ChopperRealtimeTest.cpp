#include "engine/Chopper.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <random>
#include <thread>
#include <vector>

// Counts every allocation this test program makes, so a test can show that a stretch of audio
// processing made none.
namespace
{
std::atomic<long> allocations{0};
}

void* operator new(std::size_t size)
{
    allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// GCC pairs the inlined replacement delete with a new expression and takes the free() for a mismatch.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
#endif

void operator delete(void* p) noexcept
{
    std::free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    std::free(p);
}

namespace
{
std::vector<float> noisySine(int n, std::uint32_t seed)
{
    std::mt19937 rng(seed);
    std::normal_distribution<float> noise(0.0f, 0.05f);
    std::vector<float> x((size_t)n);
    for (int i = 0; i < n; ++i)
        x[(size_t)i] = 0.4f * (float)std::sin(2.0 * 3.14159265358979 * 110.0 * i / 48000.0) + noise(rng);
    return x;
}

void makeBusy(Chopper& c)
{
    c.chaos = 1.0f;
    c.glitchProb = 0.5f;
    c.reverseProb = 0.5f;
    c.bitDepth = 8;
    c.holdSamples = 4;
    c.levelerAmount = 1.0f;
    c.quantAmount = 0.5f;
}
} // namespace

TEST(ChopperRealtime, ProcessingAndPublishingAllocateNothing)
{
    Chopper c;
    c.seed(21);
    c.reset(48000.0);
    makeBusy(c);
    const auto x = noisySine(5 * 48000, 22);

    const long before = allocations.load();
    float sum = 0.0f;
    for (size_t i = 0; i < x.size(); ++i)
    {
        c.triggerPending = i % 11025 == 0;
        sum += c.processSample(x[i]);
        if (i % 256 == 255)
        {
            c.publishInfo();
            sum += c.getInfo().recProgress;
        }
    }
    EXPECT_EQ(allocations.load() - before, 0);
    EXPECT_TRUE(std::isfinite(sum));

    // The counter does see allocations. (A new sample rate no longer shows it: the slot memory is
    // mapped from the system, not taken from the heap.)
    const std::vector<float> copy(x.begin(), x.end());
    EXPECT_GT(allocations.load() - before, 0);
    EXPECT_EQ(copy.size(), x.size());
}

TEST(ChopperRealtime, EditorReadsWholeSnapshotsWhileAudioRuns)
{
    Chopper c;
    c.seed(23);
    c.reset(48000.0);
    makeBusy(c);
    const auto x = noisySine(4 * 48000, 24);
    std::atomic<bool> done{false};

    std::thread audio(
        [&]
        {
            for (size_t i = 0; i < x.size(); ++i)
            {
                c.processSample(x[i]);
                if (i % 64 == 63)
                    c.publishInfo();
            }
            done.store(true, std::memory_order_release);
        });

    int reads = 0, bad = 0;
    bool finished = false;
    do
    {
        finished = done.load(std::memory_order_acquire);
        const auto info = c.getInfo();
        ++reads;
        bad += (info.playSlot < 0 || info.playSlot >= Chopper::maxSlots || info.recSlot < 0 ||
                info.recSlot >= Chopper::maxSlots || !(info.recProgress >= 0.0f))
                   ? 1
                   : 0;
    } while (!finished);
    audio.join();
    EXPECT_GT(reads, 0);
    EXPECT_EQ(bad, 0);
}
