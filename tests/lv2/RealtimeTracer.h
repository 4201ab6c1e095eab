#pragma once

#include <cstddef>
#include <functional>

// Watches a piece of code as the audio thread would run it: on a thread of its own, counting the
// heap allocations it makes, the locks it takes or waits on, the sleeps, and every system call. A
// system call on that thread fails (the kernel's syscall filter stops it), so the code must make
// none; the count says how many it tried. The test program must export the interposed lock and
// sleep functions (see tests/lv2/CMakeLists.txt) for locks taken inside a loaded plug-in to be seen.
namespace vtest
{
struct RealtimeCounts
{
    std::size_t allocations = 0;
    std::size_t locks = 0;
    std::size_t sleeps = 0;
    std::size_t systemCalls = 0;
};

// Runs `work` once on a traced thread and returns what it did; `work` runs with everything it
// reaches already set up by the caller.
RealtimeCounts traceRealtime(const std::function<void()>& work);
} // namespace vtest
