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
#include <string_view>

namespace marlune {

// TMPlayer, the format of "hh:mm:ss:text" lines, each subtitle lasting to the next: its
// recogniser, how a line is read, and the reader of its cues.

/// A TMPlayer line: its time, the number of its part and where its text starts.
struct TmPlayerLine
{
    SrtClock start;
    /// The n of "hh:mm:ss,n=", which numbers the lines of one subtitle; 0 without one.
    std::size_t part = 0;
    std::size_t text = 0;
};

/// Returns the time and text of `line`, "h:mm:ss:", "hh:mm:ss=" or "hh:mm:ss,n=" then the
/// text; nothing for any other line.
std::optional<TmPlayerLine> ReadTmPlayerLine(std::string_view line);

/// Returns whether `line` starts as a TMPlayer line, "h:mm:ss:", "hh:mm:ss=" or
/// "hh:mm:ss,n=".
inline bool IsTmPlayerLine(std::string_view line)
{
    return ReadTmPlayerLine(line).has_value();
}

/// Reads the subtitles of a TMPlayer file as cues timed in milliseconds, one for each line
/// with a time (others are skipped), its text trimmed, its pieces between "|" its lines and
/// its MicroDVD codes read unless codes are kept; the lines "hh:mm:ss,2=" and on at the time
/// of "hh:mm:ss,1=" are further lines of its subtitle. Each subtitle ends when the next one
/// starts, no later than LongestShowingMillis(); a time without text is no subtitle, and
/// ends the one before.
class TmPlayerReader : public HeldCueReader
{
public:
    static constexpr FileKind kKind = FileKind::TmPlayer;

    using HeldCueReader::HeldCueReader;

    /// Returns the codes left out so far.
    const LeftOut& Left() const { return codes_.Left(); }

    /// Takes the next line of `source`, handing `writer` the subtitle before it once its
    /// end is known; returns false when there is none.
    template <typename Writer>
    bool TakeLine(LineReader& source, const FrameClock& frameRate, Writer& writer)
    {
        std::string_view line;
        if (!source.Next(line))
            return false;
        const std::size_t index = CountLine();
        const std::string_view trimmed = Trim(line);
        const std::optional<TmPlayerLine> read = ReadTmPlayerLine(trimmed);
        if (!read)
            return true;
        const std::string_view text = trimmed.substr(read->text);
        if (read->part > 1 && Held() && HeldStart() == read->start) {
            AddLine('|', text);
            return true;
        }
        Release(read->start, writer);
        Hold(read->start, std::nullopt, text, index, frameRate);
        return true;
    }

    /// The quick form of TakeLine(): takes the lines from the start of `bytes` as TakeLine()
    /// would, as long as they come as nearly every file writes them, each ending in LF or
    /// CR LF: "hh:mm:ss:text" or "hh:mm:ss=text" with a text of plain lines, one "|" at most,
    /// no blank at the ends of either, other lines without a time, and blank lines. Stops at
    /// the first other line, kQuickRoom bytes before the end, after `most` lines, and at a
    /// subtitle that does not fit in what is left of the writer's block.
    // Never inlined into the one loop, for the same reason as SubRip's.
    template <typename Writer>
    [[gnu::noinline]] LinesTaken TakePlainLines(std::string_view bytes, std::size_t most,
                                                const FrameClock& frameRate, Writer& writer)
    {
        PlainHeld held;
        if (!TakeHeld(held, '|', [this](std::string_view raw, bool broken) {
                return IsPlain(MicroDvdText(raw, broken));
            }))
            return {};
        const LinesTaken taken = WalkLines<'|', MarkPlaces>(
            bytes, most, [](std::size_t) { return true; },
            [&](std::string_view line, const MarkPlaces& bars, std::size_t before) {
                const std::optional<TmPlayerLine> read = ReadTmPlayerLine(line);
                if (!read)
                    return true;
                const std::string_view text = line.substr(read->text);
                if (read->part != 0 || !IsPlainText(text, bars, &OpensCodes) ||
                    !PutHeld(held, read->start, writer))
                    return false;
                held = {read->start,
                        std::nullopt,
                        {text, '|', false, bars.first != nullptr ? 0 : std::string_view::npos, {}},
                        LineAt(before),
                        &frameRate,
                        true};
                return true;
            });
        KeepHeld(held, taken.lines);
        return taken;
    }

    /// Hands `writer` the last subtitle; returns false when the text held no TMPlayer line.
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
                return options_.keepCodes || !MicroDvdCodes::MayHold(text) ? text
                                                                           : codes_.Read(text);
            },
            writer);
    }

    /// Returns whether a line that starts with `c` may open with codes.
    static bool OpensCodes(char c) { return c == '{' || c == '/'; }

    /// Returns whether `text` reads as it stands: codes are kept, or it has none.
    bool IsPlain(const CueText& text) const
    {
        return options_.keepCodes || !MicroDvdCodes::MayHold(text);
    }

    MicroDvdCodes codes_;
};

} // namespace marlune
