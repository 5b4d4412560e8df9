/*
 * Tests how TVerInfo picks a language and code page from a version block and reads named texts
 * from files. FindTranslation and VersionStringPath are checked directly, the first on raw bytes;
 * the getters go through SetFileName and real files, which ElfFile and PeFile supply in a
 * temporary folder. Further tests read the executables that the MARLUNE_CONVERT and
 * MARLUNE_VERINFO macros name, and this test program itself when the file name is blank. A file
 * without usable information must give empty texts rather than an error, and a second read must
 * see what the file holds by then.
 */
#include "versioninfo/VersionInfo.h"
#include "tests/TestSupport.h"
#include "tests/VersionFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::BlockBytes;
using test::ElfFile;
using test::PeFile;
using test::Poke;
using test::ProgramBlock;
using test::StringFileInfo;
using test::TempDir;
using test::VarFileInfo;
using test::VersionRoot;
using test::WriteBytes;

using Getter = std::string (TVerInfo::*)() const;

// A view, not a copy: the string must outlive the span.
std::span<const std::uint8_t> Span(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Gives the tables some content. It must stay above the case tables that use it, since these
// globals are built in the order of their definitions.
const std::vector<VerString> kProduct = {{"ProductName", "Product"}};

struct TranslationCase
{
    const char* name;
    std::string block;
    TVerTranslation translation;
};

// The first string table's key decides, and the first Translation entry is used only if the
// language read from the key is 0 or VarFileInfo comes first. The key's first four characters are
// the language, the next four the code page. Either part counts as 0 when it holds anything but
// hex digits, so "04g904B0" falls back to the Translation entry, or keeps (0, 0x04B0) if there is
// none. Short parts are read as they are: "040904B" gives 0x0409 and 0x004B. The root's key,
// unlike a queried path, is compared with its case.
const TranslationCase kTranslationCases[] = {
    {"programBlock", ProgramBlock(), {0x0405, 0x04E2}},
    {"lowerCaseDigits",
     BlockBytes(VersionRoot({StringFileInfo({{"040904b0", kProduct}})})),
     {0x0409, 0x04B0}},
    {"tableBeatsTranslation",
     BlockBytes(
         VersionRoot({StringFileInfo({{"040904B0", kProduct}}), VarFileInfo({{0x0407, 0x04E4}})})),
     {0x0409, 0x04B0}},
    {"varFileInfoFirst",
     BlockBytes(VersionRoot({VarFileInfo({{0x0407, 0x04E4}, {0x0409, 0x04B0}}),
                             StringFileInfo({{"040904B0", kProduct}})})),
     {0x0407, 0x04E4}},
    {"languageZeroWithTranslation",
     BlockBytes(
         VersionRoot({StringFileInfo({{"000004B0", kProduct}}), VarFileInfo({{0x0407, 0x04E4}})})),
     {0x0407, 0x04E4}},
    {"languageZeroWithoutTranslation",
     BlockBytes(VersionRoot({StringFileInfo({{"000004B0", kProduct}})})),
     {0x0000, 0x04B0}},
    {"secondTableNotUsed",
     BlockBytes(VersionRoot({StringFileInfo({{"040904B0", {}}, {"040704E4", kProduct}})})),
     {0x0409, 0x04B0}},
    {"shortKeyFewerDigits",
     BlockBytes(VersionRoot({StringFileInfo({{"409", kProduct}})})),
     {0x0409, 0x0000}},
    {"sevenDigitKey",
     BlockBytes(VersionRoot({StringFileInfo({{"040904B", kProduct}})})),
     {0x0409, 0x004B}},
    {"longKeyFirstEight",
     BlockBytes(VersionRoot({StringFileInfo({{"040904B0FF", kProduct}})})),
     {0x0409, 0x04B0}},
    {"nonHexLanguage",
     BlockBytes(
         VersionRoot({StringFileInfo({{"04g904B0", kProduct}}), VarFileInfo({{0x0407, 0x04E4}})})),
     {0x0407, 0x04E4}},
    {"nonHexLanguageNoTranslation",
     BlockBytes(VersionRoot({StringFileInfo({{"04g904B0", kProduct}})})),
     {0x0000, 0x04B0}},
    {"nonHexCodePage",
     BlockBytes(VersionRoot({StringFileInfo({{"0409 4B0", kProduct}})})),
     {0x0409, 0x0000}},
    {"signNotHex",
     BlockBytes(VersionRoot({StringFileInfo({{"+409-4B0", kProduct}})})),
     {0x0000, 0x0000}},
    {"emptyTableKey", BlockBytes(VersionRoot({StringFileInfo({{"", kProduct}})})), {0, 0}},
    {"noStringTable",
     BlockBytes(VersionRoot({StringFileInfo({}), VarFileInfo({{0x0407, 0x04E4}})})),
     {0x0407, 0x04E4}},
    {"rootKeyCaseDiffers",
     BlockBytes(VerBinaryNode(
         "vs_version_info", {},
         {StringFileInfo({{"040904B0", kProduct}}), VarFileInfo({{0x0407, 0x04E4}})})),
     {0x0407, 0x04E4}},
    {"translationTooShort",
     BlockBytes(
         VersionRoot({VerGroupNode("VarFileInfo", {VerBinaryNode("Translation", {7, 4, 0})})})),
     {0, 0}},
    {"rootLengthZero",
     [] {
         std::string block = ProgramBlock();
         // The first two bytes are the root's length. With 0 there nothing below the root counts,
         // although the rest of the block is intact.
         Poke(block, 0, 0, 2);
         return block;
     }(),
     {0, 0}},
    {"empty", "", {0, 0}},
};

class FindTranslationTest : public ::testing::TestWithParam<TranslationCase>
{
};

TEST_P(FindTranslationTest, PicksTheFirstTableOrTheFirstTranslationEntry)
{
    const auto& row = GetParam();
    // A copy of exactly the block's size lets the sanitizers see any read past it.
    const std::vector<std::uint8_t> exact(row.block.begin(), row.block.end());
    EXPECT_EQ(TVerInfo::FindTranslation(exact), row.translation);
}

INSTANTIATE_TEST_SUITE_P(All, FindTranslationTest, ::testing::ValuesIn(kTranslationCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FindTranslationWalkTest, SkipsTheRootsValueByItsOwnLength)
{
    // A 6-byte fixed part: the walk goes 6 bytes on and then to the next 4-byte boundary.
    const std::string block = BlockBytes(VerBinaryNode("VS_VERSION_INFO", {1, 2, 3, 4, 5, 6},
                                                       {StringFileInfo({{"0C0A04E4", kProduct}})}));
    // The root's header and key take 6 + 32 = 38 bytes, so the value starts at 40, ends at 46 and
    // the child follows at 48. A walk that took the usual 52 bytes for granted would go on at 92
    // and miss it.
    EXPECT_EQ(TVerInfo::FindTranslation(Span(block)), TVerTranslation(0x0C0A, 0x04E4));
}

TEST(FindTranslationWalkTest, StopsAtEveryCutWithoutReadingPastIt)
{
    const std::string block = ProgramBlock();
    // From the string table's key on, the key may be cut short: its first characters still
    // count, and the translation entry that would be the fallback is cut away.
    const std::size_t tableKey = block.find(std::string("0\0"
                                                        "4\0"
                                                        "0\0"
                                                        "5\0",
                                                        8));
    // The search text has one literal per digit because a zero escape followed by a digit would be
    // read as a single octal escape. If nothing were found, npos + 18 would wrap round to 17 and
    // spoil the limit below.
    ASSERT_NE(tableKey, std::string::npos);
    for (std::size_t size = 0; size < block.size(); ++size) {
        const std::vector<std::uint8_t> cut(block.begin(),
                                            block.begin() + static_cast<std::ptrdiff_t>(size));
        // Eight key characters take 16 bytes and the key's closing zero 2 more, so the pair is
        // expected from 18 bytes after the key's start. The root's stated length may reach past
        // the cut here, whereas VerQueryValue finds nothing in a block cut like that.
        const TVerTranslation expected =
            size >= tableKey + 18 ? TVerTranslation(0x0405, 0x04E2) : TVerTranslation(0, 0);
        EXPECT_EQ(TVerInfo::FindTranslation(cut), expected) << "cut at " << size;
    }
}

TEST(VersionStringPathTest, SpellsLanguageAndCodePageInUpperCase)
{
    // Both numbers are padded to four digits, so 0 gives "0000". The upper case still finds a
    // table stored as "040904b0", because lookups ignore case in keys.
    EXPECT_EQ(VersionStringPath({0x0405, 0x04E2}, "ProductName"),
              "\\StringFileInfo\\040504E2\\ProductName");
    EXPECT_EQ(VersionStringPath({0x0409, 0x04B0}, "Comments"),
              "\\StringFileInfo\\040904B0\\Comments");
    EXPECT_EQ(VersionStringPath({0x0000, 0xFFFF}, "x"), "\\StringFileInfo\\0000FFFF\\x");
}

struct PropertyCase
{
    const char* name;
    Getter property;
    const char* value;
};

// Getter names and stored keys are not always the same: FileDescriptions reads "FileDescription",
// and LegalTradeMarks reads "LegalTrademarks".
const PropertyCase kPropertyCases[] = {
    {"CompanyName", &TVerInfo::CompanyName, "The Maker"},
    {"FileDescriptions", &TVerInfo::FileDescriptions, "Marlune Converter"},
    {"FileVersion", &TVerInfo::FileVersion, "3.0.6.31"},
    {"InternalName", &TVerInfo::InternalName, ""},
    {"LegalCopyright", &TVerInfo::LegalCopyright, "© 2026 The Maker"},
    {"LegalTradeMarks", &TVerInfo::LegalTradeMarks, "The Maker"},
    {"OriginalFileName", &TVerInfo::OriginalFileName, "tool.exe"},
    {"ProductName", &TVerInfo::ProductName, "Marlune"},
    {"ProductVersion", &TVerInfo::ProductVersion, "2.0"},
    {"Comments", &TVerInfo::Comments, "https://maker.example/marlune"},
};

class PropertyTest : public ::testing::TestWithParam<PropertyCase>
{
};

// Both files carry the same block, so each getter must give the same text for either format. One
// object reads both, which also shows that SetFileName can be called again.
TEST_P(PropertyTest, ReadsItsKeyFromAnElfAndAPeFile)
{
    const auto& row = GetParam();
    TempDir dir;
    WriteBytes(dir.File("tool"), ElfFile(ProgramBlock("tool.exe")));
    WriteBytes(dir.File("tool.exe"), PeFile(ProgramBlock("tool.exe")));
    TVerInfo info;
    info.SetFileName(dir.File("tool"));
    // The inner parentheses are needed, since a call binds more tightly than the member pointer
    // operator.
    EXPECT_EQ((info.*row.property)(), row.value);
    info.SetFileName(dir.File("tool.exe"));
    EXPECT_EQ((info.*row.property)(), row.value);
}

INSTANTIATE_TEST_SUITE_P(All, PropertyTest, ::testing::ValuesIn(kPropertyCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct LookupCase
{
    const char* name;
    std::string block;
    const char* key;
    const char* value;
};

// A lookup takes two steps: FindTranslation picks the pair, then the key is sought only in the
// table of that pair. "keyOnlyInSecondTable" therefore gives "" although another table has the
// key, and "varFileInfoFirst" reads the second table because the Translation entry names it. A key
// with a backslash is split into further path parts, so "X\\ProductName" asks for a child "X" that
// the table does not have.
const LookupCase kLookupCases[] = {
    {"lowerCaseTableKey",
     BlockBytes(VersionRoot({StringFileInfo({{"040904b0", {{"ProductName", "Lower"}}}})})),
     "ProductName", "Lower"},
    {"varFileInfoFirst",
     BlockBytes(VersionRoot({VarFileInfo({{0x0407, 0x04E4}}),
                             StringFileInfo({{"040904B0", {{"ProductName", "English"}}},
                                             {"040704E4", {{"ProductName", "Deutsch"}}}})})),
     "ProductName", "Deutsch"},
    {"languageZeroTranslated",
     BlockBytes(VersionRoot({StringFileInfo({{"000004B0", {{"ProductName", "Neutral"}}},
                                             {"040704E4", {{"ProductName", "Deutsch"}}}}),
                             VarFileInfo({{0x0407, 0x04E4}})})),
     "ProductName", "Deutsch"},
    {"languageZeroKept",
     BlockBytes(VersionRoot({StringFileInfo({{"000004B0", {{"ProductName", "Neutral"}}},
                                             {"040704E4", {{"ProductName", "Deutsch"}}}})})),
     "ProductName", "Neutral"},
    {"keyOnlyInSecondTable",
     BlockBytes(VersionRoot({StringFileInfo(
         {{"040904B0", {{"ProductName", "English"}}}, {"040704E4", {{"Comments", "Deutsch"}}}})})),
     "Comments", ""},
    {"storedKeyCaseDiffers", ProgramBlock(), "LEGALTRADEMARKS", "The Maker"},
    {"keyNotStored", ProgramBlock(), "PrivateBuild", ""},
    {"emptyKey", ProgramBlock(), "", ""},
    {"keyWithSeparator", ProgramBlock(), "X\\ProductName", ""},
};

class GetVersionStringTest : public ::testing::TestWithParam<LookupCase>
{
};

// Each block is wrapped in an ELF file, because GetVersionString reads from the named file and not
// from bytes in memory.
TEST_P(GetVersionStringTest, LooksInTheTableFindTranslationPicks)
{
    const auto& row = GetParam();
    TempDir dir;
    WriteBytes(dir.File("file"), ElfFile(row.block));
    TVerInfo info;
    info.SetFileName(dir.File("file"));
    EXPECT_EQ(info.GetVersionString(row.key), row.value);
}

INSTANTIATE_TEST_SUITE_P(All, GetVersionStringTest, ::testing::ValuesIn(kLookupCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Lists the ten getters; kNothing must have as many entries, as comparing vectors compares their
// lengths too.
std::vector<std::string> AllProperties(const TVerInfo& info)
{
    return {info.CompanyName(),      info.FileDescriptions(), info.FileVersion(),
            info.InternalName(),     info.LegalCopyright(),   info.LegalTradeMarks(),
            info.OriginalFileName(), info.ProductName(),      info.ProductVersion(),
            info.Comments()};
}

// Parentheses, not braces: ten empty strings.
const std::vector<std::string> kNothing(10);

struct ProgramCase
{
    const char* name;
    const char* executable;
    Getter property;
    const char* value;
};

const ProgramCase kProgramCases[] = {
    {"convertProductName", MARLUNE_CONVERT, &TVerInfo::ProductName, "Marlune"},
    {"convertFileVersion", MARLUNE_CONVERT, &TVerInfo::FileVersion, "3.0.6.31"},
    {"convertProductVersion", MARLUNE_CONVERT, &TVerInfo::ProductVersion, "2.0"},
    {"convertInternalName", MARLUNE_CONVERT, &TVerInfo::InternalName, ""},
    {"convertDescription", MARLUNE_CONVERT, &TVerInfo::FileDescriptions, "Marlune Converter"},
    {"convertOriginalName", MARLUNE_CONVERT, &TVerInfo::OriginalFileName, "marlune-convert"},
    {"convertCompany", MARLUNE_CONVERT, &TVerInfo::CompanyName, MARLUNE_MAKER},
    {"convertTrademarks", MARLUNE_CONVERT, &TVerInfo::LegalTradeMarks, MARLUNE_MAKER},
    {"convertCopyright", MARLUNE_CONVERT, &TVerInfo::LegalCopyright, MARLUNE_COPYRIGHT},
    {"convertComments", MARLUNE_CONVERT, &TVerInfo::Comments, MARLUNE_WEB_ADDRESS},
    {"verinfoProductName", MARLUNE_VERINFO, &TVerInfo::ProductName, "Marlune"},
    {"verinfoFileVersion", MARLUNE_VERINFO, &TVerInfo::FileVersion, "3.0.6.31"},
    {"verinfoProductVersion", MARLUNE_VERINFO, &TVerInfo::ProductVersion, "2.0"},
    {"verinfoInternalName", MARLUNE_VERINFO, &TVerInfo::InternalName, ""},
    {"verinfoDescription", MARLUNE_VERINFO, &TVerInfo::FileDescriptions, "Marlune Converter"},
    {"verinfoOriginalName", MARLUNE_VERINFO, &TVerInfo::OriginalFileName, "marlune-verinfo"},
};

class ProgramBlockTest : public ::testing::TestWithParam<ProgramCase>
{
};

// Opens the executables themselves, so they must have been built before this test runs.
TEST_P(ProgramBlockTest, ReadsTheBlockTheBuildPutInTheExecutable)
{
    const auto& row = GetParam();
    TVerInfo info;
    info.SetFileName(row.executable);
    EXPECT_EQ((info.*row.property)(), row.value);
}

INSTANTIATE_TEST_SUITE_P(All, ProgramBlockTest, ::testing::ValuesIn(kProgramCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ProgramDefaultsTest, NameThisProjectAndItsInstalledReadme)
{
    // Only when the builder gave no values of their own do the defaults show.
    if (std::string(MARLUNE_MAKER) != "The Marlune contributors")
        GTEST_SKIP() << "built with MARLUNE_MAKER=" << MARLUNE_MAKER;
    TVerInfo info;
    info.SetFileName(MARLUNE_CONVERT);
    EXPECT_EQ(info.LegalCopyright(), "© 2026 The Marlune contributors");
    // MatchesRegex must match the whole text, and the open part in the middle stands for whatever
    // folder the readme is installed under.
    EXPECT_THAT(info.Comments(), ::testing::MatchesRegex("file:///.*/doc/marlune/README.md"));
}

struct BlankCase
{
    const char* name;
    const char* fileName;
};

// A name counts as blank if it has no character above the space, 0x20, so control characters alone
// are blank too.
const BlankCase kBlankCases[] = {
    {"empty", ""},
    {"spaces", "   "},
    {"controlCharacters", "\t\r\n\x01 \x1F"},
};

class OwnExecutableTest : public ::testing::TestWithParam<BlankCase>
{
};

// Relies on this test program carrying a block of its own, with "verinfo_tests" as its original
// file name.
TEST_P(OwnExecutableTest, ReadsThisProgramWhenFileNameIsBlank)
{
    TVerInfo info;
    info.SetFileName(GetParam().fileName);
    EXPECT_EQ(info.ProductName(), "Marlune");
    EXPECT_EQ(info.FileVersion(), "3.0.6.31");
    EXPECT_EQ(info.OriginalFileName(), "verinfo_tests");
    // The blank name is handed back as it was set; the path of the running program does not take
    // its place.
    EXPECT_EQ(info.FileName(), GetParam().fileName);
}

INSTANTIATE_TEST_SUITE_P(All, OwnExecutableTest, ::testing::ValuesIn(kBlankCases),
                         [](const auto& row) { return std::string(row.param.name); });

/// Makes `folder` the current folder until destroyed.
class CurrentFolder
{
public:
    // The old folder is saved before the change. If the new one cannot be entered, current_path
    // throws, the destructor does not run and the old folder is still in force.
    explicit CurrentFolder(const std::filesystem::path& folder)
        : previous_(std::filesystem::current_path())
    {
        std::filesystem::current_path(folder);
    }
    // A copy would set the folder back a second time, perhaps after others had changed it.
    CurrentFolder(const CurrentFolder&) = delete;
    CurrentFolder& operator=(const CurrentFolder&) = delete;
    // The current folder belongs to the whole process, so a test that left it changed would affect
    // relative names in later ones.
    ~CurrentFolder() { std::filesystem::current_path(previous_); }

private:
    std::filesystem::path previous_;
};

struct BlanksKeptCase
{
    const char* name;
    const char* fileName;
    const char* productName;
};

// Four files differ only in the blanks around their names, and each holds its own product name, so
// trimming either end would read the wrong one. No file starts with a tab, and that row gives ""
// instead of falling back to "both.elf".
const BlanksKeptCase kBlanksKeptCases[] = {
    {"bothEnds", " both.elf ", "spaced both"},
    {"leading", " both.elf", "spaced front"},
    {"trailing", "both.elf ", "spaced back"},
    {"none", "both.elf", "plain"},
    {"tab", "\tboth.elf", ""},
};

class BlanksKeptTest : public ::testing::TestWithParam<BlanksKeptCase>
{
};

TEST_P(BlanksKeptTest, ReadsTheFileNamedWithItsBlanks)
{
    const auto& row = GetParam();
    TempDir dir;
    const auto write = [&](const char* name, const char* product) {
        WriteBytes(dir.File(name),
                   ElfFile(BlockBytes(
                       VersionRoot({StringFileInfo({{"040904B0", {{"ProductName", product}}}})}))));
    };
    write(" both.elf ", "spaced both");
    write(" both.elf", "spaced front");
    write("both.elf ", "spaced back");
    write("both.elf", "plain");
    // With relative names a leading blank really is the first character of what SetFileName gets;
    // in a full path it would stand after the folder. Declared after `dir`, this object is
    // destroyed first, so the folder has been left by the time the TempDir goes.
    const CurrentFolder inside(dir.Path());
    TVerInfo info;
    info.SetFileName(row.fileName);
    EXPECT_EQ(info.ProductName(), row.productName);
}

INSTANTIATE_TEST_SUITE_P(All, BlanksKeptTest, ::testing::ValuesIn(kBlanksKeptCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TVerInfoTest, ReadsTheFileAfreshAtEveryRead)
{
    TempDir dir;
    const std::string file = dir.File("changing");
    WriteBytes(file, ElfFile(ProgramBlock("first")));
    TVerInfo info;
    info.SetFileName(file);
    EXPECT_EQ(info.OriginalFileName(), "first");
    // The path stays the same but the format changes from ELF to PE, so the format has to be
    // worked out anew as well. No SetFileName call comes in between, nor before the read that
    // follows the file's removal.
    WriteBytes(file, PeFile(ProgramBlock("second")));
    EXPECT_EQ(info.OriginalFileName(), "second");
    std::filesystem::remove(file);
    EXPECT_EQ(info.OriginalFileName(), "");
    info.SetFileName("");
    EXPECT_EQ(info.OriginalFileName(), "verinfo_tests");
}

struct NoInformationCase
{
    const char* name;
    // Called with a path in a fresh temporary folder where nothing exists yet; what it leaves
    // there is what gets read.
    void (*make)(const std::string& path);
};

// Covers paths that cannot be read as files, files of another kind, and ELF and PE files without a
// usable block. Opening a fifo for reading normally waits until someone writes to it, so in that
// row a plain open would hang the test rather than fail it.
const NoInformationCase kNoInformationCases[] = {
    {"missing", [](const std::string&) {}},
    {"empty", [](const std::string& path) { WriteBytes(path, ""); }},
    {"text", [](const std::string& path) { WriteBytes(path, "1\r\n00:00:01,000 --> x\r\n"); }},
    {"folder", [](const std::string& path) { std::filesystem::create_directory(path); }},
    {"fifo", [](const std::string& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    {"unreadable",
     [](const std::string& path) {
         WriteBytes(path, ElfFile(ProgramBlock()));
         ::chmod(path.c_str(), 0);
         // Root reads any file; there the row can only fall back to a file that is not there.
         if (::access(path.c_str(), R_OK) == 0)
             std::filesystem::remove(path);
     }},
    {"elfWithoutSection",
     [](const std::string& path) {
         // The block is complete; only its section's name is not one that is searched for.
         test::ElfForm form;
         form.sectionName = ".comment";
         WriteBytes(path, ElfFile(ProgramBlock(), form));
     }},
    {"elfBlockRootLengthZero",
     [](const std::string& path) {
         std::string block = ProgramBlock();
         // The ELF file around it stays well formed, so only the check of the block itself can
         // turn this down.
         Poke(block, 0, 0, 2);
         WriteBytes(path, ElfFile(block));
     }},
    {"peRootLengthZero",
     [](const std::string& path) {
         std::string block = ProgramBlock();
         Poke(block, 0, 0, 2);
         WriteBytes(path, PeFile(block));
     }},
    {"peWithoutVersionResource",
     [](const std::string& path) {
         std::string file = PeFile(ProgramBlock());
         // The second type entry lies 8 bytes after the first, and its number 16 marks the version
         // resource. With 14 there the entries are still in rising order, but none has the
         // version's number.
         Poke(file, test::pe::kTypeEntries + 8, 14, 4);
         WriteBytes(path, file);
     }},
};

class NoInformationTest : public ::testing::TestWithParam<NoInformationCase>
{
};

TEST_P(NoInformationTest, GivesEmptyTexts)
{
    TempDir dir;
    const std::string path = dir.File("file");
    GetParam().make(path);
    TVerInfo info;
    info.SetFileName(path);
    // Every getter is asked, so one that let an error out or gave a stray text would show up here.
    EXPECT_EQ(AllProperties(info), kNothing);
}

INSTANTIATE_TEST_SUITE_P(All, NoInformationTest, ::testing::ValuesIn(kNoInformationCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TVerInfoTest, GivesEmptyTextsForABlockCutAtAnyOffset)
{
    TempDir dir;
    const std::string block = ProgramBlock();
    const std::string path = dir.File("cut");
    // One object serves for all cuts, which works because each getter reads the file again.
    TVerInfo info;
    info.SetFileName(path);
    for (std::size_t size = 0; size < block.size(); ++size) {
        // The section is exactly as long as the cut, so the file is consistent and only the block
        // is short. From some cut on FindTranslation can already read the table's key, yet the
        // texts stay empty: the root's length goes past the end, and the lookup then finds
        // nothing.
        WriteBytes(path, ElfFile(block.substr(0, size)));
        EXPECT_EQ(AllProperties(info), kNothing) << "cut at " << size;
    }
    // The same path and object with the whole block, to show that the empty texts above came from
    // the cuts.
    WriteBytes(path, ElfFile(block));
    EXPECT_EQ(info.ProductName(), "Marlune");
}

} // namespace
} // namespace marlune
