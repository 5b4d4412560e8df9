#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marlune {

/// The bytes of one version block, as a file carries it.
using VerBlock = std::span<const std::uint8_t>;

/// The value of one node of a version block.
struct VerValue
{
    /// The value's bytes, which lie inside both the node and the block.
    VerBlock Bytes;
    /// Whether the node holds text (wType 1), whose wValueLength counts 16-bit characters.
    bool IsText = false;
};

/// Returns `offset` rounded up to the next multiple of 4.
constexpr std::size_t AlignVer(std::size_t offset)
{
    return (offset + 3) & ~std::size_t{3};
}

/// Returns the 16-bit number, low byte first, at `at`; it lies whole inside `block`.
constexpr std::uint16_t ReadVer16(VerBlock block, std::size_t at)
{
    return static_cast<std::uint16_t>(block[at] | block[at + 1] << 8);
}

/// The header of one node: wLength, wValueLength and wType, and where the 0 that ends the
/// node's UTF-16 key lies.
struct VerHeader
{
    std::uint16_t length = 0;
    std::uint16_t valueLength = 0;
    std::uint16_t type = 0;
    std::size_t keyEnd = 0;
};

/// Reads the header of the node at `start`; nothing unless its numbers and its key's final 0
/// lie before `limit`, which is within the block. The node's own length is not checked.
std::optional<VerHeader> ReadVerHeader(VerBlock block, std::size_t start, std::size_t limit);

/// Returns the value of the node at `path` ("\VarFileInfo\Translation", "\" for the root),
/// ignoring the case of ASCII letters in keys, or nothing when no node has that path.
std::optional<VerValue> VerQueryValue(VerBlock block, std::string_view path);

/// Returns the text of the node at `path` as UTF-8 up to its first 0 character, or nothing
/// when no node has that path.
std::optional<std::string> VerQueryText(VerBlock block, std::string_view path);

/// Returns the UTF-16LE text in `bytes` as UTF-8 up to its first 0 character, with U+FFFD for
/// each unpaired surrogate.
std::string Utf8FromUtf16Le(VerBlock bytes);

} // namespace marlune
