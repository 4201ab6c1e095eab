#pragma once

#include <cstddef>

// A block of floats that reads as zero without having been written: the pages come from the system
// untouched, and each is committed only when something is first written to it. An instance's slot
// memory is sized for the longest segment but holds, in ordinary audio, a few milliseconds per
// slot; this way it costs memory only for what it records.
class ZeroPages
{
public:
    ZeroPages() = default;
    ~ZeroPages() { release(); }
    ZeroPages(const ZeroPages&) = delete;
    ZeroPages& operator=(const ZeroPages&) = delete;

    // Replaces the block with `count` zero floats. Throws std::bad_alloc when the system has no
    // room for them, leaving the block as it was.
    void allocate(std::size_t count);

    float* data() noexcept { return block; }
    const float* data() const noexcept { return block; }
    std::size_t size() const noexcept { return count; }

private:
    void release() noexcept;

    float* block = nullptr;
    std::size_t count = 0;
};
