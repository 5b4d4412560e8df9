#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace marlune {

/// One node of a version block to be written, with its children.
struct VerNode
{
    /// The key, as UTF-8.
    std::string Key;
    /// 1 for a text value, 0 for a binary one.
    std::uint16_t Type = 0;
    /// The value's bytes as they are to be stored.
    std::vector<std::uint8_t> Value;
    /// The wValueLength to store: 16-bit characters for text, bytes otherwise.
    std::uint16_t ValueLength = 0;
    std::vector<VerNode> Children;
};

/// One "name=value" text of a string table, both as UTF-8.
using VerString = std::pair<std::string, std::string>;

/// Returns a text node that stores `text` with its 0 character.
VerNode VerTextNode(std::string_view key, std::string_view text);

/// Returns a binary node that stores `value` and holds `children`.
VerNode VerBinaryNode(std::string_view key, std::vector<std::uint8_t> value,
                      std::vector<VerNode> children = {});

/// Returns a node without a value that holds `children`, of the text type that resource
/// compilers give StringFileInfo, the string tables and VarFileInfo.
VerNode VerGroupNode(std::string_view key, std::vector<VerNode> children);

/// Returns the 52-byte fixed file information of a program with these versions.
std::vector<std::uint8_t> FixedFileInfo(const std::array<std::uint16_t, 4>& fileVersion,
                                        const std::array<std::uint16_t, 4>& productVersion);

/// Returns the block of a program: fixed information for `version`, one string table of
/// `strings` in their order for the language and code page, and their translation entry.
VerNode ProgramVersionInfo(const std::array<std::uint16_t, 4>& version,
                           const std::vector<VerString>& strings, std::uint16_t language,
                           std::uint16_t codePage);

/// Returns the bytes of the block whose root is `root`; throws std::length_error when a node
/// would be longer than 65535 bytes.
std::vector<std::uint8_t> WriteVerBlock(const VerNode& root);

} // namespace marlune
