#include "engine/ZeroPages.h"

#include <new>

#if defined(__unix__) || defined(__APPLE__)
#include <sys/mman.h>
#define VORTREL_ZERO_PAGES_MMAP 1
#else
#include <cstdlib>
#endif

namespace
{
// An anonymous private mapping is zero and uncommitted until touched. (A large calloc often is too,
// but not reliably: once freed blocks of that size are kept in the heap, calloc clears them.)
float* take(std::size_t bytes)
{
#if VORTREL_ZERO_PAGES_MMAP
    void* p = ::mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<float*>(p);
#else
    return static_cast<float*>(std::calloc(bytes, 1));
#endif
}

void give(float* block, std::size_t bytes) noexcept
{
#if VORTREL_ZERO_PAGES_MMAP
    ::munmap(block, bytes);
#else
    (void)bytes;
    std::free(block);
#endif
}
} // namespace

void ZeroPages::allocate(std::size_t newCount)
{
    float* fresh = nullptr;
    if (newCount > 0)
    {
        if (newCount > (std::size_t)-1 / sizeof(float) || (fresh = take(newCount * sizeof(float))) == nullptr)
            throw std::bad_alloc();
    }
    release();
    block = fresh;
    count = newCount;
}

void ZeroPages::release() noexcept
{
    if (block != nullptr)
        give(block, count * sizeof(float));
    block = nullptr;
    count = 0;
}
