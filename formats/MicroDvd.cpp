#include "formats/MicroDvd.h"

#include "base/AsciiCase.h"
#include "base/ConversionError.h"
#include "base/IntegerText.h"
#include "text/ByteSource.h"
#include "text/LineEnd.h"
#include "text/Text.h"
#include "text/Trim.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marlune {

namespace {

/// The frame texts and the text of a MicroDVD line, found by position alone.
struct MicroDvdPieces
{
    std::string_view startText;
    std::string_view endText;
    std::string_view text;
};

MicroDvdPieces SplitMicroDvdLine(std::string_view line)
{
    const auto split = static_cast<std::int64_t>(Position("}{", line));
    MicroDvdPieces pieces;
    pieces.startText = Substring(line, 2, split - 2);
    const std::size_t endFrom = split == 0 ? 1 : static_cast<std::size_t>(split) + 1;
    std::size_t stop = endFrom < line.size() ? line.find('}', endFrom) : std::string_view::npos;
    if (stop == std::string_view::npos)
        stop = line.size();
    if (endFrom < line.size())
        pieces.endText = line.substr(endFrom, stop - endFrom);
    if (stop < line.size())
        pieces.text = line.substr(stop + 1);
    return pieces;
}

// Far more than any rate --fps takes has; a longer one is no rate.
constexpr std::size_t kLongestRate = 40;

bool IsRateCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == ',';
}

// The codes of a MicroDVD line, kept as FFmpeg's decoder keeps them: one slot for each kind,
// the style's two (a line's own and the subtitle's), each set by the last code of its kind.
enum CodeSlot
{
    kColorSlot,
    kFaceSlot,
    kSizeSlot,
    kCharsetSlot,
    kLineStyleSlot,
    kStyleSlot,
    kPositionSlot,
    kCoordinatesSlot,
    kCodeSlots,
};

struct Code
{
    bool set = false;
    /// Whether it applies to the end of the subtitle, not to its line alone.
    bool persistent = false;
    std::int64_t value = 0;
    std::string_view text;
};

using Codes = std::array<Code, kCodeSlots>;

/// The style letters of {y:...}, each its bit.
constexpr std::string_view kStyleLetters = "ibus";
constexpr std::uint32_t kItalicBit = 1;

/// Reads a number at `at` of `text` as strtol() does in `base` (10 or 16): blanks, a sign
/// and, in base 16, "0x" before the digits; `at` is left where it stood without digits.
std::int64_t ReadNumber(std::string_view text, std::size_t& at, int base)
{
    std::size_t pos = at;
    while (pos < text.size() && (text[pos] == ' ' || (text[pos] >= '\t' && text[pos] <= '\r')))
        ++pos;
    bool negative = false;
    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
        negative = text[pos++] == '-';
    if (base == 16 && pos + 1 < text.size() && text[pos] == '0' &&
        (text[pos + 1] == 'x' || text[pos + 1] == 'X'))
        pos += 2;
    const auto digit = [base](char c) -> int {
        if (c >= '0' && c <= '9')
            return c - '0';
        if (base == 16 && c >= 'a' && c <= 'f')
            return c - 'a' + 10;
        if (base == 16 && c >= 'A' && c <= 'F')
            return c - 'A' + 10;
        return -1;
    };
    std::int64_t value = 0;
    const std::size_t digits = pos;
    for (; pos < text.size() && digit(text[pos]) >= 0; ++pos) {
        // Far past any colour or size: kept from growing further.
        if (value < (std::int64_t{1} << 40))
            value = value * base + digit(text[pos]);
    }
    if (pos == digits)
        return 0;
    at = pos;
    return negative ? -value : value;
}

