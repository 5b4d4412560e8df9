#pragma once

#include "formats/Cue.h"
#include "formats/CueWriter.h"
#include "formats/FileKind.h"
#include "formats/HeldCue.h"
#include "text/Digits.h"
#include "text/LineEnd.h"
#include "text/LineReader.h"
#include "text/Trim.h"
#include "timing/Timecode.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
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
        return std::memchr(text.data(), '<', text.size()) != nullptr ||
               std::memchr(text.data(), '&', text.size()) != nullptr;
    }

    /// Returns `text` with its markup read; what it returns points into room of this
    /// reader's own until the next call.
    CueText Read(const CueText& text);

private:
    std::string lines_;
    std::vector<StyleSpan> styles_;
};

/// Takes the repeats out of captions that roll up, as streaming sites make them: each cue
/// shows the line before it again with the line it brings, and a cue of a few milliseconds
/// shows what was shown once more. Of a cue of kLongestRepeat or less whose lines all stand
/// in the last cue kept, nothing is kept; of any other, the lines that repeat the last lines
/// of the last cue kept are left out. Lines are compared as shown, blanks trimmed; blank
/// ones were left out already.
class RollingCaptions
{
public:
    /// The longest a cue lasts, in milliseconds, that only shows again what was shown.
    static constexpr std::int64_t kLongestRepeat = 50;

    /// Returns `text`, the text of the cue from `start` to `end`, without its repeats; empty
    /// for a cue that only repeats. What it returns points into `text` and into room of this
    /// reader's own until the next call.
    CueText Read(const CueText& text, const SrtClock& start, const SrtClock& end);

private:
    // The lines of the last cue kept, whole.
    std::vector<std::string> kept_;
    std::vector<StyleSpan> styles_;
};

/// Reads the subtitles of a WebVTT file as cues timed in milliseconds: each time line opens
/// one, whose text is the lines after it up to a blank line, its markup read unless codes are
/// kept. The header under "WEBVTT", cue identifiers, and NOTE, STYLE and REGION blocks are
/// skipped. From the first cue with timestamp tags on, the repeats of captions that roll up
/// are taken out (RollingCaptions).
class WebVttReader : public HeldCueReader
{
public:
    static constexpr FileKind kKind = FileKind::WebVtt;
    static constexpr char kLineBreak = '\n';

