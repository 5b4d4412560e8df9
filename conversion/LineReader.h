#pragma once

#include "conversion/Buffer.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace marlune {

/// How much of a file is read at a time.
inline constexpr std::size_t kReadPiece = std::size_t{1} << 20;

/// Returns whether `c` ends a line: CR, LF or NUL.
constexpr bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

/// Returns the length of the line end at `at`, LF or CR LF, or 0 for anything else; the byte
/// after `at` must be readable.
inline std::size_t LineEndLength(const char* at)
{
    if (at[0] == '\n')
        return 1;
    return at[0] == '\r' && at[1] == '\n' ? 2 : 0;
}

/// Returns the first CR, LF or NUL from `p` on, or `end`. With a `Mark` other than NUL, also
/// sets `*marked` when that character stands before the line end.
template <char Mark = '\0'>
inline const char* FindLineEnd(const char* p, const char* end, bool* marked = nullptr)
{
    constexpr bool kMarks = Mark != '\0';
#if defined(__SSE2__)
    // Sixteen bytes at a time: only a byte of code 13 or less can end a line, and those
    // are rare inside text (a tab now and then).
    const __m128i thirteen = _mm_set1_epi8(13);
    const __m128i mark = _mm_set1_epi8(Mark);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i candidates = _mm_cmpeq_epi8(_mm_min_epu8(bytes, thirteen), bytes);
        if constexpr (kMarks)
            candidates = _mm_or_si128(candidates, _mm_cmpeq_epi8(bytes, mark));
        auto low = static_cast<unsigned>(_mm_movemask_epi8(candidates));
        while (low != 0) {
            const char* candidate = p + std::countr_zero(low);
            if (IsLineEnd(*candidate))
                return candidate;
            if constexpr (kMarks)
                *marked = *marked || *candidate == Mark;
            low &= low - 1;
        }
        p += 16;
    }
#else
    // Eight bytes at a time in a plain word: a byte below 14 has its top bit set in
    // (byte - 14) & ~byte, and so does a byte of 0 in the word xor the mark, for any
    // machine's byte order; the word is then read byte by byte.
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        std::uint64_t found = (word - 14 * kOnes) & ~word & kHighs;
        if constexpr (kMarks) {
            const std::uint64_t marks = word ^ (static_cast<std::uint8_t>(Mark) * kOnes);
            found |= (marks - kOnes) & ~marks & kHighs;
        }
        if (found != 0) {
            for (const char* stop = p + 8; p < stop; ++p) {
                if (IsLineEnd(*p))
                    return p;
                if constexpr (kMarks)
                    *marked = *marked || *p == Mark;
            }
            continue;
        }
        p += 8;
    }
#endif
    for (; p < end && !IsLineEnd(*p); ++p) {
        if constexpr (kMarks)
            *marked = *marked || *p == Mark;
    }
    return p;
}

/// Reads up to `size` bytes of the file `fd` from byte `offset` into `data`, fewer only where
/// the file ends; returns how many. Throws "Stream read error" when it cannot be read.
std::size_t ReadFileAt(int fd, char* data, std::size_t size, std::uint64_t offset);

/// Returns how many lines the regular file `fd` holds from byte `from` up to byte `size`, as
/// a line file splits them, reading it a piece at a time and calling `heartbeat` after each;
/// throws "Stream read error" when it cannot be read or ends before `size`.
std::size_t CountFileLines(int fd, std::uint64_t from, std::uint64_t size,
                           const std::function<void()>& heartbeat);

/// Whole lines, each with its end, that a caller of LineReader::Ahead() took itself.
struct LinesTaken
{
    std::size_t bytes = 0;
    std::size_t lines = 0;
};

/// Reads the lines of a text in order, from bytes in memory or from a file a large piece at a
/// time, split as a line file is. A line stays valid until the next one is read.
class LineReader
{
public:
    LineReader() = default;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader() = default;

    /// Reads the lines of the `size` bytes at `data`, which must stay while they are read.
    void Reset(const char* data, std::size_t size);

    /// Reads the lines of the open file `fd` from byte `from` up to byte `size`; the file
    /// must stay open while they are read.
    void Reset(int fd, std::uint64_t from, std::uint64_t size);

    /// Puts the next line into `line`; returns false when there is none. Throws "Stream read
    /// error" when the file cannot be read or ends before the size it was given.
    bool Next(std::string_view& line) { return NextLine<'\0'>(line, nullptr); }

    /// Next(), also telling whether the character `Mark` may stand in the line: `marked` is
    /// false only when it does not.
    template <char Mark> bool NextMarked(std::string_view& line, bool& marked)
    {
        marked = false;
        return NextLine<Mark>(line, &marked);
    }

    /// Moves past the lines from here on, among the bytes at hand, that come before the next
    /// `mark`, as far as the last LF before it, counting them as Next() would read them; a
    /// NUL among them leaves them to Next(). Returns whether it moved past any, which it does
    /// only where they are more than a few.
    bool SkipUnmarked(char mark);

    /// Returns the bytes at hand from the next line on, for a caller that splits some lines
    /// itself; Skip() then moves past those it took.
    std::string_view Ahead() const { return {at_, static_cast<std::size_t>(end_ - at_)}; }

    /// Moves past the lines `taken` from the start of Ahead().
    void Skip(const LinesTaken& taken)
    {
        at_ += taken.bytes;
        lines_ += taken.lines;
    }

    /// Returns whether the file turned out shorter than the size it was given.
    bool Lost() const { return lost_; }

    /// Returns whether every line has been read: Next() found no more.
    bool Ended() const { return ended_; }

    /// Returns how many lines were read since the last Reset().
    std::size_t LinesRead() const { return lines_; }

private:
    template <char Mark> bool NextLine(std::string_view& line, bool* marked)
    {
        const char* const stop = FindLineEnd<Mark>(at_, end_, marked);
        // The common case: a line whose end, and the byte after it, are in the bytes at hand.
        if (end_ - stop >= 2 && *stop != '\0') {
            line = {at_, static_cast<std::size_t>(stop - at_)};
            at_ = stop + (stop[0] == '\r' && stop[1] == '\n' ? 2 : 1);
            ++lines_;
            return true;
        }
        // At the edge of the bytes at hand the line is not looked at again for the mark.
        if (marked != nullptr)
            *marked = true;
        return NextAtEdge(line, stop);
    }

    bool NextAtEdge(std::string_view& line, const char* stop);
    bool End();
    void Refill();

    const char* at_ = nullptr;
    const char* end_ = nullptr;
    // Whether the file has bytes that are not yet among those at hand.
    bool more_ = false;
    bool lost_ = false;
    bool ended_ = false;
    std::size_t lines_ = 0;
    int fd_ = -1;
    std::uint64_t next_ = 0;
    std::uint64_t size_ = 0;
    Buffer window_;
};

} // namespace marlune
