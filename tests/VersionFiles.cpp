/*
 * Builds version blocks, and small ELF and PE files around them, in memory for the tests. Trees of
 * nodes become bytes in BlockBytes, and ElfFile or PeFile then places those bytes in a file whose
 * headers are filled in field by field. Numbers are stored through Put, in either byte order, and
 * Poke is its little-endian form that the tests also use to damage finished bytes. PlacesOf and
 * RenameElfSection work on finished ELF files and read the header fields back with Peek.
 */
#include "tests/VersionFiles.h"

#include <stdexcept>

namespace marlune::test {

namespace {

// With the code page, this forms the table key "040504E2" that the tests spell out in their paths.
constexpr std::uint16_t kLanguage = 0x0405;
constexpr std::uint16_t kCodePage = 0x04E2;

// Rounds up to a multiple of `to`, which must not be zero: Align(95, 4) is 98 / 4 * 4 = 96, and 96
// stays 96.
std::size_t Align(std::size_t offset, std::size_t to)
{
    return (offset + to - 1) / to * to;
}

/// Stores `value` in `width` bytes of `bytes` at `offset`, in the given byte order.
void Put(std::string& bytes, std::size_t offset, std::uint64_t value, std::size_t width,
         bool bigEndian)
{
    // Growing here lets a caller append by passing the current size as the offset.
    if (bytes.size() < offset + width)
        bytes.resize(offset + width, '\0');
    // Byte i of the value, counted from the lowest, goes to place i, or to width - 1 - i in
    // big-endian order: 0x0102 becomes 02 01 or 01 02. Bits above `width` bytes are dropped, and
    // `width` may be at most 8, the size of the value.
    for (std::size_t i = 0; i < width; ++i)
        bytes[offset + (bigEndian ? width - 1 - i : i)] = static_cast<char>(value >> (8 * i));
}

} // namespace

// Tests rely on "Comments" being last and on "InternalName" being stored but empty. "FileVersion"
// repeats in text the numbers that ProgramBlock passes for the fixed information.
std::vector<VerString> ProgramStrings(std::string_view originalFilename)
{
    return {{"CompanyName", "The Maker"},
            {"FileDescription", "Marlune Converter"},
            {"FileVersion", "3.0.6.31"},
            {"InternalName", ""},
            {"LegalCopyright", "© 2026 The Maker"},
            {"LegalTrademarks", "The Maker"},
            {"OriginalFilename", std::string(originalFilename)},
            {"ProductName", "Marlune"},
            {"ProductVersion", "2.0"},
            {"Comments", "https://maker.example/marlune"}};
}

std::string ProgramBlock(std::string_view originalFilename)
{
    return BlockBytes(
        ProgramVersionInfo({3, 0, 6, 31}, ProgramStrings(originalFilename), kLanguage, kCodePage));
}

// Gives a std::string, the type that Poke, ElfFile and PeFile work on. A tree too long for 16-bit
// lengths ends in the writer's std::length_error.
std::string BlockBytes(const VerNode& root)
{
    const auto bytes = WriteVerBlock(root);
    return {bytes.begin(), bytes.end()};
}

VerNode VersionRoot(std::vector<VerNode> children)
{
    return VerBinaryNode("VS_VERSION_INFO", FixedFileInfo({3, 0, 6, 31}, {3, 0, 6, 31}),
                         std::move(children));
}

// Tables keep the order of `tables`, which matters because TVerInfo::FindTranslation looks at the
// first one. A table without strings still gets its node.
VerNode StringFileInfo(const std::vector<std::pair<std::string, std::vector<VerString>>>& tables)
{
    std::vector<VerNode> nodes;
    for (const auto& [key, strings] : tables) {
        std::vector<VerNode> texts;
        for (const auto& [name, value] : strings)
            texts.push_back(VerTextNode(name, value));
        nodes.push_back(VerGroupNode(key, std::move(texts)));
    }
    return VerGroupNode("StringFileInfo", std::move(nodes));
}

VerNode VarFileInfo(const std::vector<std::pair<std::uint16_t, std::uint16_t>>& entries)
{
    std::string value;
    for (const auto& [language, codePage] : entries) {
        // Each entry takes 4 bytes, language first: (0x0407, 0x04E4) becomes 07 04 E4 04.
        Put(value, value.size(), language, 2, false);
        Put(value, value.size(), codePage, 2, false);
    }
    return VerGroupNode("VarFileInfo",
                        {VerBinaryNode("Translation", {value.begin(), value.end()})});
}

// An offset past the end makes the string longer instead of failing, unlike Peek.
void Poke(std::string& bytes, std::size_t offset, std::uint64_t value, std::size_t width)
{
    Put(bytes, offset, value, width, false);
}

std::uint64_t Peek(std::string_view bytes, std::size_t offset, std::size_t width)
{
    std::uint64_t value = 0;
    // The cast to unsigned char stops a byte such as C3 from being sign-extended and setting all
    // higher bits of the result. A read past the end throws std::out_of_range from at().
    for (std::size_t i = 0; i < width; ++i)
        value |= std::uint64_t{static_cast<unsigned char>(bytes.at(offset + i))} << (8 * i);
    return value;
}

// The parts follow each other as header, section names, code, block and section table, so each
// offset is known by the time the table is written.
std::string ElfFile(std::string_view block, const ElfForm& form)
{
    const bool big = form.bigEndian;
    const std::size_t headerSize = form.wide ? 64 : 52;
    const std::size_t entrySize = form.wide ? 64 : 40;
    // A section header refers to its name by offset in this string. Offset 0 is the empty name of
    // section 0, ".text" starts at 1, the block's name at 7 and, for ".version_info", ".shstrtab"
    // at 21.
    const std::string names =
        std::string(1, '\0') + ".text" + '\0' + form.sectionName + '\0' + ".shstrtab" + '\0';
    const std::size_t textName = 1;
    const std::size_t blockName = textName + 6;
    const std::size_t namesName = blockName + form.sectionName.size() + 1;
    const std::string code = "\xC3\xC3\xC3\xC3";

    std::string elf(headerSize, '\0');
    // Two literals, because E is a hex digit and would be read as part of the escape before it.
    elf.replace(0, 4,
                "\x7F"
                "ELF");
    elf[4] = form.wide ? 2 : 1;
    elf[5] = big ? 2 : 1;
    elf[6] = 1;
    const std::size_t namesOffset = elf.size();
    elf += names;
    const std::size_t codeOffset = Align(elf.size(), 4);
    elf.resize(codeOffset, '\0');
    elf += code;
    const std::size_t blockOffset = Align(elf.size(), 4);
    elf.resize(blockOffset, '\0');
    elf += block;
    const std::size_t table = Align(elf.size(), 8);
    elf.resize(table, '\0');

    // Offsets and sizes take 8 bytes in a 64-bit file and 4 in a 32-bit one.
    const auto word = [&](std::size_t at, std::uint64_t value) {
        Put(elf, at, value, form.wide ? 8 : 4, big);
    };
    Put(elf, 16, 2, 2, big);                  // e_type: executable
    Put(elf, 18, form.wide ? 62 : 3, 2, big); // e_machine
    Put(elf, 20, 1, 4, big);                  // e_version
    word(form.wide ? 0x28 : 0x20, table);     // e_shoff
    Put(elf, form.wide ? 0x34 : 0x28, headerSize, 2, big);
    Put(elf, form.wide ? 0x3A : 0x2E, entrySize, 2, big);
    // In the extended form the header holds 0 as the count and 0xFFFF as the name table's index.
    // The real values, 4 and 3, then stand in the size and link fields of section 0.
    Put(elf, form.wide ? 0x3C : 0x30, form.extendedNumbering ? 0 : 4, 2, big);
    Put(elf, form.wide ? 0x3E : 0x32, form.extendedNumbering ? 0xFFFF : 3, 2, big);

    struct Section
    {
        std::uint64_t name, type, offset, size, link;
    };
    // The order is fixed: PlacesOf expects the block's section at index 2, and the header names
    // index 3 as the name table.
    const Section sections[] = {
        {0, 0, 0, form.extendedNumbering ? 4u : 0u, form.extendedNumbering ? 3u : 0u},
        {textName, 1, codeOffset, code.size(), 0},
        {blockName, form.sectionType, blockOffset, block.size(), 0},
        {namesName, 3, namesOffset, names.size(), 0},
    };
    // Nothing has been appended since `table` was aligned, so the first entry lands exactly there.
    for (const Section& section : sections) {
        const std::size_t at = elf.size();
        elf.resize(at + entrySize, '\0');
        Put(elf, at, section.name, 4, big);
        Put(elf, at + 4, section.type, 4, big);
        word(at + (form.wide ? 24 : 16), section.offset);
        word(at + (form.wide ? 32 : 20), section.size);
        Put(elf, at + (form.wide ? 40 : 24), section.link, 4, big);
    }
    return elf;
}

ElfPlaces PlacesOf(std::string_view elf)
{
    if (elf.size() < 64 || elf[4] != 2 || elf[5] != 1)
        throw std::invalid_argument("not a little-endian 64-bit ELF file");
    const std::size_t table = Peek(elf, 0x28, 8);
    // Index 2 in a table of 64-byte entries, which holds for files laid out by ElfFile.
    const std::size_t blockHeader = table + 2 * std::size_t{64};
    return {0x28, 0x3A, 0x3C, 0x3E, blockHeader, Peek(elf, blockHeader + 24, 8)};
}

void RenameElfSection(std::string& elf, std::string_view from, std::string_view to)
{
    // Equal lengths keep every offset in the file valid. The field offsets below are those of a
    // 64-bit file, and count and name index are taken from the header alone, so the file must use
    // ordinary numbering.
    if (from.size() != to.size() || elf.size() < 64 || elf[4] != 2 || elf[5] != 1)
        throw std::invalid_argument("cannot rename in this file");
    const std::size_t table = Peek(elf, 0x28, 8);
    const std::size_t entrySize = Peek(elf, 0x3A, 2);
    const std::size_t count = Peek(elf, 0x3C, 2);
    const std::size_t namesHeader = table + Peek(elf, 0x3E, 2) * entrySize;
    const std::size_t names = Peek(elf, namesHeader + 24, 8);
    bool renamed = false;
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t name = names + Peek(elf, table + i * entrySize, 4);
        // The closing zero is compared too, so a longer name that merely starts with `from` does
        // not match.
        if (elf.compare(name, from.size() + 1, std::string(from) + '\0') == 0) {
            elf.replace(name, to.size(), to);
            renamed = true;
        }
    }
    if (!renamed)
        throw std::invalid_argument("no section " + std::string(from));
}

