#pragma once

#include "base/IntegerText.h"
#include "base/Simd.h"
#include "conversion/Digits.h"
#include "conversion/FullTime.h"
#include "conversion/Text.h"
#include "conversion/Timecode.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace marlune {

// The lines of a SubRip file: what a time line is and what an index line is, each rule with
// its quick form beside it, and how an entry is laid out.

/// The character every time line holds: a line without it is no time line, which the readers
/// note as they look for the line's end.
inline constexpr char kTimeLineMark = '>';

/// Returns whether `line` is a time line: it holds "-->". `marked` false says the line holds
/// no kTimeLineMark, and so no arrow.
inline bool IsSrtTimeLine(std::string_view line, bool marked = true)
{
    // Most time lines hold their arrow right after a start time written in full.
    if (line.size() >= 16 && line[13] == '-' && line[14] == '-' && line[15] == '>')
        return true;
    return marked && line.size() >= 3 && line.find("-->") != std::string_view::npos;
}

/// The fields of a time line written in full, "hh:mm:ss,mmm --> hh:mm:ss,mmm".
struct FullTimes
{
    std::int64_t startWhole = 0;
    std::int32_t startMillis = 0;
    std::int64_t endWhole = 0;
    std::int32_t endMillis = 0;
};

/// The length of a time line in full.
inline constexpr std::size_t kFullTimeLine = 29;

namespace full_time_lines {

// Four words, the last two overlapping: "hh:mm:ss", ",mmm -->", " hh:mm:s", "m:ss,mmm". The
// "," and "." before the milliseconds differ in one bit only, which the words have set.
inline constexpr WordPattern kStartClock("dd:dd:dd");
inline constexpr WordPattern kStartFraction(".ddd -->");
inline constexpr WordPattern kEndClock(" dd:dd:d");
inline constexpr WordPattern kEndFraction("d:dd.ddd");

/// Returns the four words of the time line at `line`, each xor its pattern's characters.
[[gnu::always_inline]] inline std::array<std::uint64_t, 4> Words(const char* line)
{
    return {LoadLittle(line) ^ kStartClock.expected,
            (LoadLittle(line + 8) | 0x02) ^ kStartFraction.expected,
            LoadLittle(line + 16) ^ kEndClock.expected,
            (LoadLittle(line + 21) | std::uint64_t{0x02} << 32) ^ kEndFraction.expected};
}

/// Returns the bits of `x`, a word xor the characters of `pattern`, that keep it from
/// fitting the pattern: none when every digit is a digit and every other character itself.
constexpr std::uint64_t Misfit(std::uint64_t x, const WordPattern& pattern)
{
    return ((((x & pattern.digits7f) + pattern.digits76) | x) & pattern.digits80) |
           (x & pattern.others);
}

/// Returns whether the four words of the time line at `line`, Words() of it, fit a time line
/// in full.
[[gnu::always_inline]] inline bool FitWords(const std::array<std::uint64_t, 4>& words,
                                            const char* line)
{
    return (Misfit(words[0], kStartClock) | Misfit(words[1], kStartFraction) |
            Misfit(words[2], kEndClock) | Misfit(words[3], kEndFraction)) == 0 &&
           line[16] == ' ';
}

/// Returns whether the kFullTimeLine characters at `line` are a time line in full, with ","
/// or "." before each milliseconds, checked in four plain words.
[[gnu::always_inline]] inline bool FitsWords(const char* line)
{
    return FitWords(Words(line), line);
}

#if MARLUNE_SSE2
/// FitsWords() in two blocks of sixteen, "hh:mm:ss,mmm -->" and "--> hh:mm:ss,mmm": after
/// the xor, a digit is at most 9 and every other character 0.
[[gnu::always_inline]] inline bool FitsSse2(const char* line)
{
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
    return _mm_movemask_epi8(fits) == 0xFFFF;
}
#endif

} // namespace full_time_lines

/// Sets `times` from the kFullTimeLine characters at `line` and returns true when they are a
/// time line in full, with "," or "." before each milliseconds; returns false for anything
/// else. The quick form of ParseSrtTimeLine()'s reading, for the line nearly every file
/// writes.
[[gnu::always_inline]] inline bool ReadFullTimeLine(const char* line, FullTimes& times)
{
    using namespace full_time_lines;
#if MARLUNE_SSE2
    if (!FitsSse2(line))
        return false;
    const std::array<std::uint64_t, 4> words = Words(line);
#else
    // The words the shape is checked in are the words the fields are read from.
    const std::array<std::uint64_t, 4> words = Words(line);
    if (!FitWords(words, line))
        return false;
#endif
    const auto [a, b, c, d] = words;
    // Each byte times ten plus the next: the two digits of a field in its first byte.
    const std::uint64_t aPairs = a * 10 + (a >> 8);
    const std::uint64_t bPairs = b * 10 + (b >> 8);
    const std::uint64_t cPairs = c * 10 + (c >> 8);
    const std::uint64_t dPairs = d * 10 + (d >> 8);
    times.startWhole = ByteOf(aPairs, 0) * 3600 + ByteOf(aPairs, 3) * 60 + ByteOf(aPairs, 6);
    times.startMillis = ByteOf(bPairs, 1) * 10 + ByteOf(b, 3);
    times.endWhole = ByteOf(cPairs, 1) * 3600 + ByteOf(cPairs, 4) * 60 + ByteOf(dPairs, 2);
    times.endMillis = ByteOf(dPairs, 5) * 10 + ByteOf(d, 7);
    return true;
}

