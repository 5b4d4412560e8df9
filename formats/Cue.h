#pragma once

#include "base/ConversionError.h"
#include "timing/FullTime.h"
#include "timing/Timecode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace marlune {

// A subtitle on its way from the reader of one format to the writer of another. It keeps its
// times in the unit its format was read in; the writer converts them once, here. What a
// reader's progress follows is said here too.

/// What a conversion's progress bar follows, and so where its maximum lies.
enum class BarFollows
{
    /// The count of lines handled: the maximum is the line count.
    LinesHandled,
    /// The index of the line just handled, from 0 to the last: the maximum is one short of
    /// the line count, where the .sub converters' bars have always ended.
    LineIndex,
};

/// A MicroDVD time as it is read: a frame number.
using FrameNumber = std::int32_t;

/// A time of the .sub dialect with [hh:mm:ss] lines, as it is read: the eight characters
/// after the bracket (fewer on a shorter line), whole seconds written as text.
struct BracketedTime
{
    /// The most characters a time text has.
    static constexpr std::size_t kLongest = 8;

    std::string_view text;

    /// Returns the time in milliseconds when its text is "hh:mm:ss" of digits, else nothing.
    std::optional<std::int64_t> Millis() const;
};

/// What a piece of text is shown with: the one form every format's markup is read into and
/// written from.
struct TextStyle
{
    bool italic = false;
    bool bold = false;
    bool underline = false;
    bool strike = false;
    /// The colour, 0xRRGGBB.
    std::optional<std::uint32_t> color;
    /// The font face; empty for none.
    std::string_view face;
    std::optional<std::int32_t> size;

    /// Returns whether it sets anything.
    bool Any() const
    {
        return italic || bold || underline || strike || color || !face.empty() || size;
    }

    friend bool operator==(const TextStyle&, const TextStyle&) = default;
};

/// The piece of text line `line` (0 for the first) from byte `begin` to byte `end` of it,
/// and what it is shown with.
struct StyleSpan
{
    std::size_t line = 0;
    std::size_t begin = 0;
    std::size_t end = 0;
    TextStyle style;

    friend bool operator==(const StyleSpan&, const StyleSpan&) = default;
};

/// Returns what the spans of `spans` that cover the piece from byte `from` to byte `to` of
/// their line show it with: the flags of all of them, the colour, face and size of the last
/// that sets each.
inline TextStyle StyleOver(std::span<const StyleSpan> spans, std::size_t from, std::size_t to)
{
    TextStyle style;
    for (const StyleSpan& span : spans) {
        if (span.begin > from || span.end < to)
            continue;
        style.italic = style.italic || span.style.italic;
        style.bold = style.bold || span.style.bold;
        style.underline = style.underline || span.style.underline;
        style.strike = style.strike || span.style.strike;
        if (span.style.color)
            style.color = span.style.color;
        if (!span.style.face.empty())
            style.face = span.style.face;
        if (span.style.size)
            style.size = span.style.size;
    }
    return style;
}

/// Returns where the next span of `spans` starts or ends after byte `from` of their line,
/// `size` (the line's) at most.
inline std::size_t NextStyleChange(std::span<const StyleSpan> spans, std::size_t from,
                                   std::size_t size)
{
    std::size_t to = size;
    for (const StyleSpan& span : spans) {
        if (span.begin > from && span.begin < to)
            to = span.begin;
        if (span.end > from && span.end < to)
            to = span.end;
    }
    return to;
}

/// A cue's text lines, as its reader's rules make them, one after another in `lines`, each
/// after a `lineBreak` but the first.
struct CueText
{
    std::string_view lines;
    char lineBreak = '|';
    /// Whether the subtitle is shown at the top of the picture.
    bool top = false;
    /// Where the first `lineBreak` may stand in `lines`, none coming before; npos for a text
    /// of one line.
    std::size_t firstBreak = 0;
    /// The styles of its lines, in the order of their lines and, within a line, of their
    /// starts; empty for plain text and wherever markup is kept as text.
    std::span<const StyleSpan> styles;

    /// Returns whether it has anything beyond its plain text.
    bool Styled() const { return !styles.empty() || top; }
};

/// Calls `visit(line, piece, spans)` for each text line of `text` in turn: its index (0 for
/// the first), its bytes, and the styles of `text` that lie on it.
template <typename Visit> void ForEachCueLine(const CueText& text, Visit&& visit)
{
    std::span<const StyleSpan> spans = text.styles;
    for (std::size_t from = 0, line = 0;; ++line) {
        std::size_t stop = text.firstBreak == std::string_view::npos
                               ? std::string_view::npos
                               : text.lines.find(text.lineBreak, from);
        if (stop == std::string_view::npos)
            stop = text.lines.size();
        std::size_t count = 0;
        while (count < spans.size() && spans[count].line == line)
            ++count;
        visit(line, text.lines.substr(from, stop - from), spans.first(count));
        spans = spans.subspan(count);
        if (stop == text.lines.size())
            return;
        from = stop + 1;
    }
}

/// How a conversion treats markup: translated from one format's into the other's by
/// default; with `keepCodes`, copied as text, and a MicroDVD rate line read as a subtitle.
struct CueOptions
{
    bool keepCodes = false;
};

/// The markup a reader or a writer found no form for in the other format, and left out.
struct LeftOut
{
    std::size_t count = 0;
    /// What was left out, each kind once, in the order met: "{P:1}", "<i> over part of a
    /// line".
    std::vector<std::string_view> kinds;

    /// Counts one of `kind`.
    void Add(std::string_view kind)
    {
        ++count;
        if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
            kinds.push_back(kind);
    }

