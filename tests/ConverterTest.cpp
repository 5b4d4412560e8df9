/*
 * Calls the converters directly, without the program, and checks the bytes they write, the order
 * of their progress reports and their behaviour when files change under them. Most tests write an
 * input into a temporary folder and hand a RecordingContext to a converter; the context stands in
 * for the window or terminal and logs the calls it gets, and subclasses of it override PumpEvents
 * to act as another program or a user in the middle of a conversion. Converters return an outcome
 * that Announce turns into a message or an opened file, and report faults as ConversionError.
 * Large shuffled files are converted with different report intervals and read sizes, which must
 * not change the result. The last tests cover the choice of dialect, the detection of encodings
 * and inputs that vanish.
 */
#include "base/ConversionError.h"
#include "base/Unicode.h"
#include "conversion/ConvertCommand.h"
#include "conversion/Formats.h"
#include "formats/Bracketed.h"
#include "formats/MicroDvd.h"
#include "tests/TestSupport.h"
#include "text/ByteSource.h"
#include "text/LineReader.h"
#include "text/Paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::CrLfLines;
using test::ReadBytes;
using test::RecordingContext;
using test::TempDir;
using test::Utf16;
using test::Utf16Text;
using test::Utf32;
using test::Utf32Text;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StartsWith;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using Converter = ConversionOutcome (*)(ConversionContext&);

// One conversion from the bytes of a file to the bytes of its output. The direction is not stored:
// the tests derive it, and with it the file names, by comparing the converter with
// ConvertSrtToMicroDvd.
struct ConversionCase
{
    const char* name;
    Converter convert;
    // Given as text and parsed in the same way as a rate that a user enters.
    const char* rate;
    std::string input;
    std::string output;
    // The last figure shown, as text. Conversions from SubRip and from the bracketed dialect count
    // subtitles, while the one from MicroDVD shows the index of the last line, so a single line
    // ends on 0. The word before means that no figure was reported.
    const char* count;
};

/// Converts `input` written to a file named `name` and returns the context afterwards.
struct FileRun
{
    // Must stay ahead of the context: members are initialised in the order of their declaration,
    // and the context's path is made from this folder.
    TempDir dir;
    RecordingContext ctx;

    // Writes the input and leaves the call of the converter to the test. The rate has to be one
    // that ParseFrameRate accepts, because its result is dereferenced unchecked.
    FileRun(std::string_view name, std::string_view input, const char* rate = "23.976")
        : ctx(dir.File(name), *ParseFrameRate(rate))
    {
        WriteBytes(ctx.input, input);
        // A value no converter reports, so a test can tell a count that was not touched from a
        // count of 0.
        ctx.count = "before";
    }
};

// The UTF-8 byte order mark. An output begins with it when the input had a mark of its own, be it
// in UTF-8, UTF-16 or UTF-32.
const std::string kMark = "\xef\xbb\xbf";

// The end at 2.5 s is frame 62.5 at 25 fps, which rounds to the even neighbour 62, so this text
// also tests the rounding of halves.
const std::string kTwoSubtitles = CrLfLines({"1", "00:00:01,000 --> 00:00:02,500", "Hello", "world",
                                             "", "2", "00:00:03,000 --> 00:00:04,000", "Bye"});

