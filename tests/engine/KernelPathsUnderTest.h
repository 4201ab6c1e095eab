#pragma once

#include "engine/KernelPath.h"

#include <vector>

// Every kernel path this processor can run: the tests that hold each path's kernels to their
// reference loops run them all in one process, whichever path the engine itself runs.
inline std::vector<KernelPath> availableKernelPaths()
{
    std::vector<KernelPath> paths;
    for (KernelPath path : {KernelPath::plain, KernelPath::sse2, KernelPath::avx2, KernelPath::neon})
        if (KernelPaths::available(path))
            paths.push_back(path);
    return paths;
}

// Whether this processor runs the loops of four lanes (SSE2 on x86-64, NEON on arm64), and their
// name in a test's message.
inline bool fourLaneLoopsAvailable()
{
    return KernelPaths::available(KernelPath::sse2) || KernelPaths::available(KernelPath::neon);
}
inline const char* fourLaneLoopsName()
{
    return KernelPaths::available(KernelPath::neon) ? "neon" : "sse2";
}
