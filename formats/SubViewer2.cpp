/*
 * Turns one line of text into a pair of start and end times, and prepares the text lines between
 * such lines for the cue reader. Time parsing rejects ordinary text with a few character tests,
 * then takes a word-at-a-time path for the shortest length and a field-by-field path for longer
 * ones. Text has its "[br]" marks replaced in a buffer that the reader reuses from call to call,
 * and a cheap scan then decides whether the costlier tag reading is needed at all.
 */
#include "formats/SubViewer2.h"

#include "base/IntegerText.h"
#include "text/Digits.h"
#include "timing/FullTime.h"

#include <algorithm>
#include <cstring>

namespace marlune {

namespace {

/// Reads the time "hh:mm:ss.cc" or "hh:mm:ss.mmm" at `at` in `line` into `time`; returns
/// where it ends, or 0 for no such time.
std::size_t ReadTimeAt(std::string_view line, std::size_t at, SrtClock& time)
{
    static constexpr WordPattern kClock("dd:dd:dd");
    // The length test comes first: it covers both the characters indexed here and the eight bytes
    // loaded below.
    if (line.size() < at + 11 || line[at + 8] != '.' || !IsDigit(line[at + 9]) ||
        !IsDigit(line[at + 10]))
        return 0;
    const std::uint64_t x = Fit(LoadLittle(line.data() + at), kClock);
    if (x == kNoFit)
        return 0;
    const auto field = [x](int from) { return ByteOf(x, from) * 10 + ByteOf(x, from + 1); };
    const int hundredths = (line[at + 9] - '0') * 10 + (line[at + 10] - '0');
    // A third digit is optional: ".25" gives 25 * 10 = 250 ms, ".257" gives 25 * 10 + 7 = 257 ms.
    const bool thousandths = line.size() > at + 11 && IsDigit(line[at + 11]);
    time.whole = std::int64_t{field(0)} * 3600 + std::int64_t{field(3)} * 60 + field(6);
    time.millis = thousandths ? hundredths * 10 + (line[at + 11] - '0') : hundredths * 10;
    return at + (thousandths ? 12 : 11);
}

} // namespace

std::optional<SubViewer2Times> ReadSubViewer2Times(std::string_view line)
{
    // Text lines are most lines: a time line is 23 characters at least, "dd:" first.
    if (line.size() < 23 || line[2] != ':' || (line[11] != ',' && line[12] != ','))
        return std::nullopt;
    SubViewer2Times times;
    // Two times of 11 characters and the comma make exactly 23, so a comma at 12 cannot fit here
    // and kMiddle turns it down.
    if (line.size() == 23) {
        // Hundredths both, as nearly every file writes them: three words, the last two
        // overlapping, "dd:dd:dd", ".dd,dd:d" and "dd:dd.dd".
        static constexpr WordPattern kStart("dd:dd:dd");
        static constexpr WordPattern kMiddle(".dd,dd:d");
        static constexpr WordPattern kEnd("dd:dd.dd");
        const std::uint64_t a = Fit(LoadLittle(line.data()), kStart);
        const std::uint64_t b = Fit(LoadLittle(line.data() + 8), kMiddle);
        // Loaded from 15, not 16, so that the eight bytes end with the line's last character; the
        // first digit of the end's minutes is thus in both b and c.
        const std::uint64_t c = Fit(LoadLittle(line.data() + 15), kEnd);
        if (a == kNoFit || b == kNoFit || c == kNoFit)
            return std::nullopt;
        const auto pair = [](std::uint64_t x, int at) {
            return ByteOf(x, at) * 10 + ByteOf(x, at + 1);
        };
        times.start = {std::int64_t{pair(a, 0)} * 3600 + std::int64_t{pair(a, 3)} * 60 + pair(a, 6),
                       pair(b, 1) * 10};
        times.end = {std::int64_t{pair(b, 4)} * 3600 + std::int64_t{pair(c, 0)} * 60 + pair(c, 3),
                     pair(c, 6) * 10};
        return times;
    }
    const std::size_t comma = ReadTimeAt(line, 0, times.start);
    if (comma == 0 || !FitsAt(line, comma, ","))
        return std::nullopt;
    const std::size_t end = ReadTimeAt(line, comma + 1, times.end);
    // The end time must close the line, so anything after it makes the line text.
    if (end == 0 || end != line.size())
        return std::nullopt;
    return times;
}

// Without a break the very view passed in comes back, and TakePlainLines() compares the data
// pointers to learn whether one was replaced.
std::string_view SubViewer2Reader::WithBreaks(std::string_view text)
{
    static constexpr std::string_view kBreak = "[br]";
    // Each "[" is looked for by memchr(), and most lines have none.
    const auto find = [text](std::size_t from) {
        for (;;) {
            const void* bracket = from < text.size()
                                      ? std::memchr(text.data() + from, '[', text.size() - from)
                                      : nullptr;
            if (bracket == nullptr)
                return std::string_view::npos;
            const auto at =
                static_cast<std::size_t>(static_cast<const char*>(bracket) - text.data());
            if (text.substr(at, kBreak.size()) == kBreak)
                return at;
            // Another bracket, such as "[BR]" or "[b", stays as text and the search goes on just
            // behind it.
            from = at + 1;
        }
    };
    std::size_t at = find(0);
    if (at == std::string_view::npos)
        return text;
    // Never longer than the line: each break takes one byte for four.
    if (broken_.size() < text.size())
        broken_.resize(std::max(text.size(), 2 * broken_.size()));
    // Taken only after the resize, which may move the buffer.
    char* out = broken_.data();
    std::size_t from = 0;
    for (; at != std::string_view::npos; at = find(from)) {
        std::memcpy(out, text.data() + from, at - from);
        out += at - from;
        *out++ = kLineBreak;
        from = at + kBreak.size();
    }
    std::memcpy(out, text.data() + from, text.size() - from);
    out += text.size() - from;
    return {broken_.data(), static_cast<std::size_t>(out - broken_.data())};
}

bool SubViewer2Reader::MayHoldTags(std::string_view raw, bool broken)
{
    // True only means that tags are possible: "a < b" passes too, while a "{" inside a line does
    // not count.
    return raw.starts_with('{') || std::memchr(raw.data(), '<', raw.size()) != nullptr ||
           (broken && raw.find("\n{") != std::string_view::npos);
}

} // namespace marlune