// The rows run with keepCodes set, so no rate line is written and codes such as {y:i} stay text.
// Fractions of a second are read as a number of milliseconds: at 1000 fps, where a frame is 1 ms,
// 0:00:02,5 gives frame 2005 and not 2500. From MicroDVD, entries are numbered by line, so a blank
// second line makes the next entry number 3. A number in SubRip is dropped as an index if a time
// line is the next line that is not blank, and is text otherwise. Bracketed times are copied as
// characters, without being read as times.
const ConversionCase kConversionCases[] = {
    // SubRip to MicroDVD.
    {"srtAt23976", ConvertSrtToMicroDvd, "23.976", kTwoSubtitles,
     CrLfLines({"{24}{60}Hello|world", "{72}{96}Bye"}), "2"},
    {"srtAt25HalfFrameToEven", ConvertSrtToMicroDvd, "25", kTwoSubtitles,
     CrLfLines({"{25}{62}Hello|world", "{75}{100}Bye"}), "2"},
    {"srtBlanksTrimmedAndBlankLinesDropped", ConvertSrtToMicroDvd, "25",
     "00:00:01,000 --> 00:00:02,000\n \t a  b \t\n\n   \n c\n\n", CrLfLines({"{25}{50}a  b|c"}),
     "1"},
    {"srtTextBeforeFirstTimeLine", ConvertSrtToMicroDvd, "25",
     "Intro\n1\n00:00:01,000 --> 00:00:02,000\nHi\n", CrLfLines({"{0}{0}Intro", "{25}{50}Hi"}),
     "1"},
    {"srtMarkBeforeIndex", ConvertSrtToMicroDvd, "25",
     kMark + "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n", kMark + CrLfLines({"{25}{50}Hi"}),
     "1"},
    {"srtMarkBeforeTimeLine", ConvertSrtToMicroDvd, "25",
     kMark + "00:00:01,000 --> 00:00:02,000\nHi\n", kMark + CrLfLines({"{25}{50}Hi"}), "1"},
    {"srtMarkAlone", ConvertSrtToMicroDvd, "25", kMark, kMark, "before"},
    {"srtUtf16LowByteFirst", ConvertSrtToMicroDvd, "25",
     Utf16Text(u"\uFEFF1\r\n00:00:01,000 --> 00:00:02,000\r\nD\u00E9j\u00E0 vu \U0001F600\r\n"),
     kMark + CrLfLines({"{25}{50}D\xc3\xa9j\xc3\xa0 vu \xf0\x9f\x98\x80"}), "1"},
    {"srtUtf16HighByteFirst", ConvertSrtToMicroDvd, "25",
     Utf16Text(u"\uFEFF1\n00:00:01,000 --> 00:00:02,000\n\u041F\u0440\u0438\u0432\u0435\u0442",
               true),
     kMark + CrLfLines({"{25}{50}\xd0\x9f\xd1\x80\xd0\xb8\xd0\xb2\xd0\xb5\xd1\x82"}), "1"},
    {"srtUtf16OddLastByte", ConvertSrtToMicroDvd, "25",
     Utf16Text(u"\uFEFF00:00:01,000 --> 00:00:02,000\nA") + "x",
     kMark + CrLfLines({"{25}{50}A\xef\xbf\xbd"}), "1"},
    {"srtUtf16LoneSurrogate", ConvertSrtToMicroDvd, "25",
     Utf16Text(u"\uFEFF00:00:01,000 --> 00:00:02,000\nA") + Utf16({0xD800, 'B'}),
     kMark + CrLfLines({"{25}{50}A\xef\xbf\xbd"
                        "B"}),
     "1"},
    {"srtUtf16NulEndsTheText", ConvertSrtToMicroDvd, "25",
     Utf16Text(u"\uFEFF00:00:01,000 --> 00:00:02,000\nA\n") + Utf16({0, 'B'}),
     kMark + CrLfLines({"{25}{50}A"}), "1"},
    {"srtUtf8NonAscii", ConvertSrtToMicroDvd, "25",
     kMark + "1\r\n00:00:01,000 --> 00:00:02,000\r\nD\xc3\xa9j\xc3\xa0 vu \xf0\x9f\x98\x80\r\n",
     kMark + CrLfLines({"{25}{50}D\xc3\xa9j\xc3\xa0 vu \xf0\x9f\x98\x80"}), "1"},
    {"srtUtf32LowByteFirst", ConvertSrtToMicroDvd, "25",
     Utf32Text(U"\uFEFF1\r\n00:00:01,000 --> 00:00:02,000\r\nD\u00E9j\u00E0 vu \U0001F600\r\n"),
     kMark + CrLfLines({"{25}{50}D\xc3\xa9j\xc3\xa0 vu \xf0\x9f\x98\x80"}), "1"},
    {"srtUtf32HighByteFirst", ConvertSrtToMicroDvd, "25",
     Utf32Text(U"\uFEFF1\r\n00:00:01,000 --> 00:00:02,000\r\nD\u00E9j\u00E0 vu \U0001F600\r\n",
               true),
     kMark + CrLfLines({"{25}{50}D\xc3\xa9j\xc3\xa0 vu \xf0\x9f\x98\x80"}), "1"},
    {"srtUtf32PartialLastUnit", ConvertSrtToMicroDvd, "25",
     Utf32Text(U"\uFEFF00:00:01,000 --> 00:00:02,000\nA") + "xy",
     kMark + CrLfLines({"{25}{50}A\xef\xbf\xbd"}), "1"},
    {"srtUtf32Surrogate", ConvertSrtToMicroDvd, "25",
     Utf32Text(U"\uFEFF00:00:01,000 --> 00:00:02,000\nA") + Utf32({0xD800, 'B'}),
     kMark + CrLfLines({"{25}{50}A\xef\xbf\xbd"
                        "B"}),
     "1"},
    {"srtUtf32PastU10FFFF", ConvertSrtToMicroDvd, "25",
     Utf32Text(U"\uFEFF00:00:01,000 --> 00:00:02,000\nA", true) + Utf32({0x110000, 'B'}, true),
     kMark + CrLfLines({"{25}{50}A\xef\xbf\xbd"
                        "B"}),
     "1"},
    {"srtUtf32NulEndsTheText", ConvertSrtToMicroDvd, "25",
     Utf32Text(U"\uFEFF00:00:01,000 --> 00:00:02,000\nA\n") + Utf32({0, 'B'}),
     kMark + CrLfLines({"{25}{50}A"}), "1"},
    {"srtNumbersWithoutTimeLineAfterAreText", ConvertSrtToMicroDvd, "25",
     "00:00:01,000 --> 00:00:02,000\n42\n-1\n 7 \n$1F\n", CrLfLines({"{25}{50}42|-1|7|$1F"}), "1"},
    {"srtNumberAsWholeSubtitle", ConvertSrtToMicroDvd, "25",
     "1\n00:00:01,000 --> 00:00:02,000\n3\n\n2\n00:00:03,000 --> 00:00:04,000\nBye\n",
     CrLfLines({"{25}{50}3", "{75}{100}Bye"}), "2"},
    {"srtNumberAsSecondLine", ConvertSrtToMicroDvd, "25",
     "1\n00:00:01,000 --> 00:00:02,000\nRise of the Guardians\n2012\n\n"
     "2\n00:00:03,000 --> 00:00:04,000\nBye\n",
     CrLfLines({"{25}{50}Rise of the Guardians|2012", "{75}{100}Bye"}), "2"},
    {"srtNumberLastIsText", ConvertSrtToMicroDvd, "25", "00:00:01,000 --> 00:00:02,000\nHi\n\n3\n",
     CrLfLines({"{25}{50}Hi|3"}), "1"},
    {"srtIndexLinesDroppedInAnyOrder", ConvertSrtToMicroDvd, "25",
     "5\n00:00:01,000 --> 00:00:02,000\nHi\n\n 4 \n\n \n00:00:03,000 --> 00:00:04,000\nBye\n",
     CrLfLines({"{25}{50}Hi", "{75}{100}Bye"}), "2"},
    {"srtNumberBeforeAnIndexIsText", ConvertSrtToMicroDvd, "25",
     "00:00:01,000 --> 00:00:02,000\nHi\n7\n8\n00:00:03,000 --> 00:00:04,000\nBye\n",
     CrLfLines({"{25}{50}Hi|7", "{75}{100}Bye"}), "2"},
    {"srtTimesBySeparators", ConvertSrtToMicroDvd, "1000",
     "0:00:01 --> 0:00:02,5\nA\n00:00:013,567-->00:00:14,77 X1:1\nB\n1:02:03,456 --> "
     "100:00:00,000\nC\n",
     CrLfLines({"{1000}{2005}A", "{13567}{14077}B", "{3723456}{360000000}C"}), "3"},
    {"srtArrowInTextOpensSubtitle", ConvertSrtToMicroDvd, "25",
     "00:00:01,000 --> 00:00:02,000\nsee -->\nmore\n", CrLfLines({"{0}{0}more"}), "2"},
    {"srtTwoTimeLinesInARow", ConvertSrtToMicroDvd, "25",
     "00:00:01,000 --> 00:00:02,000\n00:00:03,000 --> 00:00:04,000\nx\n", CrLfLines({"{75}{100}x"}),
     "2"},
    {"srtCoordinatesIgnored", ConvertSrtToMicroDvd, "25",
     "00:00:01,000 --> 00:00:02,000  X1:1 X2:2 Y1:3 Y2:4\nx", CrLfLines({"{25}{50}x"}), "1"},
    {"srtBracesAndBarsUnescaped", ConvertSrtToMicroDvd, "25",
     "00:00:01,000 --> 00:00:02,000\n{y:i}a|b}\n", CrLfLines({"{25}{50}{y:i}a|b}"}), "1"},
    {"srtEmptyInput", ConvertSrtToMicroDvd, "25", "", "", "before"},
    {"srtEndBeforeStartWrittenAsIs", ConvertSrtToMicroDvd, "25",
     "00:00:05,000 --> 00:00:01,000\nx\n", CrLfLines({"{125}{25}x"}), "1"},

    // MicroDVD to SubRip.
    {"subTwoLines", ConvertMicroDvdToSrt, "23.976", "{0}{48}Hello|World\r\n{72}{120}Second\r\n",
     CrLfLines({"1", "00:00:00,000 --> 00:00:02,002", "Hello", "World", "", "2",
                "00:00:03,003 --> 00:00:05,005", "Second", ""}),
     "1"},
    {"subAt25", ConvertMicroDvdToSrt, "25", "{25}{100}Hi",
     CrLfLines({"1", "00:00:01,000 --> 00:00:04,000", "Hi", ""}), "0"},
    {"subBlankLinesLeaveGapsInNumbers", ConvertMicroDvdToSrt, "25", "{25}{50}a\n \t\n{50}{75}b\n",
     CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "a", "", "3", "00:00:02,000 --> 00:00:03,000",
                "b", ""}),
     "2"},
    {"subFrameRateLineIsAnEntry", ConvertMicroDvdToSrt, "23.976", "{1}{1}23.976\n",
     CrLfLines({"1", "00:00:00,042 --> 00:00:00,042", "23.976", ""}), "0"},
    {"subStyleCodesStayInText", ConvertMicroDvdToSrt, "25", "{10}{20}{y:i}Hello",
     CrLfLines({"1", "00:00:00,400 --> 00:00:00,800", "{y:i}Hello", ""}), "0"},
    {"subNoText", ConvertMicroDvdToSrt, "25", "{10}{20}",
     CrLfLines({"1", "00:00:00,400 --> 00:00:00,800", "", ""}), "0"},
    {"subNoClosingBrace", ConvertMicroDvdToSrt, "25", "{10}{20",
     CrLfLines({"1", "00:00:00,400 --> 00:00:00,800", "", ""}), "0"},
    {"subOnlyTheEndsOfTheTextTrimmed", ConvertMicroDvdToSrt, "25", "{10}{20}  a | b  ",
     CrLfLines({"1", "00:00:00,400 --> 00:00:00,800", "a ", " b", ""}), "0"},
    {"subBarsAtTheEndsTrimmed", ConvertMicroDvdToSrt, "25", "{10}{20}|a|\n{10}{20}a||b",
     CrLfLines({"1", "00:00:00,400 --> 00:00:00,800", "a", "", "2", "00:00:00,400 --> 00:00:00,800",
                "a", "", "b", ""}),
     "1"},
    {"subFirstCharacterNotExamined", ConvertMicroDvdToSrt, "25", "(10}{20}x",
     CrLfLines({"1", "00:00:00,400 --> 00:00:00,800", "x", ""}), "0"},
    {"subSpacesBeforeDigits", ConvertMicroDvdToSrt, "25", "{ 10}{ 20}x",
     CrLfLines({"1", "00:00:00,400 --> 00:00:00,800", "x", ""}), "0"},
    {"subNegativeFramesAreTheStart", ConvertMicroDvdToSrt, "23.976", "{-24}{24}x",
     CrLfLines({"1", "00:00:00,000 --> 00:00:01,001", "x", ""}), "0"},
    {"subMarkBeforeFirstLine", ConvertMicroDvdToSrt, "25", kMark + "{25}{50}Hi\r\n",
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "Hi", ""}), "0"},
    {"subUtf16", ConvertMicroDvdToSrt, "25", Utf16Text(u"\uFEFF{25}{50}\u00E9|\u00E8\r\n"),
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "\xc3\xa9", "\xc3\xa8", ""}), "0"},
    {"subUtf8NonAscii", ConvertMicroDvdToSrt, "25", kMark + "{25}{50}\xc3\xa9|\xf0\x9f\x98\x80\r\n",
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "\xc3\xa9", "\xf0\x9f\x98\x80", ""}),
     "0"},
    {"subUtf32LowByteFirst", ConvertMicroDvdToSrt, "25",
     Utf32Text(U"\uFEFF{25}{50}\u00E9|\U0001F600\r\n"),
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "\xc3\xa9", "\xf0\x9f\x98\x80", ""}),
     "0"},
    {"subUtf32HighByteFirst", ConvertMicroDvdToSrt, "25",
     Utf32Text(U"\uFEFF{25}{50}\u00E9|\U0001F600\r\n", true),
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "\xc3\xa9", "\xf0\x9f\x98\x80", ""}),
     "0"},
    {"subHexAndLargestFrame", ConvertMicroDvdToSrt, "25", "{$30}{2147483647}x",
     CrLfLines({"1", "00:00:01,920 --> 23860:55:45,880", "x", ""}), "0"},

    // Bracketed times to SubRip.
    {"bracketedTwoSubtitles", ConvertBracketedToSrt, "25",
     "[00:00:01]\nHello|World\n[00:00:04]\n\n[00:00:05]\nSecond\n[00:00:07]\n",
     CrLfLines({"1", "00:00:01,000 --> 00:00:04,000", "Hello", "World", "", "2",
                "00:00:05,000 --> 00:00:07,000", "Second", ""}),
     "2"},
    {"bracketedHeadersSkipped", ConvertBracketedToSrt, "25",
     "[INFORMATION]\n[TITLE]Some film\n[END INFORMATION]\n[00:00:01]\nHi\n[00:00:02]\n",
     CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "Hi", ""}), "1"},
    {"bracketedHeaderWithTwoColonsOpens", ConvertBracketedToSrt, "25",
     "[NOTE]a:b:c\nHi\n[00:00:02]\n", CrLfLines({"1", "NOTE]a:b,000 --> 00:00:02,000", "Hi", ""}),
     "1"},
    {"bracketedSecondOpeningSkipped", ConvertBracketedToSrt, "25",
     "[00:00:01]\n[00:00:02]\nHi\n[00:00:03]\n",
     CrLfLines({"1", "00:00:01,000 --> 00:00:03,000", "Hi", ""}), "1"},
    {"bracketedOnlyFirstTextLine", ConvertBracketedToSrt, "25",
     "[00:00:01]\nLine one\nLine two\n[00:00:03]\n",
     CrLfLines({"1", "00:00:01,000 --> 00:00:03,000", "Line one", ""}), "1"},
    {"bracketedEmptyText", ConvertBracketedToSrt, "25", "[00:00:01]\n\nHi\n[00:00:03]\n",
     CrLfLines({"1", "00:00:01,000 --> 00:00:03,000", "", ""}), "1"},
    {"bracketedUnclosedLastDropped", ConvertBracketedToSrt, "25",
     "[00:00:01]\nA\n[00:00:02]\n[00:00:03]\nB\n",
     CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "A", ""}), "1"},
    {"bracketedTimesCopiedAsTheyStand", ConvertBracketedToSrt, "25", "[0:00:01]\nA\n [00:00:01]\n",
     CrLfLines({"1", "0:00:01],000 --> [00:00:0,000", "A", ""}), "1"},
    {"bracketedBlanksInTextKept", ConvertBracketedToSrt, "25", "[00:00:01]\n  A  \n[00:00:02]\n",
     CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "  A  ", ""}), "1"},
    {"bracketedNothingCompleted", ConvertBracketedToSrt, "25", "[00:00:01]\nA\n", "", "before"},
    {"bracketedMark", ConvertBracketedToSrt, "25", kMark + "[00:00:01]\nHi\n[00:00:02]\n",
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "Hi", ""}), "1"},
};

class ConversionTest : public ::testing::TestWithParam<ConversionCase>
{
};

TEST_P(ConversionTest, BytesInBytesOut)
{
    const auto& row = GetParam();
    const bool toSub = row.convert == ConvertSrtToMicroDvd;
    FileRun run(toSub ? "movie.srt" : "movie.sub", row.input, row.rate);
    // The table pins the bytes of text copied as it stands.
    run.ctx.options.keepCodes = true;
    // Announce is a step apart from the conversion. It shows the message or opens the output, so
    // the two checks of messages and opened files below depend on this call.
    run.ctx.Announce(row.convert(run.ctx));
    const std::string output = run.dir.File(toSub ? "movie.sub" : "movie.srt");
    EXPECT_EQ(ReadBytes(output), row.output);
    EXPECT_EQ(run.ctx.count, row.count);
    EXPECT_THAT(run.ctx.messages, ElementsAre("Completed!"));
    EXPECT_THAT(run.ctx.opened, IsEmpty());
}

TEST_P(ConversionTest, SameBytesAtTheWindowsIntervalAndAtEveryLine)
{
    // The table runs at the terminal's interval above; the window reports every 16 lines, and
    // a host may ask for every line.
    const auto& row = GetParam();
    const bool toSub = row.convert == ConvertSrtToMicroDvd;
    // A fresh folder and context for each interval, so that neither the output nor the count of
    // the run before can make a later one pass.
    for (const std::int64_t lines : {16, 1}) {
        SCOPED_TRACE(lines);
        FileRun run(toSub ? "movie.srt" : "movie.sub", row.input, row.rate);
        run.ctx.options.keepCodes = true;
        run.ctx.linesPerReport = lines;
        row.convert(run.ctx);
        EXPECT_EQ(ReadBytes(run.dir.File(toSub ? "movie.sub" : "movie.srt")), row.output);
        EXPECT_EQ(run.ctx.count, row.count);
    }
}

