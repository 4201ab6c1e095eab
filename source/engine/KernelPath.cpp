/*
 * Picks the kernel path the engine runs. choose() compares VORTREL_KERNELS with name() of each
 * path and steps a match down through fallback() until available() accepts it. Without the
 * variable, or with an unknown value, best() takes the first available of AVX2, SSE2 and NEON,
 * else plain. active() keeps that result for every later call.
 */
#include "engine/KernelPath.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{
bool hasAvx2() noexcept
{
#if VORTREL_AVX2
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") != 0;
#else
    return false;
#endif
}

KernelPath best() noexcept
{
    for (KernelPath path : {KernelPath::avx2, KernelPath::sse2, KernelPath::neon})
        if (KernelPaths::available(path))
            return path;
    return KernelPath::plain;
}

KernelPath choose() noexcept
{
    const char* asked = std::getenv("VORTREL_KERNELS");
    if (asked == nullptr)
        return best();
    for (KernelPath path : {KernelPath::plain, KernelPath::sse2, KernelPath::avx2, KernelPath::neon})
        if (std::strcmp(asked, KernelPaths::name(path)) == 0)
        {
            // Ends because fallback() reaches plain, which available() always accepts: "neon"
            // asked for on x86-64 becomes plain.
            while (!KernelPaths::available(path))
                path = KernelPaths::fallback(path);
            return path;
        }
    return best();
}
} // namespace

namespace KernelPaths
{
bool available(KernelPath path) noexcept
{
    // The processor is queried on the first call only.
    static const bool avx2 = hasAvx2();
    switch (path)
    {
    case KernelPath::avx2:
        return avx2;
    case KernelPath::sse2:
        return VORTREL_SSE2 != 0;
    case KernelPath::neon:
        return VORTREL_NEON != 0;
    case KernelPath::plain:
        break;
    }
    return true;
}

KernelPath active() noexcept
{
    // Read once: every part of the engine that keeps the path reads it while the library loads.
    static const KernelPath chosen = choose();
    return chosen;
}

KernelPath fallback(KernelPath path) noexcept
{
    // Plain falls to itself; NEON and SSE2 fall to plain.
    return path == KernelPath::avx2 ? KernelPath::sse2 : KernelPath::plain;
}

const char* name(KernelPath path) noexcept
{
    switch (path)
    {
    case KernelPath::avx2:
        return "avx2";
    case KernelPath::sse2:
        return "sse2";
    case KernelPath::neon:
        return "neon";
    case KernelPath::plain:
        break;
    }
    return "plain";
}
} // namespace KernelPaths
