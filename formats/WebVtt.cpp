#include "formats/WebVtt.h"

#include "base/AsciiCase.h"
#include "base/IntegerText.h"
#include "base/Unicode.h"
#include "formats/SubRip.h"
#include "text/LineEnd.h"

#include <algorithm>
#include <array>
#include <cstring>

namespace marlune {

namespace {

/// Reads the time at `at` in `line`, "mm:ss.mmm" or "h:mm:ss.mmm" with hours of any number of
/// digits, into `time`; returns where it ends, or 0 for no such time.
std::size_t ReadTimeAt(std::string_view line, std::size_t at, SrtClock& time)
{
    // The fields before the fraction: one or more digits, then ":" and two digits, once or
    // twice.
    std::int64_t fields[3] = {};
    std::size_t count = 0;
    std::size_t end = at;
    for (;;) {
        const std::size_t digits = DigitsAt(line, end);
        // Hours of many digits still fit 64 bits of seconds up to 18 of them.
        if (digits == 0 || digits > 18 || (count != 0 && digits != 2))
            return 0;
        std::int64_t value = 0;
        for (std::size_t i = 0; i < digits; ++i)
            value = value * 10 + (line[end + i] - '0');
        fields[count++] = value;
        end += digits;
        if (end < line.size() && line[end] == ':' && count < 3) {
            ++end;
            continue;
        }
        break;
    }
    if (count < 2 || !FitsAt(line, end, ".ddd"))
        return 0;
    // Minutes and seconds of two digits below 60, as the format has them.
    const std::int64_t seconds = fields[count - 1];
    const std::int64_t minutes = fields[count - 2];
    const std::int64_t hours = count == 3 ? fields[0] : 0;
    if (seconds > 59 || minutes > 59 || (count == 2 && DigitsAt(line, at) != 2))
        return 0;
    time.whole = hours * 3600 + minutes * 60 + seconds;
    time.millis = (line[end + 1] - '0') * 100 + (line[end + 2] - '0') * 10 + (line[end + 3] - '0');
    return end + 4;
}

/// Returns the end of the blanks of `line` from `at` on.
std::size_t SkipBlanks(std::string_view line, std::size_t at)
{
    while (at < line.size() && (line[at] == ' ' || line[at] == '\t'))
        ++at;
    return at;
}

/// The entities a WebVTT text may write, and what they stand for.
struct Entity
{
    std::string_view name;
    char32_t character;
};

constexpr std::array<Entity, 6> kEntities = {{
    {"amp", U'&'},
    {"lt", U'<'},
    {"gt", U'>'},
    {"nbsp", U'\u00A0'},
    {"lrm", U'\u200E'},
    {"rlm", U'\u200F'},
}};

/// Reads the entity at `at` in `text`, "&name;", "&#NNN;" or "&#xHH;", into `character`;
/// returns where it ends, or npos for no entity.
std::size_t ReadEntity(std::string_view text, std::size_t at, char32_t& character)
{
    const std::size_t semicolon = text.find(';', at + 1);
    if (semicolon == std::string_view::npos || semicolon - at > 12)
        return std::string_view::npos;
    const std::string_view name = text.substr(at + 1, semicolon - at - 1);
    if (name.size() >= 2 && name[0] == '#') {
        const bool hex = name[1] == 'x' || name[1] == 'X';
        const std::string_view digits = name.substr(hex ? 2 : 1);
        if (digits.empty())
            return std::string_view::npos;
        std::uint32_t value = 0;
        for (const char c : digits) {
            const int digit = IsDigit(c)                    ? c - '0'
                              : hex && c >= 'a' && c <= 'f' ? c - 'a' + 10
                              : hex && c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                            : -1;
            if (digit < 0)
                return std::string_view::npos;
            value = value * (hex ? 16 : 10) + static_cast<std::uint32_t>(digit);
        }
        // No character beyond Unicode's, none of the surrogates, and no NUL.
        if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF))
            return std::string_view::npos;
        character = value;
        return semicolon + 1;
    }
    for (const Entity& entity : kEntities) {
        if (name == entity.name) {
            character = entity.character;
            return semicolon + 1;
        }
    }
    return std::string_view::npos;
}

