#include "versioninfo/VersionInfo.h"

#include "base/IntegerText.h"
#include "versioninfo/VersionBlock.h"
#include "versioninfo/VersionSource.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace marlune {

namespace {

// Opened by this name rather than the link's target, so that the file read is the one running
// even after it has been replaced or moved.
constexpr const char* kOwnExecutable = "/proc/self/exe";

bool IsBlank(std::string_view text)
{
    return std::all_of(text.begin(), text.end(),
                       [](char c) { return static_cast<unsigned char>(c) <= 32; });
}

/// Reads the node header at `position` and moves past its key and the padding after it;
/// nothing when wLength is 0 or the header would reach past the block.
std::optional<TVerInfoHeader> ReadHeader(std::span<const std::uint8_t> block, std::size_t& position)
{
    const auto header = ReadVerHeader(block, position, block.size());
    if (!header || header->length == 0)
        return std::nullopt;
    const std::size_t keyStart = position + 6;
    position = AlignVer(header->keyEnd + 2);
    return TVerInfoHeader{header->length, header->valueLength, header->type,
                          Utf8FromUtf16Le(block.subspan(keyStart, header->keyEnd - keyStart))};
}

/// Moves `position` past `size` bytes; false when that would reach past the block.
bool Skip(std::span<const std::uint8_t> block, std::size_t& position, std::size_t size)
{
    if (position > block.size() || size > block.size() - position)
        return false;
    position += size;
    return true;
}

/// Returns `count` characters of `text` from the 0-based character `first` on, fewer when the
/// text is shorter.
std::string_view Characters(std::string_view text, std::size_t first, std::size_t count)
{
    const auto isLead = [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; };
    std::size_t begin = 0;
    std::size_t seen = 0;
    for (; begin < text.size(); ++begin) {
        if (isLead(text[begin]) && seen++ == first)
            break;
    }
    std::size_t end = begin;
    for (seen = 0; end < text.size(); ++end) {
        if (isLead(text[end]) && seen++ == count)
            break;
    }
    return text.substr(begin, end - begin);
}

/// Returns the value of the hexadecimal digits `digits`, or 0 when there are none or any other
/// character is among them.
std::uint16_t HexValue(std::string_view digits)
{
    std::uint16_t value = 0;
    for (const char c : digits) {
        const int digit = HexDigitValue(c);
        if (digit < 0)
            return 0;
        value = static_cast<std::uint16_t>(value << 4 | digit);
    }
    return value;
}

/// Returns the language and code page spelled by the key of a string table.
TVerTranslation TranslationFromKey(std::string_view key)
{
    return {HexValue(Characters(key, 0, 4)), HexValue(Characters(key, 4, 4))};
}

void AppendHex4(std::string& out, std::uint16_t value)
{
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int shift = 12; shift >= 0; shift -= 4)
        out += kDigits[value >> shift & 0xF];
}

} // namespace

std::string TVerInfo::GetVersionString(const std::string& key) const
{
    const std::string file = IsBlank(FFileName) ? kOwnExecutable : FFileName;
    std::vector<std::uint8_t> buffer(GetFileVersionInfoSize(file));
    if (!GetFileVersionInfo(file, buffer))
        return {};
    const std::string path = VersionStringPath(FindTranslation(buffer), key);
    return VerQueryText(buffer, path).value_or(std::string());
}

TVerTranslation TVerInfo::FindTranslation(std::span<const std::uint8_t> block)
{
    TVerTranslation translation{0, 0};
    std::size_t position = 0;
    const auto root = ReadHeader(block, position);
    if (root && root->Key == "VS_VERSION_INFO" && Skip(block, position, root->wValueLength)) {
        position = AlignVer(position);
        const auto child = ReadHeader(block, position);
        if (child && Skip(block, position, child->wValueLength) && child->Key == "StringFileInfo") {
            if (const auto table = ReadHeader(block, position))
                translation = TranslationFromKey(table->Key);
        }
    }
    if (translation.first == 0) {
        const auto entries = VerQueryValue(block, "\\VarFileInfo\\Translation");
        if (entries && entries->Bytes.size() >= 4)
            translation = {ReadVer16(entries->Bytes, 0), ReadVer16(entries->Bytes, 2)};
    }
    return translation;
}

std::string VersionStringPath(TVerTranslation translation, std::string_view key)
{
    std::string path = "\\StringFileInfo\\";
    AppendHex4(path, translation.first);
    AppendHex4(path, translation.second);
    path += '\\';
    path += key;
    return path;
}

} // namespace marlune
