#pragma once

#include "formats/Cue.h"
#include "formats/CueWriter.h"
#include "formats/FileKind.h"
#include "text/LineReader.h"
#include "text/Text.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marlune {

// The .sub dialect with bracketed times: a line such as [00:01:02] opens a subtitle, the next
// line is its text, and a second such line closes it. Its recogniser and the reader of its
// cues.

/// Returns whether `line` holds exactly two ":", one "[" and one "]", wherever they stand.
bool IsBracketedTimeLine(std::string_view line);

/// Returns the time text of the time line `line`: the eight characters after its first,
/// copied as they stand (fewer on a shorter line).
inline std::string_view BracketedTimeText(std::string_view line)
{
    return Substring(line, 2, 8);
}

/// Reads the subtitles of the bracketed dialect as cues timed by their time texts, numbered
/// as they come. A subtitle is its opening time line, the first line after it (untrimmed,
/// its pieces between "|" its lines) and its closing time line; every other line is skipped,
/// and a subtitle still open at the end is dropped.
class BracketedReader
{
public:
    using Time = BracketedTime;
    static constexpr FileKind kKind = FileKind::Bracketed;
    static constexpr BarFollows kBar = BarFollows::LineIndex;
    static constexpr std::int64_t kCountBefore = 0;
    static constexpr bool kPumps = false;
    static constexpr bool kQuickForm = false;

    /// Reads at `frameRate`, which its times do not need.
    explicit BracketedReader(const FrameClock& frameRate, CueOptions options = {})
    {
        static_cast<void>(frameRate);
        static_cast<void>(options);
    }

    /// Returns the progress position: the index of the line just handled.
    std::int64_t Position() const { return static_cast<std::int64_t>(lines_) - 1; }

    /// Returns the count shown: the subtitles written.
    std::int64_t Count() const { return count_; }

    /// Returns how many lines were handled.
    std::size_t LinesRead() const { return lines_; }

    /// Takes the next line of `source`, handing `writer` the subtitle a closing time line
    /// ends; returns false when there is none.
    template <typename Writer>
    bool TakeLine(LineReader& source, const FrameClock& frameRate, Writer& writer)
    {
        std::string_view line;
        bool bracket = false;
        if (!source.NextMarked<'['>(line, bracket))
            return false;
        const bool timeLine = bracket && IsBracketedTimeLine(line);
        switch (state_) {
        case State::AwaitStart:
            if (timeLine) {
                const std::string_view time = BracketedTimeText(line);
                startSize_ = time.size();
                startLine_ = lines_;
                std::copy(time.begin(), time.end(), startTime_);
                state_ = State::AwaitText;
            }
            break;
        case State::AwaitText:
            // A second opening time is skipped; the first one stands.
            if (!timeLine) {
                text_.assign(line);
                state_ = State::AwaitEnd;
            }
            break;
        case State::AwaitEnd:
            // Only the first line after the opening time is text; the rest is skipped.
            if (timeLine) {
                ++count_;
                writer.Write(Cue<BracketedTime>{{{startTime_, startSize_}},
                                                {BracketedTimeText(line)},
                                                {text_, '|', false, 0, {}},
                                                count_,
                                                startLine_,
                                                &frameRate});
                state_ = State::AwaitStart;
            }
            break;
        }
        ++lines_;
        return true;
    }

    /// Does nothing: a subtitle still open has no end time, and is dropped; returns true.
    template <typename Writer> bool Finish(Writer&) { return true; }

private:
    enum class State
    {
        AwaitStart,
        AwaitText,
        AwaitEnd,
    };

    State state_ = State::AwaitStart;
    // Kept from line to line: the lines they come from do not stay.
    char startTime_[BracketedTime::kLongest] = {};
    std::size_t startSize_ = 0;
    // The line of the opening time, which a time that does not read is reported on.
    std::size_t startLine_ = 0;
    std::string text_;
    std::int64_t count_ = 0;
    std::size_t lines_ = 0;
};

} // namespace marlune