INSTANTIATE_TEST_SUITE_P(All, ConversionTest, ::testing::ValuesIn(kConversionCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SrtToMicroDvdTest, ReportsEveryLineAndPumpsAfterEachTimeLine)
{
    // A host may ask for a report after every line; it gets runs of one line.
    FileRun run("movie.srt",
                "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n00:00:03,000 --> 00:00:04,000\n", "25");
    run.ctx.linesPerReport = 1;
    ConvertSrtToMicroDvd(run.ctx);
    EXPECT_THAT(run.ctx.log, ElementsAre("pos 0", "max 5", "pos 1", "count 1", "pump", "pos 2",
                                         "pos 3", "pos 4", "count 2", "pump", "pos 5"));
}

// A host that asks for a report every `lines` lines.
struct EverySoOften : RecordingContext
{
    EverySoOften(std::string path, std::int64_t lines) : RecordingContext(std::move(path), 25)
    {
        linesPerReport = lines;
    }
};

TEST(SrtToMicroDvdTest, ReportsEverySoManyLinesAndAfterTheLast)
{
    TempDir dir;
    EverySoOften ctx(dir.File("movie.srt"), 2);
    WriteBytes(ctx.input,
               "1\n00:00:01,000 --> 00:00:02,000\nHi\n\n00:00:03,000 --> 00:00:04,000\n");
    ConvertSrtToMicroDvd(ctx);
    EXPECT_THAT(ctx.log, ElementsAre("pos 0", "max 5", "count 1", "pump", "pos 2", "pos 4",
                                     "count 2", "pump", "pos 5"));
}

/// The pieces a SubRip file is made of in the tests below: the shapes the quick form takes
/// and every kind of line it leaves to the general reading.
std::vector<std::string> SrtPieces()
{
    // Every piece ends its last line, so pieces can be joined in any order without two of them
    // running into one line. The meaning of some depends on what follows: 2012 is an index if the
    // next piece starts with a time line, and text otherwise. Line ends are mixed, and the lone CR
    // makes two lines of one piece. Numbers of eight and nine digits are both there.
    return {
        "1\r\n00:00:01,000 --> 00:00:02,000\r\nHello\r\nworld\r\n\r\n",
        "2\n00:00:03,500 --> 00:00:04,000\nOne line\n\n",
        "00:00:05.000 --> 00:00:06.040\nNo index, dots\n\n",
        "00:00:07,000 --> 00:00:08,000 X1:10 X2:20\nCoordinates after\n\n",
        "0:00:09,000 --> 0:00:10,000\nShort hours\n",
        "3\r\n00:00:11,000-->00:00:12,000\r\nNo blanks round the arrow\r\n",
        "2012\r\n",
        "7\n",
        "-1\n",
        "+5\n",
        "x12\n",
        "$3\n",
        "- A dash line\n",
        "123456789\n",
        "12345678\r\n",
        "42 \n",
        "<i>Italic</i> > marks\n",
        "text --> with an arrow\n",
        "  spaced both ends  \n",
        "\tTab first\n",
        "trailing blank \r\n",
        "   \n",
        "\r\n",
        "\n",
        "lone\rcarriage return\n",
        "99:59:59,999 --> 99:59:59,999\nThe last hundredth hour\n",
        "00:00:60,000 --> 00:00:61,000\nNo fit\n",
        std::string(300, 'w') + "\n",
        // Longer than the output the runs lay out at a time.
        std::string(20000, 'W') + "\n",
        "\xc3\xa9t\xc3\xa9 accented\n",
        // A character beyond 16 bits: a surrogate pair in UTF-16.
        "\xf0\x9f\x98\x80 laughs\n",
    };
}

/// The pieces a MicroDVD file is made of in the tests below.
std::vector<std::string> MicroDvdPieces()
{
    // No piece may fail to parse, because one bad frame would end the conversion of the whole
    // file, and the comparison of runs does not expect an exception. A test that wants a failure
    // adds it as the tail. The frames reach up to 2147483647, the largest that is accepted, and
    // the lone CR gives two complete MicroDVD lines.
    return {
        "{1}{2}Hello\r\n",
        "{10}{20}Two|lines\n",
        "{30}{40}|A bar first\n",
        "{50}{60}A bar last|\n",
        "{70}{80} Blanks round \n",
        "{90}{100}\n",
        "{90}{100}   \r\n",
        "\r\n",
        "\n",
        "   \n",
        "{1}{2}lone\r{3}{4}carriage return\n",
        "{1}{2}{y:i}Style codes\n",
        "{1}{2}A | bar | or two\n",
        "{1234567}{12345678}Long frames\n",
        "{123456789}{2147483647}Longest frames\n",
        "x1}{2}The first character is never looked at\n",
        "{-5}{3}A sign\n",
        "{1}{2}" + std::string(300, 'w') + "|" + std::string(200, 'v') + "\n",
        "{1}{2}" + std::string(20000, 'W') + "\n",
        "{1}{2}\xc3\xa9t\xc3\xa9\n",
    };
}

/// The pieces a file of the bracketed dialect is made of in the tests below.
std::vector<std::string> BracketedPieces()
{
    // Some pieces leave a subtitle open, such as the note with two colons, which counts as an
    // opening time. The next piece then closes it or adds its text, so the state carried from line
    // to line is tested across the joins too.
    return {
        "[00:00:01]\r\nHello|world\r\n[00:00:04]\r\n\r\n",
        "[00:00:05]\nOne line\n[00:00:07]\n",
        "[INFORMATION]\n[TITLE]Some film\n[END INFORMATION]\n",
        "[NOTE]a:b:c\n",
        "[00:00:01]\n[00:00:02]\nSecond opening skipped\n[00:00:03]\n",
        "[00:00:01]\nLine one\nLine two skipped\n[00:00:03]\n",
        "[00:00:01]\n\nHi\n[00:00:03]\n",
        "[0:00:01]\n  blanks kept  \n [00:00:02]\n",
        "\n",
        "\r\n",
        "lone\rcarriage return\n",
        "[00:00:09]\n" + std::string(20000, 'W') + "\n[00:00:10]\n",
        "[00:00:11]\n\xc3\xa9t\xc3\xa9|accented\n[00:00:12]\n",
    };
}

// The length is passed because the literal contains a NUL, at which a string made from the bare
// pointer would stop. The converters end the text at the NUL, and what follows it must not reach
// the output.
const std::string kSrtTail("after a NUL\0\nnot read\n", 22);
const std::string kBracketedTail("[00:00:13]\nafter a NUL\0\n[00:00:14]\n", 35);
const std::string kMicroDvdTail("{1}{2}after a NUL\0\nnot read\n", 27);

/// Returns file `file` (0 to 5) of `count` `pieces` shuffled with `seed`, the last with
/// `tail` after them.
std::string ShuffledFile(const std::vector<std::string>& pieces, std::uint32_t seed, int file,
                         const std::string& tail, int count = 600)
{
    // The multiplier keeps the six files of one seed apart. The numbers of mt19937 are fixed by
    // the standard, and the remainder is taken directly instead of through a distribution, whose
    // results differ between libraries, so a seed gives the same file everywhere.
    std::mt19937 random(seed + static_cast<std::uint32_t>(file) * 7919);
    std::string input;
    // Pieces are drawn with repetition, so a file can contain one several times and leave another
    // out.
    for (int piece = 0; piece < count; ++piece)
        input += pieces[random() % pieces.size()];
    // File 5 alone gets the tail. The other files test the shapes of lines without a NUL or a
    // fault that ends them early.
    if (file == 5)
        input += tail;
    return input;
}

/// Converts six shuffled files of `pieces` for a host that hears of every line, who gets runs
/// of one line, and for hosts that hear every 2, 16 and 256 lines, who get longer runs: the
/// outputs and the figures must be the same, and `more` checks what else must.
void ExpectRunsGiveWhatLinesGive(
    Converter convert, const std::string& inputName, const std::string& outputName,
    const std::vector<std::string>& pieces, std::uint32_t seed, const std::string& tail,
    const std::function<void(const EverySoOften& one, const EverySoOften& runs)>& more = {})
{
    for (int file = 0; file < 6; ++file) {
        const std::string input = ShuffledFile(pieces, seed, file, tail);
        SCOPED_TRACE(file);
        TempDir oneDir;
        // The host that hears of every line makes the converter go line by line. Its output is the
        // reference for the longer runs.
        EverySoOften one(oneDir.File(inputName), 1);
        WriteBytes(one.input, input);
        convert(one);
        const std::string expected = ReadBytes(oneDir.File(outputName));
        // Two empty outputs would be equal as well, so the reference must have a fair size for the
        // comparison to mean anything.
        ASSERT_GT(expected.size(), 1000u);
        for (const std::int64_t lines : {2, 16, 256}) {
            SCOPED_TRACE(lines);
            TempDir dir;
            EverySoOften runs(dir.File(inputName), lines);
            WriteBytes(runs.input, input);
            convert(runs);
            EXPECT_EQ(ReadBytes(dir.File(outputName)), expected);
            EXPECT_EQ(runs.count, one.count);
            // The figures must agree too, because a run could write the right bytes and still
            // finish on a wrong position.
            EXPECT_EQ(runs.position, one.position);
            if (more)
                more(one, runs);
        }
    }
}

TEST(SrtToMicroDvdTest, LinesTakenARunAtATimeGiveWhatTheyGiveOneByOne)
{
    ExpectRunsGiveWhatLinesGive(
        ConvertSrtToMicroDvd, "movie.srt", "movie.sub", SrtPieces(), 12, kSrtTail,
        [](const EverySoOften& one, const EverySoOften& runs) {
            // Reports every so many lines, as many as line by line
            // would make.
            const auto positions =
                std::count_if(runs.log.begin(), runs.log.end(),
                              [](const auto& entry) { return entry.rfind("pos ", 0) == 0; });
            // One position at the start and one for each interval begun, which is the number of
            // lines divided by the interval and rounded up. Five lines with an interval of 2 give
            // 1 + (5 + 1) / 2 = 4, the positions 0, 2, 4 and 5.
            EXPECT_EQ(positions,
                      1 + (one.position + runs.linesPerReport - 1) / runs.linesPerReport);
        });
}

TEST(MicroDvdToSrtTest, LinesTakenARunAtATimeGiveWhatTheyGiveOneByOne)
{
    ExpectRunsGiveWhatLinesGive(ConvertMicroDvdToSrt, "movie.sub", "movie.srt", MicroDvdPieces(),
                                13, kMicroDvdTail);
}

TEST(BracketedToSrtTest, LinesTakenARunAtATimeGiveWhatTheyGiveOneByOne)
{
    ExpectRunsGiveWhatLinesGive(ConvertBracketedToSrt, "movie.sub", "movie.srt", BracketedPieces(),
                                14, kBracketedTail);
}

/// Sets the read sizes for as long as it lives, then puts the usual ones back.
class ScopedReadSizes
{
public:
    // The old sizes are saved before the body sets the new ones. The order matters, since the
    // sizes are not a member of anything the test owns and would otherwise stay changed for the
    // tests that follow.
    explicit ScopedReadSizes(const ReadSizes& sizes) : saved_(CurrentReadSizes())
    {
        SetReadSizes(sizes);
    }
    // Not copied, because a copy would put the old sizes back at the end of its own life, while
    // the first object still counts on the new ones.
    ScopedReadSizes(const ScopedReadSizes&) = delete;
    ScopedReadSizes& operator=(const ScopedReadSizes&) = delete;
    // Runs on an early return from a failed ASSERT and on an exception as well, so one failing
    // test does not change how the next one reads its files.
    ~ScopedReadSizes() { SetReadSizes(saved_); }

private:
    ReadSizes saved_;
};

/// What one conversion gave: the output, or the failure and its line, and every report.
struct Conversion
{
    std::string output;
    std::string failure;
    // Counts from one; 0 means that the conversion did not fail.
    std::size_t line = 0;
    test::ProgressLog log;

    // Compares the output, the failure, its line and the log together, so a single EXPECT_EQ
    // covers all that two conversions could differ in.
    friend bool operator==(const Conversion&, const Conversion&) = default;
};

Conversion Convert(Converter convert, const std::string& inputName, const std::string& outputName,
                   const std::string& input)
{
    TempDir dir;
    RecordingContext ctx(dir.File(inputName), 25);
    WriteBytes(ctx.input, input);
    Conversion done;
    // A failure is a result here and not an error of the test: two ways of reading the same file
    // must fail with the same message on the same line. The output then stays empty, and the log
    // is taken in either case, so the reports made before the failure are compared too.
    try {
        convert(ctx);
        done.output = ReadBytes(dir.File(outputName));
    } catch (const ConversionError& error) {
        done.failure = error.what();
        done.line = error.Line();
    }
    done.log = ctx.log;
    return done;
}

/// Returns the UTF-32 bytes, low byte first, of the UTF-8 `text`, which must be valid.
std::string Utf32LeFromUtf8(std::string_view text)
{
    std::u32string values;
    // The position moves on by the length of the sequence just read, so the loop ends as long as
    // that length is at least one.
    for (std::size_t at = 0; at < text.size();) {
        const Utf8Sequence sequence = ReadUtf8(text, at);
        values.push_back(sequence.valid ? sequence.value : U'\uFFFD');
        at += sequence.length;
    }
    return Utf32Text(values);
}

/// Returns `bytes` with the bytes of each unit of `width` in the other order.
std::string SwappedUnits(std::string bytes, std::size_t width)
{
    // A rest shorter than one unit stays as it is. Swapping the text together with its mark turns
    // FF FE into FE FF, so the result is a complete file in the other byte order.
    for (std::size_t at = 0; at + width <= bytes.size(); at += width)
        std::reverse(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                     bytes.begin() + static_cast<std::ptrdiff_t>(at + width));
    return bytes;
}

struct ReadPiecesCase
{
    const char* name;
    Converter convert;
    const char* inputName;
    const char* outputName;
    std::vector<std::string> pieces;
    std::uint32_t seed;
    // Added to file 5 of the shuffled files. It holds a NUL or, in the last row, a frame that does
    // not parse.
    std::string tail;
};

// The last row uses the same MicroDVD pieces with another seed and a faulty tail, so for its file
// 5 the message and the line number are what has to agree between the ways of reading.
const ReadPiecesCase kReadPiecesCases[] = {
    {"srt", ConvertSrtToMicroDvd, "movie.srt", "movie.sub", SrtPieces(), 21, kSrtTail},
    {"sub", ConvertMicroDvdToSrt, "movie.sub", "movie.srt", MicroDvdPieces(), 22, kMicroDvdTail},
    {"bracketed", ConvertBracketedToSrt, "movie.sub", "movie.srt", BracketedPieces(), 24,
     kBracketedTail},
    {"subWithABadFrame", ConvertMicroDvdToSrt, "movie.sub", "movie.srt", MicroDvdPieces(), 23,
     "{1}{x}Not a frame\n{3}{4}After\n"},
};

class ReadPiecesTest : public ::testing::TestWithParam<ReadPiecesCase>
{
};

TEST_P(ReadPiecesTest, AnyPieceSizeGivesWhatTheWholeFileGives)
{
    // Shuffled files read whole, as files under a megabyte are, against the same files read
    // in pieces of every size around the quick forms' read-ahead room and a few random ones:
    // a piece may end anywhere, inside a CR LF, a time line or a UTF-16 or UTF-32 character.
    // Pieces of a few bytes also leave every line to the general reading.
    const auto& row = GetParam();
    std::mt19937 random(row.seed);
    // The sizes 63, 64 and 65 lie just around a power of two, and with 1 every character of more
    // than one byte is split. The random sizes added below range from 2 to 3001.
    std::vector<std::size_t> sizes = {1, 7, 63, 64, 65, 4096};
    for (int i = 0; i < 3; ++i)
        sizes.push_back(2 + random() % 3000);
    // File 0 has no tail and file 5 has one. 150 pieces instead of 600 keep the files small, since
    // each is converted again for every size and encoding.
    for (const int file : {0, 5}) {
        SCOPED_TRACE(file);
        const std::string text = ShuffledFile(row.pieces, row.seed, file, row.tail, 150);
        std::vector<std::string> inputs = {text};
        // The same text in UTF-16 and UTF-32, both byte orders, read as the UTF-8 it decodes
        // to: as the text in UTF-8 with the mark.
        if (file == 0) {
            inputs.push_back(kMark + text);
            // The mark has to be put in front by hand, as FF FE, because the converted text has
            // none and the encoding is recognised by it.
            const std::string little = "\xFF\xFE" + Utf16LeFromUtf8(text);
            inputs.push_back(little);
            inputs.push_back(SwappedUnits(little, 2));
            const std::string little32 = Utf32({0xFEFF}) + Utf32LeFromUtf8(text);
            inputs.push_back(little32);
            inputs.push_back(SwappedUnits(little32, 4));
        }
        for (std::size_t i = 0; i < inputs.size(); ++i) {
            SCOPED_TRACE("input " + std::to_string(i));
            const std::string& input = inputs[i];
            // Computed while the usual sizes are in force. The object that changes them lives for
            // one turn of the inner loop, so the next input is read whole again.
            const Conversion whole = Convert(row.convert, row.inputName, row.outputName, input);
            // Makes sure that the reference shows something, either output or a failure.
            ASSERT_TRUE(!whole.output.empty() || !whole.failure.empty());
            if (i > 1) {
                // Inputs 2 to 5 are UTF-16 and UTF-32 and are held against input 1, the UTF-8 text
                // with a mark, and not against input 0. The mark is carried into the output, so
                // the result without one differs in its first three bytes.
                EXPECT_EQ(whole, Convert(row.convert, row.inputName, row.outputName, inputs[1]));
            }
            for (const std::size_t piece : sizes) {
                SCOPED_TRACE(piece);
                // The second value is the size up to which a file is read whole. With 0 even these
                // small files are read piece by piece.
                const ScopedReadSizes streamed({piece, 0});
                EXPECT_EQ(Convert(row.convert, row.inputName, row.outputName, input), whole);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, ReadPiecesTest, ::testing::ValuesIn(kReadPiecesCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ReadPiecesTest, FilesShorterThanAByteOrderMarkStreamAsTheyReadWhole)
{
    // Inputs that break off within a mark or just after it. FF FE is the UTF-16 mark and also the
    // first half of the UTF-32 mark FF FE 00 00, so the choice has to wait for two more bytes or
    // the end of the file. The strings with NUL bytes state their length, as they would be cut at
    // the first NUL without it.
    for (const std::string& input : std::vector<std::string>{"",
                                                             "x",
                                                             "[T",
                                                             "\xff",
                                                             "\xff\xfe",
                                                             "\xef\xbb",
                                                             "\xfe\xff",
                                                             {"\xfe\xff\0", 3},
                                                             {"\xff\xfe\0", 3},
                                                             {"\0\0\xfe", 3},
                                                             {"\xff\xfe\0\0", 4},
                                                             {"\0\0\xfe\xff", 4},
                                                             {"\xff\xfe\0\0x", 5},
                                                             {"\0\0\xfe\xff\0\0", 6},
                                                             {"\xff\xfe\0\0x\0\0", 7}}) {
        SCOPED_TRACE(::testing::PrintToString(input));
        for (const Converter convert : {ConvertSrtToMicroDvd, ConvertMicroDvdToSrt}) {
            const bool toSub = convert == ConvertSrtToMicroDvd;
            const char* inputName = toSub ? "movie.srt" : "movie.sub";
            const char* outputName = toSub ? "movie.sub" : "movie.srt";
            const Conversion whole = Convert(convert, inputName, outputName, input);
            // Pieces of one byte, so a mark has to be put together from several reads. The whole
            // reading above was made before these sizes took effect.
            const ScopedReadSizes streamed({1, 0});
            EXPECT_EQ(Convert(convert, inputName, outputName, input), whole);
        }
    }
}

TEST(MicroDvdToSrtTest, LineThatDoesNotParseAfterARunFailsOnItsNumber)
{
    std::string input;
    for (int i = 0; i < 500; ++i)
        input += "{1}{2}Plain\n";
    input += "{1}{x}Not a frame\n{3}{4}After\n";
    for (const std::int64_t lines : {1, 256}) {
        TempDir dir;
        EverySoOften ctx(dir.File("movie.sub"), lines);
        WriteBytes(ctx.input, input);
        try {
            ConvertMicroDvdToSrt(ctx);
            // Reached if nothing was thrown. Without it, a conversion that accepted the bad frame
            // would pass unnoticed.
            ADD_FAILURE() << "no failure every " << lines << " lines";
        } catch (const ConversionError& error) {
            EXPECT_STREQ(error.what(), "'x' is not a valid integer value");
            EXPECT_EQ(error.Line(), 501u);
        }
    }
}

struct ReportCase
{
    const char* name;
    Converter convert;
    const char* inputName;
    const char* outputName;
    const char* input;
};

const ReportCase kReportCases[] = {
    {"srtToSub", ConvertSrtToMicroDvd, "movie.srt", "movie.sub",
     "1\n00:00:01,000 --> 00:00:02,000\na\n\n2\n00:00:03,000 --> 00:00:04,000\nb\nc\n"},
    {"subToSrt", ConvertMicroDvdToSrt, "movie.sub", "movie.srt",
     "{1}{2}a\n{3}{4}b\n\n{5}{6}c\n{7}{8}d\n{9}{10}e\n"},
    {"bracketed", ConvertBracketedToSrt, "movie.sub", "movie.srt",
     "[00:00:01]\nA\n[00:00:02]\n\n[00:00:03]\nB\n[00:00:04]\n"},
};

class ProgressReportsTest : public ::testing::TestWithParam<ReportCase>
{
};

TEST_P(ProgressReportsTest, FewerCallsEndOnTheSameFiguresAndOutput)
{
    const auto& row = GetParam();
    FileRun every(row.inputName, row.input, "25");
    // The run that reports every line gives the reference figures, the last count, position and
    // maximum, for the longer intervals.
    every.ctx.linesPerReport = 1;
    row.convert(every.ctx);
    const std::string output = ReadBytes(every.dir.File(row.outputName));
    for (const std::int64_t lines : {2, 3, 100}) {
        SCOPED_TRACE(lines);
        TempDir dir;
        EverySoOften ctx(dir.File(row.inputName), lines);
        WriteBytes(ctx.input, row.input);
        row.convert(ctx);
        EXPECT_EQ(ctx.count, every.ctx.count);
        EXPECT_EQ(ctx.position, every.ctx.position);
        EXPECT_EQ(ctx.max, every.ctx.max);
        // The bound below allows the first position, one for each full interval, and one for the
        // rest at the end. For the eight lines of the SubRip row and an interval of 3 it is 1 + 9
        // / 3 + 1 = 5, while the positions 0, 3, 6 and 8 make four.
        const auto positions = std::count_if(ctx.log.begin(), ctx.log.end(), [](const auto& entry) {
            return entry.rfind("pos ", 0) == 0;
        });
        // The first "pos 0" comes from the run's start, the rest every so many lines.
        EXPECT_LE(positions, 1 + (ctx.max + 1) / lines + 1);
        EXPECT_EQ(ReadBytes(dir.File(row.outputName)), output);
    }
}

// A host where no bar shows, as the terminal's on a pipe.
struct NoBar : RecordingContext
{
    using RecordingContext::RecordingContext;
    // With false, the converters must leave out the report of the maximum and change nothing else.
    bool ShowsMax() const override { return false; }
};

TEST_P(ProgressReportsTest, NoMaximumWhereNoBarShowsAndTheSameOutput)
{
    const auto& row = GetParam();
    FileRun shown(row.inputName, row.input, "25");
    row.convert(shown.ctx);
    TempDir dir;
    NoBar ctx(dir.File(row.inputName), 25);
    WriteBytes(ctx.input, row.input);
    row.convert(ctx);
    test::ProgressLog withoutMax = shown.ctx.log;
    std::erase_if(withoutMax, [](const auto& entry) { return entry.rfind("max ", 0) == 0; });
    // Shows that the first run did report a maximum. If it had not, the comparison on the next
    // line would pass without testing anything.
    EXPECT_NE(withoutMax, shown.ctx.log);
    EXPECT_EQ(ctx.log, withoutMax);
    EXPECT_EQ(ReadBytes(dir.File(row.outputName)), ReadBytes(shown.dir.File(row.outputName)));
}

INSTANTIATE_TEST_SUITE_P(All, ProgressReportsTest, ::testing::ValuesIn(kReportCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SrtToMicroDvdTest, ReadsTheFrameRateAtEachTimeLine)
{
    // A context whose rate changes while events are pumped, as the window's list can.
    struct RateChanging : RecordingContext
    {
        using RecordingContext::RecordingContext;
        // The first time line is converted at 25 fps before this runs, and the second at 30: the
        // same 1 s to 2 s gives {25}{50} and then {30}{60}. The rate line is written once and
        // keeps the rate of the first subtitle.
        void PumpEvents() override { frameRate = 30; }
    };
    TempDir dir;
    RateChanging ctx(dir.File("movie.srt"), 25);
    ctx.linesPerReport = 1;
    WriteBytes(ctx.input, "00:00:01,000 --> 00:00:02,000\na\n00:00:01,000 --> 00:00:02,000\nb\n");
    ConvertSrtToMicroDvd(ctx);
    EXPECT_EQ(ReadBytes(dir.File("movie.sub")), CrLfLines({"{1}{1}25", "{25}{50}a", "{30}{60}b"}));
}

TEST(SrtToMicroDvdTest, RateChangedAtAReportAppliesFromTheNextSubtitle)
{
    // Lines taken a run at a time, up to each report: the window's events run at the report
    // after line 16, the blank line that ends the fourth subtitle.
    struct RateChanging : EverySoOften
    {
        using EverySoOften::EverySoOften;
        void PumpEvents() override { frameRate = 30; }
    };
    TempDir dir;
    RateChanging ctx(dir.File("movie.srt"), 16);
    std::string input;
    // The rate line is the first subtitle's rate.
    std::vector<std::string> expected = {"{1}{1}25"};
    for (int i = 1; i <= 20; ++i) {
        input += std::to_string(i) + "\r\n00:00:01,000 --> 00:00:02,000\r\nText\r\n\r\n";
        expected.push_back(i <= 4 ? "{25}{50}Text" : "{30}{60}Text");
    }
    WriteBytes(ctx.input, input);
    ConvertSrtToMicroDvd(ctx);
    EXPECT_EQ(ReadBytes(dir.File("movie.sub")), CrLfLines(expected));
}

TEST(SrtToMicroDvdTest, InputAlreadyNamedSubIsReplaced)
{
    // The extension of the output replaces that of the input, so movie.sub is both. The text is
    // read as SubRip because the converter is called directly and the name plays no part.
    FileRun run("movie.sub", "00:00:01,000 --> 00:00:02,000\nHi\n", "25");
    ConvertSrtToMicroDvd(run.ctx);
    EXPECT_EQ(ReadBytes(run.ctx.input), CrLfLines({"{1}{1}25", "{25}{50}Hi"}));
    EXPECT_THAT(run.dir.Entries(), ElementsAre("movie.sub"));
}

TEST(MicroDvdToSrtTest, FramesOfEveryLengthGiveTheirTimes)
{
    // Frames of one to ten digits, with texts that put the line's end within the first
    // eight bytes of a frame and after them.
    const std::string frames[] = {"7",       "76",       "765",       "7654",      "76543",
                                  "765432",  "7654321",  "76543210",  "765432109", "2147483647",
                                  "0000001", "00000001", "000000001", "0"};
    const std::string texts[] = {"", "x", "a longer text than eight"};
    const ExtendedDivisor rate(25);
    std::string input;
    std::vector<std::string> expected;
    for (const std::string& start : frames) {
        for (const std::string& end : frames) {
            for (const std::string& text : texts) {
                input.append("{").append(start).append("}{").append(end).append("}");
                input.append(text).append("\n");
                // The expected times come from the library's own time functions, so this test
                // checks how the digits and the line's end are found and not the arithmetic. The
                // literal rows of the table above pin the times themselves.
                const auto time = [&](const std::string& frame) {
                    return SecondsToSrtTime(FramesToSeconds(std::stoi(frame), rate));
                };
                // Each entry adds four items, its number, its times, its text and a blank line.
                // The size divided by four is therefore the number of entries finished, as long as
                // the number is the first item added.
                expected.push_back(std::to_string(expected.size() / 4 + 1));
                expected.push_back(time(start) + " --> " + time(end));
                expected.push_back(text);
                expected.push_back("");
            }
        }
    }
    FileRun run("movie.sub", input, "25");
    ConvertMicroDvdToSrt(run.ctx);
    EXPECT_EQ(ReadBytes(run.dir.File("movie.srt")), CrLfLines(expected));
}

TEST(MicroDvdToSrtTest, EntriesAcrossTheWriteBufferAndLongerThanItAreWhole)
{
    // Texts of many lengths put entries across the 64 KiB write buffer's end at many places;
    // the longest, with bars and blanks at their ends, do not fit in it at all.
    std::string input;
    std::vector<std::string> items;
    std::size_t number = 0;
    // Adds one input line and the lines expected for it. The second argument lists the text as it
    // should appear, split at the bars and without the blanks and bars at its ends.
    const auto entry = [&](const std::string& text, const std::vector<std::string>& shown) {
        input.append("{25}{50}").append(text).append("\n");
        items.push_back(std::to_string(++number));
        items.emplace_back("00:00:01,000 --> 00:00:02,000");
        items.insert(items.end(), shown.begin(), shown.end());
        items.emplace_back("");
    };
    // The step of 7 has no common factor with 100, so the words take every length from 1 to 100
    // before the sequence repeats. The entries therefore meet the end of the buffer at many
    // different offsets. The loop ends by the number, which the lambda raises.
    for (std::size_t length = 1; number < 3000; length += 7) {
        const std::string word(length % 100 + 1, 'w');
        std::string text = " ";
        text.append(word).append("|").append(word).append(" ");
        entry(text, {word, word});
    }
    // Two halves are 80,000 bytes, more than the 65,536 of the buffer, once as two lines and once
    // as a single one.
    const std::string half(40000, 'h');
    std::string barred = "|";
    barred.append(half).append("|").append(half).append("| ");
    entry(barred, {half, half});
    entry(half + half, {half + half});
    // A short entry after the long ones shows that the buffer is used correctly again and that the
    // order is kept.
    entry("last", {"last"});
    FileRun run("movie.sub", input, "25");
    ConvertMicroDvdToSrt(run.ctx);
    EXPECT_EQ(ReadBytes(run.dir.File("movie.srt")), CrLfLines(items));
}

TEST(MicroDvdToSrtTest, CountShowsTheIndexOfTheLineJustHandled)
{
    FileRun run("movie.sub", "{1}{2}a\n{3}{4}b\n{5}{6}c\n");
    run.ctx.linesPerReport = 1;
    ConvertMicroDvdToSrt(run.ctx);
    // MicroDVD counts from zero: for three lines the maximum is 2, and the count and the position
    // are both the index of the line just handled. This differs from the SubRip direction, where
    // they are numbers of subtitles and lines.
    EXPECT_THAT(run.ctx.log, ElementsAre("pos 0", "max 2", "count 0", "pos 0", "count 1", "pos 1",
                                         "count 2", "pos 2"));
}

struct FrameFailureCase
{
    const char* name;
    const char* input;
    // The entire message. The text between its quotes is exactly what was taken as the frame,
    // blanks included.
    const char* message;
};

// The first character of a line is skipped without being looked at, so a blank before the brace
// leaves {10 as the start frame. Blanks before the digits are accepted, but a blank after them is
// not. Where both frames are bad, the start is the one reported. 2147483648 is one more than a
// signed 32-bit integer holds.
const FrameFailureCase kFrameFailureCases[] = {
    {"spaceAfterDigits", "{10 }{20}x", "'10 ' is not a valid integer value"},
    {"spaceBeforeFirstBrace", " {10}{20}x", "'{10' is not a valid integer value"},
    {"noBracePair", "Hello there", "'' is not a valid integer value"},
    {"startFailsBeforeEnd", "{a}{b}x", "'a' is not a valid integer value"},
    {"endFrame", "{10}{b}x", "'b' is not a valid integer value"},
    {"pastLargestFrame", "{10}{2147483648}x", "'2147483648' is not a valid integer value"},
    {"emptyStart", "{}{20}x", "'' is not a valid integer value"},
    {"letterAfterEndDigits", "{10}{23x}a longer text", "'23x' is not a valid integer value"},
    {"letterAfterStartDigits", "{12x}{3}a longer text", "'12x' is not a valid integer value"},
};

class MicroDvdFailureTest : public ::testing::TestWithParam<FrameFailureCase>
{
};

TEST_P(MicroDvdFailureTest, StopsWithTheFrameTextAndSavesNothing)
{
    const auto& row = GetParam();
    // The faulty line is the second of three, so there is an entry before it that must not be
    // saved and a line after it that must not be reached.
    FileRun run("movie.sub", std::string("{1}{2}fine\n") + row.input + "\n{3}{4}never\n");
    run.ctx.linesPerReport = 1;
    EXPECT_THAT([&] { ConvertMicroDvdToSrt(run.ctx); },
                ThrowsMessage<ConversionError>(StrEq(row.message)));
    EXPECT_THAT(run.dir.Entries(), ElementsAre("movie.sub"));
    EXPECT_THAT(run.ctx.messages, IsEmpty());
    // The figures stay those of the first line, index 0. The failing line is not reported as
    // handled.
    EXPECT_EQ(run.ctx.count, "0");
    EXPECT_EQ(run.ctx.position, 0);
}

// An output that cannot be replaced is reported at the end, so the lines wait in the list;
// after a failure, that list shows how far the conversion went.
TEST_P(MicroDvdFailureTest, KeepsWhatWasAppendedWhenTheOutputCannotBeCreated)
{
    const auto& row = GetParam();
    FileRun run("movie.sub", std::string("{1}{2}fine\n") + row.input + "\n{3}{4}never\n");
    const std::string output = run.dir.File("movie.srt");
    WriteBytes(output, "kept");
    ::chmod(output.c_str(), 0444);
    // Both the frame and the output are at fault here, and the message must be the one about the
    // frame.
    EXPECT_THAT([&] { ConvertMicroDvdToSrt(run.ctx); },
                ThrowsMessage<ConversionError>(StrEq(row.message)));
    EXPECT_EQ(ReadBytes(output), "kept");
    // The entry of the line before is whole; the failing line gave none, not even its number.
    EXPECT_EQ(run.ctx.output.Count(), 4u);
}

INSTANTIATE_TEST_SUITE_P(All, MicroDvdFailureTest, ::testing::ValuesIn(kFrameFailureCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(MicroDvdToSrtTest, FailureOnFirstLineKeepsEarlierCount)
{
    // The line has no frame at all, and it is the first, so no count was reported before the
    // failure.
    FileRun run("movie.sub", "x\n");
    EXPECT_THROW(ConvertMicroDvdToSrt(run.ctx), ConversionError);
    EXPECT_EQ(run.ctx.count, "before");
}

TEST(BracketedToSrtTest, CountsSubtitlesAndFollowsEveryLine)
{
    FileRun run("movie.sub", "[00:00:01]\nA\n[00:00:02]\nx\n");
    run.ctx.linesPerReport = 1;
    ConvertBracketedToSrt(run.ctx);
    // The maximum is the index of the last line, 3. The count is reported when the closing time at
    // index 2 completes the subtitle, just before that line's position, and the stray line after
    // it moves the position alone.
    EXPECT_THAT(run.ctx.log,
                ElementsAre("pos 0", "max 3", "pos 0", "pos 1", "count 1", "pos 2", "pos 3"));
}

struct FinishCase
{
    Converter convert;
    const char* input;
    const char* output;
};

TEST(ConversionRunTest, OpensTheOutputInsteadOfShowingCompleted)
{
    const FinishCase cases[] = {
        {ConvertSrtToMicroDvd, "00:00:01,000 --> 00:00:02,000\nx\n", "a.sub"},
        {ConvertMicroDvdToSrt, "{1}{2}x\n", "a.srt"},
        {ConvertBracketedToSrt, "[00:00:01]\nA\n[00:00:02]\n", "a.srt"},
    };
    for (const auto& row : cases) {
        FileRun run(row.convert == ConvertSrtToMicroDvd ? "a.srt" : "a.sub", row.input);
        // Set before Announce, which then opens the output instead of showing the message. The
        // conversion itself does not open anything.
        run.ctx.openAfter = true;
        run.ctx.Announce(row.convert(run.ctx));
        EXPECT_THAT(run.ctx.opened, ElementsAre(run.dir.File(row.output)));
        EXPECT_THAT(run.ctx.messages, IsEmpty());
    }
}

TEST(ConversionRunTest, OldOutputStaysWholeUntilTheLastLineIsWritten)
{
    // Looks at the folder each time the converter lets events through.
    struct Watching : RecordingContext
    {
        using RecordingContext::RecordingContext;
        // Must be set before the conversion starts, since calling an empty std::function throws.
        std::function<void()> watch;
        void PumpEvents() override { watch(); }
    };
    TempDir dir;
    Watching ctx(dir.File("movie.srt"), 25);
    // The window's interval: a report every 16 lines, with 8 subtitles in each.
    ctx.linesPerReport = 16;
    std::string input;
    for (int i = 0; i < 3000; ++i)
        input += "00:00:01,000 --> 00:00:02,000\na subtitle long enough to fill a few blocks\n";
    WriteBytes(ctx.input, input);
    WriteBytes(dir.File("movie.sub"), "old");
    int watched = 0;
    ctx.watch = [&] {
        ++watched;
        EXPECT_EQ(ReadBytes(dir.File("movie.sub")), "old");
        const std::vector<std::string> entries = dir.Entries();
        // The three are the hidden temporary file, the input and the old output. The dot sorts
        // before the letter m, so the temporary file is the first entry. This ASSERT leaves just
        // the lambda; the conversion goes on.
        ASSERT_EQ(entries.size(), 3u);
        EXPECT_EQ(entries[0].rfind(".movie.sub.marlune-", 0), 0u) << entries[0];
    };
    ConvertSrtToMicroDvd(ctx);
    // 3000 subtitles of two lines are 6000 lines, and a report every 16 makes 375. This proves
    // that the checks in the lambda ran at each report and were not passed over.
    EXPECT_EQ(watched, 6000 / 16);
    EXPECT_EQ(
        ReadBytes(dir.File("movie.sub")).size(),
        std::string("{1}{1}25\r\n").size() +
            3000 * std::string("{25}{50}a subtitle long enough to fill a few blocks\r\n").size());
    EXPECT_THAT(dir.Entries(), ElementsAre("movie.srt", "movie.sub"));
}

TEST(ConversionRunTest, OutputGoesBesideTheInputNamedAtTheEnd)
{
    // The window's field can be edited while a conversion lets events through.
    struct Renaming : RecordingContext
    {
        using RecordingContext::RecordingContext;
        std::string next;
        // The path changes at the first report, after the input has been opened. The lines still
        // come from movie.srt, since clip.srt does not exist, but the output takes its folder and
        // name from the new path.
        void PumpEvents() override { input = next; }
    };
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("other").c_str(), 0700), 0);
    Renaming ctx(dir.File("movie.srt"), 25);
    ctx.next = dir.File("other/clip.srt");
    WriteBytes(ctx.input, kTwoSubtitles);
    ctx.Announce(ConvertSrtToMicroDvd(ctx));
    EXPECT_EQ(ReadBytes(dir.File("other/clip.sub")),
              CrLfLines({"{1}{1}25", "{25}{62}Hello|world", "{75}{100}Bye"}));
    // Neither an output nor a temporary file may stay in the folder of the first input.
    EXPECT_THAT(dir.Entries(), ElementsAre("movie.srt", "other"));
    EXPECT_THAT(ctx.messages, ElementsAre("Completed!"));
}

TEST(ConversionRunTest, InputCutShortDuringTheConversionFailsAndWritesNothing)
{
    // Another program empties the input while the conversion lets events through.
    struct Cutting : RecordingContext
    {
        using RecordingContext::RecordingContext;
        void PumpEvents() override { ::truncate(input.c_str(), 0); }
    };
    TempDir dir;
    Cutting ctx(dir.File("movie.srt"), 25);
    std::string input;
    // At 6 MiB the file is too large to be held whole, so parts of it are still unread when the
    // first events are let through. A small file would already be in memory, and cutting it would
    // have no effect.
    while (input.size() < (6u << 20))
        input += "00:00:01,000 --> 00:00:02,000\nsubtitle\n";
    WriteBytes(ctx.input, input);
    EXPECT_THAT([&] { ConvertSrtToMicroDvd(ctx); },
                ThrowsMessage<ConversionError>(StrEq("Stream read error")));
    // Truncated input must not pass for a short file: the conversion fails, and neither an output
    // nor a temporary file remains.
    EXPECT_THAT(dir.Entries(), ElementsAre("movie.srt"));
    EXPECT_THAT(ctx.messages, IsEmpty());
}

TEST(ConversionRunTest, OutputMadeReadOnlyDuringTheConversionIsLeftAlone)
{
    // Another program takes the write permission away while the conversion runs.
    struct Protecting : RecordingContext
    {
        using RecordingContext::RecordingContext;
        std::string target;
        void PumpEvents() override { ::chmod(target.c_str(), 0444); }
    };
    TempDir dir;
    Protecting ctx(dir.File("movie.srt"), 25);
    ctx.target = dir.File("movie.sub");
    WriteBytes(ctx.input, kTwoSubtitles);
    WriteBytes(dir.File("movie.sub"), "old");
    // The output was writable when the conversion began, so the permission has to be looked at
    // again when the finished file is to take its place. Replacing a file by a rename needs no
    // write permission on the file itself, and the check keeps such a file from being overwritten
    // that way.
    EXPECT_THAT([&] { ConvertSrtToMicroDvd(ctx); },
                ThrowsMessage<ConversionError>(
                    StrEq("Cannot create file " + dir.File("movie.sub") + ": Permission denied")));
    EXPECT_EQ(ReadBytes(dir.File("movie.sub")), "old");
    EXPECT_THAT(dir.Entries(), ElementsAre("movie.srt", "movie.sub"));
}

TEST(ConversionRunTest, OutputThatBecomesAPipeDuringTheConversionIsWrittenInPlace)
{
    // Another program puts a pipe where the output goes, and holds it open to read it.
    struct Piping : RecordingContext
    {
        using RecordingContext::RecordingContext;
        std::string target;
        int pipe = -1;
        void PumpEvents() override
        {
            // Events can be let through several times in one conversion. The pipe is made on the
            // first call, and later calls must leave it in place, or the reader would hold a pipe
            // that nobody writes to.
            if (std::filesystem::is_fifo(target))
                return;
            std::filesystem::remove(target);
            ASSERT_EQ(::mkfifo(target.c_str(), 0600), 0);
            // Opened without blocking, the reading end does not wait for a writer. While it is
            // open, the converter can open the other end without waiting either, which matters
            // because both run in the same thread.
            pipe = ::open(target.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        }
    };
    TempDir dir;
    Piping ctx(dir.File("movie.srt"), 25);
    ctx.target = dir.File("movie.sub");
    WriteBytes(ctx.input, kTwoSubtitles);
    ConvertSrtToMicroDvd(ctx);
    ASSERT_GE(ctx.pipe, 0);
    // The few bytes wait in the pipe.
    char received[256];
    // Nothing reads until the conversion is over, so the output has to fit in the pipe's own
    // buffer. It is 45 bytes, well below that and below the 256 of the array.
    const ssize_t got = ::read(ctx.pipe, received, sizeof received);
    ::close(ctx.pipe);
    ASSERT_GT(got, 0);
    EXPECT_EQ(std::string(received, static_cast<std::size_t>(got)),
              CrLfLines({"{1}{1}25", "{25}{62}Hello|world", "{75}{100}Bye"}));
    // The pipe is still a pipe: the output was written into it, and no regular file was renamed
    // over it.
    EXPECT_TRUE(std::filesystem::is_fifo(ctx.target));
    EXPECT_THAT(dir.Entries(), ElementsAre("movie.srt", "movie.sub"));
}

TEST(ConversionRunTest, FaultOfTheInputIsReportedBeforeAnOutputThatCannotBeCreated)
{
    const struct
    {
        const char* input;
        const char* message;
    } cases[] = {
        {"{1}{2}a\n{x}{2}b\n", "'x' is not a valid integer value"},
        {"{1}{2}a\n{3}{4}b\n", "Cannot create file "},
    };
    for (const auto& row : cases) {
        FileRun run("movie.sub", row.input);
        // A folder with the output's name makes the output impossible in both rows. The first row
        // has a bad frame as well and must report that; the second has no other fault, so it
        // reports the folder.
        ASSERT_EQ(::mkdir(run.dir.File("movie.srt").c_str(), 0700), 0);
        const std::string message =
            row.message + std::string(row.message[0] == 'C'
                                          ? run.dir.File("movie.srt") + ": Is a directory"
                                          : "");
        EXPECT_THAT([&] { ConvertMicroDvdToSrt(run.ctx); },
                    ThrowsMessage<ConversionError>(StrEq(message)));
        EXPECT_THAT(run.dir.Entries(), ElementsAre("movie.srt", "movie.sub"));
    }
}

TEST(ConvertTest, MissingInputDoesNothingInEitherDirection)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("folder.srt").c_str(), 0700), 0);
    for (const std::string& input :
         {std::string(), dir.File("missing.srt"), dir.File("folder.srt")}) {
        for (const Direction direction : {Direction::SrtToSub, Direction::SubToSrt}) {
            RecordingContext ctx(input);
            // A line left from an earlier conversion. It must still be there afterwards, which
            // shows that nothing was loaded and the list was not cleared.
            ctx.source.Append("earlier");
            // The outcome for an input that is not a file must also keep Announce silent, so no
            // message claims that something was completed.
            ctx.Announce(Convert(ctx, direction));
            EXPECT_THAT(ctx.log, IsEmpty()) << input;
            EXPECT_THAT(ctx.messages, IsEmpty()) << input;
            EXPECT_THAT(test::Items(ctx.source), ElementsAre("earlier")) << input;
        }
    }
    EXPECT_THAT(dir.Entries(), ElementsAre("folder.srt"));
}

struct DialectCase
{
    const char* name;
    int timeLines;
    int otherLines;
    SubDialect dialect;
};

// The share of time lines has to be more than a third of the lines: 3 of 9 is exactly a third and
// not enough, 4 of 11 is enough because 12 is more than 11, and 4 of 13 is not because 12 is less
// than 13. Files without any time line, or with nothing else, are the two ends.
const DialectCase kDialectCases[] = {
    {"exactlyAThird", 3, 6, SubDialect::MicroDvd},  {"fourOfEleven", 4, 7, SubDialect::Bracketed},
    {"fourOfThirteen", 4, 9, SubDialect::MicroDvd}, {"none", 0, 5, SubDialect::MicroDvd},
    {"all", 2, 0, SubDialect::Bracketed},
};

class DetectSubDialectTest : public ::testing::TestWithParam<DialectCase>
{
};

TEST_P(DetectSubDialectTest, MoreThanAThirdIsBracketed)
{
    const auto& row = GetParam();
    std::string input;
    // A MicroDVD line first, so that the share alone decides.
    for (int i = 0; i < row.otherLines; ++i)
        input += "{1}{2}x\n";
    // The line is no time in the bracketed form, yet it counts as one: a closing bracket and two
    // colons are enough.
    for (int i = 0; i < row.timeLines; ++i)
        input += "[Music] at 10:30:15\n";
    FileRun run("movie.sub", input);
    EXPECT_EQ(DetectSubDialect(run.ctx), row.dialect);
    // Detection also loads the lines into the list, so their number must be that of the file.
    EXPECT_EQ(run.ctx.source.Count(), static_cast<std::size_t>(row.timeLines + row.otherLines));
}

INSTANTIATE_TEST_SUITE_P(All, DetectSubDialectTest, ::testing::ValuesIn(kDialectCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(DetectSubDialectTest, LongRunsWithoutBracketsAreCountedLineByLine)
{
    // Runs of lines without a bracket are passed over, not split: with every kind of line
    // end among them and the file larger than one piece read, a line counted wrong would
    // tip exactly a third over, or under.
    const char* const ends[] = {"\n", "\r\n", "\r"};
    for (const int extra : {0, 1}) {
        SCOPED_TRACE(extra);
        std::string input;
        int lines = 0;
        int brackets = 0;
        for (int cluster = 0; cluster < 600; ++cluster) {
            // The kind of line end changes with each line. Since every line has text, a lone CR is
            // not followed directly by an LF, and the number of lines stays known.
            for (int i = 0; i < 100; ++i, ++lines)
                input.append("{1}{2}text of a line").append(ends[lines % 3]);
            for (int i = 0; i < 50 + (cluster == 0 ? extra : 0); ++i, ++lines, ++brackets)
                input.append("[Music] at 10:30:15").append(ends[lines % 3]);
        }
        ASSERT_GT(input.size(), CurrentReadSizes().piece);
        FileRun run("movie.sub", input);
        EXPECT_EQ(DetectSubDialect(run.ctx),
                  extra == 0 ? SubDialect::MicroDvd : SubDialect::Bracketed);
        EXPECT_EQ(run.ctx.source.Count(), static_cast<std::size_t>(lines));
        // 600 clusters have 90,000 lines with 30,000 brackets, exactly a third, which gives
        // MicroDVD. One more bracket line makes 30,001 of 90,001, and three times the first is
        // 90,003, two more than the second, which tips the result. The check confirms that the
        // input is this close to the limit.
        EXPECT_EQ(3 * brackets, lines + 2 * extra);
    }
}

TEST(DetectSubDialectTest, LineEndAcrossTheEndOfAPieceIsOneLineEnd)
{
    // Lines of twelve bytes ending in CR LF, after a first line one byte longer each time:
    // one of the twelve files has a CR as the last byte of the first piece read.
    const std::size_t lines = CurrentReadSizes().piece / 12 + 100;
    // The first line has 8 bytes and the shift, so over twelve shifts the CR of the later lines
    // falls on every offset within twelve bytes. Whatever the size of a piece, one of the files
    // has a CR LF split by its end.
    for (std::size_t shift = 0; shift < 12; ++shift) {
        SCOPED_TRACE(shift);
        std::string input = "{1}{2}" + std::string(shift, 'a') + "\r\n";
        for (std::size_t i = 0; i < lines; ++i)
            input += "{1}{2}abcd\r\n";
        FileRun run("movie.sub", input);
        EXPECT_EQ(DetectSubDialect(run.ctx), SubDialect::MicroDvd);
        // A split CR LF taken as two line ends would add an empty line and show up in this count.
        EXPECT_EQ(run.ctx.source.Count(), lines + 1);
    }
}

TEST(ConvertTest, FileWithoutSubtitlesGivesAnEmptyOutputEitherWay)
{
    // An empty file and a file of blank lines. Neither has a subtitle, so not even a rate line is
    // written towards MicroDVD, but the output file is created and the conversion counts as
    // completed.
    for (const std::string input : {"", "\n\r\n \t\n"}) {
        for (const Direction direction : {Direction::SubToSrt, Direction::SrtToSub}) {
            const bool toSub = direction == Direction::SrtToSub;
            FileRun run(toSub ? "movie.srt" : "movie.sub", input);
            run.ctx.Announce(Convert(run.ctx, direction));
            EXPECT_EQ(ReadBytes(run.dir.File(toSub ? "movie.sub" : "movie.srt")), "");
            EXPECT_THAT(run.ctx.messages, ElementsAre("Completed!"));
        }
    }
}

TEST(DetectSubDialectTest, MissingFileIsMicroDvd)
{
    RecordingContext ctx("/no/such/file.sub");
    EXPECT_EQ(DetectSubDialect(ctx), SubDialect::MicroDvd);
}

std::string BracketedFile(int subtitles)
{
    // Five lines of header and four for each subtitle, two of which are times. From ten subtitles
    // on, the seconds have more than two digits, which does no harm because the times are handled
    // as text.
    std::string text = "[INFORMATION]\n[TITLE]Film\n[AUTHOR]Me\n[END INFORMATION]\n\n";
    for (int i = 0; i < subtitles; ++i)
        text +=
            "[00:00:0" + std::to_string(i) + "]\nLine\n[00:00:0" + std::to_string(i + 1) + "]\n\n";
    return text;
}

TEST(DetectSubDialectTest, LetsTheProgressRepaintMeanwhile)
{
    // A host that counts the chances to repaint it is given.
    struct Beating : RecordingContext
    {
        using RecordingContext::RecordingContext;
        // Does nothing but count, since the test needs to know that detection gives the host a
        // chance to repaint and not what the host does with it.
        void Heartbeat() override { ++beats; }
        int beats = 0;
    };
    std::string plain;
    while (plain.size() < 3 * CurrentReadSizes().piece)
        plain += "{1}{2}A line of text\r\n";
    const std::string bracketed = BracketedFile(40000);
    // Files larger than one piece are not read when they are loaded.
    ASSERT_GT(bracketed.size(), CurrentReadSizes().piece);
    // The cast makes both pointers the same type, pointer to const, without which the type of the
    // list could not be deduced. The first file has no brackets and is passed over piece by piece;
    // the second has them and is looked at line by line.
    for (const std::string* input : {&std::as_const(plain), &bracketed}) {
        TempDir dir;
        Beating ctx(dir.File("movie.sub"));
        WriteBytes(ctx.input, *input);
        DetectSubDialect(ctx);
        // Once for each piece read passed over, or every so many lines.
        EXPECT_GE(ctx.beats, 2) << input->size();
    }
}

TEST(ConvertTest, ShortBracketedFileIsReadAsBracketedThoughItsShareIsSmall)
{
    // 4 time lines of 13 lines, too few for the share; its first line is no MicroDVD line.
    FileRun run("movie.sub", BracketedFile(2));
    EXPECT_EQ(DetectSubDialect(run.ctx), SubDialect::Bracketed);
    run.ctx.Announce(Convert(run.ctx, Direction::SubToSrt));
    EXPECT_EQ(run.ctx.count, "2");
    EXPECT_THAT(run.ctx.messages, ElementsAre("Completed!"));
}

TEST(ConvertTest, LongerBracketedFileIsConverted)
{
    // Three subtitles make 5 + 12 = 17 lines with 6 times, and three times 6 is more than 17, so
    // here the share alone is enough. With two subtitles it is not, and the first line has to
    // decide.
    FileRun run("movie.sub", BracketedFile(3));
    run.ctx.Announce(Convert(run.ctx, Direction::SubToSrt));
    EXPECT_EQ(run.ctx.count, "3");
    EXPECT_THAT(run.ctx.messages, ElementsAre("Completed!"));
}

TEST(ConvertTest, SubRipConvertedAsSubStopsAtFirstLine)
{
    FileRun run("movie.srt", kTwoSubtitles);
    EXPECT_THAT([&] { Convert(run.ctx, Direction::SubToSrt); },
                ThrowsMessage<ConversionError>(StrEq("this is a SubRip file, not MicroDVD")));
    // Towards SubRip the output of movie.srt would be movie.srt itself, so the unchanged bytes
    // show that the refusal came before anything was replaced.
    EXPECT_EQ(ReadBytes(run.ctx.input), kTwoSubtitles);
}

TEST(ConvertTest, EmptyFileTowardsSubGivesEmptyOutput)
{
    // The input is already named .sub, so it is replaced by its own empty conversion.
    FileRun run("movie.sub", "");
    run.ctx.Announce(Convert(run.ctx, Direction::SrtToSub));
    EXPECT_EQ(ReadBytes(run.ctx.input), "");
    EXPECT_THAT(run.ctx.messages, ElementsAre("Completed!"));
}

TEST(ConvertTest, ExtensionPlaysNoPartInTheCommand)
{
    FileRun run("notes.txt", "{25}{50}x\n", "25");
    Convert(run.ctx, Direction::SubToSrt);
    EXPECT_EQ(ReadBytes(run.dir.File("notes.srt")),
              CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "x", ""}));
}

/// A file in an 8-bit or multi-byte encoding that detection is to find.
struct SampledCase
{
    const char* name;
    // The extension chooses the direction in this test, through DirectionForPath.
    const char* file;
    /// The encoding it is written in, as detection names it.
    const char* encoding;
    const char* bytes;
    /// The rate its first line declares, if any.
    std::optional<int> declared;
};

// "Где ты был всю ночь?" and "Я не знаю, что сказать тебе." in windows-1251; in CP932, a
// ']' (5D) is the second byte of 'ゾ' (83 5D).
const SampledCase kSampledCases[] = {
    {"windows1251MicroDvd", "movie.sub", "WINDOWS-1251",
     "{1}{1}25\n{10}{20}\xc3\xe4\xe5 \xf2\xfb \xe1\xfb\xeb \xe2\xf1\xfe "
     "\xed\xee\xf7\xfc?\n{30}{40}\xdf \xed\xe5 \xe7\xed\xe0\xfe, \xf7\xf2\xee "
     "\xf1\xea\xe0\xe7\xe0\xf2\xfc \xf2\xe5\xe1\xe5.\n",
     25},
    {"windows1251Bracketed", "movie.sub", "WINDOWS-1251",
     "[00:00:01]\n\xc3\xe4\xe5 \xf2\xfb \xe1\xfb\xeb \xe2\xf1\xfe "
     "\xed\xee\xf7\xfc?\n\n[00:00:03]\n\xdf \xed\xe5 \xe7\xed\xe0\xfe, \xf7\xf2\xee "
     "\xf1\xea\xe0\xe7\xe0\xf2\xfc \xf2\xe5\xe1\xe5.\n\n[00:00:05]\n",
     std::nullopt},
    // Read as its bytes, no line of this file is a time line: each has three ']'.
    {"cp932BracketedWithBracketsWithinItsCharacters", "movie.sub", "CP932",
     "[00:00:01]\x83]\x83]\n\x83]\x83\x93\x83r\x82\xaa\x97\x88\x82\xbd\x82\xbc\n\n"
     "[00:00:03]\x83]\x83]\n\x83]\x83\x93\x83r\x82\xaa\x97\x88\x82\xbd\x82\xbc\n\n",
     std::nullopt},
    {"cp932SubRipDeclaringItsRate", "movie.srt", "CP932",
     "{1}{1}25\n1\n00:00:01,000 --> 00:00:02,000\n\x83]\x83\x93\x83r\x82\xaa\x97\x88\x82\xbd"
     "\x82\xbc\n",
     25},
};

/// What sampling a file and converting it gave.
struct SampledRun
{
    ResolvedReading resolved;
    std::optional<Extended> declared;
    SubDialect dialect = SubDialect::MicroDvd;
    std::string output;
    test::ProgressLog log;
};

class SampleInputTest : public ::testing::TestWithParam<SampledCase>
{
};

TEST_P(SampleInputTest, DetectionGivesWhatNamingTheEncodingFoundGives)
{
    const auto& row = GetParam();
    if (!IsKnownEncoding(row.encoding))
        GTEST_SKIP() << "built without iconv and uchardet";
    const auto run = [&row](const EncodingChoice& choice) {
        TempDir dir;
        RecordingContext ctx(dir.File(row.file));
        WriteBytes(ctx.input, row.bytes);
        const InputSample sample = SampleInput(ctx, choice, DirectionForPath(ctx.input));
        // The reading that was found has to be put into the context before the conversion, which
        // decodes the file according to it.
        ctx.reading = sample.resolved.reading;
        // Sampling may have made reports of its own. Cleared here, the log holds the conversion's
        // reports alone, which must not depend on how the encoding was found.
        ctx.log.clear();
        Convert(ctx, sample);
        const std::string output = ReplaceExtension(
            ctx.input, DirectionForPath(ctx.input) == Direction::SrtToSub ? ".sub" : ".srt");
        return SampledRun{sample.resolved, sample.declaredRate, sample.dialect, ReadBytes(output),
                          ctx.log};
    };
    // Held whole, and read a few bytes at a time.
    for (const std::uint64_t whole : {CurrentReadSizes().wholeUpTo, std::uint64_t{16}}) {
        const ScopedReadSizes sizes({16, whole});
        const SampledRun detected = run({EncodingChoice::Kind::Detect, ""});
        const SampledRun named = run({EncodingChoice::Kind::Named, row.encoding});
        // Detection must find the encoding of the row itself. The comparisons with the named run
        // alone would not show that both were wrong in the same way.
        EXPECT_EQ(detected.resolved.reading, (TextReading{row.encoding, true})) << whole;
        EXPECT_EQ(detected.declared, named.declared) << whole;
        EXPECT_EQ(detected.declared,
                  row.declared ? std::optional<Extended>(*row.declared) : std::nullopt)
            << whole;
        EXPECT_EQ(detected.dialect, named.dialect) << whole;
        EXPECT_EQ(detected.output, named.output) << whole;
        EXPECT_EQ(detected.log, named.log) << whole;
    }
}

INSTANTIATE_TEST_SUITE_P(All, SampleInputTest, ::testing::ValuesIn(kSampledCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SampleInputTest, RefusalComesAfterTheReading)
{
    // A host tells how the text was read before why the file was refused.
    if (!IsKnownEncoding("WINDOWS-1251"))
        GTEST_SKIP() << "built without iconv and uchardet";
    for (const char* name : {"page.srt", "page.sub"}) {
        TempDir dir;
        RecordingContext ctx(dir.File(name));
        WriteBytes(ctx.input, "<!DOCTYPE html>\n<p>\xc3\xe4\xe5 \xf2\xfb \xe1\xfb\xeb \xe2\xf1\xfe "
                              "\xed\xee\xf7\xfc? \xdf \xed\xe5 \xe7\xed\xe0\xfe, \xf7\xf2\xee "
                              "\xf1\xea\xe0\xe7\xe0\xf2\xfc \xf2\xe5\xe1\xe5.</p>\n");
        // Sampling a page of HTML does not throw, although it can already be seen that the file is
        // no subtitle file. The refusal is kept in the sample and thrown by Convert, so the host
        // has the reading in hand before the failure.
        const InputSample sample =
            SampleInput(ctx, {EncodingChoice::Kind::Detect, ""}, DirectionForPath(ctx.input));
        EXPECT_EQ(sample.resolved.reading, (TextReading{"WINDOWS-1251", true})) << name;
        EXPECT_THAT([&] { Convert(ctx, sample); },
                    ThrowsMessage<ConversionError>(StartsWith("this is an HTML page")))
            << name;
    }
}

TEST(DirectionForPathTest, SrtInAnyCaseGoesToSub)
{
    EXPECT_EQ(DirectionForPath("/films/MOVIE.SRT"), Direction::SrtToSub);
    EXPECT_EQ(DirectionForPath("/films/movie.sub"), Direction::SubToSrt);
    // The extension is that of the file's own name. A folder called films.srt does not count, and
    // a name without any extension is taken as MicroDVD.
    EXPECT_EQ(DirectionForPath("/films.srt/movie"), Direction::SubToSrt);
    EXPECT_EQ(DirectionForPath("movie"), Direction::SubToSrt);
}

} // namespace
} // namespace marlune

namespace marlune {
namespace {

// A context whose input goes away once the dialect has been read, as when another program
// deletes or replaces it with a folder in that moment.
struct VanishingInput : test::RecordingContext
{
    using RecordingContext::RecordingContext;
    std::function<void()> vanish;
    // Mutable because InputPath is const in the class it overrides, and counting its calls changes
    // the object.
    mutable int reads = 0;

    std::string InputPath() const override
    {
        // The first call comes from the detection of the dialect, the second from the conversion
        // proper. The file vanishes in between, and the path returned is still the old one.
        if (++reads == 2 && vanish)
            vanish();
        return input;
    }
};

TEST(ConvertTest, InputGoneAfterDetectionWritesNothing)
{
    for (const bool folder : {false, true}) {
        TempDir dir;
        VanishingInput ctx(dir.File("movie.sub"));
        WriteBytes(ctx.input, "{1}{2}a\n");
        ctx.vanish = [&] {
            std::filesystem::remove(ctx.input);
            if (folder)
                std::filesystem::create_directory(ctx.input);
        };
        ctx.Announce(Convert(ctx, Direction::SubToSrt));
        // Ties the test to the moment it is meant for. If the path were asked for more or fewer
        // times, the file would vanish at another step, and the other checks might pass for the
        // wrong reason.
        EXPECT_EQ(ctx.reads, 2);
        EXPECT_THAT(ctx.messages, IsEmpty());
        // Nothing was written: the folder that took the file's place, or nothing at all.
        EXPECT_EQ(dir.Entries(),
                  folder ? std::vector<std::string>{"movie.sub"} : std::vector<std::string>{});
    }
}

TEST(ConvertTest, InputUnreadableAfterDetectionFailsToOpen)
{
    // File permissions do not stop the superuser from reading, so the file would be converted and
    // no failure would come.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    TempDir dir;
    VanishingInput ctx(dir.File("movie.sub"));
    WriteBytes(ctx.input, "{1}{2}a\n");
    // The file still exists but cannot be opened. Unlike a missing input, for which the conversion
    // quietly does nothing, this is an error and is thrown.
    ctx.vanish = [&] { ::chmod(ctx.input.c_str(), 0); };
    EXPECT_THAT([&] { Convert(ctx, Direction::SubToSrt); },
                ThrowsMessage<ConversionError>(StrEq("Cannot open file " + ctx.input)));
    EXPECT_THAT(dir.Entries(), ElementsAre("movie.sub"));
}

TEST(DeclaredFrameRateTest, OnlyARegularFileIsRead)
{
    // A pipe would wait for a writer when opened, and lose its first bytes to the reading.
    TempDir dir;
    const std::string pipe = dir.File("movie.sub");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    // Returns at once, without a rate, because the kind of file is looked at before it is opened.
    // The test would hang here if the pipe were opened for reading in the usual way, as nobody
    // writes to it.
    EXPECT_EQ(DeclaredFrameRate(pipe), std::nullopt);
    const std::string file = dir.File("film.sub");
    WriteBytes(file, "{1}{1}25\r\n{25}{50}Hi\r\n");
    // The same function does find the rate in a regular file, so the empty result for the pipe
    // comes from the kind of file and not from its name.
    EXPECT_EQ(DeclaredFrameRate(file), std::optional<Extended>(25));
}

} // namespace
} // namespace marlune
