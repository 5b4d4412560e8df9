#pragma once

#include "base/Simd.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace marlune {

// What ends a line. CR LF, a lone LF and a lone CR each end one; a NUL ends the whole text.
// IsLineEnd() is the rule; the scanners below find the first such byte several at a time and
// must agree with it byte for byte (tests/LineEndTest.cpp runs every form on one table).

/// The byte that ends a whole text: nothing after it is read.
inline constexpr char kTextEnd = '\0';

/// Returns the first kTextEnd among the `size` bytes at `data`, or nullptr.
inline const char* FindTextEnd(const char* data, std::size_t size)
{
    return static_cast<const char*>(std::memchr(data, kTextEnd, size));
}

/// Returns whether `c` ends a line: CR, LF or kTextEnd.
constexpr bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == kTextEnd;
}

/// Returns the length of the line end at `at` when it is LF or CR LF, else 0; the byte after
/// `at` must be readable.
inline std::size_t LineEndLength(const char* at)
{
    if (at[0] == '\n')
        return 1;
    return at[0] == '\r' && at[1] == '\n' ? 2 : 0;
}

/// LineEndLength() of a line end at `at` that must lie wholly before `end`, `at` being
/// before it: a CR in the last byte gives 0, as the LF that would make it CR LF may yet come.
inline std::size_t LineEndLength(const char* at, const char* end)
{
    if (at[0] == '\n')
        return 1;
    if (at[0] != '\r' || at + 1 == end)
        return 0;
    return at[1] == '\n' ? 2 : 0;
}

/// Returns where the line that ends at `stop` is followed by the next: past CR LF, a lone LF
/// or a lone CR.
inline const char* SkipLineEnd(const char* stop, const char* end)
{
    if (stop < end && *stop == '\r')
        ++stop;
    if (stop < end && *stop == '\n')
        ++stop;
    return stop;
}

/// SkipLineEnd() of the CR or LF at `stop`, when the byte after it is at hand.
inline const char* SkipLineEndAt(const char* stop)
{
    return stop + (stop[0] == '\r' && stop[1] == '\n' ? 2 : 1);
}

/// Returns where the last line before `stop` that is sure to be whole ends, `begin` at the
/// earliest: just after the last LF, which ends its line whatever the byte after it (a CR
/// may be half of a CR LF).
inline const char* AfterLastLf(const char* begin, const char* stop)
{
    while (stop != begin && stop[-1] != '\n')
        --stop;
    return stop;
}

/// Returns whether `last`, the last byte of one piece of a text, and `next`, the first of the
/// piece after it, are one CR LF, which two counts of the pieces' line ends count twice.
constexpr bool SplitsCrLf(char last, char next)
{
    return last == '\r' && next == '\n';
}

/// Where a mark stands before a line's end: its first place and its last, none when it
/// stands nowhere there.
struct MarkPlaces
{
    const char* first = nullptr;
    const char* last = nullptr;
};

