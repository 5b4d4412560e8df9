#include "formats/Bracketed.h"

#include "base/IntegerText.h"

namespace marlune {

std::optional<std::int64_t> BracketedTime::Millis() const
{
    if (text.size() != 8 || text[2] != ':' || text[5] != ':')
        return std::nullopt;
    // Where the hours, the minutes and the seconds start.
    constexpr std::size_t kFields[] = {0, 3, 6};
    std::int64_t seconds = 0;
    for (const std::size_t at : kFields) {
        if (!IsDigit(text[at]) || !IsDigit(text[at + 1]))
            return std::nullopt;
        const int field = (text[at] - '0') * 10 + (text[at + 1] - '0');
        seconds = seconds * 60 + field;
    }
    return seconds * 1000;
}

FramePair CueFrames(const Cue<BracketedTime>& cue)
{
    return RunOnLine(cue.line, [&] {
        const auto frame = [&](const BracketedTime& time) {
            const std::optional<std::int64_t> millis = time.Millis();
            if (!millis)
                throw ConversionError("'" + std::string(time.text) +
                                      "' is not a valid [hh:mm:ss] time");
            return ClockFrame(ClockOfMillis(*millis), *cue.rate);
        };
        return FramePair{frame(cue.start), frame(cue.end)};
    });
}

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

} // namespace marlune
