#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <type_traits>

// Hands a plain structure from one writer thread to one reader thread without ever making the
// writer wait: a sequence counter ("seqlock") around a copy of the structure held in atomic words.
//
// Protocol (one writer, any number of readers):
//   writer: sequence -> odd (relaxed); every word stored with release order (so no word store can
//           move above the odd mark); sequence -> even (release).
//   reader: s0 = sequence (acquire); if odd, retry; every word loaded with acquire order (so the
//           closing check cannot move above them); s1 = sequence (relaxed); retry unless s0 == s1.
// A word that comes from a later publish carries that publish's odd mark with it (release/acquire),
// so s1 != s0 and the reader retries: every copy returned is one whole publish. The words are
// atomics, so there is no data race for a sanitizer to see, and on x86 each access is a plain move.
template <typename T> class SnapshotExchange
{
    static_assert(std::is_trivially_copyable_v<T>, "snapshots are copied word by word");

public:
    SnapshotExchange() noexcept
    {
        for (auto& w : words)
            w.store(0, std::memory_order_relaxed);
    }

    SnapshotExchange(const SnapshotExchange&) = delete;
    SnapshotExchange& operator=(const SnapshotExchange&) = delete;

    // Writer side only (one thread); never blocks, never allocates.
    void publish(const T& value) noexcept
    {
        const auto s = sequence.load(std::memory_order_relaxed);
        sequence.store(s + 1, std::memory_order_relaxed);

        storeWords(value, 0, numWords);

        sequence.store(s + 2, std::memory_order_release);
    }

    // A stretch of bytes of T, for publishRanges.
    struct ByteRange
    {
        std::size_t offset;
        std::size_t size;
    };

    // Writer side: the same as publish(value), provided that the bytes of `value` outside the given
    // ranges equal those of the last publish. Only the words that the ranges touch are stored, so
    // neighbouring stretches are best given as one range.
    void publishRanges(const T& value, const ByteRange* ranges, std::size_t count) noexcept
    {
        const auto s = sequence.load(std::memory_order_relaxed);
        sequence.store(s + 1, std::memory_order_relaxed);

        for (std::size_t r = 0; r < count; ++r)
        {
            if (ranges[r].size == 0)
                continue;
            const std::size_t first = ranges[r].offset / sizeof(Word);
            const std::size_t end = (ranges[r].offset + ranges[r].size + sizeof(Word) - 1) / sizeof(Word);
            storeWords(value, first, end < numWords ? end : numWords);
        }

        sequence.store(s + 2, std::memory_order_release);
    }

    // Reader side; retries while a publish is in progress, so it returns one consistent moment.
    T read() const noexcept
    {
        Word copy[numWords];
        for (;;)
        {
            const auto s0 = sequence.load(std::memory_order_acquire);
            if ((s0 & 1u) != 0)
                continue;

            for (std::size_t i = 0; i < numWords; ++i)
                copy[i] = words[i].load(std::memory_order_acquire);

            if (sequence.load(std::memory_order_relaxed) == s0)
                break;
        }

        T result;
        std::memcpy(&result, copy, sizeof(T));
        return result;
    }

    // How many publishes have completed (a reader can tell whether anything changed).
    std::uint32_t publishCount() const noexcept { return sequence.load(std::memory_order_acquire) / 2u; }

private:
    using Word = std::uint64_t;
    static_assert(std::atomic<Word>::is_always_lock_free, "the writer must never wait");
    static constexpr std::size_t numWords = (sizeof(T) + sizeof(Word) - 1) / sizeof(Word);

    // Words [first, end) of `value`, each stored with release order (see the protocol above).
    void storeWords(const T& value, std::size_t first, std::size_t end) noexcept
    {
        const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
        // The whole words first, each a single fixed-size copy; then the last, short one, if T
        // ends part-way through a word, padded with zeros.
        constexpr std::size_t wholeWords = sizeof(T) / sizeof(Word);
        std::size_t i = first;
        const std::size_t wholeEnd = end < wholeWords ? end : wholeWords;
        // Eight words a round: a publish of many changed words is then mostly its loads and stores.
#pragma GCC unroll 8
        for (; i < wholeEnd; ++i)
        {
            Word w;
            std::memcpy(&w, bytes + i * sizeof(Word), sizeof(Word));
            words[i].store(w, std::memory_order_release);
        }
        if (i < end)
        {
            Word w = 0;
            std::memcpy(&w, bytes + wholeWords * sizeof(Word), sizeof(T) - wholeWords * sizeof(Word));
            words[i].store(w, std::memory_order_release);
        }
    }

    std::atomic<std::uint32_t> sequence{0};
    std::atomic<Word> words[numWords];
};
