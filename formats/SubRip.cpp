#include "formats/SubRip.h"

#include "base/IntegerText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <span>
#include <string>

namespace marlune {

bool ReadsAsIndex(std::string_view trimmed)
{
    // Up to nine digits are always a number, and never -1.
    if (trimmed.size() <= 9) {
        std::size_t digits = 0;
        while (digits < trimmed.size() && IsDigit(trimmed[digits]))
            ++digits;
        if (digits == trimmed.size())
            return true;
    }
    return IntOrDefault(trimmed, -1) != -1;
}

FullTimes ReadSrtTimeLine(std::string_view line)
{
    // Nearly every file writes "hh:mm:ss,mmm --> hh:mm:ss,mmm", both times in full: that
    // line reads the same by position as by the rules below.
    if (FullTimes times; line.size() >= kFullTimeLine &&
                         (line.size() == kFullTimeLine || IsBlank(line[kFullTimeLine])) &&
                         ReadFullTimeLine(line.data(), times))
        return times;
    // Some files leave out the blanks around the arrow, and some put display coordinates
    // after the end time.
    const std::size_t arrow = line.find(kBareTimeArrow);
    const std::string_view startText = Trim(line.substr(0, arrow));
    std::string_view endText = arrow == std::string_view::npos
                                   ? std::string_view()
                                   : Trim(line.substr(arrow + kBareTimeArrow.size()));
    for (std::size_t i = 0; i < endText.size(); ++i) {
        if (IsBlank(endText[i])) {
            endText = endText.substr(0, i);
            break;
        }
    }
    return {ReadSrtClock(startText), ReadSrtClock(endText)};
}

FramePair ParseSrtTimeLine(std::string_view line, const FrameClock& frameRate)
{
    return FullTimeFrames(ReadSrtTimeLine(line), frameRate);
}

std::optional<Extended> SubRipWriter::LastEnd(const FrameClock& frameRate) const
{
    if (lastEndIsText_)
        return SrtTimeToSeconds(std::string(lastEndText_, lastEndSize_) + ",000");
    if (lastEndFrame_)
        return FramesToSeconds(*lastEndFrame_, frameRate.Divisor());
    return std::nullopt;
}

namespace {

/// The most one place where styles change writes, beside a face's name: a <font> of every
/// attribute, the four other tags, and the closing of all five.
constexpr std::size_t kTagChangeRoom = 96;

constexpr std::string_view kTopMark = "{\\an8}";

/// The tags a style is written with, outermost first: the <font> of what it sets, then b, i,
/// u and s.
enum class Tag
{
    Font,
    Bold,
    Italic,
    Underline,
    Strike,
};

constexpr std::string_view kOpenTags[] = {"", "<b>", "<i>", "<u>", "<s>"};
constexpr std::string_view kCloseTags[] = {"</font>", "</b>", "</i>", "</u>", "</s>"};

char* Put(char* out, std::string_view text)
{
    return std::copy(text.begin(), text.end(), out);
}

/// The tags a style is written with, in their order.
struct TagList
{
    std::array<Tag, 5> tags{};
    std::size_t size = 0;
    /// What the <font> sets, when it is among them.
    TextStyle font;

