#pragma once

#include "base/Simd.h"
#include "formats/Cue.h"
#include "formats/CueWriter.h"
#include "formats/FileKind.h"
#include "text/Digits.h"
#include "text/LineEnd.h"
#include "text/LineReader.h"
#include "text/Trim.h"
#include "timing/Timecode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace marlune {

// What the readers of the formats timed in seconds share: how long a subtitle without an
// end of its own is shown, and the subtitle held back until the next one's start is known.

/// The longest a subtitle without an end of its own is shown: a second to find it, then the
/// time to read its text at kReadingSpeed characters a second, and kLongestShowing at most.
inline constexpr std::int64_t kFindingMillis = 1000;
inline constexpr std::int64_t kReadingSpeed = 15;
inline constexpr std::int64_t kLongestShowing = 7000;

/// The most characters whose reading LongestShowingMillis() counts: more are shown no longer.
inline constexpr std::int64_t kMostCounted =
    (kLongestShowing - kFindingMillis) * kReadingSpeed / 1000;

/// Returns how many characters `text` shows, its bytes but line breaks and the bytes that go
/// on a UTF-8 character (10xxxxxx), or some number at least `enough` when it shows that many.
inline std::int64_t ShownCharacters(const CueText& text,
                                    std::int64_t enough = std::numeric_limits<std::int64_t>::max())
{
    constexpr std::uint64_t kHigh = 0x8080808080808080;
    constexpr std::uint64_t kLow = 0x7F7F7F7F7F7F7F7F;
    constexpr std::uint64_t kOnes = 0x0101010101010101;
    const std::uint64_t breaks = kOnes * static_cast<std::uint8_t>(text.lineBreak);
    const char* at = text.lines.data();
    std::size_t left = text.lines.size();
    if (left < 8) {
        std::int64_t count = 0;
        for (; left != 0; ++at, --left) {
            const auto byte = static_cast<unsigned char>(*at);
            count += (*at == text.lineBreak || (byte >= 0x80 && byte <= 0xBF)) ? 0 : 1;
        }
        return count;
    }
    // Eight bytes at a time, each byte's mark in its top bit: a byte whose top bits are 10
    // goes on a character, and a byte that equals the break is 0 after the xor, the only
    // byte whose low bits plus 0x7F and top bit together leave the top bit clear. A product
    // adds the marks of a word into its top byte: no processor's population count is
    // needed. The count stops once it has enough, which keeps the loop a plain one.
    const auto shown = [breaks](std::uint64_t word) {
        const std::uint64_t x = word ^ breaks;
        const std::uint64_t isBreak = ~((((x & kLow) + kLow) | x)) & kHigh;
        const std::uint64_t marks = ((word & ~(word << 1) & kHigh) | isBreak) >> 7;
        return 8 - static_cast<std::int64_t>((marks * kOnes) >> 56);
    };
    std::int64_t count = 0;
    for (; left >= 8 && count < enough; at += 8, left -= 8)
        count += shown(LoadLittle(at));
    // The last bytes from the top of the word that ends with them; the zero bytes shifted in
    // count as shown, and are taken off again.
    if (left != 0 && count < enough)
        count += shown(LoadLittle(at + left - 8) >> (8 * (8 - left))) -
                 static_cast<std::int64_t>(8 - left);
    return count;
}

