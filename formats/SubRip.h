#pragma once

#include "base/IntegerText.h"
#include "base/Simd.h"
#include "formats/Cue.h"
#include "formats/CueWriter.h"
#include "formats/FileKind.h"
#include "text/Digits.h"
#include "text/LineReader.h"
#include "text/Text.h"
#include "timing/FullTime.h"
#include "timing/Timecode.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

// SubRip: what a time line is and what an index line is, each rule with its quick form
// beside it; the reader of its cues and their writer.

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
    return marked && line.size() >= 3 && line.find(kBareTimeArrow) != std::string_view::npos;
}

/// The two times of a time line, as they are read.
struct FullTimes
{
    SrtClock start;
    SrtClock end;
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

/// Returns whether the four words of the time line at `line`, Words() of it, fit a time line
/// in full.
[[gnu::always_inline]] inline bool FitWords(const std::array<std::uint64_t, 4>& words,
                                            const char* line)
{
    return (kStartClock.Misfit(words[0]) | kStartFraction.Misfit(words[1]) |
            kEndClock.Misfit(words[2]) | kEndFraction.Misfit(words[3])) == 0 &&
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
    times.start.whole = ByteOf(aPairs, 0) * 3600 + ByteOf(aPairs, 3) * 60 + ByteOf(aPairs, 6);
    times.start.millis = ByteOf(bPairs, 1) * 10 + ByteOf(b, 3);
    times.end.whole = ByteOf(cPairs, 1) * 3600 + ByteOf(cPairs, 4) * 60 + ByteOf(dPairs, 2);
    times.end.millis = ByteOf(dPairs, 5) * 10 + ByteOf(d, 7);
    return true;
}

/// Returns the frames of `times` at `frameRate`, as SecondsToFrames() gives them; throws
/// "Invalid floating point operation" beyond the signed 64-bit range.
[[gnu::always_inline]] inline FramePair FullTimeFrames(const FullTimes& times,
                                                       const FrameClock& frameRate)
{
    return {ClockFrame(times.start, frameRate), ClockFrame(times.end, frameRate)};
}

/// Returns the two times of a time line "start --> end", the arrow with or without blanks
/// around it and anything after the end time ignored, each read by ReadSrtClock().
FullTimes ReadSrtTimeLine(std::string_view line);

/// Returns the frames of a time line at `frameRate`, FullTimeFrames() of ReadSrtTimeLine();
/// throws "Invalid floating point operation" beyond the signed 64-bit range.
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

    /// Returns the number.
    std::int64_t Value() const { return number_; }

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

/// The most a SubRip entry takes beyond twice its text: the number, the time line, four line
/// ends.
inline constexpr std::size_t kSrtEntryRoom = SrtEntryNumber::kRoom + 2 * kSrtTimeRoom + 5 + 8;

/// Reads the tags of a SubRip text into the neutral form: <i>, <b>, <u>, <s> and <font>
/// with color (#RRGGBB, RRGGBB or one of the 16 HTML names), face and size, in any case of
/// letters, values with or without quotes; a closing tag may hold a blank ("</ i>"), and a
/// tag left open lasts to the end of the subtitle. "{\an8}" at the start of a line puts the
/// subtitle at the top. Anything else, "a < b", "<3", "<script>" or other "{\...}", is text.
class SubRipTags
{
public:
    /// Returns whether the text line `line` may hold tags: a "<" in it, or a "{" at its start.
    static bool MayHold(std::string_view line)
    {
        return !line.empty() && (line.front() == '{' || line.find('<') != std::string_view::npos);
    }

