/*
 * Turns registry export text into a RegistryDocument and back, and finds or changes keys and
 * values in such a document. Reading starts in ParseRegistryText, which brings the bytes to UTF-8;
 * ParseText then walks the lines and hands value lines to ParseValue, and a single unreadable line
 * makes the whole parse return nothing. Writing runs from RegistryText through AppendValueLine,
 * which picks a notation by type and content. No state outlives a call: the caller owns the
 * document, and the find functions return pointers into it. Paths and names compare without regard
 * to case, but the spelling first stored is kept.
 */
#include "registry/RegistryFile.h"

#include "base/AsciiCase.h"
#include "base/IntegerText.h"
#include "base/Unicode.h"

#include <algorithm>
#include <unordered_map>

namespace marlune {

namespace {

// ParseText demands exactly this text, case included, as the first line, and RegistryText writes
// the same text.
constexpr std::string_view kHeader = "Windows Registry Editor Version 5.00";
constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";
constexpr std::string_view kUtf16LeBom = "\xFF\xFE";
constexpr std::string_view kHexDigits = "0123456789abcdef";
// The editor keeps its hex lists within 80 columns, the backslash that continues a line
// included.
constexpr std::size_t kLineWidth = 80;

bool IsBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::string_view TrimBlanks(std::string_view text)
{
    while (!text.empty() && IsBlank(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsBlank(text.back()))
        text.remove_suffix(1);
    return text;
}

// The character after the ancestor must be a backslash, so "A\BC" is not beneath "A\B" while
// "A\B\C" is. The size test comes first because it keeps that index in range; a path is not
// beneath itself.
bool IsBeneath(std::string_view path, std::string_view ancestor)
{
    return path.size() > ancestor.size() && path[ancestor.size()] == '\\' &&
           EqualsAnyCase(path.substr(0, ancestor.size()), ancestor);
}

// Each digit shifts the value left by four bits, so "1f" gives 1 * 16 + 15 = 31. Callers pass a
// `maxDigits` of at most 8, which is what keeps the result within 32 bits.
std::optional<std::uint32_t> ParseHexNumber(std::string_view digits, std::size_t maxDigits)
{
    if (digits.empty() || digits.size() > maxDigits)
        return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return value;
}

// The low byte goes first, as UTF-16LE asks: unit 0x0041 is stored as 41 00.
void AppendUnit(std::string& out, std::uint32_t unit)
{
    out.push_back(static_cast<char>(unit & 0xFF));
    out.push_back(static_cast<char>((unit >> 8) & 0xFF));
}

// `index` counts units, not bytes, and the caller must make sure that byte 2 * index + 1 exists.
// The casts to unsigned char keep a byte of 0x80 or more from being sign-extended into the upper
// bits.
std::uint32_t UnitAt(std::string_view data, std::size_t index)
{
    return static_cast<unsigned char>(data[2 * index]) |
           (static_cast<std::uint32_t>(static_cast<unsigned char>(data[2 * index + 1])) << 8);
}

// A byte that is no part of a UTF-8 sequence travels as a lone surrogate U+DC80..U+DCFF and
// comes back as the same byte, so no text handed to WriteString is lost.
std::string Utf8OfUnits(std::string_view data, std::size_t count, bool stopAtZero)
{
    return Utf8FromUtf16(data.substr(0, 2 * count),
                         {.stopAtZero = stopAtZero, .escapedBytes = true});
}

void AppendEscaped(std::string& out, std::string_view text)
{
    for (const char c : text) {
        if (c == '\\' || c == '"')
            out.push_back('\\');
        out.push_back(c);
    }
}

// A REG_SZ can be written between quotes only when reading the quotes back gives the same
// bytes: whole UTF-16 characters, one final 0 and no other, and nothing that ends a line.
std::optional<std::string> QuotedText(std::string_view data)
{
    if (data.size() < 2 || data.size() % 2 != 0)
        return std::nullopt;
    const std::size_t count = data.size() / 2;
    if (UnitAt(data, count - 1) != 0)
        return std::nullopt;
    // The bound leaves out the final 0 that was checked above, so a 0 found here lies inside the
    // text, where reading the quotes back as a plain string could not tell it from the end.
    for (std::size_t i = 0; i + 1 < count; ++i) {
        const std::uint32_t unit = UnitAt(data, i);
        if (unit == 0 || unit == '\r' || unit == '\n')
            return std::nullopt;
        if (IsHighSurrogate(unit)) {
            // The low half must come before the final 0. With the units D800 and 0, count is 2 and
            // i + 2 reaches it, so the data is refused.
            if (i + 2 >= count || !IsLowSurrogate(UnitAt(data, i + 1)))
                return std::nullopt;
            // Steps over the low half, which the next round would otherwise take for a lone
            // surrogate.
            ++i;
        } else if (IsLowSurrogate(unit)) {
            // Escaped bytes U+DC80..U+DCFF end up here too, so text that held them is written as a
            // hex list, which keeps the units as they are.
            return std::nullopt;
        }
    }
    return Utf8OfUnits(data, count - 1, false);
}

std::string HexNumber(std::uint32_t value)
{
    std::string digits;
    // The body runs once even for 0, so type 0 is written as "hex(0):" and not with empty
    // parentheses, which ParseHexNumber would refuse.
    do {
        digits.insert(digits.begin(), kHexDigits[value & 0xF]);
        value >>= 4;
    } while (value != 0);
    return digits;
}

// `lineStart` is the offset in `out` at which the current line begins, name and type prefix
// included, so that the width is measured over the whole line.
void AppendHexList(std::string& out, std::size_t lineStart, std::string_view data)
{
    for (std::size_t i = 0; i < data.size(); ++i) {
        const bool last = i + 1 == data.size();
        // A byte needs two digits, a comma and room for a backslash, 4 columns, while the last one
        // needs just its 2 digits. A continuation line holding 25 bytes is 2 + 25 * 3 = 77 wide;
        // another 4 would make 81, so it breaks there. After a long name the break can come before
        // the first byte, and ParseValue reads that as well.
        if (out.size() - lineStart + (last ? 2 : 4) > kLineWidth) {
            out.append("\\\n  ");
            // The two spaces of indentation already written belong to the new line's width.
            lineStart = out.size() - 2;
        }
        const auto byte = static_cast<unsigned char>(data[i]);
        out.push_back(kHexDigits[byte >> 4]);
        out.push_back(kHexDigits[byte & 0xF]);
        if (!last)
            out.push_back(',');
    }
}

void AppendValueLine(std::string& out, const RegistryValue& value)
{
    const std::size_t lineStart = out.size();
    // The default value has no name and is written as a bare @; ParseValue turns it back into an
    // empty name.
    if (value.name.empty()) {
        out.push_back('@');
    } else {
        out.push_back('"');
        AppendEscaped(out, value.name);
        out.push_back('"');
    }
    out.push_back('=');
    // Text that QuotedText refuses falls through to the hex notation below and is written as
    // "hex(1):", so type and bytes both survive.
    if (value.type == kRegSz) {
        if (const auto text = QuotedText(value.data)) {
            out.push_back('"');
            AppendEscaped(out, *text);
            out.append("\"\n");
            return;
        }
    }
    // The dword notation can hold exactly four bytes. Data of this type with another length goes
    // out as "hex(4):" instead.
    if (value.type == kRegDword && value.data.size() == 4) {
        out.append("dword:");
        // The data is little-endian but the number is written from its highest digit, so the bytes
        // are taken from the back: 01 00 00 00 becomes "dword:00000001".
        for (std::size_t i = 4; i-- > 0;) {
            const auto byte = static_cast<unsigned char>(value.data[i]);
            out.push_back(kHexDigits[byte >> 4]);
            out.push_back(kHexDigits[byte & 0xF]);
        }
        out.push_back('\n');
        return;
    }
    if (value.type == kRegBinary)
        out.append("hex:");
    else
        out.append("hex(").append(HexNumber(value.type)).append("):");
    AppendHexList(out, lineStart, value.data);
    out.push_back('\n');
}

// Reads the quoted text that starts at `at`, where the editor escapes only "\" and the
// quote mark; `at` ends past the closing quote.
std::optional<std::string> ReadQuoted(std::string_view line, std::size_t& at)
{
    std::string text;
    // `at` stands on the opening quote, so the text begins one further. `at` changes only on
    // success; a line that ends before a closing quote gives nothing.
    for (std::size_t i = at + 1; i < line.size(); ++i) {
        if (line[i] == '"') {
            at = i + 1;
            return text;
        }
        if (line[i] == '\\') {
            if (i + 1 >= line.size() || (line[i + 1] != '\\' && line[i + 1] != '"'))
                return std::nullopt;
            ++i;
        }
        text.push_back(line[i]);
    }
    return std::nullopt;
}

// An empty list is valid and means a value without data, which is how AppendHexList writes one. An
// empty item is not, so "01,,02" and "01," are both refused, while a single digit such as "1" is
// read as the byte 01.
std::optional<std::string> ParseHexList(std::string_view list)
{
    std::string bytes;
    if (TrimBlanks(list).empty())
        return bytes;
    while (true) {
        const std::size_t comma = list.find(',');
        const auto byte = ParseHexNumber(TrimBlanks(list.substr(0, comma)), 2);
        if (!byte)
            return std::nullopt;
        bytes.push_back(static_cast<char>(*byte));
        if (comma == std::string_view::npos)
            return bytes;
        list.remove_prefix(comma + 1);
    }
}

// Parses the value line at `lines[index]`; a hex list ending in a backslash goes on in the
// next line, and `index` ends at the last line used.
std::optional<RegistryValue> ParseValue(const std::vector<std::string_view>& lines,
                                        std::size_t& index)
{
    // The line must hold something besides blanks, since front() is called on it unchecked;
    // ParseText skips blank lines before calling.
    const std::string_view line = TrimBlanks(lines[index]);
    RegistryValue value;
    std::size_t at = 0;
    if (line.front() == '@') {
        at = 1;
    } else if (line.front() == '"') {
        auto name = ReadQuoted(line, at);
        if (!name)
            return std::nullopt;
        value.name = std::move(*name);
    } else {
        return std::nullopt;
    }
    while (at < line.size() && IsBlank(line[at]))
        ++at;
    if (at >= line.size() || line[at] != '=')
        return std::nullopt;
    const std::string_view data = TrimBlanks(line.substr(at + 1));

    if (!data.empty() && data.front() == '"') {
        std::size_t end = 0;
        const auto text = ReadQuoted(data, end);
        // Anything left after the closing quote makes the line invalid instead of being dropped.
        if (!text || end != data.size())
            return std::nullopt;
        value.type = kRegSz;
        value.data = StringData(*text);
        return value;
    }
    if (StartsWithAnyCase(data, "dword:")) {
        const auto number = ParseHexNumber(data.substr(6), 8);
        if (!number)
            return std::nullopt;
        value.type = kRegDword;
        // Stores the number low byte first, the reverse of what AppendValueLine does: 0x102
        // becomes 02 01 00 00.
        for (int shift = 0; shift < 32; shift += 8)
            value.data.push_back(static_cast<char>((*number >> shift) & 0xFF));
        return value;
    }
    if (!StartsWithAnyCase(data, "hex"))
        return std::nullopt;
    std::string_view rest = data.substr(3);
    value.type = kRegBinary;
    // A number in parentheses names the type in hexadecimal, so "hex(b):" gives 11, kRegQword.
    // Without it the type stays kRegBinary.
    if (!rest.empty() && rest.front() == '(') {
        const std::size_t close = rest.find(')');
        if (close == std::string_view::npos)
            return std::nullopt;
        const auto type = ParseHexNumber(rest.substr(1, close - 1), 8);
        if (!type)
            return std::nullopt;
        value.type = *type;
        rest.remove_prefix(close + 1);
    }
    if (rest.empty() || rest.front() != ':')
        return std::nullopt;
    // The list is copied into a string because the pieces of several lines have to be joined
    // before they are split at the commas.
    std::string list(TrimBlanks(rest.substr(1)));
    while (!list.empty() && list.back() == '\\') {
        list.pop_back();
        // `index` is the loop counter of ParseText, so moving it here keeps the continuation lines
        // from being parsed again as lines of their own. A backslash on the last line promises
        // more than there is and is refused.
        if (++index >= lines.size())
            return std::nullopt;
        list.append(TrimBlanks(lines[index]));
    }
    auto bytes = ParseHexList(list);
    if (!bytes)
        return std::nullopt;
    value.data = std::move(*bytes);
    return value;
}

std::optional<std::string_view> KeyPathOfLine(std::string_view line)
{
    line = TrimBlanks(line);
    // Three characters are the least a key line can have, which refuses "[]" and lets path.front()
    // below rely on a character being there.
    if (line.size() < 3 || line.front() != '[' || line.back() != ']')
        return std::nullopt;
    const std::string_view path = line.substr(1, line.size() - 2);
    // "[-path]" deletes a key when a file is imported; a stored registry holds no such line.
    if (path.front() == '-')
        return std::nullopt;
    return path;
}

// Takes both LF and CRLF ends. The result holds at least one line even for empty text, which
// ParseText needs for lines.front(). The lines are views, so `text` has to outlive them.
std::vector<std::string_view> SplitLines(std::string_view text)
{
    std::vector<std::string_view> lines;
    while (true) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        lines.push_back(line);
        if (end == std::string_view::npos)
            return lines;
        text.remove_prefix(end + 1);
    }
}

void PutValue(RegistryKey& key, RegistryValue value)
{
    // A replaced value keeps its place and the spelling of its name, and a new one goes to the
    // end. The comments of a key refer to values by index, so an insertion further up would attach
    // them to the wrong values.
    for (auto& existing : key.values) {
        if (EqualsAnyCase(existing.name, value.name)) {
            existing.type = value.type;
            existing.data = std::move(value.data);
            return;
        }
    }
    key.values.push_back(std::move(value));
}

// cppcheck-suppress constParameter ; the key found is handed out to be changed
RegistryKey* FindKey(RegistryDocument& document, std::string_view path)
{
    for (auto& key : document.keys) {
        if (EqualsAnyCase(key.path, path))
            return &key;
    }
    return nullptr;
}

// A key that appears twice is one key, and a value set twice keeps the later data, as when
// the editor imports the file.
std::optional<RegistryDocument> ParseText(std::string_view text)
{
    const std::vector<std::string_view> lines = SplitLines(text);
    // Blanks around the header are accepted, but a blank line or a comment in front of it is not.
    if (TrimBlanks(lines.front()) != kHeader)
        return std::nullopt;
    RegistryDocument document;
    std::unordered_map<std::string, std::size_t> keyIndex;
    RegistryKey* key = nullptr;
    for (std::size_t i = 1; i < lines.size(); ++i) {
        const std::string_view line = TrimBlanks(lines[i]);
        if (line.empty())
            continue;
        if (line.front() == ';') {
            // Before the first key line a comment belongs to the document. Later it is stored with
            // the number of values read so far, which is the index of the value that follows it.
            // The untrimmed line is kept, so its indentation survives.
            if (key == nullptr)
                document.comments.emplace_back(lines[i]);
            else
                key->comments.push_back({key->values.size(), std::string(lines[i])});
            continue;
        }
        if (line.front() == '[') {
            const auto path = KeyPathOfLine(line);
            if (!path)
                return std::nullopt;
            // Found by name through an index: a file of many keys must not cost a search of
            // all the keys before it at each one.
            std::string folded = LowerAscii(*path);
            // The index holds positions and not pointers, because push_back can move the keys. For
            // a path seen before, try_emplace changes nothing and returns the earlier position.
            const auto [found, added] =
                keyIndex.try_emplace(std::move(folded), document.keys.size());
            if (added)
                document.keys.push_back(RegistryKey{std::string(*path), {}, {}});
            // Has to be taken after push_back, which may have left the old pointer dangling.
            key = &document.keys[found->second];
            continue;
        }
        // A value line in front of the first key belongs nowhere, so the file is refused.
        if (key == nullptr)
            return std::nullopt;
        auto value = ParseValue(lines, i);
        if (!value)
            return std::nullopt;
        PutValue(*key, std::move(*value));
    }
    return document;
}

} // namespace

// "A" gives the four bytes 41 00 00 00, and empty text gives just the final 00 00.
std::string StringData(std::string_view text)
{
    std::string data = Utf16LeFromUtf8(text, true);
    AppendUnit(data, 0);
    return data;
}

// Halving the size drops an odd byte at the end, so damaged data still yields the text before it.
std::string DataText(std::string_view data)
{
    return Utf8OfUnits(data, data.size() / 2, true);
}

std::optional<RegistryDocument> ParseRegistryText(std::string_view bytes)
{
    // An empty file holds nothing that could be lost; it reads as a registry without keys.
    if (bytes.empty())
        return RegistryDocument{};
    if (bytes.starts_with(kUtf16LeBom)) {
        bytes.remove_prefix(kUtf16LeBom.size());
        // An odd byte would be cut off unnoticed by the division below, so such a file is refused.
        if (bytes.size() % 2 != 0)
            return std::nullopt;
        // The converted text is a temporary that lives until ParseText returns; that is enough,
        // because the document holds copies and no views.
        return ParseText(Utf8OfUnits(bytes, bytes.size() / 2, false));
    }
    if (bytes.starts_with(kUtf8Bom))
        bytes.remove_prefix(kUtf8Bom.size());
    return ParseText(bytes);
}

std::string RegistryText(const RegistryDocument& document)
{
    std::string out(kHeader);
    out.append("\n\n");
    for (const auto& comment : document.comments)
        out.append(comment).push_back('\n');
    for (const auto& key : document.keys) {
        out.append("[").append(key.path).append("]\n");
        // Runs one step past the last value so that comments standing after it are written too. An
        // index beyond the number of values also lands there, so no comment is lost.
        for (std::size_t i = 0; i <= key.values.size(); ++i) {
            for (const auto& comment : key.comments) {
                if (comment.before == i || (i == key.values.size() && comment.before > i))
                    out.append(comment.text).push_back('\n');
            }
            if (i < key.values.size())
                AppendValueLine(out, key.values[i]);
        }
        out.push_back('\n');
    }
    return out;
}

// The pointer is good until the document's keys change; SetRegistryValue may insert a key and move
// the others.
const RegistryKey* FindRegistryKey(const RegistryDocument& document, std::string_view path)
{
    for (const auto& key : document.keys) {
        if (EqualsAnyCase(key.path, path))
            return &key;
    }
    return nullptr;
}

// With "[A\B\C]" as the only key line, "A\B" exists here although FindRegistryKey returns null for
// it.
bool HasRegistryKey(const RegistryDocument& document, std::string_view path)
{
    return std::any_of(document.keys.begin(), document.keys.end(), [&](const RegistryKey& key) {
        return EqualsAnyCase(key.path, path) || IsBeneath(key.path, path);
    });
}

// An empty `name` finds the default value. The pointer ends with the next change to the key's
// values.
const RegistryValue* FindRegistryValue(const RegistryKey& key, std::string_view name)
{
    for (const auto& value : key.values) {
        if (EqualsAnyCase(value.name, name))
            return &value;
    }
    return nullptr;
}

void SetRegistryValue(RegistryDocument& document, std::string_view path, RegistryValue value)
{
    RegistryKey* key = FindKey(document, path);
    if (key == nullptr) {
        // A new key goes after the last key of its closest family in the file, where the
        // editor would have listed it, or at the end when it has no relatives.
        std::size_t at = document.keys.size();
        std::string_view family = path;
        // Shortens the path by one part per round, so the nearest ancestor with a relative in the
        // file wins. The test for cut > 0 ends the search before a leading backslash could leave
        // an empty family.
        for (std::size_t cut = family.rfind('\\'); cut != std::string_view::npos && cut > 0;
             cut = family.rfind('\\')) {
            family = family.substr(0, cut);
            const auto relative =
                std::find_if(document.keys.rbegin(), document.keys.rend(), [&](const auto& k) {
                    return EqualsAnyCase(k.path, family) || IsBeneath(k.path, family);
                });
            if (relative != document.keys.rend()) {
                // The distance from a reverse iterator to rend() is the forward index plus one,
                // the place right after the relative. With the keys A\B, A\B\C and D, a new A\B\X
                // finds A\B\C at index 1 and goes in at 2, ahead of D.
                at = static_cast<std::size_t>(document.keys.rend() - relative);
                break;
            }
        }
        // The pointer comes from what insert returns, since the insertion may move the whole
        // vector.
        key = &*document.keys.insert(document.keys.begin() + static_cast<std::ptrdiff_t>(at),
                                     RegistryKey{std::string(path), {}, {}});
    }
    PutValue(*key, std::move(value));
}

} // namespace marlune
