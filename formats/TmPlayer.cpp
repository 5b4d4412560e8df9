/*
 * Turns the start of a line into a time in whole seconds, a part number and the offset of its
 * text, trying a fixed-width match first and going digit by digit when that fails.
 */
#include "formats/TmPlayer.h"

#include "text/Digits.h"
#include "timing/FullTime.h"

namespace marlune {

std::optional<TmPlayerLine> ReadTmPlayerLine(std::string_view line)
{
    // Nearly every line starts "hh:mm:ss:", read as one word.
    static constexpr WordPattern kClock("dd:dd:dd");
    // The size check also keeps the eight-byte load inside the line.
    if (line.size() > 8 && (line[8] == ':' || line[8] == '=')) {
        const std::uint64_t x = Fit(LoadLittle(line.data()), kClock);
        if (x != kNoFit) {
            const auto digits = [x](int at) {
                return std::int64_t{ByteOf(x, at)} * 10 + ByteOf(x, at + 1);
            };
            return TmPlayerLine{{digits(0) * 3600 + digits(3) * 60 + digits(6), 0}, 0, 9};
        }
    }
    const std::size_t hours = DigitsAt(line, 0);
    if (hours == 0 || hours > 2 || !FitsAt(line, hours, ":dd:dd"))
        return std::nullopt;
    const auto field = [&](std::size_t at) {
        return std::int64_t{line[at] - '0'} * 10 + (line[at + 1] - '0');
    };
    const std::int64_t h = hours == 1 ? std::int64_t{line[0] - '0'} : field(0);
    TmPlayerLine read;
    read.start = {h * 3600 + field(hours + 1) * 60 + field(hours + 4), 0};
    // ":mm:ss" is six characters: in "1:02:03:Hi", `hours` is 1, the separator is at 7 and the
    // text at 8.
    const std::size_t after = hours + 6;
    if (line.size() > after && (line[after] == ':' || line[after] == '=')) {
        read.text = after + 1;
        return read;
    }
    // "hh:mm:ss,2=": the second line of a subtitle.
    const std::size_t part = DigitsAt(line, after + 1);
    // Testing `part` first guards `line[after]`: a digit found after it means it exists.
    if (part == 0 || part > 2 || line[after] != ',' || !FitsAt(line, after + 1 + part, "="))
        return std::nullopt;
    read.part = static_cast<std::size_t>(line[after + 1] - '0');
    if (part == 2)
        read.part = read.part * 10 + static_cast<std::size_t>(line[after + 2] - '0');
    // Skips the comma, the digits and "=": "01:02:03,2=Hi" has its text at 8 + 2 + 1 = 11.
    read.text = after + 2 + part;
    return read;
}

} // namespace marlune
