#include "versioninfo/VersionSource.h"
#include "tests/TestSupport.h"
#include "tests/VersionFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::ElfFile;
using test::ElfForm;
using test::PeFile;
using test::PlacesOf;
using test::Poke;
using test::ProgramBlock;
using test::TempDir;
using test::WriteBytes;

/// Returns the block that GetFileVersionInfo reads from `path`, sized as GetFileVersionInfoSize
/// says; empty when either fails.
std::string ReadBlock(const std::string& path)
{
    // A size of 0 gives an empty buffer, which GetFileVersionInfo refuses, so a failed size query
    // also ends in the empty result.
    std::vector<std::uint8_t> buffer(GetFileVersionInfoSize(path));
    if (!GetFileVersionInfo(path, buffer))
        return {};
    return {buffer.begin(), buffer.end()};
}

struct ElfCase
{
    // Ends the gtest name of the case, so it has to be unique within its table and made of
    // letters, digits and underscores.
    const char* name;
    ElfForm form;
};

const ElfCase kElfCases[] = {
    {"elf64Little", {true, false}},
    {"elf32Little", {false, false}},
    {"elf64Big", {true, true}},
    {"elf32Big", {false, true}},
    {"extendedNumbering", {true, false, ".version_info", 1, true}},
};

class ElfSourceTest : public ::testing::TestWithParam<ElfCase>
{
};

TEST_P(ElfSourceTest, ReadsTheVersionSection)
{
    TempDir dir;
    const std::string block = ProgramBlock();
    WriteBytes(dir.File("file"), ElfFile(block, GetParam().form));
    EXPECT_EQ(GetFileVersionInfoSize(dir.File("file")), block.size());
    EXPECT_EQ(ReadBlock(dir.File("file")), block);
}