    /// Returns `text` with its tags read: its lines without them, their styles and the top
    /// mark. What it returns points into `text` and into room of this reader's own until the
    /// next call.
    CueText Read(const CueText& text);

private:
    std::string lines_;
    std::vector<StyleSpan> styles_;
};

/// Reads the subtitles of a SubRip file as cues timed in milliseconds. Each time line opens
/// one; its text lines are trimmed and gathered, blank ones left out, joined by `LineBreak`.
/// A number line is an index, no text, when a time line is the next line that is not blank.
template <char LineBreak> class SubRipReader
{
public:
    using Time = SrtClock;
    static constexpr FileKind kKind = FileKind::SubRip;
    static constexpr BarFollows kBar = BarFollows::LinesHandled;
    static constexpr std::int64_t kCountBefore = 0;
    static constexpr bool kPumps = true;
    static constexpr bool kQuickForm = true;

    /// Reads at `frameRate` until the rate changes.
    explicit SubRipReader(const FrameClock& frameRate, CueOptions options = {}) : options_(options)
    {
        pending_.text.lineBreak = LineBreak;
        pending_.rate = &frameRate;
    }

    /// Returns the progress position: the lines handled.
    std::int64_t Position() const { return static_cast<std::int64_t>(lines_); }

    /// Returns the count shown: the time lines met.
    std::int64_t Count() const { return timeLineCount_; }

    /// Returns how many lines were handled.
    std::size_t LinesRead() const { return lines_; }

    /// Takes the next line of `source` by the general rules, handing `writer` the subtitle a
    /// time line closes; returns false when there is none.
    template <typename Writer>
    bool TakeLine(LineReader& source, const FrameClock& frameRate, Writer& writer)
    {
        std::string_view line;
        bool marked = false;
        if (!source.NextMarked<kTimeLineMark>(line, marked))
            return false;
        if (IsSrtTimeLine(line, marked)) {
            // A number just before the time line was its index, not text.
            TakeBackTentative();
            // The subtitle gathered so far goes out with the times of the time line before.
            writer.Write(Read(size_));
            Open(ReadSrtTimeLine(line), frameRate, lines_);
            ++timeLineCount_;
        } else if (const std::string_view text = Trim(line); !text.empty()) {
            // A number line is an index only when a time line is the next line that is not
            // blank; until that line comes, it is text that may be taken back. A subtitle
            // "3", or a second line "2012", stays text.
            Gather(text, IsIndexLine(text));
            markup_ = markup_ || (!options_.keepCodes && SubRipTags::MayHold(text));
        }
        ++lines_;
        return true;
    }

    /// The quick form of TakeLine(): takes the lines from the start of `bytes` as TakeLine()
    /// would, as long as they come as nearly every file writes them, each ending in LF or
    /// CR LF: blank lines, a time line in full with or without its index before it, and text
    /// without a kTimeLineMark or a blank at either end. Stops at the first other line,
    /// kQuickRoom bytes before the end, after `most` lines, and at a subtitle that does not
    /// fit in what is left of the writer's block.
    // Never inlined into the one loop: on its own, the reader's state stays in registers
    // from line to line, which saves about twenty instructions a subtitle.
    template <typename Writer>
    [[gnu::noinline]] LinesTaken TakePlainLines(std::string_view bytes, std::size_t most,
                                                const FrameClock& frameRate, Writer& writer)
    {
        const char* const begin = bytes.data();
        const char* const end = begin + bytes.size();
        if (bytes.size() < kQuickRoom)
            return {};
        // Each line taken starts at or before `last`.
        const char* const last = end - kQuickRoom;
        const char* at = begin;
        std::size_t left = most;
        // The index of a line is where it stands less the lines left.
        const std::size_t lineAfterMost = lines_ + most;
        while (left != 0 && at <= last) {
            const char first = *at;
            if (static_cast<unsigned char>(first) <= '\r') {
                // A blank line; a lone CR, a NUL and the like are left to TakeLine().
                const std::size_t blank = LineEndLength(at);
                if (blank == 0)
                    break;
                at += blank;
                --left;
                continue;
            }
            if (IsDigit(first)) {
                // The index before the time line, when it is one: up to seven digits.
                const int digits = LeadingDigits(at);
                const std::size_t indexEnd = digits < 8 ? LineEndLength(at + digits) : 0;
                const std::size_t indexLines = indexEnd != 0 ? 1 : 0;
                const char* const timeLine = indexEnd != 0 ? at + digits + indexEnd : at;
                const std::size_t timeEnd = LineEndLength(timeLine + kFullTimeLine);
                FullTimes times;
                if (timeEnd != 0 && indexLines < left && ReadFullTimeLine(timeLine, times)) {
                    // An index makes a number before it text for good; without one, that
                    // number was the index.
                    // A text with tags goes out by the general rules.
                    const std::size_t kept = indexLines != 0 ? size_ : Untentative();
                    if (markup_ || !writer.Put(Pending(kept)))
                        break;
                    Open(times, frameRate, lineAfterMost - left + indexLines);
                    ++timeLineCount_;
                    at = timeLine + kFullTimeLine + timeEnd;
                    left -= indexLines + 1;
                    continue;
                }
            }
            // A line of text. Its end is looked for before the last byte at hand, which is
            // one only when it is an LF: a CR there may be half of CR LF.
            bool marked = false;
            const char* const stop = FindLineEnd<kTimeLineMark>(at, end - 1, &marked);
            const std::size_t lineEnd = LineEndLength(stop, end);
            // A line with a ">" may hold a tag, and one that starts with "{" the top mark:
            // both are read by the general rules.
            if (lineEnd == 0 || marked || IsBlank(first) || IsBlank(stop[-1]) || first == '{')
                break;
            const std::string_view text(at, static_cast<std::size_t>(stop - at));
            Gather(text, IsIndexLine(text));
            at = stop + lineEnd;
            --left;
        }
        lines_ += most - left;
        return {static_cast<std::size_t>(at - begin), most - left};
    }

    /// Hands `writer` the last subtitle; returns false when the text held no time line at
    /// all, which is no SubRip file: its lines would all go out as one subtitle at 0.
    template <typename Writer> bool Finish(Writer& writer)
    {
        writer.Write(Read(size_));
        return timeLineCount_ != 0 || size_ == 0;
    }

private:
    static constexpr std::size_t kNone = ~std::size_t{0};

    /// Returns how many of the eight characters at `at` are digits before the first that is
    /// not.
    static int LeadingDigits(const char* at)
    {
        const std::uint64_t others = NonDigitBytes(LoadLittle(at) ^ kZeroDigits);
        return others == 0 ? 8 : std::countr_zero(others) / 8;
    }

    /// Returns the subtitle gathered so far with the first `size` characters of its text.
    const Cue<SrtClock>& Pending(std::size_t size)
    {
        pending_.text.lines = {text_.data(), size};
        return pending_;
    }

    /// Returns Pending() with its tags read, where its text may hold any.
    Cue<SrtClock> Read(std::size_t size)
    {
        Cue<SrtClock> cue = Pending(size);
        if (markup_)
            cue.text = tags_.Read(cue.text);
        return cue;
    }

    /// Opens the subtitle of the time line `line`, whose times are `times`, with no text yet;
    /// the last one has been handed on.
    void Open(const FullTimes& times, const FrameClock& frameRate, std::size_t line)
    {
        pending_.start = times.start;
        pending_.end = times.end;
        pending_.rate = &frameRate;
        pending_.line = line;
        pending_.number = timeLineCount_ + 1;
        size_ = 0;
        tentative_ = kNone;
        markup_ = false;
    }

    /// Appends a trimmed, non-empty piece of text, after LineBreak when there is text
    /// already. A tentative piece is taken back should TakeBackTentative() follow before the
    /// next one.
    void Gather(std::string_view text, bool tentative)
    {
        const std::size_t before = size_;
        const std::size_t bar = size_ != 0 ? 1 : 0;
        if (size_ + bar + text.size() > text_.size())
            text_.resize(std::max(size_ + bar + text.size(), 2 * text_.size()));
        char* const at = text_.data() + size_;
        at[0] = LineBreak;
        std::memcpy(at + bar, text.data(), text.size());
        size_ += bar + text.size();
        tentative_ = tentative ? before : kNone;
    }

    /// Returns the size of the text without its last piece if that was gathered as
    /// tentative.
    std::size_t Untentative() const { return tentative_ != kNone ? tentative_ : size_; }

    /// Removes the last piece if it was gathered as tentative.
    void TakeBackTentative()
    {
        size_ = Untentative();
        tentative_ = kNone;
    }

    CueOptions options_;
    SubRipTags tags_;
    // Whether a line gathered since the time line may hold tags.
    bool markup_ = false;
    // Its text is handed on in place; text before the first time line goes out at 0, at
    // whatever rate.
    Cue<SrtClock> pending_;
    // The text is the first size_ characters; the rest is room to grow.
    std::string text_ = std::string(256, '\0');
    std::size_t size_ = 0;
    // Where the text ended before its tentative piece, or kNone.
    std::size_t tentative_ = kNone;
    std::int64_t timeLineCount_ = 0;
    // The lines handled so far.
    std::size_t lines_ = 0;
};

/// Returns the most the tags of the styles of `text` take, written by
/// PutSubRipTaggedLines().
std::size_t SubRipTagRoom(const CueText& text);

/// Writes the lines of `text` at `out` with CR LF between each two and its styles as SubRip
/// tags, and returns the end: "{\an8}" first for a subtitle at the top; where a style starts
/// and ends, one <font> of what it sets (color, face, size) outermost, then <b>, <i>, <u>
/// and <s>, closed in the reverse order, each line's closed at its end. `out` has room for
/// the text, its breaks and SubRipTagRoom().
char* PutSubRipTaggedLines(char* out, const CueText& text);

/// Writes cues as the entries of a SubRip file: the number, the time line, the text lines
/// and a blank line, each ending in CR LF.
class SubRipWriter : public CueWriter<SubRipWriter>
{
public:
    static constexpr std::string_view kExtension = ".srt";
    static constexpr char kLineBreak = '\n';
    static constexpr bool kByteOrderMark = true;

