/*
 * Feeds the converter input of the wrong kind and expects a ConversionError whose message matches
 * exactly, with the folder left as it was. Each table row supplies a direction, the raw bytes and
 * the message; one parametrised test writes them to a temporary folder, calls Convert and compares
 * the files afterwards. A separate test covers the opposite case, a long text with a late NUL,
 * which must still convert.
 */
#include "base/ConversionError.h"
#include "conversion/ConvertCommand.h"
#include "tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::ReadBytes;
using test::RecordingContext;
using test::TempDir;
using test::WriteBytes;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

struct KindCase
{
    const char* name;
    Direction direction;
    // A std::string because some rows hold NUL bytes. Those rows pass the length explicitly, since
    // a bare literal would end at its first NUL; recount it when editing such a row.
    std::string input;
    const char* message;
};

// Blanks and a comment stand before the doctype, so a check of the very first bytes alone would
// miss the page. Must stay above the table, which copies it during initialisation.
const std::string kHtml =
    "  <!-- saved by a browser -->\r\n<!DOCTYPE html>\n<html><body>Forbidden\n";

const KindCase kKindCases[] = {
    {"subRipAsSub", Direction::SubToSrt, "1\n00:00:01,000 --> 00:00:02,000\nHi\n",
     "this is a SubRip file, not MicroDVD"},
    {"microDvdAsSrt", Direction::SrtToSub, "{1}{2}Hello\n", "this is a MicroDVD file, not SubRip"},
    {"wordAsSrt", Direction::SrtToSub, "Forbidden", "this is not a subtitle file"},
    {"wordAsSub", Direction::SubToSrt, "Forbidden\n", "this is not a subtitle file"},
    {"numberAsSrt", Direction::SrtToSub,
     "\xef\xbb\xbf"
     "1\n",
     "this is not a subtitle file"},
    {"vobSubAsSub", Direction::SubToSrt, std::string("\0\0\1\xba\x44\0\4\0{1}{2}a\n", 16),
     "this is a VobSub picture file, not text subtitles"},
    {"vobSubAsSrt", Direction::SrtToSub, std::string("\0\0\1\xba\x44\0\4\0", 8),
     "this is a VobSub picture file, not text subtitles"},
    {"nulAmongTheFirstBytes", Direction::SubToSrt, std::string("{1}{2}a\0b\n", 10),
     "this is a binary file, not text subtitles"},
    {"nulAsSrt", Direction::SrtToSub, std::string("\0abc", 4),
     "this is a binary file, not text subtitles"},
    {"htmlAsSub", Direction::SubToSrt, kHtml, "this is an HTML page, not subtitles"},
    {"htmlAsSrt", Direction::SrtToSub, "<HTML>\n00:00:01,000 --> 00:00:02,000\n",
     "this is an HTML page, not subtitles"},
    // A MicroDVD file with one faulty line keeps the message of that line.
    {"httpHeaderBeforeMicroDvd", Direction::SubToSrt, "HTTP/1.1 200 OK\n\n{1}{2}Hi\n",
     "'' is not a valid integer value"},
    {"framesThatAreNoNumbers", Direction::SubToSrt, "{fe}{de}Subtitle\n",
     "'fe' is not a valid integer value"},
};

class FileKindTest : public ::testing::TestWithParam<KindCase>
{
};

TEST_P(FileKindTest, SaysWhatTheFileIsAndKeepsTheOldOutput)
{
    const auto& row = GetParam();
    const bool toSub = row.direction == Direction::SrtToSub;
    TempDir dir;
    RecordingContext ctx(dir.File(toSub ? "movie.srt" : "movie.sub"), 25);
    WriteBytes(ctx.input, row.input);
    const std::string output = dir.File(toSub ? "movie.sub" : "movie.srt");
    // An older output lies in place beforehand, so a conversion that truncated or replaced it
    // before failing would be noticed.
    WriteBytes(output, "the old output\n");
    EXPECT_THAT([&] { Convert(ctx, row.direction); },
                ThrowsMessage<ConversionError>(StrEq(row.message)));
    EXPECT_EQ(ReadBytes(output), "the old output\n");
    EXPECT_EQ(ReadBytes(ctx.input), row.input);
    // Just the input and the old output: a leftover temporary file would make three.
    EXPECT_EQ(dir.Entries().size(), 2u);
}

INSTANTIATE_TEST_SUITE_P(All, FileKindTest, ::testing::ValuesIn(kKindCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(FileKindTest, NulBeyondTheFirstBytesEndsTheText)
{
    // Only the first bytes tell a binary file; a NUL further on ends the text, as before.
    TempDir dir;
    RecordingContext ctx(dir.File("movie.sub"), 25);
    std::string input;
    // Each line has 11 bytes, so the loop stops after 455 lines, at 5005 bytes.
    while (input.size() < 5000)
        input += "{25}{50}Hi\n";
    WriteBytes(ctx.input, input + std::string("\0{1}{2}not read\n", 16));
    Convert(ctx, Direction::SubToSrt);
    const std::string output = ReadBytes(dir.File("movie.srt"));
    EXPECT_EQ(output.find("not read"), std::string::npos);
    // At 25 fps, frames 25 and 50 fall at 1 s and 2 s.
    EXPECT_NE(output.find("00:00:01,000 --> 00:00:02,000"), std::string::npos);
}

} // namespace
} // namespace marlune
