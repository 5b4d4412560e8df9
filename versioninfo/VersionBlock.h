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
