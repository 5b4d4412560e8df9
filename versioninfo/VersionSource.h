#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace marlune {

/// The ELF section in which Marlune's programs carry their version block.
inline constexpr std::string_view kVersionSectionName = ".version_info";

/// Returns the size in bytes of the version block of the file `fileName`: the RT_VERSION
/// resource of a PE file or the version section of an ELF file; 0 when there is none.
std::uint32_t GetFileVersionInfoSize(const std::string& fileName);

/// Fills `buffer` from the start of the version block of the file `fileName`, and with zeros
/// past its end; returns false when the buffer is empty or there is no block to read.
bool GetFileVersionInfo(const std::string& fileName, std::span<std::uint8_t> buffer);

} // namespace marlune
