#pragma once

#include "formats/Cue.h"
#include "formats/FileKind.h"
#include "formats/HeldCue.h"
#include "formats/MicroDvd.h"
#include "text/LineEnd.h"
#include "text/LineReader.h"
#include "text/Trim.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

// MPL2, the Polish format of "[start][end]text" lines, times in tenths of a second: its
// recogniser, how a line's times are read, and the reader of its cues.

/// Returns whether `line` starts as an MPL2 line, "[start][end]", times in tenths.
bool IsMpl2Line(std::string_view line);

/// The times of an MPL2 line and where its text starts.
struct Mpl2Times
{
    SrtClock start;
    /// None for "[start][]", which lasts until the next subtitle.
    std::optional<SrtClock> end;
    std::size_t text = 0;
};

/// Returns the times of `line`, "[start][end]" or "[start][]" with times of one to nine digits
/// in tenths of a second; nothing for a line that does not start with "[" and a digit, which
/// holds no subtitle. Throws "'[12][3a]' are no MPL2 times" for another line that does.
std::optional<Mpl2Times> ReadMpl2Times(std::string_view line);

/// Reads the markers at the start of each line of an MPL2 text, "/" italic, "\" bold and "_"
/// underline, one or several in a row, as FFmpeg's MPL2 decoder reads them, and the MicroDVD
/// style codes after them as MicroDvdCodes does.
class Mpl2Markup
{
public:
    /// Returns `text` with its markup read; what it returns points into room of this
    /// reader's own until the next call.
    CueText Read(const CueText& text);

    /// Returns the codes left out so far.
    const LeftOut& Left() const { return codes_.Left(); }

    /// Returns whether a line that starts with `c` may open with markup: a marker, a code or
    /// the "/" of MicroDVD.
    static bool Opens(char c) { return c == '/' || c == '\\' || c == '_' || c == '{'; }

private:
    std::string lines_;
    std::vector<StyleSpan> styles_;
    MicroDvdCodes codes_;
};

/// Reads the subtitles of an MPL2 file as cues timed in milliseconds, one for each line with
/// times (others are skipped): its text trimmed, its pieces between "|" its lines, its
/// markup read unless codes are kept. A subtitle without an end lasts until the next one
/// starts, and no longer than LongestShowingMillis().
class Mpl2Reader : public HeldCueReader
{
public:
    static constexpr FileKind kKind = FileKind::Mpl2;

    using HeldCueReader::HeldCueReader;

    /// Returns the codes left out so far.
    const LeftOut& Left() const { return markup_.Left(); }

    /// Takes the next line of `source`, handing `writer` the subtitle before it once its
    /// times are known; returns false when there is none. Throws what ReadMpl2Times() throws,
    /// as coming from the line.
    template <typename Writer>
    bool TakeLine(LineReader& source, const FrameClock& frameRate, Writer& writer)
    {
        std::string_view line;
        if (!source.Next(line))
            return false;
        const std::size_t index = CountLine();
        const std::optional<Mpl2Times> times =
            RunOnLine(index, [&] { return ReadMpl2Times(line); });
        if (!times)
            return true;
        Release(times->start, writer);
        Hold(times->start, times->end, line.substr(times->text), index, frameRate);
        return true;
    }

    /// The quick form of TakeLine(): takes the lines from the start of `bytes` as TakeLine()
    /// would, as long as they come as nearly every file writes them, each ending in LF or
    /// CR LF: "[start][end]text" or "[start][]text" with a text of plain lines, one "|" at
    /// most, no blank at the ends of either, other lines without times, and blank lines.
    /// Stops at the first other line, kQuickRoom bytes before the end, after `most` lines,
    /// and at a subtitle that does not fit in what is left of the writer's block. Throws
    /// what TakeLine() throws.
    // Never inlined into the one loop, for the same reason as SubRip's.
    template <typename Writer>
    [[gnu::noinline]] LinesTaken TakePlainLines(std::string_view bytes, std::size_t most,
                                                const FrameClock& frameRate, Writer& writer)
    {
        PlainHeld held;
        if (!TakeHeld(held, '|', [this](std::string_view raw, bool broken) {
                return options_.keepCodes || !HasMarkup(MicroDvdText(raw, broken));
            }))
            return {};
        const LinesTaken taken = WalkLines<'|', MarkPlaces>(
            bytes, most, [](std::size_t) { return true; },
            [&](std::string_view line, const MarkPlaces& bars, std::size_t before) {
                const std::size_t index = LineAt(before);
                const std::optional<Mpl2Times> times =
                    RunOnLine(index, [&] { return ReadMpl2Times(line); });
                if (!times)
                    return true;
                const std::string_view text = line.substr(times->text);
                if (!IsPlainText(text, bars, &Mpl2Markup::Opens) ||
                    !PutHeld(held, times->start, writer))
                    return false;
                held = {times->start,
                        times->end,
                        {text, '|', false, bars.first != nullptr ? 0 : std::string_view::npos, {}},
                        index,
                        &frameRate,
                        true};
                return true;
            });
        KeepHeld(held, taken.lines);
        return taken;
    }

    /// Hands `writer` the last subtitle; returns false when the text held no MPL2 times.
    template <typename Writer> bool Finish(Writer& writer)
    {
        Release(std::nullopt, writer);
        return Seen();
    }

private:
    template <typename Writer> void Release(const std::optional<SrtClock>& next, Writer& writer)
    {
        HeldCueReader::Release(
            next, '|',
            [this](std::string_view raw, bool broken) {
                const CueText text = MicroDvdText(raw, broken);
                return options_.keepCodes ? text : markup_.Read(text);
            },
            writer);
    }

    /// Returns whether a line of `text` opens with markup.
    static bool HasMarkup(const CueText& text)
    {
        bool markup = false;
        ForEachCueLine(text, [&](std::size_t, std::string_view piece, std::span<const StyleSpan>) {
            markup = markup || (!piece.empty() && Mpl2Markup::Opens(piece.front()));
        });
        return markup;
    }

    Mpl2Markup markup_;
};

} // namespace marlune
