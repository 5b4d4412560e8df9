#include "formats/Mpl2.h"

#include "base/ConversionError.h"
#include "base/IntegerText.h"
#include "text/Digits.h"

#include <algorithm>

namespace marlune {

namespace {

/// The most digits a time is read with: a billion tenths are more than three years.
constexpr std::size_t kLongestTime = 9;

/// The places of an MPL2 line's times: "[" start "][" end "]", the end perhaps empty.
struct Mpl2Shape
{
    std::size_t startDigits = 0;
    std::size_t endDigits = 0;
    /// Where the text starts.
    std::size_t text = 0;
};

/// Returns the shape of `line`, or nothing when it has none.
std::optional<Mpl2Shape> ShapeOf(std::string_view line)
{
    if (line.empty() || line[0] != '[')
        return std::nullopt;
    const std::size_t start = DigitsAt(line, 1);
    if (start == 0 || !FitsAt(line, 1 + start, "]["))
        return std::nullopt;
    const std::size_t end = DigitsAt(line, 3 + start);
    if (!FitsAt(line, 3 + start + end, "]"))
        return std::nullopt;
    return Mpl2Shape{start, end, 4 + start + end};
}

/// Returns the time of the `count` digits of tenths at `at` in `line`.
SrtClock TenthsAt(std::string_view line, std::size_t at, std::size_t count)
{
    std::int64_t tenths = 0;
    for (std::size_t i = 0; i < count; ++i)
        tenths = tenths * 10 + (line[at + i] - '0');
    // A tenth is a hundred milliseconds exactly.
    return {tenths / 10, static_cast<std::int32_t>(tenths % 10) * 100};
}

/// Returns whether `c` is one of the markers at the start of an MPL2 line.
bool IsMarker(char c)
{
    return c == '/' || c == '\\' || c == '_';
}

} // namespace

bool IsMpl2Line(std::string_view line)
{
    return ShapeOf(line).has_value();
}

std::optional<Mpl2Times> ReadMpl2Times(std::string_view line)
{
    if (line.size() < 2 || line[0] != '[' || !IsDigit(line[1]))
        return std::nullopt;
    const std::optional<Mpl2Shape> shape = ShapeOf(line);
    if (!shape || shape->startDigits > kLongestTime || shape->endDigits > kLongestTime) {
        // What is named is the times, as far as the bracket that closes the second.
        const std::size_t first = line.find(']');
        const std::size_t second =
            first == std::string_view::npos ? first : line.find(']', first + 1);
        const std::size_t shown =
            std::min<std::size_t>(second == std::string_view::npos ? line.size() : second + 1, 32);
        throw ConversionError("'" + std::string(line.substr(0, shown)) + "' are no MPL2 times");
    }
    Mpl2Times times;
    times.start = TenthsAt(line, 1, shape->startDigits);
    if (shape->endDigits != 0)
        times.end = TenthsAt(line, 3 + shape->startDigits, shape->endDigits);
    times.text = shape->text;
    return times;
}

CueText Mpl2Markup::Read(const CueText& text)
{
    // Which lines the markers make italic, bold or underlined, in their order.
    std::vector<std::pair<std::size_t, TextStyle>> marked;
    lines_.clear();
    ForEachCueLine(text, [&](std::size_t line, std::string_view piece, std::span<const StyleSpan>) {
        if (line != 0)
            lines_ += text.lineBreak;
        TextStyle style;
        std::size_t at = 0;
        for (; at < piece.size() && IsMarker(piece[at]); ++at) {
            style.italic = style.italic || piece[at] == '/';
            style.bold = style.bold || piece[at] == '\\';
            style.underline = style.underline || piece[at] == '_';
        }
        if (style.Any())
            marked.emplace_back(line, style);
        lines_ += piece.substr(at);
    });
    // The markers gone, the first break may stand earlier.
    const CueText unmarked{lines_,
                           text.lineBreak,
                           false,
                           text.firstBreak == std::string_view::npos ? std::string_view::npos : 0,
                           {}};
    const CueText read = MicroDvdCodes::MayHold(unmarked) ? codes_.Read(unmarked) : unmarked;
    if (marked.empty())
        return read;
    // Each line's markers over the whole of it, beside the styles of its codes.
    styles_.clear();
    auto next = marked.begin();
    ForEachCueLine(read,
                   [&](std::size_t line, std::string_view piece, std::span<const StyleSpan> spans) {
                       if (next != marked.end() && next->first == line) {
                           styles_.push_back({line, 0, piece.size(), next->second});
                           ++next;
                       }
                       styles_.insert(styles_.end(), spans.begin(), spans.end());
                   });
    return {read.lines, read.lineBreak, read.top, read.firstBreak, styles_};
}

} // namespace marlune