/// Reads the code at `at` of `line` into `codes`; returns where it ends, or npos when none
/// stands there. What has no other form is counted in `left`.
std::size_t ReadCode(std::string_view line, std::size_t at, Codes& codes, LeftOut& left)
{
    if (at + 2 >= line.size() || line[at] != '{' || line[at + 2] != ':')
        return std::string_view::npos;
    const char letter = line[at + 1];
    std::size_t pos = at + 3;
    const auto closes = [&] { return pos < line.size() && line[pos] == '}'; };
    Code code;
    code.set = true;
    code.persistent = letter >= 'A' && letter <= 'Z';
    CodeSlot slot;
    switch (letter) {
    case 'Y':
    case 'y': {
        std::uint32_t bits = 0;
        for (; pos < line.size() && line[pos] != '}' && pos - at < 256; ++pos) {
            if (const std::size_t index = kStyleLetters.find(line[pos]);
                index != std::string_view::npos)
                bits |= 1u << index;
        }
        if (!closes())
            return std::string_view::npos;
        code.value = bits;
        slot = letter == 'Y' ? kStyleSlot : kLineStyleSlot;
        break;
    }
    case 'C':
    case 'c':
        if (pos < line.size() && line[pos] == '$')
            ++pos;
        code.value = ReadNumber(line, pos, 16) & 0xFFFFFF;
        if (!closes())
            return std::string_view::npos;
        slot = kColorSlot;
        break;
    case 'F':
    case 'f':
    case 'H': {
        const std::size_t close = line.find('}', pos);
        if (close == std::string_view::npos)
            return std::string_view::npos;
        code.text = line.substr(pos, close - pos);
        pos = close;
        slot = letter == 'H' ? kCharsetSlot : kFaceSlot;
        break;
    }
    case 'S':
    case 's':
        code.value = ReadNumber(line, pos, 10);
        if (!closes())
            return std::string_view::npos;
        slot = kSizeSlot;
        break;
    case 'P':
        if (pos >= line.size())
            return std::string_view::npos;
        code.value = line[pos++] == '1' ? 1 : 0;
        if (!closes())
            return std::string_view::npos;
        slot = kPositionSlot;
        break;
    case 'o':
        code.persistent = true;
        ReadNumber(line, pos, 10);
        if (pos >= line.size() || line[pos] != ',')
            return std::string_view::npos;
        ++pos;
        ReadNumber(line, pos, 10);
        if (!closes())
            return std::string_view::npos;
        slot = kCoordinatesSlot;
        break;
    default:
        return std::string_view::npos;
    }
    if (slot == kCharsetSlot)
        left.Add("{H:…}");
    else if (slot == kCoordinatesSlot)
        left.Add("{o:…}");
    else if (slot == kPositionSlot && code.value == 1)
        left.Add("{P:1}");
    codes[slot] = code;
    return pos + 1;
}

/// Takes a "/" at `at` of `line` as italics for the line; returns where its text goes on.
std::size_t ReadSlash(std::string_view line, std::size_t at, Codes& codes)
{
    if (at >= line.size() || line[at] != '/')
        return at;
    Code& style = codes[kLineStyleSlot];
    style.value |= kItalicBit;
    style.set = true;
    return at + 1;
}

/// Returns what the codes in force show a line with.
TextStyle StyleOf(const Codes& codes)
{
    TextStyle style;
    std::uint32_t bits = 0;
    for (const CodeSlot slot : {kLineStyleSlot, kStyleSlot}) {
        if (codes[slot].set)
            bits |= static_cast<std::uint32_t>(codes[slot].value);
    }
    style.italic = (bits & 1u) != 0;
    style.bold = (bits & 2u) != 0;
    style.underline = (bits & 4u) != 0;
    style.strike = (bits & 8u) != 0;
    if (codes[kColorSlot].set) {
        // Written blue first: $BBGGRR.
        const auto bgr = static_cast<std::uint32_t>(codes[kColorSlot].value);
        style.color = ((bgr & 0xFF) << 16) | (bgr & 0xFF00) | (bgr >> 16);
    }
    if (codes[kFaceSlot].set)
        style.face = codes[kFaceSlot].text;
    if (codes[kSizeSlot].set)
        style.size = static_cast<std::int32_t>(codes[kSizeSlot].value);
    return style;
}

} // namespace

MicroDvdLine ReadMicroDvdLine(std::string_view line)
{
    MicroDvdLine read;
    const char* const end = line.data() + line.size();
    if (const char* const text = ReadPlainHead(line.data(), end, read.frames)) {
        read.text = std::string_view(text, static_cast<std::size_t>(end - text));
        return read;
    }
    const MicroDvdPieces pieces = SplitMicroDvdLine(line);
    read.frames = {IntOrFail(pieces.startText), IntOrFail(pieces.endText)};
    read.text = pieces.text;
    return read;
}

bool IsMicroDvdLine(std::string_view line)
{
    FramePair frames;
    if (ReadPlainHead(line.data(), line.data() + line.size(), frames) != nullptr)
        return true;
    const MicroDvdPieces pieces = SplitMicroDvdLine(line);
    return ParseIntegerText(pieces.startText) && ParseIntegerText(pieces.endText);
}

std::optional<Extended> DeclaredRateOfLine(std::string_view line)
{
    // A MicroDVD line of frames written "{1}{1}", or "{0}{0}" as many files write them,
    // whose text is a rate between blanks.
    if (line.size() > kLongestDeclaration || line.empty() || line.front() != '{')
        return std::nullopt;
    const MicroDvdPieces pieces = SplitMicroDvdLine(line);
    if (!(pieces.startText == "1" && pieces.endText == "1") &&
        !(pieces.startText == "0" && pieces.endText == "0"))
        return std::nullopt;
    const std::string_view rate = Trim(pieces.text);
    if (rate.size() > kLongestRate || !std::all_of(rate.begin(), rate.end(), IsRateCharacter))
        return std::nullopt;
    return ParseFrameRate(rate);
}

