#pragma once

#include "versioninfo/VersionBlockWriter.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace marlune::test {

/// The texts of a Marlune program's block, in the order the build writes them.
std::vector<VerString> ProgramStrings(std::string_view originalFilename);

/// Returns the bytes of the block the build gives a program named `originalFilename`.
std::string ProgramBlock(std::string_view originalFilename = "marlune-convert");

/// Returns the bytes of the block whose root is `root`.
std::string BlockBytes(const VerNode& root);

/// Returns a version block root: fixed information for 3.0.6.31 and the nodes `children`.
VerNode VersionRoot(std::vector<VerNode> children);

/// Returns a "StringFileInfo" node holding one string table per entry of `tables`.
VerNode StringFileInfo(const std::vector<std::pair<std::string, std::vector<VerString>>>& tables);

/// Returns a "VarFileInfo" node whose "Translation" holds the given (language, code page)
/// entries.
VerNode VarFileInfo(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries);

/// Stores the `width`-byte little-endian `value` at `offset` of `bytes`.
void Poke(std::string& bytes, std::size_t offset, std::uint64_t value, std::size_t width);

/// Returns the `width`-byte little-endian number at `offset` of `bytes`.
std::uint64_t Peek(std::string_view bytes, std::size_t offset, std::size_t width);

/// How an ELF file written by ElfFile is laid out.
struct ElfForm
{
    bool wide = true;
    bool bigEndian = false;
    std::string sectionName = ".version_info";
    std::uint32_t sectionType = 1;
    /// Whether the section count and the name table's index are kept in section 0.
    bool extendedNumbering = false;
};

/// Returns an ELF file with a code section, a section holding `block`, and the name table.
std::string ElfFile(std::string_view block, const ElfForm& form = {});

/// Places of an ELF file that the tests damage: offsets of header fields and of the section
/// header of the block's section.
struct ElfPlaces
{
    std::size_t sectionTable; // e_shoff
    std::size_t entrySize;    // e_shentsize
    std::size_t count;        // e_shnum
    std::size_t namesIndex;   // e_shstrndx
    std::size_t blockHeader;  // the block section's header
    std::size_t blockOffset;  // where the block lies in the file
};

/// Returns the places of a little-endian ELF file written by ElfFile.
ElfPlaces PlacesOf(std::string_view elf);

/// Renames every section called `from` in the little-endian ELF file `elf` to the equally long
/// `to`, by rewriting its section name table.
void RenameElfSection(std::string& elf, std::string_view from, std::string_view to);

/// Offsets in the PE files that PeFile writes.
namespace pe {
inline constexpr std::size_t kHeader = 0x80;         // "PE\0\0"
inline constexpr std::size_t kOptionalHeader = 0x98; // its magic
inline constexpr std::size_t kResources = 0x400;     // in the file; address 0x2000
inline constexpr std::uint32_t kResourceAddress = 0x2000;
inline constexpr std::size_t kTypeEntries = kResources + 0x10;   // icons, then versions
inline constexpr std::size_t kNameEntry = kResources + 0x50;     // the version's first name
inline constexpr std::size_t kLanguageEntry = kResources + 0x68; // its first language
inline constexpr std::size_t kDataEntry = kResources + 0x70;     // address and size
inline constexpr std::size_t kBlock = kResources + 0x80;

/// Returns the offset of the resource directory's entry in the optional header.
std::size_t ResourceDirectory(bool plus);
} // namespace pe

/// Returns a PE32+ (or PE32) file whose resources hold an icon directory and `block` as the
/// version resource.
std::string PeFile(std::string_view block, bool plus = true);

} // namespace marlune::test
