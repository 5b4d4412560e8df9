#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace marlune {

/// Returns the registry file for the given values of XDG_CONFIG_HOME and HOME (null when
/// unset): "marlune/registry.reg" in the first when it is absolute, else in HOME's ".config".
std::filesystem::path RegistryPathFor(const char* configHome, const char* home);

/// Returns the current user's registry file, which stands in for HKEY_CURRENT_USER.
std::filesystem::path UserRegistryPath();

/// Settings kept as text values in the sections beneath one key of HKEY_CURRENT_USER.
class TRegIniFile
{
public:
    /// Opens `keyPath` under HKEY_CURRENT_USER in the current user's registry file.
    explicit TRegIniFile(std::string_view keyPath);

    /// Opens `keyPath` under HKEY_CURRENT_USER in the registry file at `fileName`.
    TRegIniFile(std::string_view keyPath, std::filesystem::path fileName);

    /// Returns the registry file that every read and write opens afresh.
    const std::filesystem::path& FileName() const { return fileName_; }

    /// Returns the text of value `name` in `section`, or `defaultText` when either is missing.
    std::string ReadString(std::string_view section, std::string_view name,
                           std::string_view defaultText) const;

    /// Returns whether value `name` in `section` is an integer text other than 0, or
    /// `defaultFlag` when either is missing.
    bool ReadBool(std::string_view section, std::string_view name, bool defaultFlag) const;

    /// Stores `text` as the text value `name` in `section`, creating the section when missing.
    void WriteString(std::string_view section, std::string_view name, std::string_view text);

    /// Stores `flag` as the text "1" or "0" in value `name` of `section`.
    void WriteBool(std::string_view section, std::string_view name, bool flag);

private:
    std::string SectionPath(std::string_view section) const;

    std::string keyPath_;
    std::filesystem::path fileName_;
};

} // namespace marlune