    using HeldCueReader::HeldCueReader;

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
                inHeader_ = true;
                break;
            }
            state_ = State::Between;
            [[fallthrough]];
        case State::Between:
            inHeader_ = false;
            if (blank)
                break;
            if (const std::optional<WebVttTimes> times = ReadWebVttTimeLine(line)) {
                Hold(times->start, times->end, {}, index, frameRate);
                state_ = State::Text;
            } else if (IsBlockStart(line)) {
                // Unless a time line follows: then it was a cue's identifier.
                state_ = State::BlockOrCue;
            }
            // Any other line is a cue's identifier, or stray text: no subtitle.
            break;
        case State::BlockOrCue:
            if (blank) {
                state_ = State::Between;
            } else if (const std::optional<WebVttTimes> times = ReadWebVttTimeLine(line)) {
                Hold(times->start, times->end, {}, index, frameRate);
                state_ = State::Text;
            } else {
                state_ = State::Skipped;
            }
            break;
        case State::Skipped:
            if (blank)
                state_ = State::Between;
            else if (index != 0 && inHeader_ && line.starts_with("X-TIMESTAMP-MAP="))
                timestampMap_ = true;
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

    /// The quick form of TakeLine(): takes the lines from the start of `bytes` as TakeLine()
    /// would, as long as they come as nearly every file writes them, each ending in LF or
    /// CR LF, between the header and the first NOTE, STYLE or REGION block: a cue's identifier,
    /// its time line, its lines of text without markup, a blank line. Stops at the first
    /// other line, kQuickRoom bytes before the end, after `most` lines, at a subtitle that
    /// does not fit in what is left of the writer's block, and for good once a cue has had
    /// timestamp tags, whose captions may roll up.
    // Never inlined into the one loop, for the same reason as SubRip's.
    template <typename Writer>
    [[gnu::noinline]] LinesTaken TakePlainLines(std::string_view bytes, std::size_t most,
                                                const FrameClock& frameRate, Writer& writer)
    {
        if (timed_ || (state_ != State::Between && state_ != State::Text))
            return {};
        PlainHeld held;
        if (!TakeHeld(held, kLineBreak, [this](std::string_view raw, bool) {
                return options_.keepCodes || !WebVttMarkup::MayHold(raw);
            }))
            return {};
        bool inText = state_ == State::Text;
        const LinesTaken taken = WalkLines<'<', bool>(
            bytes, most,
            [&](std::size_t) {
                if (inText && !PutHeld(held, std::nullopt, writer))
                    return false;
                inText = false;
                return true;
            },
            [&](std::string_view line, bool bracket, std::size_t before) {
                // A line is trimmed by the general rules, and markup read.
                if (IsBlank(line.back()) ||
                    (!options_.keepCodes &&
                     (bracket || std::memchr(line.data(), '&', line.size()) != nullptr)))
                    return false;
                if (inText) {
                    if (held.text.lines.empty()) {
                        held.text = {line, kLineBreak, false, std::string_view::npos, {}};
                    } else {
                        // A line more: the lines are joined in room of the reader's own.
                        if (held.text.lines.data() != joined_.data())
                            joined_.assign(held.text.lines);
                        joined_ += kLineBreak;
                        joined_ += line;
                        held.text = {joined_, kLineBreak, false, 0, {}};
                    }
                    return true;
                }
                if (const std::optional<WebVttTimes> times = ReadWebVttTimeLine(line)) {
                    held = {times->start, times->end, {}, LineAt(before), &frameRate, true};
                    inText = true;
                    return true;
                }
                // A cue's identifier, unless it may open a block.
                return !IsBlockStart(line);
            });
        KeepHeld(held, taken.lines);
        state_ = inText ? State::Text : State::Between;
        return taken;
    }

    /// Hands `writer` the last subtitle; returns false when the text held no time line.
    template <typename Writer> bool Finish(Writer& writer)
    {
        Release(writer);
        return Seen();
    }

    /// Returns whether the header held an X-TIMESTAMP-MAP line, which maps the times to
    /// those of a stream: it is not applied.
    bool TimestampMap() const { return timestampMap_; }

private:
    enum class State
    {
        /// Before the first line.
        Start,
        /// Between blocks.
        Between,
        /// After a line that opens a NOTE, STYLE or REGION block, or names a cue so.
        BlockOrCue,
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
                timed_ = timed_ || HasTimestampTag(raw);
                const CueText read =
                    options_.keepCodes || !WebVttMarkup::MayHold(raw) ? text : markup_.Read(text);
                return timed_ ? rolling_.Read(read, HeldStart(), *HeldEnd()) : read;
            },
            writer);
    }

    /// Returns whether `raw` holds a timestamp tag, "<00:00:01.000>": the word timing of
    /// captions that roll up.
    static bool HasTimestampTag(std::string_view raw);

    WebVttMarkup markup_;
    RollingCaptions rolling_;
    std::string joined_;
    // Whether a cue so far held timestamp tags.
    bool timed_ = false;
    bool inHeader_ = false;
    bool timestampMap_ = false;
    State state_ = State::Start;
};

/// Returns the most the text of `text` takes written by PutWebVttLines(): each byte escaped
/// at most as "&amp;", each line break a line end, and the tags where styles change.
std::size_t WebVttTextRoom(const CueText& text);

/// Writes the lines of `text` at `out`, each after CR LF but the first, blank ones left out
/// (a blank line ends a cue): "&", "<" and ">" escaped, italics, bold and underline as <i>,
/// <b> and <u> where their spans fall, closed at each line's end in the reverse order. What
/// WebVTT shows only through a style sheet (colours, faces, sizes, strike-through) is counted
/// in `left`, its text kept. Returns the end; `out` has room for WebVttTextRoom().
char* PutWebVttLines(char* out, const CueText& text, LeftOut& left);