std::optional<Extended> DeclaredFrameRate(RegularFile file, const TextReading& reading)
{
    try {
        // The text as the conversion reads it: after any byte-order mark, UTF-16, UTF-32 and
        // a text read from an encoding as their UTF-8; no further than a declaration goes.
        const std::unique_ptr<ByteSource> source =
            OpenText(std::move(file.fd), file.size, reading).text;
        char head[kLongestDeclaration + 1];
        std::size_t size = 0;
        for (std::size_t got = 1; got != 0 && size < sizeof head; size += got)
            got = source->Read(head + size, sizeof head - size);
        const std::string_view text(head, size);
        return DeclaredRateOfLine(
            text.substr(0, static_cast<std::size_t>(
                               std::find_if(text.begin(), text.end(), IsLineEnd) - text.begin())));
    } catch (const ConversionError&) {
        // A file that cannot be read declares nothing; the conversion reports it.
        return std::nullopt;
    }
}

std::optional<Extended> DeclaredFrameRate(const std::string& path, const TextReading& reading)
{
    // Only a regular file is read: the first bytes of a pipe or a device would be taken from
    // the conversion that follows.
    std::optional<RegularFile> file = OpenRegularFile(path);
    if (!file)
        return std::nullopt;
    return DeclaredFrameRate(std::move(*file), reading);
}

bool MicroDvdCodes::MayHold(const CueText& text)
{
    const std::string_view lines = text.lines;
    if (lines.empty())
        return false;
    if (lines.front() == '{' || lines.front() == '/')
        return true;
    if (text.firstBreak == std::string_view::npos)
        return false;
    for (std::size_t at = lines.find(text.lineBreak, text.firstBreak); at != std::string_view::npos;
         at = lines.find(text.lineBreak, at + 1)) {
        if (at + 1 < lines.size() && (lines[at + 1] == '{' || lines[at + 1] == '/'))
            return true;
    }
    return false;
}

CueText MicroDvdCodes::Read(const CueText& text)
{
    lines_.clear();
    styles_.clear();
    Codes codes{};
    bool top = false;
    std::size_t lines = 0;
    ForEachCueLine(text, [&](std::size_t line, std::string_view piece, std::span<const StyleSpan>) {
        if (line != 0) {
            // A line's own codes end with it.
            for (Code& code : codes) {
                if (!code.persistent)
                    code = Code();
            }
            lines_ += text.lineBreak;
        }
        std::size_t at = ReadSlash(piece, 0, codes);
        bool allRead = true;
        while (at < piece.size() && piece[at] == '{') {
            const std::size_t next = ReadCode(piece, at, codes, left_);
            if (next == std::string_view::npos) {
                allRead = false;
                break;
            }
            at = next;
        }
        if (allRead)
            at = ReadSlash(piece, at, codes);
        const std::string_view shown = piece.substr(at);
        if (const TextStyle style = StyleOf(codes); style.Any())
            styles_.push_back({line, 0, shown.size(), style});
        lines_ += shown;
        top = top || (codes[kPositionSlot].set && codes[kPositionSlot].value == 0);
        lines = line + 1;
    });
    return {lines_, text.lineBreak, top, lines == 1 ? std::string_view::npos : 0, styles_};
}

std::string MicroDvdRateLine(Extended rate)
{
    return "{1}{1}" + RateText(rate);
}

