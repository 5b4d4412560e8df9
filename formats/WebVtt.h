#pragma once

#include "formats/Cue.h"
#include "formats/FileKind.h"
#include "formats/HeldCue.h"
#include "text/LineReader.h"
#include "text/Trim.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

// WebVTT, the subtitles of browsers and web players: "WEBVTT" first, then cues of a time
// line "hh:mm:ss.mmm --> hh:mm:ss.mmm" and their text. Its recogniser, how a time line is
// read, its markup and the reader of its cues.

/// Returns whether `line` is the line that opens a WebVTT file: "WEBVTT" alone, or followed
/// by a blank or a tab and more text.
bool IsWebVttSignature(std::string_view line);

/// The two times of a WebVTT time line.
struct WebVttTimes
{
    SrtClock start;
    SrtClock end;
};

/// Returns the times of `line` when it is a time line: "hh:mm:ss.mmm --> hh:mm:ss.mmm", each
/// time "mm:ss.mmm" or with hours of one digit or more, blanks around the arrow, and cue
/// settings after the end time ignored; nothing for any other line.
std::optional<WebVttTimes> ReadWebVttTimeLine(std::string_view line);

/// Reads the markup of a WebVTT text into the neutral form: <i>, <b> and <u> (with classes
/// or not, "<i.loud>") become styles, lasting to their closing tag or the end of the cue;
/// every other tag (<c>, <v Name>, <lang>, <ruby>, <rt>, timestamps "<00:00:01.000>") is
/// taken out, its text kept; the entities &amp; &lt; &gt; &nbsp; &lrm; &rlm; and numeric
/// ones become their characters, as UTF-8.
class WebVttMarkup
{
public:
    /// Returns whether `text` may hold markup: a "<" or a "&" in it.
    static bool MayHold(std::string_view text)
    {
        return text.find_first_of("<&") != std::string_view::npos;
    }

    /// Returns `text` with its markup read; what it returns points into room of this
    /// reader's own until the next call.
    CueText Read(const CueText& text);

private:
    std::string lines_;
    std::vector<StyleSpan> styles_;
};

/// Reads the subtitles of a WebVTT file as cues timed in milliseconds: each time line opens
/// one, whose text is the lines after it up to a blank line, its markup read unless codes are
/// kept. The header under "WEBVTT", cue identifiers, and NOTE, STYLE and REGION blocks are
/// skipped.
class WebVttReader : public HeldCueReader
{
public:
    static constexpr FileKind kKind = FileKind::WebVtt;
    static constexpr bool kQuickForm = false;
    static constexpr char kLineBreak = '\n';

    /// Reads at `frameRate`, which its times do not need, markup as `options` say.
    explicit WebVttReader(const FrameClock& frameRate, CueOptions options = {})
        : HeldCueReader(options)
    {
        static_cast<void>(frameRate);
    }

    /// Takes the next line of `source`, handing `writer` the subtitle a blank line ends;
    /// returns false when there is none.
    template <typename Writer>
    bool TakeLine(LineReader& source, const FrameClock& frameRate, Writer& writer)
    {
        std::string_view line;
        if (!source.Next(line))
            return false;
        const std::size_t index = CountLine();
        const bool blank = Trim(line).empty();
        switch (state_) {
        case State::Start:
            if (IsWebVttSignature(line)) {
                state_ = State::Skipped;
                break;
            }
            state_ = State::Between;
            [[fallthrough]];
        case State::Between:
            if (blank)
                break;
            if (const std::optional<WebVttTimes> times = ReadWebVttTimeLine(line)) {
                seen_ = true;
                Hold(times->start, times->end, {}, index, frameRate);
                state_ = State::Text;
            } else if (IsBlockStart(line)) {
                state_ = State::Skipped;
            }
            // Any other line is a cue's identifier, or stray text: no subtitle.
            break;
        case State::Skipped:
            if (blank)
                state_ = State::Between;
            break;
        case State::Text:
            if (blank) {
                Release(writer);
                state_ = State::Between;
            } else {
                AddLine(kLineBreak, line);
            }
            break;
        }
        return true;
    }

    /// Hands `writer` the last subtitle; returns false when the text held no time line.
    template <typename Writer> bool Finish(Writer& writer)
    {
        Release(writer);
        return seen_;
    }

private:
    enum class State
    {
        /// Before the first line.
        Start,
        /// Between blocks.
        Between,
        /// In the header, or a NOTE, STYLE or REGION block, up to a blank line.
        Skipped,
        /// In a cue's text.
        Text,
    };

    /// Returns whether `line` opens a block that holds no cue: NOTE, STYLE or REGION.
    static bool IsBlockStart(std::string_view line);

    template <typename Writer> void Release(Writer& writer)
    {
        HeldCueReader::Release(
            std::nullopt, kLineBreak,
            [this](std::string_view raw, bool broken) {
                const CueText text{raw, kLineBreak, false, broken ? 0 : std::string_view::npos, {}};
                return options_.keepCodes || !WebVttMarkup::MayHold(raw) ? text
                                                                         : markup_.Read(text);
            },
            writer);
    }

    WebVttMarkup markup_;
    State state_ = State::Start;
    bool seen_ = false;
};

} // namespace marlune
