#pragma once

// What the chopper's block loop (ChopperBlock.cpp) keeps out of its loop: the crossfade curves it
// reads, and the vector kernels it calls once per long run or once per block; and the measures
// of a short segment that closing a slot (Chopper.cpp) takes.
#include "engine/KernelPath.h"

#include <array>
#include <cstdint>

namespace ChopperKernels
{
// The angle of a crossfade at one of its positions, as the rotation of step() reaches it from
// (1, 0): its cos and sin, and the gains of the outgoing and incoming sides.
struct CrossfadePoint
{
    double c, s;
    float gainOut, gainIn;
};

// The crossfade lengths up to the usual cap, which are kept in tables: their per-sample rotation
// (cos and sin of pi / (2 length)), so that starting a crossfade costs a look-up instead of a sine
// and a cosine, and where each one's curve starts, point by point (length + 1 points: the end too),
// built from that same rotation. None for length 0.
constexpr int crossfadeLengths = 129;
struct Rotation
{
    double c, s;
};
extern const std::array<Rotation, crossfadeLengths> crossfadeRotations;
extern const std::array<const CrossfadePoint*, crossfadeLengths> crossfadeCurveStarts;

// What a unit-rate run changes besides the output.
struct UnitRun
{
    float* record;
    int holdCounter;
    float heldSample;
    float gain;
};

// `count` samples of the playing slot at a rate of exactly 1 (or -1) from the whole position `p`,
// in a slot that is not being recorded, none of them reaching the segment's end or reading past
// the slot's last sample (the caller makes sure). Every position is then a whole number, so the
// interpolation weight is 0; recording cannot change what is read, so the input is recorded
// first, and the reads are taken four at a time with SSE2 or NEON (one at a time on the plain
// path), each with the same operations as one at a time.
// Kept out of line: it is entered once per long run, and the block loop keeps its registers.
template <bool Hold, bool Leveler, bool Reversed, bool Vec4>
void unitRun(UnitRun& u, float* out, int count, const float* s, int p, int holdSamples, float target) noexcept;

// A short segment's picture: the samples at `at`, one per point.
void pictureAt(const float* s, const std::uint8_t* at, float* picture) noexcept;
// The sum of the squares of `length` samples, added one after another in index order.
double sumOfSquares(const float* s, int length) noexcept;

#if VORTREL_AVX2
// pictureAt() and sumOfSquares() in one, with AVX2: only on the AVX2 path.
double measureShortWide(const float* s, const std::uint8_t* at, float* picture, int length) noexcept;
#endif

// A short segment's picture and the sum of its squares on a kernel path: in one pass with AVX2,
// otherwise pictureAt() and sumOfSquares() (the same loops on the SSE2 and plain paths).
inline double measureShort(const float* s, const std::uint8_t* at, float* picture, int length, KernelPath path) noexcept
{
#if VORTREL_AVX2
    if (path == KernelPath::avx2)
        return measureShortWide(s, at, picture, length);
#endif
    (void)path;
    pictureAt(s, at, picture);
    return sumOfSquares(s, length);
}
} // namespace ChopperKernels
