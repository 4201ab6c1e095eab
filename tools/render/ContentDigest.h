#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

// A 128-bit digest of a stream of bytes, taken as they go by: the same bytes give the same digest
// however they are cut into pieces, and different ones almost surely a different digest. It tells
// outputs apart (takes that came out the same); it is no defence against anyone making collisions.
namespace render
{
class ContentDigest
{
public:
    using Value = std::array<std::uint64_t, 2>;

    void add(const void* data, std::size_t bytes) noexcept
    {
        const auto* p = static_cast<const unsigned char*>(data);
        length += bytes;
        if (tailBytes > 0)
        {
            const auto taken = std::min(bytes, sizeof tail - tailBytes);
            std::memcpy(tail + tailBytes, p, taken);
            tailBytes += taken;
            p += taken;
            bytes -= taken;
            if (tailBytes < sizeof tail)
                return;
            word(load(tail));
            tailBytes = 0;
        }
        for (; bytes >= 8; p += 8, bytes -= 8)
            word(load(p));
        std::memcpy(tail, p, bytes);
        tailBytes = bytes;
    }

    // The digest of everything added so far.
    Value value() const noexcept
    {
        auto copy = *this;
        unsigned char last[8] = {};
        std::memcpy(last, tail, tailBytes);
        copy.word(load(last));
        copy.word(length);
        return {finish(copy.a ^ (copy.b >> 1)), finish(copy.b + copy.a)};
    }

private:
    static std::uint64_t load(const unsigned char* p) noexcept
    {
        std::uint64_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static std::uint64_t rotate(std::uint64_t x, int n) noexcept { return x << n | x >> (64 - n); }
    // Two lanes, each a one-to-one step of its state for a given word.
    void word(std::uint64_t w) noexcept
    {
        a = rotate(a ^ w, 29) * 0x9e3779b97f4a7c15ull;
        b = rotate(b + w, 43) * 0xc2b2ae3d27d4eb4full;
    }
    // The splitmix64 finisher: every input bit reaches every output bit.
    static std::uint64_t finish(std::uint64_t x) noexcept
    {
        x = (x ^ (x >> 30)) * 0xbf58476d1ce4e5b9ull;
        x = (x ^ (x >> 27)) * 0x94d049bb133111ebull;
        return x ^ (x >> 31);
    }

    std::uint64_t a = 0x243f6a8885a308d3ull, b = 0x13198a2e03707344ull, length = 0;
    unsigned char tail[8] = {};
    std::size_t tailBytes = 0;
};
} // namespace render
