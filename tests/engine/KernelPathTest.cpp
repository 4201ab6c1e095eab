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
        for (KernelPath better : {KernelPath::sse2, KernelPath::avx2})
        {
            if (better > active)
            {
                EXPECT_FALSE(KernelPaths::available(better))
                    << "a better path is left unused: " << KernelPaths::name(better);
            }
        }
        return;
    }
    const std::string name = asked;
    for (KernelPath path : {KernelPath::plain, KernelPath::sse2, KernelPath::avx2})
        if (name == KernelPaths::name(path))
        {
            if (!KernelPaths::available(path))
            {
                EXPECT_TRUE(active < path);
                GTEST_SKIP() << "this processor has no " << name << " path; the tests ran on "
                             << KernelPaths::name(active);
            }
            EXPECT_EQ(active, path);
            return;
        }
    FAIL() << "VORTREL_KERNELS names no kernel path: \"" << name << "\" (avx2, sse2 or plain)";
}