namespace line_ends {

/// Notes that the mark stands at `at`: in a bool, that it stands there at all.
inline void NoteMark(bool* marked, const char* at, bool isMark)
{
    static_cast<void>(at);
    *marked = *marked || isMark;
}

/// Notes that the mark stands at `at`: its first and last places.
inline void NoteMark(MarkPlaces* places, const char* at, bool isMark)
{
    if (isMark) {
        if (places->first == nullptr)
            places->first = at;
        places->last = at;
    }
}

/// Returns the first line end from `p` on, or `end`, a byte at a time; with a `Mark` other
/// than NUL, also sets `*marked` when that character stands before the line end.
template <char Mark, typename Marked = bool>
[[gnu::always_inline]] inline const char* FindScalar(const char* p, const char* end, Marked* marked)
{
    for (; p < end && !IsLineEnd(*p); ++p) {
        if constexpr (Mark != '\0')
            NoteMark(marked, p, *p == Mark);
    }
    return p;
}

/// FindScalar() eight bytes at a time in a plain word: a byte below 14 has its top bit set in
/// (byte - 14) & ~byte, and so does a byte of 0 in the word xor the mark, in either byte
/// order; a word with such a byte is then read byte by byte.
template <char Mark, typename Marked = bool>
[[gnu::always_inline]] inline const char* FindWords(const char* p, const char* end, Marked* marked)
{
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    constexpr std::uint64_t kHighs = 0x8080808080808080;
    while (end - p >= 8) {
        std::uint64_t word;
        std::memcpy(&word, p, sizeof word);
        std::uint64_t found = (word - 14 * kOnes) & ~word & kHighs;
        if constexpr (Mark != '\0') {
            const std::uint64_t marks = word ^ (static_cast<std::uint8_t>(Mark) * kOnes);
            found |= (marks - kOnes) & ~marks & kHighs;
        }
        if (found != 0) {
            const char* const stop = FindScalar<Mark>(p, p + 8, marked);
            if (stop != p + 8)
                return stop;
        }
        p += 8;
    }
    return FindScalar<Mark>(p, end, marked);
}

#if MARLUNE_SSE2
/// FindScalar() sixteen bytes at a time: only a byte of code 13 or less can end a line, and
/// those are rare inside text (a tab now and then).
template <char Mark, typename Marked = bool>
[[gnu::always_inline]] inline const char* FindSse2(const char* p, const char* end, Marked* marked)
{
    const __m128i thirteen = _mm_set1_epi8(13);
    const __m128i mark = _mm_set1_epi8(Mark);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        __m128i candidates = _mm_cmpeq_epi8(_mm_min_epu8(bytes, thirteen), bytes);
        if constexpr (Mark != '\0')
            candidates = _mm_or_si128(candidates, _mm_cmpeq_epi8(bytes, mark));
        auto low = static_cast<unsigned>(_mm_movemask_epi8(candidates));
        while (low != 0) {
            const char* candidate = p + std::countr_zero(low);
            if (IsLineEnd(*candidate))
                return candidate;
            if constexpr (Mark != '\0')
                NoteMark(marked, candidate, *candidate == Mark);
            low &= low - 1;
        }
        p += 16;
    }
    return FindScalar<Mark>(p, end, marked);
}
#endif

/// Returns how many lines end in the `size` bytes at `p`, none of them NUL, a byte at a time:
/// every LF, and every CR not followed by an LF there (a CR at the very end counts).
std::size_t CountScalar(const char* p, std::size_t size);

#if MARLUNE_SSE2
/// CountScalar() sixteen bytes at a time.
std::size_t CountSse2(const char* p, std::size_t size);
#endif

} // namespace line_ends

/// Returns the first CR, LF or NUL from `p` on, or `end`. With a `Mark` other than NUL, also
/// sets `*marked` when that character stands before the line end, or, for MarkPlaces, notes
/// the first and last place it stands.
template <char Mark = '\0', typename Marked = bool>
[[gnu::always_inline]] inline const char* FindLineEnd(const char* p, const char* end,
                                                      Marked* marked = nullptr)
{
#if MARLUNE_SSE2
    return line_ends::FindSse2<Mark>(p, end, marked);
#else
    return line_ends::FindWords<Mark>(p, end, marked);
#endif
}

/// Returns how many lines end in the `size` bytes at `p`, none of them NUL: every LF, and
/// every CR not followed by an LF there (a CR at the very end counts).
inline std::size_t CountLineEnds(const char* p, std::size_t size)
{
#if MARLUNE_SSE2
    return line_ends::CountSse2(p, size);
#else
    return line_ends::CountScalar(p, size);
#endif
}

/// The line end of every line written.
inline constexpr std::string_view kLineEnd = "\r\n";

/// Writes kLineEnd at `out`; returns its end.
inline char* PutLineEnd(char* out)
{
    std::memcpy(out, kLineEnd.data(), kLineEnd.size());
    return out + kLineEnd.size();
}

} // namespace marlune