#if MARLUNE_SSE2
/// ShownCharacters() sixteen bytes at a time, all of them counted: a byte that equals the
/// break, or whose top bits are 10, is a mark, and the bytes of the marks are summed.
inline std::int64_t ShownCharactersSse2(const CueText& text)
{
    const std::size_t size = text.lines.size();
    if (size < 16)
        return ShownCharacters(text);
    const char* const data = text.lines.data();
    const __m128i lineBreak = _mm_set1_epi8(text.lineBreak);
    const __m128i topBits = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i following = _mm_set1_epi8(static_cast<char>(0x80));
    const auto marks = [&](const char* at) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        return _mm_or_si128(_mm_cmpeq_epi8(bytes, lineBreak),
                            _mm_cmpeq_epi8(_mm_and_si128(bytes, topBits), following));
    };
    // The last block is the sixteen bytes that end the text, less those counted already.
    alignas(16) static constexpr std::uint8_t kLast[32] = {
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    std::int64_t marked = 0;
    std::size_t at = 0;
    while (size - at >= 16) {
        // Each lane counts one mark a block, summed every 255 blocks.
        __m128i lanes = _mm_setzero_si128();
        for (int blocks = 0; blocks < 255 && size - at >= 16; ++blocks, at += 16)
            lanes = _mm_sub_epi8(lanes, marks(data + at));
        const __m128i sums = _mm_sad_epu8(lanes, _mm_setzero_si128());
        marked += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
    if (const std::size_t left = size - at; left != 0) {
        const __m128i kept = _mm_loadu_si128(reinterpret_cast<const __m128i*>(kLast + left));
        const __m128i last = _mm_and_si128(marks(data + size - 16), kept);
        const __m128i sums =
            _mm_sad_epu8(_mm_sub_epi8(_mm_setzero_si128(), last), _mm_setzero_si128());
        marked += _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    }
    return static_cast<std::int64_t>(size) - marked;
}
#endif

/// Returns how long, in milliseconds, the reading of `characters` characters lasts, the
/// second to find them included (see kReadingSpeed).
inline std::int64_t ShowingMillis(std::int64_t characters)
{
    const std::int64_t reading = (characters * 1000 + kReadingSpeed - 1) / kReadingSpeed;
    return std::min(kFindingMillis + reading, kLongestShowing);
}

/// Returns the longest, in milliseconds, that a subtitle of `text` without an end of its own
/// is shown (see kReadingSpeed).
inline std::int64_t LongestShowingMillis(const CueText& text)
{
    return ShowingMillis(ShownCharacters(text, kMostCounted));
}

/// Returns when a subtitle from `start` with `text` and no end of its own ends: at `next`,
/// the next subtitle's start, when that comes after it within LongestShowingMillis(), else
/// that long after it.
inline SrtClock OpenEnd(const SrtClock& start, const CueText& text,
                        const std::optional<SrtClock>& next)
{
    const std::int64_t from = ClockMillis(start);
    const std::int64_t gap = next ? ClockMillis(*next) - from : 0;
#if MARLUNE_SSE2
    // Every block at once is quicker than stopping once there are enough.
    const std::int64_t characters = ShownCharactersSse2(text);
#else
    // The characters are counted only as far as they decide: at most kMostCounted, and the
    // fewest whose reading lasts to the next start.
    std::int64_t enough = kMostCounted;
    if (gap > 0 && gap <= kLongestShowing)
        enough = gap <= kFindingMillis ? 0 : (gap - kFindingMillis - 1) * kReadingSpeed / 1000 + 1;
    const std::int64_t characters = ShownCharacters(text, enough);
#endif
    const std::int64_t showing = ShowingMillis(characters);
    if (gap > 0 && showing >= gap)
        return *next;
    return ClockOfMillis(from + showing);
}

/// Returns whether no line of `text`, between `lineBreak`, is blank or has a blank at either
/// end, an empty text's none; sets `*broken`, where given, when it has more than one line.
inline bool HasTrimmedLines(std::string_view text, char lineBreak, bool* broken = nullptr)
{
    if (broken != nullptr)
        *broken = false;
    if (text.empty())
        return true;
    if (IsBlank(text.front()) || IsBlank(text.back()) || text.front() == lineBreak ||
        text.back() == lineBreak)
        return false;
    for (std::size_t at = text.find(lineBreak); at != std::string_view::npos;
         at = text.find(lineBreak, at + 1)) {
        if (broken != nullptr)
            *broken = true;
        // Neither end of the text is a break, so a break has a byte on either side.
        if (IsBlank(text[at - 1]) || IsBlank(text[at + 1]) || text[at + 1] == lineBreak)
            return false;
    }
    return true;
}

/// What the readers of the formats timed in seconds have in common: the progress, which
/// follows the lines as SubRip's does, and the subtitle read last, held back with a copy of
/// its text until the next one's start is known. Subtitles are numbered as they are written,
/// and one without text is none.
class HeldCueReader
{
public:
    using Time = SrtClock;
    static constexpr BarFollows kBar = BarFollows::LinesHandled;
    static constexpr std::int64_t kCountBefore = 0;
    static constexpr bool kPumps = true;
    static constexpr bool kQuickForm = true;

    /// Reads at `frameRate`, which times in milliseconds do not need, markup as `options`
    /// say.
    explicit HeldCueReader(const FrameClock& frameRate, CueOptions options = {}) : options_(options)
    {
        static_cast<void>(frameRate);
    }

    /// Returns the progress position: the lines handled.
    std::int64_t Position() const { return static_cast<std::int64_t>(lines_); }

    /// Returns the count shown: the subtitles written.
    std::int64_t Count() const { return written_; }

    /// Returns how many lines were handled.
    std::size_t LinesRead() const { return lines_; }

protected:
    /// Returns whether a subtitle was held, with text or without: whether the text held any
    /// of its format's subtitles.
    bool Seen() const { return seen_; }

    /// Returns whether a subtitle is held.
    bool Held() const { return held_; }

    /// Returns the start of the subtitle held.
    const SrtClock& HeldStart() const { return start_; }

    /// Returns the end of the subtitle held, none where it lasts until the next one.
    const std::optional<SrtClock>& HeldEnd() const { return end_; }

    /// Holds the subtitle from `start` to `end` (none: until the next one), read from line
    /// `line` at `frameRate`, with the text `text` so far; one is held no longer before.
    void Hold(const SrtClock& start, const std::optional<SrtClock>& end, std::string_view text,
              std::size_t line, const FrameClock& frameRate)
    {
        start_ = start;
        end_ = end;
        text_.assign(text);
        line_ = line;
        rate_ = &frameRate;
        held_ = true;
        seen_ = true;
    }

    /// Adds the line `text` to the subtitle held, after `lineBreak` when it has text.
    void AddLine(char lineBreak, std::string_view text)
    {
        if (!text_.empty())
            text_ += lineBreak;
        text_ += text;
    }

    /// Hands `writer` the subtitle held, if one is and it has text, and holds none: its text's
    /// lines between `lineBreak` trimmed, the blank ones left out (a blank line would end a
    /// SubRip entry early), then as `read(text, broken)` makes it a cue's, `broken` false for
    /// a text of one line; its end its own or, without one, OpenEnd() of `next`.
    template <typename Read, typename Writer>
    void Release(const std::optional<SrtClock>& next, char lineBreak, Read&& read, Writer& writer)
    {
        if (!held_)
            return;
        held_ = false;
        const bool broken = DropBlankLines(lineBreak);
        const CueText text = read(std::string_view(text_), broken);
        if (text.lines.empty())
            return;
        ++written_;
        writer.Write(Cue<SrtClock>{start_, end_ ? *end_ : OpenEnd(start_, text, next), text,
                                   written_, line_, rate_});
    }

    /// Counts one line handled, and returns the index of that line.
    std::size_t CountLine() { return lines_++; }

    // A quick form holds the subtitle read last as it stands in the bytes at hand, plain text
    // ready as a cue's, and hands it on by Put(): a run starts with TakeHeld(), ends with
    // KeepHeld(), and hands each subtitle on by PutHeld().

    /// A subtitle held by a quick form: its text plain, trimmed, its lines joined by one
    /// break each, pointing into the bytes at hand or into the reader's copy.
    struct PlainHeld
    {
        SrtClock start;
        std::optional<SrtClock> end;
        CueText text;
        std::size_t line = 0;
        const FrameClock* rate = nullptr;
        bool held = false;
    };

    /// Starts a quick run: makes the subtitle held by the general rules, if any, `held`, and
    /// returns true; returns false, holding it still, when `plain(text, broken)` says its
    /// text, of more than one line when `broken`, may hold markup.
    template <typename Plain> bool TakeHeld(PlainHeld& held, char lineBreak, Plain&& plain)
    {
        held.held = false;
        if (!held_)
            return true;
        const bool broken = DropBlankLines(lineBreak);
        if (!plain(std::string_view(text_), broken))
            return false;
        held = {start_, end_,  {text_, lineBreak, false, broken ? 0 : std::string_view::npos, {}},
                line_,  rate_, true};
        held_ = false;
        return true;
    }

    /// Hands `writer` the subtitle `held` by Put(), ending as Release() ends it, and holds
    /// none; returns false, having done nothing, when it does not fit in what is left of the
    /// writer's block.
    template <typename Writer>
    bool PutHeld(PlainHeld& held, const std::optional<SrtClock>& next, Writer& writer)
    {
        if (!held.held)
            return true;
        seen_ = true;
        if (!held.text.lines.empty()) {
            const Cue<SrtClock> cue{
                held.start, held.end ? *held.end : OpenEnd(held.start, held.text, next),
                held.text,  written_ + 1,
                held.line,  held.rate};
            if (!writer.Put(cue))
                return false;
            ++written_;
        }
        held.held = false;
        return true;
    }

    /// Ends a quick run of `lines` lines: the subtitle `held`, if any, is held by the general
    /// rules, its text copied where it stands in the bytes at hand.
    void KeepHeld(const PlainHeld& held, std::size_t lines)
    {
        lines_ += lines;
        if (!held.held)
            return;
        seen_ = true;
        if (held.text.lines.data() != text_.data())
            text_.assign(held.text.lines);
        start_ = held.start;
        end_ = held.end;
        line_ = held.line;
        rate_ = held.rate;
        held_ = true;
    }

    /// Returns whether `text`, the text of a line in the bytes at hand whose "|" stand at
    /// `bars`, goes through a quick run as it stands: no blank at either end, one "|" at most,
    /// between two lines without a blank at either end, and, unless codes are kept, no line
    /// opening with a character that `opens` takes.
    template <typename Opens>
    bool IsPlainText(std::string_view text, const MarkPlaces& bars, Opens&& opens) const
    {
        if (text.empty())
            return bars.first == nullptr;
        if (IsBlank(text.front()) || IsBlank(text.back()))
            return false;
        if (bars.first != nullptr && (bars.first != bars.last || bars.first == text.data() ||
                                      bars.first == text.data() + text.size() - 1 ||
                                      IsBlank(bars.first[-1]) || IsBlank(bars.first[1])))
            return false;
        return options_.keepCodes ||
               !(opens(text.front()) || (bars.first != nullptr && opens(bars.first[1])));
    }

    /// Walks the lines at the start of `bytes` for a quick form, as long as each ends in LF or
    /// CR LF and starts with no blank: calls `blank(taken)` for a blank line and
    /// `take(line, marked, taken)` for any other, `marked` telling where `Mark` stands in it
    /// (see FindLineEnd()), `taken` the lines before it in the run; either returns false to
    /// stop before its line. Stops kQuickRoom bytes before the end and after `most` lines.
    template <char Mark, typename Marked, typename Blank, typename Take>
    static LinesTaken WalkLines(std::string_view bytes, std::size_t most, Blank&& blank,
                                Take&& take)
    {
        const char* const begin = bytes.data();
        const char* const end = begin + bytes.size();
        const char* at = begin;
        std::size_t taken = 0;
        while (taken < most && static_cast<std::size_t>(end - at) >= kQuickRoom) {
            if (const std::size_t length = LineEndLength(at)) {
                if (!blank(taken))
                    break;
                at += length;
                ++taken;
                continue;
            }
            // A lone CR, a NUL and a line that starts with a blank go by the general rules.
            if (IsBlank(at[0]))
                break;
            // The line's end is looked for before the last byte at hand, which is one only
            // when it is an LF: a CR there may be half of CR LF.
            Marked marked{};
            const char* const stop = FindLineEnd<Mark>(at, end - 1, &marked);
            const std::size_t lineEnd = LineEndLength(stop, end);
            if (lineEnd == 0 ||
                !take(std::string_view(at, static_cast<std::size_t>(stop - at)), marked, taken))
                break;
            at = stop + lineEnd;
            ++taken;
        }
        return {static_cast<std::size_t>(at - begin), taken};
    }

    /// Returns the index the line `taken` lines into a quick run has.
    std::size_t LineAt(std::size_t taken) const { return lines_ + taken; }

    CueOptions options_;

private:
    /// Trims the lines of the text held, between `lineBreak`, and leaves the blank ones out;
    /// returns whether more than one line is left.
    bool DropBlankLines(char lineBreak)
    {
        // Most texts are trimmed already, each line of them.
        bool broken = false;
        if (HasTrimmedLines(text_, lineBreak, &broken))
            return broken;
        std::size_t kept = 0;
        for (std::size_t from = 0; from <= text_.size();) {
            std::size_t stop = text_.find(lineBreak, from);
            if (stop == std::string::npos)
                stop = text_.size();
            const std::string_view line = Trim(std::string_view(text_).substr(from, stop - from));
            if (!line.empty()) {
                if (kept != 0)
                    text_[kept++] = lineBreak;
                // The line moves towards the front, never past itself.
                std::copy(line.begin(), line.end(),
                          text_.begin() + static_cast<std::ptrdiff_t>(kept));
                kept += line.size();
            }
            from = stop + 1;
        }
        text_.resize(kept);
        return text_.find(lineBreak) != std::string::npos;
    }

    bool held_ = false;
    SrtClock start_;
    std::optional<SrtClock> end_;
    std::string text_;
    std::size_t line_ = 0;
    const FrameClock* rate_ = nullptr;
    std::int64_t written_ = 0;
    std::size_t lines_ = 0;
    bool seen_ = false;
};

} // namespace marlune
