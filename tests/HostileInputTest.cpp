// Files of shapes no subtitle editor writes, small enough for every test run; bench/hostile
// runs the same shapes at full size and checks their memory.

#include "tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

std::string Repeated(const std::string& piece, std::size_t times)
{
    std::string bytes;
    bytes.reserve(piece.size() * times);
    for (std::size_t i = 0; i < times; ++i)
        bytes += piece;
    return bytes;
}

const std::string kLongLine(3 << 20, 'x');
const std::string kUtf16 = std::string("\xff\xfe"
                                       "1\0\r\0\n\0"
                                       "0\0",
                                       10);

struct HostileCase
{
    const char* name;
    std::string bytes;
    // What converting the bytes as SubRip writes, and as MicroDVD: the output, or what
    // follows the file's name in the message when it fails (":LINE: MESSAGE" or ": MESSAGE").
    std::string asSrt;
    bool srtFails;
    std::string asSub;
    bool subFails;
};

const HostileCase kHostileCases[] = {
    {"oneLongLine", kLongLine, ": this is not a subtitle file", true,
     ": this is not a subtitle file", true},
    {"emptyLines", Repeated("\r\n", 200000), "", false, "", false},
    {"timeLinesWithoutText", Repeated("00:00:01,000 --> 00:00:02,000\r\n", 100000), "", false,
     ": this is a SubRip file, not MicroDVD", true},
    {"nulBytes", std::string(1 << 20, '\0'), ": this is a binary file, not text subtitles", true,
     ": this is a binary file, not text subtitles", true},
    // Decoded, two numbers and no time line: no subtitles either way.
    {"utf16", kUtf16, ": this is not a subtitle file", true, ": this is not a subtitle file", true},
};

class HostileInputTest : public ::testing::TestWithParam<HostileCase>
{
};

// Each shape converts or fails with the converter's own message, and a failure leaves no
// output behind; the input is never touched.
TEST_P(HostileInputTest, ConvertsOrFailsWithAMessage)
{
    const auto& row = GetParam();
    TempDir dir;
    WriteBytes(dir.File("a.srt"), row.bytes);
    WriteBytes(dir.File("b.sub"), row.bytes);
    const test::ProgramResult result = test::RunProgram(MARLUNE_CONVERT, dir, {"a.srt", "b.sub"});

    std::string errors;
    if (row.srtFails)
        errors += "marlune-convert: a.srt" + row.asSrt + "\n";
    if (row.subFails)
        errors += "marlune-convert: b.sub" + row.asSub + "\n";
    EXPECT_EQ(result.err, errors);
    EXPECT_EQ(result.status, errors.empty() ? 0 : 1);
    EXPECT_TRUE(ReadBytes(dir.File("a.srt")) == row.bytes);
    EXPECT_TRUE(ReadBytes(dir.File("b.sub")) == row.bytes);
    if (!row.srtFails) {
        EXPECT_TRUE(ReadBytes(dir.File("a.sub")) == row.asSrt);
    }
    if (!row.subFails) {
        EXPECT_TRUE(ReadBytes(dir.File("b.srt")) == row.asSub);
    }
    std::vector<std::string> expected = {"a.srt", "b.sub"};
    if (!row.srtFails)
        expected.push_back("a.sub");
    if (!row.subFails)
        expected.push_back("b.srt");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(dir.Entries(), expected);
}

INSTANTIATE_TEST_SUITE_P(All, HostileInputTest, ::testing::ValuesIn(kHostileCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace marlune
