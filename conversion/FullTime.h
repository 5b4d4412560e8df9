#pragma once

#include "conversion/Text.h"
#include "conversion/Timecode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace marlune {

// Times written in full, "hh:mm:ss,mmm", as nearly every time line of a SubRip file holds
// them: read by position, eight or sixteen characters at a time, and written field by field
// from the digit-pair table.

/// The bytes a word of eight characters must hold to fit a pattern such as "dd:dd:dd", "d"
/// standing for a digit and every other character for itself.
struct WordPattern
{
    // The pattern's characters, a digit as "0".
    std::uint64_t expected = 0;
    // 0x7f, 0x76 and 0x80 in each digit's byte, and 0xff in every other one.
    std::uint64_t digits7f = 0;
    std::uint64_t digits76 = 0;
    std::uint64_t digits80 = 0;
    std::uint64_t others = 0;

    constexpr explicit WordPattern(std::string_view pattern)
    {
        for (std::size_t i = 0; i < 8; ++i) {
            const bool digit = pattern[i] == 'd';
            const auto shift = static_cast<unsigned>(8 * i);
            expected |= std::uint64_t{static_cast<std::uint8_t>(digit ? '0' : pattern[i])} << shift;
            (digit ? digits7f : others) |= std::uint64_t{digit ? 0x7fu : 0xffu} << shift;
            if (digit) {
                digits76 |= std::uint64_t{0x76} << shift;
                digits80 |= std::uint64_t{0x80} << shift;
            }
        }
    }
};

/// Returns `word` xor the pattern's characters when it fits `pattern`, every digit then
/// holding its value; returns kNoFit when a digit is no digit or another character differs.
constexpr std::uint64_t kNoFit = ~std::uint64_t{0};

constexpr std::uint64_t Fit(std::uint64_t word, const WordPattern& pattern)
{
    const std::uint64_t x = word ^ pattern.expected;
    // A digit's byte is 0 to 9 after the xor: below 10 in its low seven bits, and its top
    // bit clear. The sums cannot carry from one byte into the next.
    const bool digitsFit =
        ((((x & pattern.digits7f) + pattern.digits76) | x) & pattern.digits80) == 0;
    return digitsFit && (x & pattern.others) == 0 ? x : kNoFit;
}

/// Returns byte `i` of `word`.
constexpr std::int32_t ByteOf(std::uint64_t word, int i)
{
    return static_cast<std::int32_t>((word >> (8 * i)) & 0xff);
}

/// Reads the twelve characters at `time` when they are "hh:mm:ss,mmm" in full, with "," or
/// ".": sets the whole seconds and the milliseconds and returns true.
[[gnu::always_inline]] inline bool ReadFullTime(const char* time, std::int64_t& whole,
                                                std::int32_t& millis)
{
    static constexpr WordPattern kClock("dd:dd:dd");
    static constexpr WordPattern kFraction("d:dd.ddd");
    // "," and "." differ in one bit only, set here in both.
    static constexpr std::uint64_t kCommaToDot = std::uint64_t{0x02} << 32;
    const std::uint64_t clock = Fit(LoadLittle(time), kClock);
    const std::uint64_t fraction = Fit(LoadLittle(time + 4) | kCommaToDot, kFraction);
    if (clock == kNoFit || fraction == kNoFit)
        return false;
    // Each byte times ten plus the next: the two digits of a field in its first byte.
    const std::uint64_t clockPairs = clock * 10 + (clock >> 8);
    const std::uint64_t fractionPairs = fraction * 10 + (fraction >> 8);
    whole = ByteOf(clockPairs, 0) * 3600 + ByteOf(clockPairs, 3) * 60 + ByteOf(clockPairs, 6);
    millis = ByteOf(fractionPairs, 5) * 10 + ByteOf(fraction, 7);
    return true;
}

/// Returns the bits of `word`, xor the characters of `pattern`, that keep it from fitting the
/// pattern: none when every digit is a digit and every other character itself.
constexpr std::uint64_t Misfit(std::uint64_t x, const WordPattern& pattern)
{
    return ((((x & pattern.digits7f) + pattern.digits76) | x) & pattern.digits80) |
           (x & pattern.others);
}

