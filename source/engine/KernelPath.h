#pragma once

// Which of the engine's kernel paths runs: the vector loops written for AVX2, those written for
// SSE2, or the plain loops that every processor runs. All three give the same output bit for bit;
// docs/DESIGN.md ("Kernel paths") lists the kernels each one has.
//
// The path is chosen once, the first time it is asked for (while the library loads): the best the
// processor has, unless the environment variable VORTREL_KERNELS names another ("avx2", "sse2" or
// "plain"), so that one build can test every path on one machine. A path the processor lacks is
// never chosen: asked for AVX2 without it, the engine takes SSE2. Any other value is ignored.
enum class KernelPath
{
    plain = 0,
    sse2 = 1,
    avx2 = 2,
};

namespace KernelPaths
{
// Whether this build and this processor can run `path`.
bool available(KernelPath path) noexcept;
// The path the engine runs, for the life of the process.
KernelPath active() noexcept;
// "avx2", "sse2" or "plain".
const char* name(KernelPath path) noexcept;
} // namespace KernelPaths

// Whether this build has the loops written for SSE2 (x86-64 always does) and those compiled for
// AVX2 (x86-64 with GCC or Clang, which can compile single functions for AVX2).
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