namespace {

/// Returns what both `a` and `b` set alike.
TextStyle Common(const TextStyle& a, const TextStyle& b)
{
    TextStyle common;
    common.italic = a.italic && b.italic;
    common.bold = a.bold && b.bold;
    common.underline = a.underline && b.underline;
    common.strike = a.strike && b.strike;
    if (a.color == b.color)
        common.color = a.color;
    if (a.face == b.face)
        common.face = a.face;
    if (a.size == b.size)
        common.size = a.size;
    return common;
}

/// Returns what `a` or `b` sets, `a`'s colour, face and size before `b`'s.
TextStyle Either(const TextStyle& a, const TextStyle& b)
{
    TextStyle either = a;
    either.italic = a.italic || b.italic;
    either.bold = a.bold || b.bold;
    either.underline = a.underline || b.underline;
    either.strike = a.strike || b.strike;
    if (!either.color)
        either.color = b.color;
    if (either.face.empty())
        either.face = b.face;
    if (!either.size)
        either.size = b.size;
    return either;
}

/// What a whole line is shown with, and what only part of it is.
struct LineStyles
{
    TextStyle whole;
    TextStyle some;
};

LineStyles StylesOfLine(std::span<const StyleSpan> spans, std::size_t size)
{
    LineStyles styles;
    for (std::size_t from = 0; from < size;) {
        const std::size_t to = NextStyleChange(spans, from, size);
        const TextStyle piece = StyleOver(spans, from, to);
        styles.whole = from == 0 ? piece : Common(styles.whole, piece);
        styles.some = from == 0 ? piece : Either(styles.some, piece);
        from = to;
    }
    return styles;
}

/// Returns what `style` sets beyond `shared`.
TextStyle Beyond(const TextStyle& style, const TextStyle& shared)
{
    TextStyle beyond;
    beyond.italic = style.italic && !shared.italic;
    beyond.bold = style.bold && !shared.bold;
    beyond.underline = style.underline && !shared.underline;
    beyond.strike = style.strike && !shared.strike;
    if (style.color != shared.color)
        beyond.color = style.color;
    if (style.face != shared.face)
        beyond.face = style.face;
    if (style.size != shared.size)
        beyond.size = style.size;
    return beyond;
}

/// The kinds of MicroDVD code, in the order they are written at a line's start.
enum class CodeKind
{
    Color,
    Face,
    Size,
    Style,
};

constexpr CodeKind kCodeKinds[] = {CodeKind::Color, CodeKind::Face, CodeKind::Size,
                                   CodeKind::Style};

/// Appends the code of `kind` that `style` sets, if any: upper case for the subtitle's, lower
/// for the line's.
void AppendCode(std::string& out, const TextStyle& style, CodeKind kind, bool subtitle)
{
    const auto code = [&](char lower, std::string_view value) {
        out += '{';
        out += subtitle ? UpperAscii(lower) : lower;
        out += ':';
        out += value;
        out += '}';
    };
    switch (kind) {
    case CodeKind::Color:
        if (style.color) {
            // Blue first, in capitals.
            char value[8];
            const std::uint32_t rgb = *style.color;
            std::snprintf(value, sizeof value, "$%02X%02X%02X", rgb & 0xFF, (rgb >> 8) & 0xFF,
                          (rgb >> 16) & 0xFF);
            code('c', value);
        }
        break;
    case CodeKind::Face:
        if (!style.face.empty())
            code('f', style.face);
        break;
    case CodeKind::Size:
        if (style.size)
            code('s', std::to_string(*style.size));
        break;
    case CodeKind::Style: {
        std::string letters;
        for (const auto& [set, letter] :
             {std::pair{style.bold, 'b'}, std::pair{style.italic, 'i'},
              std::pair{style.underline, 'u'}, std::pair{style.strike, 's'}}) {
            if (set)
                letters += letter;
        }
        if (!letters.empty())
            code('y', letters);
        break;
    }
    }
}

} // namespace

void AppendMicroDvdLine(std::string& out, const FramePair& frames, const CueText& text,
                        LeftOut& left)
{
    out += '{';
    AppendDecimal(out, frames.start);
    out += "}{";
    AppendDecimal(out, frames.end);
    out += '}';
    // The lines, and what each shows in whole.
    std::vector<std::string_view> lines;
    std::vector<TextStyle> wholes;
    ForEachCueLine(text,
                   [&](std::size_t, std::string_view piece, std::span<const StyleSpan> spans) {
                       const LineStyles styles = StylesOfLine(spans, piece.size());
                       lines.push_back(piece);
                       wholes.push_back(styles.whole);
                       const TextStyle part = Beyond(styles.some, styles.whole);
                       for (const auto& [set, kind] :
                            {std::pair{part.bold, "<b> over part of a line"},
                             std::pair{part.italic, "<i> over part of a line"},
                             std::pair{part.underline, "<u> over part of a line"},
                             std::pair{part.strike, "<s> over part of a line"},
                             std::pair{part.color || !part.face.empty() || part.size.has_value(),
                                       "<font> over part of a line"}}) {
                           if (set)
                               left.Add(kind);
                       }
                   });
    TextStyle shared = wholes.front();
    for (const TextStyle& whole : wholes)
        shared = Common(shared, whole);
    if (text.top)
        out += "{P:0}";
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (i != 0)
            out += '|';
        const TextStyle own = Beyond(wholes[i], shared);
        // The subtitle's codes, at the first line's start, then the line's, kind by kind.
        for (const CodeKind kind : kCodeKinds) {
            if (i == 0)
                AppendCode(out, shared, kind, true);
            AppendCode(out, own, kind, false);
        }
        out += lines[i];
    }
}

} // namespace marlune