/// The styles WebVTT tags set: italic, bold and underline.
enum StyleTag
{
    kItalic,
    kBold,
    kUnderline,
    kStyleTags,
};

} // namespace

bool IsWebVttSignature(std::string_view line)
{
    constexpr std::string_view kSignature = "WEBVTT";
    return line.starts_with(kSignature) &&
           (line.size() == kSignature.size() || line[kSignature.size()] == ' ' ||
            line[kSignature.size()] == '\t');
}

std::optional<WebVttTimes> ReadWebVttTimeLine(std::string_view line)
{
    // A time line is 23 characters at least, "mm:ss.mmm --> mm:ss.mmm", and most lines of
    // text hold no arrow.
    if (line.size() < 23 || std::memchr(line.data(), '>', line.size()) == nullptr)
        return std::nullopt;
    WebVttTimes times;
    // Nearly every file writes "hh:mm:ss.mmm --> hh:mm:ss.mmm": read as SubRip's in full,
    // with a point before each milliseconds.
    if (FullTimes full; line.size() >= kFullTimeLine && line[8] == '.' && line[25] == '.' &&
                        line[3] <= '5' && line[6] <= '5' && line[20] <= '5' && line[23] <= '5' &&
                        (line.size() == kFullTimeLine || line[kFullTimeLine] == ' ' ||
                         line[kFullTimeLine] == '\t') &&
                        ReadFullTimeLine(line.data(), full)) {
        times.start = full.start;
        times.end = full.end;
        return times;
    }
    std::size_t at = ReadTimeAt(line, SkipBlanks(line, 0), times.start);
    if (at == 0)
        return std::nullopt;
    at = SkipBlanks(line, at);
    if (!FitsAt(line, at, "-->"))
        return std::nullopt;
    at = ReadTimeAt(line, SkipBlanks(line, at + 3), times.end);
    // The settings after the end time stand after a blank.
    if (at == 0 || (at < line.size() && line[at] != ' ' && line[at] != '\t'))
        return std::nullopt;
    return times;
}

bool WebVttReader::IsBlockStart(std::string_view line)
{
    for (const std::string_view word : {"NOTE", "STYLE", "REGION"}) {
        if (line.starts_with(word) && (line.size() == word.size() || IsBlank(line[word.size()])))
            return true;
    }
    return false;
}

bool WebVttReader::HasTimestampTag(std::string_view raw)
{
    for (std::size_t at = raw.find('<'); at != std::string_view::npos; at = raw.find('<', at + 1)) {
        if (at + 1 < raw.size() && IsDigit(raw[at + 1]))
            return true;
    }
    return false;
}

CueText RollingCaptions::Read(const CueText& text, const SrtClock& start, const SrtClock& end)
{
    std::vector<std::string_view> lines;
    ForEachCueLine(text, [&](std::size_t, std::string_view piece, std::span<const StyleSpan>) {
        lines.push_back(Trim(piece));
    });
    const auto kept = [&](std::string_view line) {
        return std::find(kept_.begin(), kept_.end(), line) != kept_.end();
    };
    // A short cue that shows again what was shown.
    if (ClockMillis(end) - ClockMillis(start) <= kLongestRepeat &&
        std::all_of(lines.begin(), lines.end(), kept))
        return {};
    // The most first lines that repeat as many last lines of the last cue kept.
    std::size_t repeated = std::min(lines.size(), kept_.size());
    for (; repeated != 0; --repeated) {
        if (std::equal(lines.begin(), lines.begin() + static_cast<std::ptrdiff_t>(repeated),
                       kept_.end() - static_cast<std::ptrdiff_t>(repeated)))
            break;
    }
    kept_.assign(lines.begin(), lines.end());
    if (repeated == 0)
        return text;
    if (repeated == lines.size())
        return {};
    // What is left starts after the break that ends the last line repeated.
    std::size_t from = 0;
    for (std::size_t i = 0; i < repeated; ++i)
        from = text.lines.find(text.lineBreak, from) + 1;
    styles_.clear();
    for (const StyleSpan& span : text.styles) {
        if (span.line >= repeated)
            styles_.push_back({span.line - repeated, span.begin, span.end, span.style});
    }
    const std::string_view rest = text.lines.substr(from);
    return {rest, text.lineBreak, text.top,
            rest.find(text.lineBreak) == std::string_view::npos ? std::string_view::npos : 0,
            styles_};
}