    /// Writes to `output`; styles are written as tags.
    explicit SubRipWriter(LineSink& output, CueOptions options = {}) : CueWriter(output)
    {
        static_cast<void>(options);
    }

    /// Writes the entry of `cue`.
    template <typename Time> void Write(const Cue<Time>& cue) { WriteLaidOut(cue); }

    /// Lays `cue`, of plain text as a quick form hands on, out in the open block and returns
    /// true; returns false, having done nothing, when it does not fit in what is left.
    template <typename Time> bool Put(const Cue<Time>& cue)
    {
        LaidOutBlock& block = Block();
        if (!block.Fits(PlainRoom(cue.text)))
            return false;
        block.At() = LayOutEntry<false>(block.At(), cue);
        return true;
    }

    /// Returns when the last entry written ends, in seconds, frames at `frameRate`.
    std::optional<Extended> LastEnd(const FrameClock& frameRate) const;

private:
    friend class CueWriter<SubRipWriter>;

    /// Returns the room the entry of a cue with the plain text `text` takes.
    static std::size_t PlainRoom(const CueText& text)
    {
        return kSrtEntryRoom + 2 * text.lines.size();
    }

    /// Returns the room the entry of a cue with `text` takes.
    static std::size_t CueRoom(const CueText& text)
    {
        return text.Styled() ? PlainRoom(text) + SubRipTagRoom(text) : PlainRoom(text);
    }

    /// Writes the entry of `cue` at `out`, which has CueRoom() of it; returns the end.
    template <typename Time> char* LayOut(char* out, const Cue<Time>& cue)
    {
        return cue.text.Styled() ? LayOutEntry<true>(out, cue) : LayOutEntry<false>(out, cue);
    }

    /// LayOut() of a cue whose text is `Styled`, or plain.
    template <bool Styled, typename Time>
    [[gnu::always_inline]] char* LayOutEntry(char* out, const Cue<Time>& cue)
    {
        // Numbers mostly count up one at a time, a digit at a time.
        if (cue.number == number_.Value() + 1)
            number_.Next();
        else
            number_.Set(cue.number);
        out = PutLineEnd(number_.Put(out));
        out = PutLineEnd(PutCueTimeLine(out, cue));
        if constexpr (Styled)
            out = PutSubRipTaggedLines(out, cue.text);
        else
            out = PutCueLines(out, cue.text, kLineEnd);
        NoteEnd(cue);
        return PutLineEnd(PutLineEnd(out));
    }

    template <typename Time> void NoteEnd(const Cue<Time>& cue) { lastEnd_.Note(cue); }

    SrtEntryNumber number_;
    WrittenEnd lastEnd_;
};

} // namespace marlune