/// Writes cues as a WebVTT file: "WEBVTT" and a blank line, then for each cue its time line
/// "hh:mm:ss.mmm --> hh:mm:ss.mmm" (" line:0" after it for the top of the picture), its text
/// lines and a blank line, each line ending in CR LF; a cue without text is left out. Its
/// output is UTF-8 without a byte-order mark, and markup is never kept as text.
class WebVttWriter : public CueWriter<WebVttWriter>
{
public:
    static constexpr std::string_view kExtension = ".vtt";
    static constexpr char kLineBreak = '\n';
    static constexpr bool kByteOrderMark = false;

    /// Writes the header to `output`.
    explicit WebVttWriter(LineSink& output, CueOptions options = {}) : CueWriter(output)
    {
        static_cast<void>(options);
        Output().Append("WEBVTT");
        Output().Append("");
    }

    /// Returns the styles left out so far: those WebVTT shows only through a style sheet.
    const LeftOut& Left() const { return left_; }

    /// Returns how many cues started before the cue before them.
    std::size_t OutOfOrder() const { return outOfOrder_; }

    /// Writes the cue of `cue`.
    template <typename Time> void Write(const Cue<Time>& cue) { WriteLaidOut(cue); }

    /// Returns when the last cue written ends, in seconds, frames at `frameRate`.
    std::optional<Extended> LastEnd(const FrameClock& frameRate) const
    {
        return lastEnd_.Seconds(frameRate);
    }

private:
    friend class CueWriter<WebVttWriter>;

    /// The most a cue takes beyond its text: the time line and its setting, three line ends.
    static constexpr std::size_t kCueRoom = 2 * kSrtTimeRoom + 5 + 8 + 6;

    /// Returns the room the cue of `text` takes.
    static std::size_t CueRoom(const CueText& text) { return kCueRoom + WebVttTextRoom(text); }

    /// Writes the cue `cue` at `out`, which has CueRoom() of it, unless its text is empty;
    /// returns the end.
    template <typename Time> [[gnu::always_inline]] char* LayOut(char* out, const Cue<Time>& cue)
    {
        if (cue.text.lines.empty())
            return out;
        NoteStart(cue);
        lastEnd_.Note(cue);
        char* const times = out;
        out = PutCueTimeLine(out, cue);
        // The times as SubRip writes them, with "." before their milliseconds: the last four
        // characters of each, the start's before the arrow.
        out[-4] = '.';
        if (times[8] == ',' && times[12] == ' ')
            times[8] = '.';
        else
            *std::find(times, out, ',') = '.';
        if (cue.text.top)
            out = std::copy(kTop.begin(), kTop.end(), out);
        out = PutLineEnd(out);
        out = PutWebVttLines(out, cue.text, left_);
        return PutLineEnd(PutLineEnd(out));
    }

    /// Counts `cue` out of order when it starts before the cue before it.
    void NoteStart(const Cue<SrtClock>& cue) { NoteStartAt(ClockMillis(cue.start), 1); }
    void NoteStart(const Cue<FrameNumber>& cue) { NoteStartAt(cue.start, 2); }
    void NoteStart(const Cue<BracketedTime>& cue)
    {
        NoteStartAt(cue.start.Millis().value_or(lastStart_), 3);
    }

    /// Counts a start `start`, in the unit `unit` names, out of order when it is before the
    /// last.
    void NoteStartAt(std::int64_t start, int unit)
    {
        if (unit == lastUnit_ && start < lastStart_)
            ++outOfOrder_;
        lastStart_ = start;
        lastUnit_ = unit;
    }

    static constexpr std::string_view kTop = " line:0";

    LeftOut left_;
    std::size_t outOfOrder_ = 0;
    std::int64_t lastStart_ = 0;
    int lastUnit_ = 0;
    WrittenEnd lastEnd_;
};

} // namespace marlune
