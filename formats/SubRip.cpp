#include "formats/SubRip.h"

#include "base/AsciiCase.h"
#include "base/IntegerText.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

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
    return lastEnd_.Seconds(frameRate);
}

namespace {

/// The most one place where styles change writes, beside a face's name: a <font> of every
/// attribute, the four other tags, and the closing of all five.
constexpr std::size_t kTagChangeRoom = 96;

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

/// Writes the text line `line` with the styles `spans` of it as tags.
char* PutTaggedLine(char* out, std::string_view line, std::span<const StyleSpan> spans)
{
    TagList open(TextStyle{});
    std::size_t from = 0;
    while (from < line.size()) {
        // The piece goes on up to the next place where a style starts or ends.
        const std::size_t to = NextStyleChange(spans, from, line.size());
        out = ChangeTags(out, open, StyleOver(spans, from, to));
        out = Put(out, line.substr(from, to - from));
        from = to;
    }
    return ChangeTags(out, open, TextStyle{});
}

} // namespace

namespace {

/// The tags open at a place of a SubRip text.
struct OpenTags
{
    int italic = 0;
    int bold = 0;
    int underline = 0;
    int strike = 0;
    /// The <font> tags open, innermost last.
    std::vector<TextStyle> fonts;

    /// Returns what the text there is shown with.
    TextStyle Style() const
    {
        TextStyle style;
        for (const TextStyle& font : fonts) {
            if (font.color)
                style.color = font.color;
            if (!font.face.empty())
                style.face = font.face;
            if (font.size)
                style.size = font.size;
        }
        style.italic = italic > 0;
        style.bold = bold > 0;
        style.underline = underline > 0;
        style.strike = strike > 0;
        return style;
    }
};

constexpr std::string_view kTopMark = "{\\an8}";

struct NamedColor
{
    std::string_view name;
    std::uint32_t rgb;
};

/// The 16 colours of HTML, by their names.
constexpr NamedColor kNamedColors[] = {
    {"black", 0x000000},  {"silver", 0xC0C0C0}, {"gray", 0x808080},   {"white", 0xFFFFFF},
    {"maroon", 0x800000}, {"red", 0xFF0000},    {"purple", 0x800080}, {"fuchsia", 0xFF00FF},
    {"green", 0x008000},  {"lime", 0x00FF00},   {"olive", 0x808000},  {"yellow", 0xFFFF00},
    {"navy", 0x000080},   {"blue", 0x0000FF},   {"teal", 0x008080},   {"aqua", 0x00FFFF},
};

bool IsLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

/// Returns the colour a <font color> value names: #RRGGBB, RRGGBB or an HTML name.
std::optional<std::uint32_t> ColorOf(std::string_view value)
{
    if (!value.empty() && value.front() == '#')
        value.remove_prefix(1);
    if (value.size() == 6) {
        std::uint32_t rgb = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + 6, rgb, 16);
        if (error == std::errc() && end == value.data() + 6)
            return rgb;
    }
    for (const NamedColor& color : kNamedColors) {
        if (EqualsAnyCase(value, color.name))
            return color.rgb;
    }
    return std::nullopt;
}

std::size_t SkipBlanks(std::string_view line, std::size_t at)
{
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    return at;
}

/// Reads the attributes of a <font> tag from `at` up to its ">"; returns where the tag
/// ends, or npos when it does not end as a tag.
std::size_t ReadFontAttributes(std::string_view line, std::size_t at, TextStyle& font)
{
    for (;;) {
        at = SkipBlanks(line, at);
        if (at >= line.size())
            return std::string_view::npos;
        if (line[at] == '>')
            return at + 1;
        const std::size_t nameStart = at;
        while (at < line.size() && IsLetter(line[at]))
            ++at;
        const std::string_view name = line.substr(nameStart, at - nameStart);
        if (name.empty())
            return std::string_view::npos;
        at = SkipBlanks(line, at);
        if (at >= line.size() || line[at] != '=')
            return std::string_view::npos;
        at = SkipBlanks(line, at + 1);
        if (at >= line.size())
            return std::string_view::npos;
        std::string_view value;
        if (line[at] == '"' || line[at] == '\'') {
            const std::size_t close = line.find(line[at], at + 1);
            if (close == std::string_view::npos)
                return std::string_view::npos;
            value = line.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            const std::size_t valueStart = at;
            while (at < line.size() && line[at] != ' ' && line[at] != '\t' && line[at] != '>')
                ++at;
            value = line.substr(valueStart, at - valueStart);
        }
        if (EqualsAnyCase(name, "color")) {
            font.color = ColorOf(value);
        } else if (EqualsAnyCase(name, "face")) {
            font.face = value;
        } else if (EqualsAnyCase(name, "size")) {
            std::int32_t size = 0;
            const auto [end, error] =
                std::from_chars(value.data(), value.data() + value.size(), size);
            if (error == std::errc() && end == value.data() + value.size())
                font.size = size;
        }
    }
}

