#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

/// The type numbers of the registry's value types that this program names.
enum RegistryType : std::uint32_t
{
    kRegNone = 0,
    kRegSz = 1,
    kRegExpandSz = 2,
    kRegBinary = 3,
    kRegDword = 4,
    kRegMultiSz = 7,
    kRegQword = 11,
};

/// One value of a key: its name ("" for the key's default value), type number and data bytes.
/// String types hold UTF-16LE code units, as the registry itself and the editor's hex lists do.
struct RegistryValue
{
    std::string name;
    std::uint32_t type = kRegNone;
    std::string data;

    friend bool operator==(const RegistryValue&, const RegistryValue&) = default;
};

/// A comment line of the file, kept in front of the value at index `before` of its key.
struct RegistryComment
{
    std::size_t before = 0;
    std::string text;

    friend bool operator==(const RegistryComment&, const RegistryComment&) = default;
};

/// One key with its full path from the root ("HKEY_CURRENT_USER\Software\Marlune").
struct RegistryKey
{
    std::string path;
    std::vector<RegistryValue> values;
    std::vector<RegistryComment> comments;

    friend bool operator==(const RegistryKey&, const RegistryKey&) = default;
};

/// The keys of a registry file in file order, and the comment lines that stand before them.
struct RegistryDocument
{
    std::vector<std::string> comments;
    std::vector<RegistryKey> keys;

    friend bool operator==(const RegistryDocument&, const RegistryDocument&) = default;
};

/// Returns the registry data of a text value: the UTF-16LE units of UTF-8 `text` and a final 0.
std::string StringData(std::string_view text);

/// Returns the UTF-8 text of string `data` up to its first 0 unit, or all of it without one.
std::string DataText(std::string_view data);

/// Returns the document held by the bytes of a registry file, or nothing when they are not the
/// editor's export format; UTF-8 with or without BOM and UTF-16LE with BOM are read.
std::optional<RegistryDocument> ParseRegistryText(std::string_view bytes);

/// Returns the export text of `document` in UTF-8 without BOM, with LF line ends.
std::string RegistryText(const RegistryDocument& document);

/// Returns the key at `path`, or null when the document has no such key line.
const RegistryKey* FindRegistryKey(const RegistryDocument& document, std::string_view path);

/// Returns whether the key at `path` exists: it has a key line, or a key beneath it has one.
bool HasRegistryKey(const RegistryDocument& document, std::string_view path);

/// Returns the value named `name` of `key`, or null when it has none.
const RegistryValue* FindRegistryValue(const RegistryKey& key, std::string_view name);

/// Sets `value` in the key at `path`, creating the key beside its closest relatives when
/// missing; a value of the same name is replaced where it stands.
void SetRegistryValue(RegistryDocument& document, std::string_view path, RegistryValue value);

} // namespace marlune
