/*
 * Runs the built marlune-verinfo on files made for the test and checks its exit status, standard
 * output and standard error. RunVerinfo starts the program in a temporary folder, and Report
 * builds the text it must print for one file. The cases cover the values printed, the options,
 * wrong usage and a program that has lost its own version block. Status 0 stands for success, 1
 * for the lost block and 2 for wrong usage.
 */
#include "tests/TestSupport.h"
#include "tests/VersionFiles.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::ElfFile;
using test::PeFile;
using test::ProgramBlock;
using test::ReadBytes;
using test::RenameElfSection;
using test::TempDir;
using test::WriteBytes;
using ::testing::StartsWith;

using Result = test::ProgramResult;
using test::RunProgram;

// The arguments can be bare file names such as "tool.dll", as they are looked up in `folder`.
Result RunVerinfo(const TempDir& folder, const std::vector<std::string>& arguments)
{
    return RunProgram(MARLUNE_VERINFO, folder, arguments);
}

/// Returns the ten lines and the blank line that marlune-verinfo prints for one file.
std::string Report(const std::vector<std::string>& values)
{
    // The labels and their order are part of the output checked, so they must match the program
    // letter for letter.
    const char* const names[] = {
        "CompanyName",     "FileDescriptions", "FileVersion", "InternalName",   "LegalCopyright",
        "LegalTradeMarks", "OriginalFileName", "ProductName", "ProductVersion", "Comments"};
    // Takes ten values in the order of `names`. With fewer, at() throws std::out_of_range instead
    // of building a wrong expectation.
    std::string text;
    for (std::size_t i = 0; i < std::size(names); ++i)
        text += std::string(names[i]) + ": " + values.at(i) + "\n";
    return text + "\n";
}

// A missing file is no error: it prints its ten labels without values, keeps the status at 0 and
// writes nothing to standard error.
TEST(VerinfoTest, PrintsTenLinesAndABlankLineForEachFile)
{
    TempDir dir;
    WriteBytes(dir.File("tool.dll"), PeFile(ProgramBlock("tool.dll")));
    const Result result = RunVerinfo(dir, {MARLUNE_CONVERT, "tool.dll", "missing.exe"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(
        result.out,
        Report({MARLUNE_MAKER, "Marlune Converter", "3.0.6.31", "", MARLUNE_COPYRIGHT,
                MARLUNE_MAKER, "marlune-convert", "Marlune", "2.0", MARLUNE_WEB_ADDRESS}) +
            Report({"The Maker", "Marlune Converter", "3.0.6.31", "", "© 2026 The Maker",
                    "The Maker", "tool.dll", "Marlune", "2.0", "https://maker.example/marlune"}) +
            Report(std::vector<std::string>(10)));
}

TEST(VerinfoTest, KeepsEachValueOnItsLine)
{
    TempDir dir;
    const auto block = test::BlockBytes(test::VersionRoot({test::StringFileInfo(
        {{"040904B0", {{"ProductName", "two\nlines"}, {"Comments", "\x1B[31mred\t\x7F"}}}})}));
    WriteBytes(dir.File("odd.elf"), ElfFile(block));
    const Result result = RunVerinfo(dir, {"odd.elf"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, Report({"", "", "", "", "", "", "", "two?lines", "", "?[31mred??"}));
}

// Without the "--", a name that starts with a dash would be read as an option.
TEST(VerinfoTest, TakesNamesAfterDoubleDashAsFiles)
{
    TempDir dir;
    WriteBytes(dir.File("-v.exe"), PeFile(ProgramBlock("-v.exe"), false));
    const Result result = RunVerinfo(dir, {"--", "-v.exe"});
    EXPECT_EQ(result.status, 0);
    EXPECT_THAT(result.out, ::testing::HasSubstr("OriginalFileName: -v.exe\n"));
}

struct UsageCase
{
    const char* name;
    std::vector<std::string> arguments;
    // Just the middle of the message; the test adds the program's name before it and the usage
    // lines after it.
    const char* problem;
};

// Options are checked wherever they stand, even after a file, and an unknown one wins over a later
// --help. A lone "--" counts as no file.
const UsageCase kUsageCases[] = {
    {"noFile", {}, "no file given"},
    {"onlyDoubleDash", {"--"}, "no file given"},
    {"unknownOption", {"--verbose", "file"}, "unknown option '--verbose'"},
    {"unknownShortOption", {"file", "-x"}, "unknown option '-x'"},
    {"unknownBeforeHelp", {"--bogus", "--help"}, "unknown option '--bogus'"},
};

class VerinfoUsageTest : public ::testing::TestWithParam<UsageCase>
{
};

// Wrong usage writes to standard error alone, so a script that reads standard output gets nothing.
TEST_P(VerinfoUsageTest, ExitsWithTwoAndAShortUsage)
{
    const auto& row = GetParam();
    TempDir dir;
    const Result result = RunVerinfo(dir, row.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, std::string("marlune-verinfo: ") + row.problem +
                              "\nUsage: marlune-verinfo FILE...\n"
                              "Try 'marlune-verinfo --help' for more information.\n");
}

INSTANTIATE_TEST_SUITE_P(All, VerinfoUsageTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(VerinfoTest, ShowsHelpAndItsOwnVersion)
{
    TempDir dir;
    const Result help = RunVerinfo(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, StartsWith("Usage: marlune-verinfo FILE...\n"));
    EXPECT_EQ(help.err, "");
    // Help needs no file and ignores one that is given.
    const Result shortHelp = RunVerinfo(dir, {"-h", "file"});
    EXPECT_EQ(shortHelp.status, 0);
    EXPECT_EQ(shortHelp.out, help.out);
    const Result version = RunVerinfo(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "marlune-verinfo 3.0.6.31\n");
    EXPECT_EQ(version.err, "");
}

struct StrippedCase
{
    const char* name;
    const char* program;
    const char* message;
};

const StrippedCase kStrippedCases[] = {
    {"convert", MARLUNE_CONVERT, "marlune-convert: no version information in its own executable\n"},
    {"verinfo", MARLUNE_VERINFO, "marlune-verinfo: no version information in its own executable\n"},
};

class StrippedVersionTest : public ::testing::TestWithParam<StrippedCase>
{
};

// The program reads its version from its own executable, so without that section --version must
// fail with status 1 and a message, not print an empty version.
TEST_P(StrippedVersionTest, SaysSoWhenItsOwnBlockIsGone)
{
    const auto& row = GetParam();
    TempDir dir;
    std::string program = ReadBytes(row.program);
    // Changes a copy held in memory, so the built program stays whole for other tests. Both names
    // have 13 characters, so the new one fits in the old one's place.
    RenameElfSection(program, ".version_info", ".version_gone");
    const std::string copy = dir.File("stripped");
    WriteBytes(copy, program);
    // The copy is written as plain data and needs the execute permission before it can run. ASSERT
    // ends the test here, since the checks below would mean nothing without it.
    ASSERT_EQ(::chmod(copy.c_str(), 0700), 0);
    const Result result = RunProgram(copy, dir, {"--version"});
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, row.message);
}

INSTANTIATE_TEST_SUITE_P(All, StrippedVersionTest, ::testing::ValuesIn(kStrippedCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace marlune
