#pragma once

#include "formats/Cue.h"
#include "formats/FileKind.h"
#include "formats/HeldCue.h"
#include "formats/SubRip.h"
#include "text/LineEnd.h"
#include "text/LineReader.h"
#include "text/Trim.h"

#include <optional>
#include <string>
#include <string_view>

namespace marlune {

// SubViewer 2, the format of "hh:mm:ss.cc,hh:mm:ss.cc" time lines after an [INFORMATION]
// header: its recogniser, how a time line is read, and the reader of its cues.

/// The two times of a SubViewer 2 time line.
struct SubViewer2Times
{
    SrtClock start;
    SrtClock end;
};

/// Returns the times of `line` when it is a time line, "hh:mm:ss.cc,hh:mm:ss.cc", each
/// time's fraction of two digits (hundredths) or three (thousandths); nothing otherwise.
std::optional<SubViewer2Times> ReadSubViewer2Times(std::string_view line);

/// Returns whether `line` is a SubViewer 2 time line.
inline bool IsSubViewer2TimeLine(std::string_view line)
{
    return ReadSubViewer2Times(line).has_value();
}

/// Reads the subtitles of a SubViewer 2 file as cues timed in milliseconds: each time line
/// opens one, whose text is the lines after it up to a blank line, trimmed, each "[br]" in
/// them a line break, their SubRip tags read unless codes are kept. Every other line, the
/// header and its comments among them, is skipped.
class SubViewer2Reader : public HeldCueReader
{
public:
    static constexpr FileKind kKind = FileKind::SubViewer2;
    static constexpr char kLineBreak = '\n';

    using HeldCueReader::HeldCueReader;

    /// Takes the next line of `source`, handing `writer` the subtitle it ends; returns false
    /// when there is none.
    template <typename Writer>
    bool TakeLine(LineReader& source, const FrameClock& frameRate, Writer& writer)
    {
        std::string_view line;
        if (!source.Next(line))
            return false;
        const std::size_t index = CountLine();
        const std::string_view text = Trim(line);
        if (const std::optional<SubViewer2Times> times = ReadSubViewer2Times(text)) {
            Release(writer);
            Hold(times->start, times->end, {}, index, frameRate);
        } else if (text.empty()) {
            Release(writer);
        } else if (Held()) {
            AddLine(kLineBreak, WithBreaks(text));
        }
        return true;
    }

    /// The quick form of TakeLine(): takes the lines from the start of `bytes` as TakeLine()
    /// would, as long as they come as nearly every file writes them, each ending in LF or
    /// CR LF: a time line, one line of text without tags whose "[br]" stand between trimmed
    /// lines, a blank line, and the lines of the header. Stops at the first other line,
    /// kQuickRoom bytes before the end, after `most` lines, and at a subtitle that does not
    /// fit in what is left of the writer's block.
    // Never inlined into the one loop, for the same reason as SubRip's.
    template <typename Writer>
    [[gnu::noinline]] LinesTaken TakePlainLines(std::string_view bytes, std::size_t most,
                                                const FrameClock& frameRate, Writer& writer)
    {
        PlainHeld held;
        if (!TakeHeld(held, kLineBreak, [this](std::string_view raw, bool broken) {
                return options_.keepCodes || !MayHoldTags(raw, broken);
            }))
            return {};
        const LinesTaken taken = WalkLines<'[', bool>(
            bytes, most, [&](std::size_t) { return PutHeld(held, std::nullopt, writer); },
            [&](std::string_view line, bool bracket, std::size_t before) {
                // A line is trimmed by the general rules.
                if (IsBlank(line.back()))
                    return false;
                // A time line holds no bracket.
                if (const std::optional<SubViewer2Times> times =
                        bracket ? std::nullopt : ReadSubViewer2Times(line)) {
                    if (!PutHeld(held, std::nullopt, writer))
                        return false;
                    held = {times->start, times->end, {}, LineAt(before), &frameRate, true};
                } else if (held.held) {
                    // One line of text without tags, its "[br]" made breaks between lines
                    // that are trimmed and not empty; a second line is joined by the general
                    // rules.
                    const std::string_view text = bracket ? WithBreaks(line) : line;
                    const bool broken = text.data() != line.data();
                    if (!held.text.lines.empty() ||
                        (!options_.keepCodes && MayHoldTags(text, broken)) ||
                        (broken && !HasTrimmedLines(text, kLineBreak)))
                        return false;
                    held.text = {text, kLineBreak, false, broken ? 0 : std::string_view::npos, {}};
                }
                return true;
            });
        KeepHeld(held, taken.lines);
        return taken;
    }

    /// Hands `writer` the last subtitle; returns false when the text held no time line.
    template <typename Writer> bool Finish(Writer& writer)
    {
        Release(writer);
        return Seen();
    }

private:
    /// Returns `text` with each "[br]" a kLineBreak; it points into room of the reader's
    /// own until the next call.
    std::string_view WithBreaks(std::string_view text);

    template <typename Writer> void Release(Writer& writer)
    {
        HeldCueReader::Release(
            std::nullopt, kLineBreak,
            [this](std::string_view raw, bool broken) {
                const CueText text{raw, kLineBreak, false, broken ? 0 : std::string_view::npos, {}};
                return options_.keepCodes || !MayHoldTags(raw, broken) ? text : tags_.Read(text);
            },
            writer);
    }

    /// Returns whether a line of `raw`, of more than one line when `broken`, may hold SubRip
    /// tags.
    static bool MayHoldTags(std::string_view raw, bool broken);

    SubRipTags tags_;
    std::string broken_;
};

} // namespace marlune
