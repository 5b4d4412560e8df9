#include "formats/Mpl2.h"

#include "base/ConversionError.h"
#include "base/IntegerText.h"
#include "text/Digits.h"

#include <algorithm>

namespace marlune {

namespace {

/// The most digits a time is read with: a billion tenths are more than three years.
constexpr std::size_t kLongestTime = 9;

/// An MPL2 line's times as read: their tenths and how many digits each has.
struct Mpl2Shape
{
    std::int64_t start = 0;
    std::int64_t end = 0;
    std::size_t startDigits = 0;
    std::size_t endDigits = 0;
    /// Where the text starts.
    std::size_t text = 0;
};

/// Reads the digits of `line` from `at` on into `value`, up to kLongestTime + 1 of them, and
/// returns how many there were.
std::size_t ReadDigits(std::string_view line, std::size_t at, std::int64_t& value)
{
    std::size_t count = 0;
    for (; at + count < line.size() && count <= kLongestTime && IsDigit(line[at + count]); ++count)
        value = value * 10 + (line[at + count] - '0');
    return count;
}

/// Returns the shape "[start][end]" or "[start][]" of `line`, the digits read, or nothing
/// when it has none.
std::optional<Mpl2Shape> ShapeOf(std::string_view line)
{
    Mpl2Shape shape;
    if (line.empty() || line[0] != '[')
        return std::nullopt;
    shape.startDigits = ReadDigits(line, 1, shape.start);
    std::size_t at = 1 + shape.startDigits;
    // A field of more digits than are read is still the shape of one.
    while (at < line.size() && IsDigit(line[at]))
        ++at;
    if (shape.startDigits == 0 || !FitsAt(line, at, "]["))
        return std::nullopt;
    at += 2;
    shape.endDigits = ReadDigits(line, at, shape.end);
    at += shape.endDigits;
    while (at < line.size() && IsDigit(line[at]))
        ++at;
    if (!FitsAt(line, at, "]"))
        return std::nullopt;
    shape.text = at + 1;
    // What was read past the longest time tells its field too long.
    if (shape.text - shape.startDigits - shape.endDigits != 4)
        shape.startDigits = kLongestTime + 1;
    return shape;
}

/// Returns the time of `tenths` tenths of a second.
SrtClock OfTenths(std::int64_t tenths)
{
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
    times.start = OfTenths(shape->start);
    if (shape->endDigits != 0)
        times.end = OfTenths(shape->end);
    times.text = shape->text;
    return times;
}

CueText Mpl2Markup::Read(const CueText& text)
{
    // Most texts have no markers, and go to the codes as they are.
    bool markers = !text.lines.empty() && IsMarker(text.lines.front());
    if (!markers && text.firstBreak != std::string_view::npos) {
        for (std::size_t at = text.lines.find(text.lineBreak); at != std::string_view::npos;
             at = text.lines.find(text.lineBreak, at + 1))
            markers = markers || (at + 1 < text.lines.size() && IsMarker(text.lines[at + 1]));
    }
    if (!markers)
        return MicroDvdCodes::MayHold(text) ? codes_.Read(text) : text;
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