CueText WebVttMarkup::Read(const CueText& text)
{
    lines_.clear();
    styles_.clear();
    // How many of each style tag are open: a tag left open lasts to the end of the cue.
    int open[kStyleTags] = {};
    const auto style = [&] {
        TextStyle now;
        now.italic = open[kItalic] > 0;
        now.bold = open[kBold] > 0;
        now.underline = open[kUnderline] > 0;
        return now;
    };
    std::size_t lines = 0;
    ForEachCueLine(text, [&](std::size_t line, std::string_view piece, std::span<const StyleSpan>) {
        if (line != 0)
            lines_ += text.lineBreak;
        const std::size_t lineStart = lines_.size();
        TextStyle current = style();
        std::size_t spanStart = 0;
        const auto endSpan = [&] {
            const std::size_t here = lines_.size() - lineStart;
            if (here > spanStart && current.Any())
                styles_.push_back({line, spanStart, here, current});
            spanStart = here;
        };
        for (std::size_t at = 0; at < piece.size();) {
            const char c = piece[at];
            if (c == '<') {
                const std::size_t close = piece.find('>', at + 1);
                if (close != std::string_view::npos) {
                    // The tag's name: up to a blank, a "." of its classes or its end.
                    const bool closing = at + 1 < close && piece[at + 1] == '/';
                    const std::size_t nameStart = at + (closing ? 2 : 1);
                    std::size_t nameEnd = nameStart;
                    while (nameEnd < close && piece[nameEnd] != '.' && !IsBlank(piece[nameEnd]))
                        ++nameEnd;
                    const std::string_view name = piece.substr(nameStart, nameEnd - nameStart);
                    const int tag = name == "i"   ? kItalic
                                    : name == "b" ? kBold
                                    : name == "u" ? kUnderline
                                                  : -1;
                    if (tag >= 0) {
                        open[tag] = closing ? std::max(open[tag] - 1, 0) : open[tag] + 1;
                        if (const TextStyle now = style(); !(now == current)) {
                            endSpan();
                            current = now;
                        }
                    }
                    // Every other tag goes, its text kept.
                    at = close + 1;
                    continue;
                }
            } else if (c == '&') {
                char32_t character = 0;
                if (const std::size_t end = ReadEntity(piece, at, character);
                    end != std::string_view::npos) {
                    char utf8[4];
                    lines_.append(utf8, static_cast<std::size_t>(PutUtf8(utf8, character) - utf8));
                    at = end;
                    continue;
                }
            }
            lines_ += c;
            ++at;
        }
        endSpan();
        lines = line + 1;
    });
    return {lines_, text.lineBreak, false, lines == 1 ? std::string_view::npos : 0, styles_};
}