/// Returns the frames of `times` at `frameRate`, as SecondsToFrames() gives them; throws
/// "Invalid floating point operation" beyond the signed 64-bit range.
[[gnu::always_inline]] inline FramePair FullTimeFrames(const FullTimes& times,
                                                       const FrameClock& frameRate)
{
    FramePair frames;
    // Fewer than a hundred hours: the quick way nearly always answers.
    if (!frameRate.QuickFrame(
            static_cast<std::uint64_t>(times.startWhole * 1000 + times.startMillis), frames.start))
        frames.start = ClockFrames(times.startWhole, times.startMillis, frameRate.Rate());
    if (!frameRate.QuickFrame(static_cast<std::uint64_t>(times.endWhole * 1000 + times.endMillis),
                              frames.end))
        frames.end = ClockFrames(times.endWhole, times.endMillis, frameRate.Rate());
    return frames;
}

/// Returns the frames of a time line "start --> end", the arrow with or without blanks around
/// it and anything after the end time ignored; throws "Invalid floating point operation"
/// beyond the signed 64-bit range.
FramePair ParseSrtTimeLine(std::string_view line, const FrameClock& frameRate);

/// Which characters an integer text can start with, asked of ParseIntegerText() itself: a
/// character that is one, or that a digit after it makes one.
inline constexpr std::array<bool, 256> kIntegerTextStarts = [] {
    std::array<bool, 256> starts{};
    for (int c = 0; c != 256; ++c) {
        const char text[] = {static_cast<char>(c), '1'};
        starts[static_cast<std::size_t>(c)] =
            ParseIntegerText(std::string_view(text, 1)).has_value() ||
            ParseIntegerText(std::string_view(text, 2)).has_value();
    }
    return starts;
}();

/// Returns whether the trimmed, non-empty `trimmed` reads as an index number; -1 cannot be
/// told from "no number", so it stays text.
bool ReadsAsIndex(std::string_view trimmed);

/// Returns whether the trimmed, non-empty `trimmed` reads as an index number: an integer
/// text other than -1. A line of text nearly always starts with a letter or a mark that no
/// integer text does, which one look at a table tells.
inline bool IsIndexLine(std::string_view trimmed)
{
    return kIntegerTextStarts[static_cast<unsigned char>(trimmed[0])] && ReadsAsIndex(trimmed);
}

/// Writes CR LF at `out`; returns its end.
inline char* PutLineEnd(char* out)
{
    out[0] = '\r';
    out[1] = '\n';
    return out + 2;
}

/// The number of a SubRip entry as text, counted up one at a time from where it was set.
class SrtEntryNumber
{
public:
    /// Sets the number to `number`.
    void Set(std::int64_t number)
    {
        number_ = number;
        size_ = static_cast<std::size_t>(PutDecimal(digits_, number) - digits_);
    }

    /// Adds one.
    [[gnu::always_inline]] void Next()
    {
        ++number_;
        char* at = digits_ + size_;
        while (at != digits_ && at[-1] == '9')
            *--at = '0';
        // From all nines, one digit more.
        if (at == digits_)
            Set(number_);
        else
            ++at[-1];
    }

    /// Returns the number's text.
    std::string_view View() const { return {digits_, size_}; }

    /// Writes the number at `out`, which has room for kRoom characters; returns its end.
    char* Put(char* out) const
    {
        // Copied whole, as it always fits: a copy of a known size takes a few moves.
        std::memcpy(out, digits_, kRoom);
        return out + size_;
    }

    static constexpr std::size_t kRoom = 20;

private:
    char digits_[kRoom] = {};
    std::size_t size_ = 0;
    std::int64_t number_ = 0;
};

/// The most an entry laid out by PutSrtEntry() takes beyond twice its text: the number, the
/// time line, four line ends.
inline constexpr std::size_t kSrtEntryRoom = SrtEntryNumber::kRoom + 2 * kSrtTimeRoom + 5 + 8;

/// Writes the SubRip entry `number` (left out when nullptr, for a caller that wrote it
/// already) for the frames `frames` at `frameRate` and the MicroDVD text `text` at `out`,
/// which has room for kSrtEntryRoom and twice the text: the number, the time line, the text
/// with a line break for each "|" (the first at `bar`, or none at npos), trimmed, and the
/// blank line that ends the entry. Returns the end; fails as PutSrtTimeLine() does.
[[gnu::always_inline]] inline char* PutSrtEntry(char* out, const SrtEntryNumber* number,
                                                const FramePair& frames, std::string_view text,
                                                std::size_t bar, const FrameClock& frameRate)
{
    if (number != nullptr)
        out = PutLineEnd(number->Put(out));
    out = PutLineEnd(PutFullTimeLine(out, frames, frameRate));
    if (bar == std::string_view::npos) {
        const std::string_view shown = Trim(text);
        // An empty view may have no bytes at all to point to.
        if (!shown.empty())
            std::memcpy(out, shown.data(), shown.size());
        out += shown.size();
    } else {
        // The bars' line breaks are blanks too: a bar at either end goes with the trimming.
        char* const end = PutWithLineBreaks(out, text, bar);
        const std::string_view shown = Trim({out, static_cast<std::size_t>(end - out)});
        if (shown.data() != out)
            std::memmove(out, shown.data(), shown.size());
        out += shown.size();
    }
    return PutLineEnd(PutLineEnd(out));
}

} // namespace marlune