std::size_t pe::ResourceDirectory(bool plus)
{
    // The directories start 112 bytes into a PE32+ optional header and 96 into a PE32 one. Each
    // takes 8 bytes and resources are the third, so the result is 0x118 or 0x108.
    return kOptionalHeader + (plus ? 112 : 96) + 2 * std::size_t{8};
}

std::string PeFile(std::string_view block, bool plus)
{
    using namespace pe;
    std::string file(kResources, '\0');
    file[0] = 'M';
    file[1] = 'Z';
    Poke(file, 0x3C, kHeader, 4);
    file.replace(kHeader, 4, std::string("PE\0\0", 4));
    // The fixed part plus 16 directories of 8 bytes: 112 + 128 or 96 + 128. The section table
    // starts right after it.
    const std::size_t optionalSize = plus ? 240 : 224;
    Poke(file, kHeader + 4, plus ? 0x8664 : 0x14C, 2); // Machine
    Poke(file, kHeader + 6, 2, 2);                     // NumberOfSections
    Poke(file, kHeader + 20, optionalSize, 2);
    Poke(file, kHeader + 22, 0x22, 2); // Characteristics: executable, large addresses
    Poke(file, kOptionalHeader, plus ? 0x20B : 0x10B, 2);
    Poke(file, kOptionalHeader + (plus ? 108 : 92), 16, 4); // NumberOfRvaAndSizes

    // The resources: the type directory, an empty icon directory, then the version's name,
    // language and data entry, then the block itself.
    std::string rsrc(kBlock - kResources, '\0');
    // A directory is 16 bytes long with its count of numbered entries at 14, and its 8-byte
    // entries follow.
    const auto directory = [&](std::size_t at, std::uint16_t ids) { Poke(rsrc, at + 14, ids, 2); };
    // Targets count from the start of the resources. The high bit marks another directory; without
    // it the target is a data entry.
    const auto entry = [&](std::size_t at, std::uint32_t id, std::uint32_t target) {
        Poke(rsrc, at, id, 4);
        Poke(rsrc, at + 4, target, 4);
    };
    directory(0x00, 2);
    entry(0x10, 3, 0x80000000 | 0x28);
    entry(0x18, 16, 0x80000000 | 0x40);
    directory(0x28, 0);
    directory(0x40, 1);
    entry(0x50, 1, 0x80000000 | 0x58);
    directory(0x58, 1);
    entry(0x68, 0x0409, 0x70);
    // A data entry holds a memory address, not an offset: 0x2000 + 0x80 = 0x2080, while the block
    // lies at 0x480 in the file.
    Poke(rsrc, 0x70, kResourceAddress + (kBlock - kResources), 4);
    Poke(rsrc, 0x74, block.size(), 4);
    rsrc += block;

    const std::size_t sections = kOptionalHeader + optionalSize;
    const auto section = [&](std::size_t index, const char* name, std::uint32_t address,
                             std::size_t virtualSize, std::size_t rawSize, std::size_t rawOffset) {
        const std::size_t at = sections + 40 * index;
        file.replace(at, std::string_view(name).size(), name);
        Poke(file, at + 8, virtualSize, 4);
        Poke(file, at + 12, address, 4);
        Poke(file, at + 16, rawSize, 4);
        Poke(file, at + 20, rawOffset, 4);
    };
    section(0, ".text", 0x1000, 0x10, 0x200, 0x200);
    section(1, ".rsrc", kResourceAddress, rsrc.size(), Align(rsrc.size(), 0x200), kResources);
    Poke(file, ResourceDirectory(plus), kResourceAddress, 4);
    Poke(file, ResourceDirectory(plus) + 4, rsrc.size(), 4);
    file[0x200] = '\xC3';
    file += rsrc;
    // The section header gives the rounded size, so the file must really have that many bytes.
    file.resize(kResources + Align(rsrc.size(), 0x200), '\0');
    return file;
}

} // namespace marlune::test
