/*
 * Replaces the process's C allocation functions and the common global operator new and delete
 * forms with versions that forward to glibc's internal entry points. Before forwarding, each
 * allocating function bumps a per-thread counter while that thread has an AllocationScope open. A
 * scope sets a thread_local flag on construction and clears it on destruction. takeAllocationCount
 * returns the thread's counter and resets it. Frees are forwarded without being counted, so the
 * figure is a count of allocating calls only.
 */
#include "AllocationCounter.h"

#include <cerrno>
#include <cstdlib>
#include <new>

// glibc's own allocator entry points, so the replacements below can pass calls on.
extern "C"
{
    void* __libc_malloc(std::size_t);
    void* __libc_calloc(std::size_t, std::size_t);
    void* __libc_realloc(void*, std::size_t);
    void* __libc_memalign(std::size_t, std::size_t);
    void __libc_free(void*);
}

namespace
{
// Both are thread_local, so allocations on other threads never reach this thread's count.
thread_local bool tracking = false;
thread_local std::size_t allocations = 0;

// Counts only while this thread's scope flag is set; outside a scope the allocation still happens
// but leaves the counter alone.
void note()
{
    if (tracking)
        ++allocations;
}

// Backs the throwing operator new: a zero-byte request becomes one byte so a distinct non-null
// pointer comes back, and a null from glibc becomes std::bad_alloc instead of being returned.
void* allocate(std::size_t size)
{
    note();
    if (void* p = __libc_malloc(size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}

// Same as allocate for the aligned forms; memalign takes the alignment first, then the size.
void* allocateAligned(std::size_t size, std::size_t alignment)
{
    note();
    if (void* p = __libc_memalign(alignment, size == 0 ? 1 : size))
        return p;
    throw std::bad_alloc();
}
} // namespace

namespace vtest
{
// Scopes do not nest: the destructor clears the flag even if an outer scope on the same thread is
// still open.
AllocationScope::AllocationScope()
{
    tracking = true;
}

AllocationScope::~AllocationScope()
{
    tracking = false;
}

// Reading also resets, so each call reports only what was counted since the previous call; it may
// be called with or without a scope open.
std::size_t takeAllocationCount()
{
    const auto n = allocations;
    allocations = 0;
    return n;
}
} // namespace vtest

extern "C"
{
    // The C-level replacements pass glibc's result back unchanged, null included, because malloc
    // callers test for null rather than catch an exception.
    void* malloc(std::size_t size)
    {
        note();
        return __libc_malloc(size);
    }

    void* calloc(std::size_t count, std::size_t size)
    {
        note();
        return __libc_calloc(count, size);
    }

    void* realloc(void* p, std::size_t size)
    {
        note();
        return __libc_realloc(p, size);
    }

    // Frees go straight through and never touch the counter.
    void free(void* p)
    {
        __libc_free(p);
    }

    void* memalign(std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }

    // aligned_alloc is served by the same glibc memalign entry as memalign, so both count once per
    // call.
    void* aligned_alloc(std::size_t alignment, std::size_t size)
    {
        note();
        return __libc_memalign(alignment, size);
    }

    // Failure is reported through the return value, with *out left as it was; only a success
    // writes the pointer.
    int posix_memalign(void** out, std::size_t alignment, std::size_t size)
    {
        note();
        void* p = __libc_memalign(alignment, size);
        if (p == nullptr)
            return ENOMEM;
        *out = p;
        return 0;
    }
}

// Scalar and array forms share allocate, so each call counts exactly once however it is spelled.
void* operator new(std::size_t size)
{
    return allocate(size);
}

void* operator new[](std::size_t size)
{
    return allocate(size);
}

// The nothrow forms count and widen zero sizes like allocate but return null instead of throwing.
void* operator new(std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc(size == 0 ? 1 : size);
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept
{
    note();
    return __libc_malloc(size == 0 ? 1 : size);
}

void* operator new(std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, static_cast<std::size_t>(alignment));
}

void* operator new[](std::size_t size, std::align_val_t alignment)
{
    return allocateAligned(size, static_cast<std::size_t>(alignment));
}

// Every delete form ends in __libc_free whatever size or alignment it is given, since all the
// memory above comes from glibc's malloc family.
void operator delete(void* p) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, std::size_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, std::size_t) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete(void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}

void operator delete[](void* p, std::size_t, std::align_val_t) noexcept
{
    __libc_free(p);
}
