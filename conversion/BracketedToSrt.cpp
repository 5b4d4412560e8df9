#include "conversion/BracketedToSrt.h"

#include "conversion/Digits.h"
#include "conversion/Text.h"

#include <string>

namespace marlune {

namespace {

enum class State
{
    AwaitStart,
    AwaitText,
    AwaitEnd,
};

// Times in this dialect are whole seconds: the eight characters after the opening bracket
// are copied as they stand, with no milliseconds of their own.
void AppendTimeText(std::string& out, std::string_view line)
{
    out.append(Substring(line, 2, 8));
    out.append(",000");
}

} // namespace

bool IsBracketedTimeLine(std::string_view line)
{
    // Detection runs this over every line of a file, and most lines hold no bracket at all.
    if (line.find('[') == std::string_view::npos)
        return false;
    // Time lines are short: a plain loop, left as soon as one count is past its mark.
    int colons = 0;
    int opening = 0;
    int closing = 0;
    for (const char c : line) {
        colons += c == ':' ? 1 : 0;
        opening += c == '[' ? 1 : 0;
        closing += c == ']' ? 1 : 0;
        if (colons > 2 || opening > 1 || closing > 1)
            return false;
    }
    return colons == 2 && opening == 1 && closing == 1;
}

ConversionOutcome ConvertBracketedToSrt(ConversionContext& ctx)
{
    ConversionRun run(ctx, BarFollows::LineIndex, ".srt");
    if (!run.Started())
        return {};
    State state = State::AwaitStart;
    std::int64_t count = 0;
    // Kept from line to line: the lines they come from do not stay.
    std::string startTime;
    std::string text;
    std::string entry;
    // The end time of the last subtitle written, worked out once at the end.
    std::string lastEndTime;
    LineReader& source = ctx.SourceLines().Lines();
    ProgressReports reports(ctx.Progress(), 0, false);
    std::string_view line;
    bool bracket = false;
    std::int64_t i = 0;
    for (; source.NextMarked<'['>(line, bracket); ++i) {
        const bool timeLine = bracket && IsBracketedTimeLine(line);
        switch (state) {
        case State::AwaitStart:
            if (timeLine) {
                startTime.clear();
                AppendTimeText(startTime, line);
                state = State::AwaitText;
            }
            break;
        case State::AwaitText:
            // A second opening time is skipped; the first one stands.
            if (!timeLine) {
                text.clear();
                AppendWithLineBreaks(text, line);
                state = State::AwaitEnd;
            }
            break;
        case State::AwaitEnd:
            // Only the first line after the opening time is text; the rest is skipped.
            if (timeLine) {
                ++count;
                entry.clear();
                AppendDecimal(entry, count);
                entry.append("\r\n").append(startTime).append(" --> ");
                const std::size_t endTime = entry.size();
                AppendTimeText(entry, line);
                lastEndTime.assign(entry, endTime);
                entry.append("\r\n").append(text).append("\r\n");
                run.Output().Append(entry);
                state = State::AwaitStart;
            }
            break;
        }
        reports.Lines(1, i, count);
    }
    if (i > 0)
        reports.Finish(i - 1, count);
    // A subtitle still open when the lines run out has no end time and is dropped.
    std::optional<Extended> lastEnd;
    if (!lastEndTime.empty())
        lastEnd = SrtTimeToSeconds(lastEndTime);
    return run.Finish(lastEnd);
}

} // namespace marlune