INSTANTIATE_TEST_SUITE_P(All, ElfSourceTest, ::testing::ValuesIn(kElfCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct PeCase
{
    const char* name;
    bool plus;
};

// The data directories start 112 bytes into the optional header of PE32+ but 96 bytes into that of
// PE32, so reading one layout correctly says nothing about the other.
const PeCase kPeCases[] = {{"pe32Plus", true}, {"pe32", false}};

class PeSourceTest : public ::testing::TestWithParam<PeCase>
{
};

TEST_P(PeSourceTest, ReadsTheVersionResource)
{
    TempDir dir;
    const std::string block = ProgramBlock("tool.dll");
    WriteBytes(dir.File("tool.dll"), PeFile(block, GetParam().plus));
    EXPECT_EQ(GetFileVersionInfoSize(dir.File("tool.dll")), block.size());
    EXPECT_EQ(ReadBlock(dir.File("tool.dll")), block);
}

INSTANTIATE_TEST_SUITE_P(All, PeSourceTest, ::testing::ValuesIn(kPeCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct DamageCase
{
    const char* name;
    // Builds the whole file from the block. It is a plain function pointer, so the lambdas in the
    // table cannot capture anything and work out sizes and offsets from the bytes they are given.
    std::string (*make)(const std::string& block);
    // True when the block has to come back unchanged, false when ReadBlock has to return an empty
    // string.
    bool found;
};

// Damages an image of ElfFile's default form in place. The rows rely on the 64-bit layout: in a
// section header the file offset is at +24 and the size at +32, both 8 bytes wide.
std::string Elf(const std::string& block, void (*damage)(std::string& elf))
{
    std::string elf = ElfFile(block);
    damage(elf);
    return elf;
}

// Does the same for PeFile's default form. The rows rely on PE32+, where the directory count is at
// +108 of the optional header; PE32 has it at +92.
std::string Pe(const std::string& block, void (*damage)(std::string& pe))
{
    std::string pe = PeFile(block);
    damage(pe);
    return pe;
}

const DamageCase kDamageCases[] = {
    {"elfIntact", [](const std::string& b) { return Elf(b, [](std::string&) {}); }, true},
    {"elfSimilarName",
     [](const std::string& b) {
         ElfForm form;
         form.sectionName = ".version_infx";
         return ElfFile(b, form);
     },
     false},
    {"elfLongerName",
     [](const std::string& b) {
         ElfForm form;
         form.sectionName = ".version_info.old";
         return ElfFile(b, form);
     },
     false},
    {"elfSectionWithoutBytes",
     [](const std::string& b) {
         ElfForm form;
         form.sectionType = 8;
         return ElfFile(b, form);
     },
     false},
    {"elfUnknownClass",
     [](const std::string& b) { return Elf(b, [](std::string& e) { e[4] = 3; }); }, false},
    {"elfUnknownByteOrder",
     [](const std::string& b) { return Elf(b, [](std::string& e) { e[5] = 0; }); }, false},
    {"elfTablePastEnd",
     [](const std::string& b) {
         return Elf(b, [](std::string& e) { Poke(e, PlacesOf(e).sectionTable, e.size(), 8); });
     },
     false},
    {"elfTableOffsetHuge",
     [](const std::string& b) {
         return Elf(b, [](std::string& e) { Poke(e, PlacesOf(e).sectionTable, ~0ull - 8, 8); });
     },
     false},
    {"elfEntriesTooSmall",
     [](const std::string& b) {
         return Elf(b, [](std::string& e) { Poke(e, PlacesOf(e).entrySize, 40, 2); });
     },
     false},
    {"elfTooManySections",
     [](const std::string& b) {
         return Elf(b, [](std::string& e) { Poke(e, PlacesOf(e).count, 5, 2); });
     },
     false},
    {"elfNameTableIndexPastCount",
     [](const std::string& b) {
         return Elf(b, [](std::string& e) { Poke(e, PlacesOf(e).namesIndex, 4, 2); });
     },
     false},
    {"elfNamePastNameTable",
     [](const std::string& b) {
         return Elf(b, [](std::string& e) { Poke(e, PlacesOf(e).blockHeader, 0x7FFFFFFF, 4); });
     },
     false},
    {"elfSectionPastEnd",
     [](const std::string& b) {
         return Elf(b, [](std::string& e) { Poke(e, PlacesOf(e).blockHeader + 24, e.size(), 8); });
     },
     false},
    {"elfSectionSizeHuge",
     [](const std::string& b) {
         return Elf(b, [](std::string& e) { Poke(e, PlacesOf(e).blockHeader + 32, ~0ull, 8); });
     },
     false},
    {"peIntact", [](const std::string& b) { return Pe(b, [](std::string&) {}); }, true},
    {"peHeaderPastEnd",
     [](const std::string& b) { return Pe(b, [](std::string& p) { Poke(p, 0x3C, p.size(), 4); }); },
     false},
    {"peSignatureWrong",
     [](const std::string& b) {
         return Pe(b, [](std::string& p) { p[test::pe::kHeader + 1] = 'X'; });
     },
     false},
    {"peUnknownMagic",
     [](const std::string& b) {
         return Pe(b, [](std::string& p) { Poke(p, test::pe::kOptionalHeader, 0x107, 2); });
     },
     false},
    {"peTwoDirectoriesOnly",
     [](const std::string& b) {
         return Pe(b, [](std::string& p) { Poke(p, test::pe::kOptionalHeader + 108, 2, 4); });
     },
     false},
    {"peResourcesUnmapped",
     [](const std::string& b) {
         return Pe(b,
                   [](std::string& p) { Poke(p, test::pe::ResourceDirectory(true), 0x9000, 4); });
     },
     false},
    {"peResourceSizeTooSmall",
     [](const std::string& b) {
         return Pe(b,
                   [](std::string& p) { Poke(p, test::pe::ResourceDirectory(true) + 4, 0x20, 4); });
     },
     false},
    {"peVersionTypeMissing",
     [](const std::string& b) {
         return Pe(b, [](std::string& p) { Poke(p, test::pe::kTypeEntries + 8, 14, 4); });
     },
     false},
    {"peVersionTypeNamed",
     [](const std::string& b) {
         return Pe(b,
                   [](std::string& p) { Poke(p, test::pe::kTypeEntries + 8, 0x80000000 | 16, 4); });
     },
     false},
    {"peTypeNotADirectory",
     [](const std::string& b) {
         return Pe(b, [](std::string& p) { Poke(p, test::pe::kTypeEntries + 12, 0x40, 4); });
     },
     false},
    {"peNameNotADirectory",
     [](const std::string& b) {
         return Pe(b, [](std::string& p) { Poke(p, test::pe::kNameEntry + 4, 0x58, 4); });
     },
     false},
    {"peLanguageIsADirectory",
     [](const std::string& b) {
         return Pe(b, [](std::string& p) {
             Poke(p, test::pe::kLanguageEntry + 4, 0x80000000 | 0x58, 4);
         });
     },
     false},
    {"peDirectoryPastResources",
     [](const std::string& b) {
         return Pe(b, [](std::string& p) {
             Poke(p, test::pe::kNameEntry + 4, 0x80000000 | 0x7FFFFFF0, 4);
         });
     },
     false},
    {"peEntryCountPastResources",
     [](const std::string& b) {
         return Pe(b, [](std::string& p) { Poke(p, test::pe::kResources + 14, 0xFFFF, 2); });
     },
     false},
    {"peDataPastSection",
     [](const std::string& b) {
         return Pe(b, [](std::string& p) { Poke(p, test::pe::kDataEntry + 4, 0x10000, 4); });
     },
     false},
    {"peDataAddressUnmapped",
     [](const std::string& b) {
         return Pe(b, [](std::string& p) { Poke(p, test::pe::kDataEntry, 0xFFFFFFF0, 4); });
     },
     false},
    {"notAnExecutable", [](const std::string& b) { return "#!/bin/sh\n" + b; }, false},
};

class DamagedSourceTest : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(DamagedSourceTest, ReadsTheBlockOnlyFromAnIntactFile)
{
    const auto& row = GetParam();
    TempDir dir;
    const std::string block = ProgramBlock();
    WriteBytes(dir.File("file"), row.make(block));
    EXPECT_EQ(ReadBlock(dir.File("file")), row.found ? block : "");
}

INSTANTIATE_TEST_SUITE_P(All, DamagedSourceTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CutSourceTest, ReadsNothingFromAnElfFileCutAtAnyOffset)
{
    TempDir dir;
    const std::string cut = dir.File("cut");
    const std::string elf = ElfFile(ProgramBlock());
    WriteBytes(cut, elf);
    // The test runs before the decrement, so sizes go from elf.size() - 1 down to 0. Going down
    // lets truncate shorten the same file again and again; growing it would fill it with zeros.
    for (std::size_t size = elf.size(); size-- > 0;) {
        ASSERT_EQ(::truncate(cut.c_str(), static_cast<off_t>(size)), 0);
        EXPECT_EQ(GetFileVersionInfoSize(cut), 0u) << "cut at " << size;
    }
}

TEST(CutSourceTest, ReadsAPeFileCutShortOnlyWhenTheWholeBlockIsLeft)
{
    TempDir dir;
    const std::string cut = dir.File("cut");
    const std::string block = ProgramBlock();
    const std::size_t blockEnd = test::pe::kBlock + block.size();
    for (const bool plus : {true, false}) {
        WriteBytes(cut, PeFile(block, plus));
        for (std::size_t size = blockEnd + 1; size-- > 0;) {
            ASSERT_EQ(::truncate(cut.c_str(), static_cast<off_t>(size)), 0);
            EXPECT_EQ(ReadBlock(cut), size == blockEnd ? block : "") << "cut at " << size;
        }
    }
}

TEST(GetFileVersionInfoTest, FillsAShorterBufferAndZerosTheRestOfALongerOne)
{
    TempDir dir;
    const std::string block = ProgramBlock();
    WriteBytes(dir.File("file"), ElfFile(block));
    // The filler 0xAA differs from 0, so bytes that were not written show up in the comparison.
    std::vector<std::uint8_t> shorter(10, 0xAA);
    EXPECT_TRUE(GetFileVersionInfo(dir.File("file"), shorter));
    EXPECT_EQ(std::string(shorter.begin(), shorter.end()), block.substr(0, 10));
    std::vector<std::uint8_t> longer(block.size() + 8, 0xAA);
    EXPECT_TRUE(GetFileVersionInfo(dir.File("file"), longer));
    EXPECT_EQ(std::string(longer.begin(), longer.end()), block + std::string(8, '\0'));
    std::vector<std::uint8_t> none;
    EXPECT_FALSE(GetFileVersionInfo(dir.File("file"), none));
    EXPECT_FALSE(GetFileVersionInfo(dir.File("missing"), shorter));
    EXPECT_EQ(GetFileVersionInfoSize(dir.File("missing")), 0u);
}

TEST(GetFileVersionInfoTest, TakesNoMoreThanTheLargestBlockFromALargeSection)
{
    TempDir dir;
    const std::string block = ProgramBlock();
    // The section exceeds 65535 bytes, the most that the 16-bit length at the start of a version
    // block can express.
    WriteBytes(dir.File("file"), ElfFile(block + std::string(70000, '\0')));
    EXPECT_EQ(GetFileVersionInfoSize(dir.File("file")), 0xFFFFu);
    EXPECT_EQ(ReadBlock(dir.File("file")).substr(0, block.size()), block);
}

} // namespace
} // namespace marlune