namespace {

/// The tags a WebVTT text is written with, outermost first.
struct WrittenTag
{
    bool TextStyle::*set;
    std::string_view open;
    std::string_view close;
};

constexpr std::array<WrittenTag, 3> kWrittenTags = {{
    {&TextStyle::bold, "<b>", "</b>"},
    {&TextStyle::italic, "<i>", "</i>"},
    {&TextStyle::underline, "<u>", "</u>"},
}};

/// The most one place where styles change writes: every tag closed and opened.
constexpr std::size_t kTagChangeRoom = std::size_t{3} * (3 + 4);

/// Writes `text` at `out` with "&", "<" and ">" escaped; returns the end.
char* PutEscaped(char* out, std::string_view text)
{
    for (const char c : text) {
        const std::string_view escaped = c == '&'   ? std::string_view("&amp;")
                                         : c == '<' ? std::string_view("&lt;")
                                         : c == '>' ? std::string_view("&gt;")
                                                    : std::string_view();
        if (escaped.empty())
            *out++ = c;
        else
            out = std::copy(escaped.begin(), escaped.end(), out);
    }
    return out;
}

/// Writes the tags that take the text from `from` to `to` at `out`: the open ones that `to`
/// does not set closed, innermost first, then those it sets opened; returns the end.
char* ChangeTags(char* out, const TextStyle& from, const TextStyle& to)
{
    // Closing goes from the innermost tag out, as far as the first that changes, so that
    // tags nest.
    std::size_t keep = 0;
    while (keep < kWrittenTags.size() && from.*kWrittenTags[keep].set == to.*kWrittenTags[keep].set)
        ++keep;
    for (std::size_t i = kWrittenTags.size(); i-- > keep;) {
        if (from.*kWrittenTags[i].set)
            out = std::copy(kWrittenTags[i].close.begin(), kWrittenTags[i].close.end(), out);
    }
    for (std::size_t i = keep; i < kWrittenTags.size(); ++i) {
        if (to.*kWrittenTags[i].set)
            out = std::copy(kWrittenTags[i].open.begin(), kWrittenTags[i].open.end(), out);
    }
    return out;
}

/// Returns the one-word kinds of what `style` sets that WebVTT writes only through a style
/// sheet, calling `left(kind)` for each.
template <typename Left> void EachLeftOut(const TextStyle& style, Left&& left)
{
    if (style.color)
        left("colour");
    if (!style.face.empty())
        left("face");
    if (style.size)
        left("size");
    if (style.strike)
        left("strike-through");
}

} // namespace

std::size_t WebVttTextRoom(const CueText& text)
{
    // Each byte escaped as five at most, each break a line end, and the tags where spans
    // start and end.
    return 5 * text.lines.size() + 2 * kTagChangeRoom * (text.styles.size() + 1);
}

namespace {

/// Returns whether `text` holds a character that WebVTT escapes: "&", "<" or ">".
bool HasWebVttEscapes(std::string_view text)
{
    for (const char c : {'&', '<', '>'}) {
        if (std::memchr(text.data(), c, text.size()) != nullptr)
            return true;
    }
    return false;
}

/// Returns whether `text` goes out as it stands: no styles, nothing to escape, and every
/// line starting with a character that is no blank, so that none is blank.
bool IsPlainWebVttText(const CueText& text)
{
    const std::string_view lines = text.lines;
    if (!text.styles.empty() || lines.empty() || IsBlank(lines.front()) || HasWebVttEscapes(lines))
        return false;
    if (text.firstBreak == std::string_view::npos)
        return true;
    for (std::size_t at = lines.find(text.lineBreak); at != std::string_view::npos;
         at = lines.find(text.lineBreak, at + 1)) {
        if (at + 1 == lines.size() || IsBlank(lines[at + 1]) || lines[at + 1] == text.lineBreak)
            return false;
    }
    return true;
}

} // namespace

char* PutWebVttLines(char* out, const CueText& text, LeftOut& left)
{
    // Most texts are plain, and are copied as they stand.
    if (IsPlainWebVttText(text))
        return PutCueLines(out, text, kLineEnd);
    for (const StyleSpan& span : text.styles)
        EachLeftOut(span.style, [&](std::string_view kind) { left.Add(kind); });
    bool first = true;
    ForEachCueLine(text,
                   [&](std::size_t, std::string_view piece, std::span<const StyleSpan> spans) {
                       // A blank line would end the cue.
                       if (Trim(piece).empty())
                           return;
                       if (!first)
                           out = PutLineEnd(out);
                       first = false;
                       TextStyle open;
                       for (std::size_t from = 0; from < piece.size();) {
                           const std::size_t to = NextStyleChange(spans, from, piece.size());
                           const TextStyle style = StyleOver(spans, from, to);
                           out = ChangeTags(out, open, style);
                           open = style;
                           out = PutEscaped(out, piece.substr(from, to - from));
                           from = to;
                       }
                       out = ChangeTags(out, open, TextStyle{});
                   });
    return out;
}

} // namespace marlune
