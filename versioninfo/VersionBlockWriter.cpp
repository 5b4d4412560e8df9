/*
 * Builds a version block as a tree of nodes in memory and then turns that tree into bytes. The
 * builder functions settle a node's value bytes and their stored length, so the writer copies both
 * as they are; node lengths and padding are worked out only while the tree is laid out. One output
 * vector is passed through the recursion, and its index 0 has to be the start of the block,
 * because padding is counted from there. The layout mirrors what ReadNode and FindChild in
 * VersionBlock.cpp walk over.
 */
#include "versioninfo/VersionBlockWriter.h"

#include "base/Unicode.h"
#include "versioninfo/VersionBlock.h"

#include <cstdio>
#include <limits>
#include <stdexcept>

namespace marlune {

namespace {

constexpr std::uint32_t kFixedSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedStructVersion = 0x00010000;
constexpr std::uint32_t kFixedFlagsMask = 0x3F;
constexpr std::uint32_t kFixedTypeApplication = 1;

void Put16(std::vector<std::uint8_t>& out, std::uint16_t value)
{
    out.push_back(static_cast<std::uint8_t>(value & 0xFF));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(std::vector<std::uint8_t>& out, std::uint32_t value)
{
    Put16(out, static_cast<std::uint16_t>(value & 0xFFFF));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

void Set16(std::vector<std::uint8_t>& out, std::size_t at, std::uint16_t value)
{
    out[at] = static_cast<std::uint8_t>(value & 0xFF);
    out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

void PadTo4(std::vector<std::uint8_t>& out)
{
    out.resize(AlignVer(out.size()), 0);
}

std::uint32_t High(const std::array<std::uint16_t, 4>& version)
{
    return std::uint32_t{version[0]} << 16 | version[1];
}

std::uint32_t Low(const std::array<std::uint16_t, 4>& version)
{
    return std::uint32_t{version[2]} << 16 | version[3];
}

// Appends the node and, by recursion, its children, and fills in the header last because the
// length is known only then. A "Translation" node with 4 value bytes takes 6 + 22 + 2 = 30 bytes
// up to the end of its key, is padded to 32 and gets length 36.
void WriteNode(std::vector<std::uint8_t>& out, const VerNode& node)
{
    const std::size_t start = out.size();
    out.resize(start + 6, 0);
    const std::string key = Utf16LeFromUtf8(node.Key);
    out.insert(out.end(), key.begin(), key.end());
    Put16(out, 0);
    PadTo4(out);
    out.insert(out.end(), node.Value.begin(), node.Value.end());
    for (const VerNode& child : node.Children) {
        // Padding goes in before a child, so it counts toward the parent's length and not the
        // previous child's; the reader likewise rounds a child's end up to find its sibling.
        PadTo4(out);
        WriteNode(out, child);
    }
    const std::size_t length = out.size() - start;
    if (length > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("the version node \"" + node.Key + "\" is longer than 65535 bytes");
    Set16(out, start, static_cast<std::uint16_t>(length));
    Set16(out, start + 2, node.ValueLength);
    Set16(out, start + 4, node.Type);
}

std::string HexDigits(std::uint16_t value)
{
    // Room for four digits and the ending 0; a 16-bit value cannot need more.
    char digits[5];
    std::snprintf(digits, sizeof digits, "%04X", static_cast<unsigned>(value));
    return digits;
}

} // namespace

VerNode VerTextNode(std::string_view key, std::string_view text)
{
    VerNode node;
    node.Key = key;
    node.Type = 1;
    const std::string units = Utf16LeFromUtf8(text);
    node.Value.assign(units.begin(), units.end());
    // The ending 0 counts in the length: "1.0" is stored as 8 bytes with a ValueLength of 4, and
    // an empty text still takes one unit.
    Put16(node.Value, 0);
    if (node.Value.size() / 2 > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("the version text \"" + node.Key + "\" is too long");
    node.ValueLength = static_cast<std::uint16_t>(node.Value.size() / 2);
    return node;
}

VerNode VerBinaryNode(std::string_view key, std::vector<std::uint8_t> value,
                      std::vector<VerNode> children)
{
    if (value.size() > std::numeric_limits<std::uint16_t>::max())
        throw std::length_error("the version value \"" + std::string(key) + "\" is too long");
    VerNode node;
    node.Key = key;
    // Taken before the move below, after which the size of `value` can no longer be relied on.
    node.ValueLength = static_cast<std::uint16_t>(value.size());
    node.Value = std::move(value);
    node.Children = std::move(children);
    return node;
}

VerNode VerGroupNode(std::string_view key, std::vector<VerNode> children)
{
    VerNode node = VerBinaryNode(key, {}, std::move(children));
    node.Type = 1;
    return node;
}

std::vector<std::uint8_t> FixedFileInfo(const std::array<std::uint16_t, 4>& fileVersion,
                                        const std::array<std::uint16_t, 4>& productVersion)
{
    std::vector<std::uint8_t> bytes;
    Put32(bytes, kFixedSignature);
    Put32(bytes, kFixedStructVersion);
    Put32(bytes, High(fileVersion));
    Put32(bytes, Low(fileVersion));
    Put32(bytes, High(productVersion));
    Put32(bytes, Low(productVersion));
    Put32(bytes, kFixedFlagsMask);
    Put32(bytes, 0);
    // No operating system value names Linux; 0 says the system is not known.
    Put32(bytes, 0);
    Put32(bytes, kFixedTypeApplication);
    Put32(bytes, 0);
    Put32(bytes, 0);
    Put32(bytes, 0);
    return bytes;
}

VerNode ProgramVersionInfo(const std::array<std::uint16_t, 4>& version,
                           const std::vector<VerString>& strings, std::uint16_t language,
                           std::uint16_t codePage)
{
    std::vector<VerNode> texts;
    texts.reserve(strings.size());
    for (const auto& [name, value] : strings)
        texts.push_back(VerTextNode(name, value));
    std::vector<std::uint8_t> translation;
    // The same two numbers make the table's key and the translation entry: 0x0409 and 0x04B0 give
    // the key "040904B0" and the bytes 09 04 B0 04.
    Put16(translation, language);
    Put16(translation, codePage);
    // StringFileInfo comes first because TVerInfo::FindTranslation looks for a string table only
    // in the root's first child.
    return VerBinaryNode(
        "VS_VERSION_INFO", FixedFileInfo(version, version),
        {VerGroupNode("StringFileInfo",
                      {VerGroupNode(HexDigits(language) + HexDigits(codePage), std::move(texts))}),
         VerGroupNode("VarFileInfo", {VerBinaryNode("Translation", translation)})});
}

std::vector<std::uint8_t> WriteVerBlock(const VerNode& root)
{
    std::vector<std::uint8_t> out;
    WriteNode(out, root);
    return out;
}

} // namespace marlune
