#pragma once

#include "engine/KernelPath.h"

#include <vector>

// Every kernel path this processor can run: the tests that hold each path's kernels to their
// reference loops run them all in one process, whichever path the engine itself runs.
inline std::vector<KernelPath> availableKernelPaths()
{
    std::vector<KernelPath> paths;
    for (KernelPath path : {KernelPath::plain, KernelPath::sse2, KernelPath::avx2})
        if (KernelPaths::available(path))
            paths.push_back(path);
    return paths;
}