    /// Counts what `other` counted too.
    void Add(const LeftOut& other)
    {
        for (const std::string_view kind : other.kinds) {
            if (std::find(kinds.begin(), kinds.end(), kind) == kinds.end())
                kinds.push_back(kind);
        }
        count += other.count;
    }
};

/// One subtitle: its start and end as `Time` (SrtClock, FrameNumber or BracketedTime), its
/// text, its number and where it was read.
template <typename Time> struct Cue
{
    Time start{};
    Time end{};
    CueText text;
    /// The entry number as the reader gives it: the line's own in MicroDVD, a count else.
    std::int64_t number = 0;
    /// The 0-based input line its times were read from (the first of two), which a failure to
    /// convert them names.
    std::size_t line = 0;
    /// The frame rate when its times were read: the window's list may change it before the
    /// cue is written, and the change applies from the next subtitle on.
    const FrameClock* rate = nullptr;
};

/// Returns the frames of `cue`, read in milliseconds, at the rate it was read at; throws
/// "Invalid floating point operation", as coming from its line, beyond the 64-bit range.
[[gnu::always_inline]] inline FramePair CueFrames(const Cue<SrtClock>& cue)
{
    return RunOnLine(
        cue.line, [&]() __attribute__((always_inline)) {
            return FramePair{ClockFrame(cue.start, *cue.rate), ClockFrame(cue.end, *cue.rate)};
        });
}

/// Returns the frames of `cue`, read in frames: they are kept.
[[gnu::always_inline]] inline FramePair CueFrames(const Cue<FrameNumber>& cue)
{
    return {cue.start, cue.end};
}

/// Returns the frames of `cue`, read as [hh:mm:ss] text, from the milliseconds of its times
/// as those of a SubRip time; throws "'00:0a:02' is not a valid [hh:mm:ss] time", as coming
/// from its line, for a time whose fields are not digits.
FramePair CueFrames(const Cue<BracketedTime>& cue);

/// Writes the SubRip time line "start --> end" of `cue`, read in milliseconds: each time as
/// it was read.
[[gnu::always_inline]] inline char* PutCueTimeLine(char* out, const Cue<SrtClock>& cue)
{
    // Below a hundred hours, as nearly every time is, each in full from its fields.
    constexpr std::int64_t kHundredHourSeconds = std::int64_t{100} * 3600;
    const auto plain = [](const SrtClock& time) {
        return time.whole >= 0 && time.whole < kHundredHourSeconds && time.millis >= 0 &&
               time.millis < 1000;
    };
    if (plain(cue.start) && plain(cue.end)) {
        out = PutClockFields(out, static_cast<std::uint32_t>(cue.start.whole),
                             static_cast<std::uint32_t>(cue.start.millis));
        out = std::copy(kTimeArrow.begin(), kTimeArrow.end(), out);
        return PutClockFields(out, static_cast<std::uint32_t>(cue.end.whole),
                              static_cast<std::uint32_t>(cue.end.millis));
    }
    out = PutSrtClock(out, cue.start);
    out = std::copy(kTimeArrow.begin(), kTimeArrow.end(), out);
    return PutSrtClock(out, cue.end);
}

/// Writes the SubRip time line "start --> end" of `cue`, read in frames, at `out`, which has
/// room for 2 × kSrtTimeRoom + 5 characters, and returns its end: each frame's seconds at
/// the rate it was read at, as SubRip time text. Throws "Invalid floating point operation",
/// as coming from the cue's line, beyond the 64-bit range.
[[gnu::always_inline]] inline char* PutCueTimeLine(char* out, const Cue<FrameNumber>& cue)
{
    // Compiled into the writer, as the arithmetic of every subtitle is.
    return RunOnLine(
        cue.line, [&]() __attribute__((always_inline)) {
            return PutFullTimeLine(out, CueFrames(cue), *cue.rate);
        });
}

/// Writes the SubRip time line of `cue`, read as [hh:mm:ss] text: each time's text as it
/// stands, with ",000" for its milliseconds.
inline char* PutCueTimeLine(char* out, const Cue<BracketedTime>& cue)
{
    // Whole seconds: their milliseconds are none.
    constexpr std::string_view kNoMillis = ",000";
    out = std::copy(cue.start.text.begin(), cue.start.text.end(), out);
    out = std::copy(kNoMillis.begin(), kNoMillis.end(), out);
    out = std::copy(kTimeArrow.begin(), kTimeArrow.end(), out);
    out = std::copy(cue.end.text.begin(), cue.end.text.end(), out);
    return std::copy(kNoMillis.begin(), kNoMillis.end(), out);
}

/// Writes the lines of `text` at `out` with `lineBreak` between each two, and returns the
/// end; `out` has room for the text with each break as long as `lineBreak`.
[[gnu::always_inline]] inline char* PutCueLines(char* out, const CueText& text,
                                                std::string_view lineBreak)
{
    const char* at = text.lines.data();
    const std::size_t size = text.lines.size();
    if (text.firstBreak >= size) {
        // An empty text may have no bytes at all to point to.
        if (size != 0)
            std::memcpy(out, at, size);
        return out + size;
    }
    const char* const end = at + size;
    const char* from = at + text.firstBreak;
    for (;;) {
        const char* stop = static_cast<const char*>(
            std::memchr(from, text.lineBreak, static_cast<std::size_t>(end - from)));
        if (stop == nullptr)
            stop = end;
        if (stop != at)
            std::memcpy(out, at, static_cast<std::size_t>(stop - at));
        out += stop - at;
        if (stop == end)
            return out;
        std::memcpy(out, lineBreak.data(), lineBreak.size());
        out += lineBreak.size();
        at = stop + 1;
        from = at;
    }
}

} // namespace marlune