/// Sets `frames` as ParseSrtTimeLine() gives them for the kFullTimeLine characters at `line`
/// and returns true when they are a time line in full, with "," or "." before each
/// milliseconds; returns false for anything else.
[[gnu::always_inline]] inline bool ReadFullTimeLine(const char* line, const FrameClock& frameRate,
                                                    FramePair& frames)
{
    // Four words, the last two overlapping: "hh:mm:ss", ",mmm -->", " hh:mm:s", "m:ss,mmm".
    static constexpr WordPattern kStartClock("dd:dd:dd");
    static constexpr WordPattern kStartFraction(".ddd -->");
    static constexpr WordPattern kEndClock(" dd:dd:d");
    static constexpr WordPattern kEndFraction("d:dd.ddd");
    // "," and "." differ in one bit only, set here in both.
    const std::uint64_t a = LoadLittle(line) ^ kStartClock.expected;
    const std::uint64_t b = (LoadLittle(line + 8) | 0x02) ^ kStartFraction.expected;
    const std::uint64_t c = LoadLittle(line + 16) ^ kEndClock.expected;
    const std::uint64_t d =
        (LoadLittle(line + 21) | std::uint64_t{0x02} << 32) ^ kEndFraction.expected;
#if defined(__SSE2__)
    // The shape checked in two blocks of sixteen, "hh:mm:ss,mmm -->" and "--> hh:mm:ss,mmm":
    // after the xor, a digit is at most 9 and every other character 0.
    const __m128i head =
        _mm_xor_si128(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line)),
                                   _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0)),
                      _mm_setr_epi8('0', '0', ':', '0', '0', ':', '0', '0', '.', '0', '0', '0', ' ',
                                    '-', '-', '>'));
    const __m128i tail =
        _mm_xor_si128(_mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(line + 13)),
                                   _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0)),
                      _mm_setr_epi8('-', '-', '>', ' ', '0', '0', ':', '0', '0', ':', '0', '0', '.',
                                    '0', '0', '0'));
    const __m128i headLimits = _mm_setr_epi8(9, 9, 0, 9, 9, 0, 9, 9, 0, 9, 9, 9, 0, 0, 0, 0);
    const __m128i tailLimits = _mm_setr_epi8(0, 0, 0, 0, 9, 9, 0, 9, 9, 0, 9, 9, 0, 9, 9, 9);
    const __m128i fits = _mm_and_si128(_mm_cmpeq_epi8(_mm_max_epu8(head, headLimits), headLimits),
                                       _mm_cmpeq_epi8(_mm_max_epu8(tail, tailLimits), tailLimits));
    if (_mm_movemask_epi8(fits) != 0xFFFF)
        return false;
#else
    if ((Misfit(a, kStartClock) | Misfit(b, kStartFraction) | Misfit(c, kEndClock) |
         Misfit(d, kEndFraction)) != 0 ||
        line[16] != ' ')
        return false;
#endif
    // Each byte times ten plus the next: the two digits of a field in its first byte.
    const std::uint64_t aPairs = a * 10 + (a >> 8);
    const std::uint64_t bPairs = b * 10 + (b >> 8);
    const std::uint64_t cPairs = c * 10 + (c >> 8);
    const std::uint64_t dPairs = d * 10 + (d >> 8);
    const std::int64_t startWhole =
        ByteOf(aPairs, 0) * 3600 + ByteOf(aPairs, 3) * 60 + ByteOf(aPairs, 6);
    const std::int32_t startMillis = ByteOf(bPairs, 1) * 10 + ByteOf(b, 3);
    const std::int64_t endWhole =
        ByteOf(cPairs, 1) * 3600 + ByteOf(cPairs, 4) * 60 + ByteOf(dPairs, 2);
    const std::int32_t endMillis = ByteOf(dPairs, 5) * 10 + ByteOf(d, 7);
    // Fewer than a hundred hours: the quick way nearly always answers.
    if (!frameRate.QuickFrame(static_cast<std::uint64_t>(startWhole * 1000 + startMillis),
                              frames.start))
        frames.start = ClockFrames(startWhole, startMillis, frameRate.Rate());
    if (!frameRate.QuickFrame(static_cast<std::uint64_t>(endWhole * 1000 + endMillis), frames.end))
        frames.end = ClockFrames(endWhole, endMillis, frameRate.Rate());
    return true;
}

/// A hundred hours in milliseconds: every time below has two digits of hours.
inline constexpr std::uint64_t kHundredHours = std::uint64_t{100} * 3600 * 1000;

/// Writes "hh:mm:ss,mmm" for `seconds` whole seconds, fewer than a hundred hours, and
/// `thousandths`, below 1000, at `out` and returns its end: each field a pair from the
/// digit-pair table.
[[gnu::always_inline]] inline char* PutClockFields(char* out, std::uint32_t seconds,
                                                   std::uint32_t thousandths)
{
    const std::uint32_t hours = seconds / 3600;
    const std::uint32_t rest = seconds - hours * 3600;
    const std::uint32_t minutes = rest / 60;
    const auto pair = [](std::uint32_t n) { return kDigitPairs + std::size_t{n} * 2; };
    std::memcpy(out, pair(hours), 2);
    out[2] = ':';
    std::memcpy(out + 3, pair(minutes), 2);
    out[5] = ':';
    std::memcpy(out + 6, pair(rest - minutes * 60), 2);
    out[8] = ',';
    out[9] = static_cast<char>('0' + thousandths / 100);
    std::memcpy(out + 10, pair(thousandths % 100), 2);
    return out + 12;
}

/// Writes "hh:mm:ss,mmm" for `millis` milliseconds, fewer than a hundred hours, at `out` and
/// returns its end.
[[gnu::always_inline]] inline char* PutFullTime(char* out, std::uint32_t millis)
{
    const std::uint32_t seconds = millis / 1000;
    return PutClockFields(out, seconds, millis - seconds * 1000);
}

/// PutSrtTimeLine(), compiled into the caller for the times below a hundred hours that
/// FrameClock::QuickMillis() answers: nearly all.
[[gnu::always_inline]] inline char* PutFullTimeLine(char* out, const FramePair& frames,
                                                    const FrameClock& frameRate)
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (!frameRate.QuickMillis(frames.start, start) || !frameRate.QuickMillis(frames.end, end) ||
        start >= kHundredHours || end >= kHundredHours)
        return PutSrtTimeLine(out, frames, frameRate);
    out = std::copy_n(" --> ", 5, PutFullTime(out, static_cast<std::uint32_t>(start)));
    return PutFullTime(out, static_cast<std::uint32_t>(end));
}

} // namespace marlune