/// Reads the tag at `at` of `line` ("<" there) into `open`; returns where it ends, or npos
/// when it is no tag this reader knows.
std::size_t ReadTag(std::string_view line, std::size_t at, OpenTags& open)
{
    std::size_t pos = at + 1;
    const bool closing = pos < line.size() && line[pos] == '/';
    if (closing)
        pos = SkipBlanks(line, pos + 1);
    const std::size_t nameStart = pos;
    while (pos < line.size() && IsLetter(line[pos]))
        ++pos;
    const std::string_view name = line.substr(nameStart, pos - nameStart);
    if (EqualsAnyCase(name, "font")) {
        if (closing) {
            pos = SkipBlanks(line, pos);
            if (pos >= line.size() || line[pos] != '>')
                return std::string_view::npos;
            if (!open.fonts.empty())
                open.fonts.pop_back();
            return pos + 1;
        }
        // An attribute needs a blank before it.
        if (pos < line.size() && line[pos] != '>' && line[pos] != ' ' && line[pos] != '\t')
            return std::string_view::npos;
        TextStyle font;
        const std::size_t end = ReadFontAttributes(line, pos, font);
        if (end != std::string_view::npos)
            open.fonts.push_back(font);
        return end;
    }
    int* count = nullptr;
    if (EqualsAnyCase(name, "i"))
        count = &open.italic;
    else if (EqualsAnyCase(name, "b"))
        count = &open.bold;
    else if (EqualsAnyCase(name, "u"))
        count = &open.underline;
    else if (EqualsAnyCase(name, "s"))
        count = &open.strike;
    if (count == nullptr)
        return std::string_view::npos;
    pos = SkipBlanks(line, pos);
    if (pos >= line.size() || line[pos] != '>')
        return std::string_view::npos;
    *count = closing ? std::max(*count - 1, 0) : *count + 1;
    return pos + 1;
}

} // namespace

CueText SubRipTags::Read(const CueText& text)
{
    lines_.clear();
    styles_.clear();
    OpenTags open;
    bool top = false;
    std::size_t lines = 0;
    ForEachCueLine(text, [&](std::size_t line, std::string_view piece, std::span<const StyleSpan>) {
        if (line != 0)
            lines_ += text.lineBreak;
        const std::size_t lineStart = lines_.size();
        std::size_t at = 0;
        if (piece.starts_with(kTopMark)) {
            top = true;
            at = kTopMark.size();
        }
        // The styles of the line, a span for each stretch of one style.
        TextStyle style = open.Style();
        std::size_t spanStart = 0;
        const auto endSpan = [&] {
            const std::size_t here = lines_.size() - lineStart;
            if (here > spanStart && style.Any())
                styles_.push_back({line, spanStart, here, style});
            spanStart = here;
        };
        while (at < piece.size()) {
            if (piece[at] == '<') {
                const std::size_t end = ReadTag(piece, at, open);
                if (end != std::string_view::npos) {
                    if (const TextStyle now = open.Style(); !(now == style)) {
                        endSpan();
                        style = now;
                    }
                    at = end;
                    continue;
                }
            }
            lines_ += piece[at++];
        }
        endSpan();
        lines = line + 1;
    });
    return {lines_, text.lineBreak, top, lines == 1 ? std::string_view::npos : 0, styles_};
}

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
    ForEachCueLine(text,
                   [&](std::size_t line, std::string_view piece, std::span<const StyleSpan> spans) {
                       if (line != 0)
                           out = PutLineEnd(out);
                       out = PutTaggedLine(out, piece, spans);
                   });
    return out;
}

} // namespace marlune