    explicit TagList(const TextStyle& style)
    {
        if (style.color || !style.face.empty() || style.size) {
            tags[size++] = Tag::Font;
            font.color = style.color;
            font.face = style.face;
            font.size = style.size;
        }
        const bool set[] = {style.bold, style.italic, style.underline, style.strike};
        const Tag kinds[] = {Tag::Bold, Tag::Italic, Tag::Underline, Tag::Strike};
        for (std::size_t i = 0; i < 4; ++i) {
            if (set[i])
                tags[size++] = kinds[i];
        }
    }
};

char* PutOpen(char* out, Tag tag, const TextStyle& font)
{
    if (tag != Tag::Font)
        return Put(out, kOpenTags[static_cast<std::size_t>(tag)]);
    out = Put(out, "<font");
    if (font.color) {
        constexpr char kHex[] = "0123456789abcdef";
        out = Put(out, " color=\"#");
        for (int shift = 20; shift >= 0; shift -= 4)
            *out++ = kHex[(*font.color >> shift) & 0xF];
        *out++ = '"';
    }
    if (!font.face.empty()) {
        out = Put(out, " face=\"");
        out = Put(out, font.face);
        *out++ = '"';
    }
    if (font.size) {
        out = Put(out, " size=\"");
        // Rare enough to be written the slow way: the frames' own routine stays inlined
        // in the loops that write them.
        out = std::to_chars(out, out + 11, *font.size).ptr;
        *out++ = '"';
    }
    return Put(out, ">");
}

/// Writes the tags that take the line from those `open` to those of `style`: the open ones
/// past the first that differs are closed, the rest opened, so that tags stay nested.
char* ChangeTags(char* out, TagList& open, const TextStyle& style)
{
    const TagList wanted(style);
    std::size_t kept = 0;
    while (kept < open.size && kept < wanted.size && open.tags[kept] == wanted.tags[kept] &&
           (open.tags[kept] != Tag::Font || open.font == wanted.font))
        ++kept;
    for (std::size_t i = open.size; i > kept; --i)
        out = Put(out, kCloseTags[static_cast<std::size_t>(open.tags[i - 1])]);
    for (std::size_t i = kept; i < wanted.size; ++i)
        out = PutOpen(out, wanted.tags[i], wanted.font);
    open = wanted;
    return out;
}

/// Returns what the styles of `spans` that cover the piece from `from` to `to` show it
/// with: the flags of all, the font of the last that sets one.
TextStyle StyleAt(std::span<const StyleSpan> spans, std::size_t from, std::size_t to)
{
    TextStyle style;
    for (const StyleSpan& span : spans) {
        if (span.begin > from || span.end < to)
            continue;
        style.italic = style.italic || span.style.italic;
        style.bold = style.bold || span.style.bold;
        style.underline = style.underline || span.style.underline;
        style.strike = style.strike || span.style.strike;
        if (span.style.color)
            style.color = span.style.color;
        if (!span.style.face.empty())
            style.face = span.style.face;
        if (span.style.size)
            style.size = span.style.size;
    }
    return style;
}

/// Writes the text line `line` with the styles `spans` of it as tags.
char* PutTaggedLine(char* out, std::string_view line, std::span<const StyleSpan> spans)
{
    TagList open(TextStyle{});
    std::size_t from = 0;
    while (from < line.size()) {
        // The piece goes on up to the next place where a style starts or ends.
        std::size_t to = line.size();
        for (const StyleSpan& span : spans) {
            if (span.begin > from && span.begin < to)
                to = span.begin;
            if (span.end > from && span.end < to)
                to = span.end;
        }
        out = ChangeTags(out, open, StyleAt(spans, from, to));
        out = Put(out, line.substr(from, to - from));
        from = to;
    }
    return ChangeTags(out, open, TextStyle{});
}

} // namespace

std::size_t SubRipTagRoom(const CueText& text)
{
    std::size_t room = kTopMark.size();
    // Tags change where a span starts and where it ends, and all close at the line's end.
    for (const StyleSpan& span : text.styles)
        room += 3 * (kTagChangeRoom + span.style.face.size());
    return room;
}

char* PutSubRipTaggedLines(char* out, const CueText& text)
{
    if (text.top)
        out = Put(out, kTopMark);
    std::span<const StyleSpan> spans = text.styles;
    std::size_t line = 0;
    for (std::size_t from = 0;; ++line) {
        std::size_t stop = text.firstBreak == std::string_view::npos
                               ? std::string_view::npos
                               : text.lines.find(text.lineBreak, from);
        if (stop == std::string_view::npos)
            stop = text.lines.size();
        std::size_t count = 0;
        while (count < spans.size() && spans[count].line == line)
            ++count;
        out = PutTaggedLine(out, text.lines.substr(from, stop - from), spans.first(count));
        spans = spans.subspan(count);
        if (stop == text.lines.size())
            return out;
        out = PutLineEnd(out);
        from = stop + 1;
    }
}

} // namespace marlune
