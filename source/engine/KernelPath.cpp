#include "engine/KernelPath.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace
{
KernelPath best() noexcept
{
#if VORTREL_AVX2
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx2") != 0)
        return KernelPath::avx2;
#endif
    return VORTREL_SSE2 ? KernelPath::sse2 : KernelPath::plain;
}

KernelPath choose() noexcept
{
    const KernelPath top = best();
    const char* asked = std::getenv("VORTREL_KERNELS");
    if (asked == nullptr)
        return top;
    for (KernelPath path : {KernelPath::plain, KernelPath::sse2, KernelPath::avx2})
        if (std::strcmp(asked, KernelPaths::name(path)) == 0)
            return path < top ? path : top;
    return top;
}
} // namespace

namespace KernelPaths
{
bool available(KernelPath path) noexcept
{
    static const KernelPath top = best();
    return path <= top;
}

KernelPath active() noexcept
{
    // Read once: every part of the engine that keeps the path reads it while the library loads.
    static const KernelPath chosen = choose();
    return chosen;
}

const char* name(KernelPath path) noexcept
{
    switch (path)
    {
    case KernelPath::avx2:
        return "avx2";
    case KernelPath::sse2:
        return "sse2";
    case KernelPath::plain:
        break;
    }
    return "plain";
}
} // namespace KernelPaths
