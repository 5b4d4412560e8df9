#include "formats/SubViewer2.h"

#include "text/Digits.h"

namespace marlune {

namespace {

/// Reads the time "hh:mm:ss.cc" or "hh:mm:ss.mmm" at `at` in `line` into `time`; returns
/// where it ends, or 0 for no such time.
std::size_t ReadTimeAt(std::string_view line, std::size_t at, SrtClock& time)
{
    if (!FitsAt(line, at, "dd:dd:dd.dd"))
        return 0;
    const auto field = [&](std::size_t from) {
        return (line[at + from] - '0') * 10 + (line[at + from + 1] - '0');
    };
    const bool thousandths = FitsAt(line, at + 11, "d");
    time.whole = std::int64_t{field(0)} * 3600 + field(3) * 60 + field(6);
    time.millis = thousandths ? field(9) * 10 + (line[at + 11] - '0') : field(9) * 10;
    return at + (thousandths ? 12 : 11);
}

} // namespace

std::optional<SubViewer2Times> ReadSubViewer2Times(std::string_view line)
{
    SubViewer2Times times;
    const std::size_t comma = ReadTimeAt(line, 0, times.start);
    if (comma == 0 || !FitsAt(line, comma, ","))
        return std::nullopt;
    const std::size_t end = ReadTimeAt(line, comma + 1, times.end);
    if (end == 0 || end != line.size())
        return std::nullopt;
    return times;
}

std::string_view SubViewer2Reader::WithBreaks(std::string_view text)
{
    constexpr std::string_view kBreak = "[br]";
    std::size_t at = text.find(kBreak);
    if (at == std::string_view::npos)
        return text;
    broken_.clear();
    std::size_t from = 0;
    for (; at != std::string_view::npos; at = text.find(kBreak, from)) {
        broken_ += text.substr(from, at - from);
        broken_ += kLineBreak;
        from = at + kBreak.size();
    }
    broken_ += text.substr(from);
    return broken_;
}

bool SubViewer2Reader::MayHoldTags(std::string_view raw)
{
    return raw.find('<') != std::string_view::npos || raw.starts_with('{') ||
           raw.find("\n{") != std::string_view::npos;
}

} // namespace marlune
