#pragma once

// Which of the engine's kernel paths runs: on x86-64 the vector loops written for AVX2, those
// written for SSE2, or the plain loops; on arm64 those written for NEON or the plain loops. The
// plain loops run on every processor. All paths give the same output bit for bit; docs/DESIGN.md
// ("Kernel paths") lists the kernels each one has.
//
// The path is chosen once, the first time it is asked for (while the library loads): the best the
// processor has, unless the environment variable VORTREL_KERNELS names another ("avx2", "sse2",
// "neon" or "plain"), so that one build can test every path on one machine. A path the processor
// lacks is never chosen: the engine takes the next one below it instead (AVX2 falls to SSE2, SSE2
// and NEON to plain). Any other value is ignored.
//
// The values are names, not ranks: which path falls to which is KernelPaths::fallback's, and which
// is preferred is best()'s (KernelPath.cpp).
enum class KernelPath
{
    plain = 0,
    sse2 = 1,
    avx2 = 2,
    neon = 3,
};

namespace KernelPaths
{
// Whether this build and this processor can run `path`.
bool available(KernelPath path) noexcept;
// The path the engine runs, for the life of the process.
KernelPath active() noexcept;
// The path taken when `path` is asked for and the processor lacks it.
KernelPath fallback(KernelPath path) noexcept;
// "avx2", "sse2", "neon" or "plain".
const char* name(KernelPath path) noexcept;
} // namespace KernelPaths

// Whether this build has the loops written for SSE2 (x86-64 always does), those compiled for AVX2
// (x86-64 with GCC or Clang, which can compile single functions for AVX2) and those written for
// NEON (arm64 always has it). VORTREL_VEC4 says whether it has loops of four lanes of either kind:
// the parts whose SSE2 and NEON loops do the same work take them under one template parameter.
#if defined(__SSE2__)
#define VORTREL_SSE2 1
#else
#define VORTREL_SSE2 0
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define VORTREL_AVX2 1
#define VORTREL_AVX2_FUNCTION __attribute__((target("avx2")))
#else
#define VORTREL_AVX2 0
#endif
#if defined(__aarch64__) && defined(__ARM_NEON)
#define VORTREL_NEON 1
#else
#define VORTREL_NEON 0
#endif
#define VORTREL_VEC4 (VORTREL_SSE2 || VORTREL_NEON)
