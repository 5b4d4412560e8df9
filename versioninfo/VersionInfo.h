#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>

namespace marlune {

/// One node header, as the walk for the language and code page reads it.
struct TVerInfoHeader
{
    std::uint16_t wLength = 0;
    std::uint16_t wValueLength = 0;
    std::uint16_t wType = 0;
    std::string Key;
};

/// A language identifier and a code page, in that order.
using TVerTranslation = std::pair<std::uint16_t, std::uint16_t>;

/// Reads, by name, the texts stored in the version block of an executable file, afresh at
/// every read.
class TVerInfo
{
public:
    virtual ~TVerInfo() = default;

    /// Returns the file to read; empty or blank means the program's own executable.
    const std::string& FileName() const { return FFileName; }

    /// Sets the file to read, which the next read of any property uses.
    void SetFileName(std::string fileName) { FFileName = std::move(fileName); }

    /// Returns the text stored under "CompanyName".
    std::string CompanyName() const { return GetVersionString("CompanyName"); }

    /// Returns the text stored under "FileDescription".
    std::string FileDescriptions() const { return GetVersionString("FileDescription"); }

    /// Returns the text stored under "FileVersion", not the number in the fixed part.
    std::string FileVersion() const { return GetVersionString("FileVersion"); }

    /// Returns the text stored under "InternalName".
    std::string InternalName() const { return GetVersionString("InternalName"); }

    /// Returns the text stored under "LegalCopyright".
    std::string LegalCopyright() const { return GetVersionString("LegalCopyright"); }

    /// Returns the text stored under "LegalTradeMarks".
    std::string LegalTradeMarks() const { return GetVersionString("LegalTradeMarks"); }

    /// Returns the text stored under "OriginalFileName".
    std::string OriginalFileName() const { return GetVersionString("OriginalFileName"); }

    /// Returns the text stored under "ProductName".
    std::string ProductName() const { return GetVersionString("ProductName"); }

    /// Returns the text stored under "ProductVersion".
    std::string ProductVersion() const { return GetVersionString("ProductVersion"); }

    /// Returns the text stored under "Comments".
    std::string Comments() const { return GetVersionString("Comments"); }

    /// Returns the text stored under `key` in the string table that FindTranslation picks, or
    /// the empty string when the file, its block or the key is not there.
    virtual std::string GetVersionString(const std::string& key) const;

    /// Returns the language and code page of the block's first string table, or those of its
    /// first translation entry when the table's language is 0 or no table is found.
    static TVerTranslation FindTranslation(std::span<const std::uint8_t> block);

private:
    std::string FFileName;
};

/// Returns the path of `key` in the string table of `translation`, such as
/// "\StringFileInfo\040504E2\ProductName".
std::string VersionStringPath(TVerTranslation translation, std::string_view key);

} // namespace marlune
