#include "engine/KernelPath.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

// The kernel path is the one VORTREL_KERNELS asks for when the processor has it (CTest runs the
// engine and block-path tests once per path this way), and the best the processor has otherwise.
TEST(KernelPath, RunsThePathAskedForOrTheBestAvailable)
{
    const KernelPath active = KernelPaths::active();
    std::printf("kernel path: %s\n", KernelPaths::name(active));
    ASSERT_TRUE(KernelPaths::available(active));
    EXPECT_TRUE(KernelPaths::available(KernelPath::plain));

    const char* asked = std::getenv("VORTREL_KERNELS");
    if (asked == nullptr || *asked == '\0')
    {
        // A better path of the same processor family is one the active path falls to.
        for (KernelPath better : {KernelPath::sse2, KernelPath::avx2, KernelPath::neon})
        {
            KernelPath below = better;
            while (below != KernelPath::plain && below != active)
                below = KernelPaths::fallback(below);
            if (better != active && below == active)
            {
                EXPECT_FALSE(KernelPaths::available(better))
                    << "a better path is left unused: " << KernelPaths::name(better);
            }
        }
        return;
    }
    const std::string name = asked;
    for (KernelPath path : {KernelPath::plain, KernelPath::sse2, KernelPath::avx2, KernelPath::neon})
        if (name == KernelPaths::name(path))
        {
            if (!KernelPaths::available(path))
            {
                // The next path below it that the processor has (AVX2 falls to SSE2, SSE2 and NEON
                // to plain).
                KernelPath below = KernelPaths::fallback(path);
                while (!KernelPaths::available(below))
                    below = KernelPaths::fallback(below);
                EXPECT_EQ(active, below);
                GTEST_SKIP() << "this processor has no " << name << " path; the tests ran on "
                             << KernelPaths::name(active);
            }
            EXPECT_EQ(active, path);
            return;
        }
    FAIL() << "VORTREL_KERNELS names no kernel path: \"" << name << "\" (avx2, sse2, neon or plain)";
}
