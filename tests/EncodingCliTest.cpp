/*
 * Runs the converter program on small subtitle files and checks what a caller of `--encoding`
 * sees: exit status, standard error, and the bytes of the files left behind. A table of cases
 * feeds one parameterised test, which writes the input into a fresh directory, starts the program
 * there and compares the results exactly. Two further tests cover what a row cannot express: a
 * name that is refused before any file is converted, and two files in one call. The tests share
 * only constants, so they can run in any order.
 */
#include "tests/TestSupport.h"
#include "text/TextEncoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlune {
namespace {

using test::CrLfLines;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;

// The UTF-8 byte-order mark. Rows that pass `--encoding` expect it once at the start of a
// non-empty output; the row without the option expects the input's own bytes and no mark, and an
// input of blank lines gives an output of no bytes at all.
const std::string kMark = "\xEF\xBB\xBF";

/// Polish subtitles in windows-1250, enough of them for the detector to know the language.
const std::string kPolishWindows1250 =
    CrLfLines({"1",
               "00:00:01,000 --> 00:00:02,500",
               "Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1, powiedzia\xB3 cicho.",
               "",
               "2",
               "00:00:03,000 --> 00:00:04,500",
               "Nie wiem, czy zd\xB9\xBFymy przed \x9Cwitem.",
               "",
               "3",
               "00:00:05,000 --> 00:00:06,500",
               "Musimy i\x9C\xE6 dalej, bo ju\xBF p\xF3\x9Fno.",
               "",
               "4",
               "00:00:07,000 --> 00:00:08,500",
               "Gdzie s\xB9 wszyscy? Czeka\xB3\x65m godzin\xEA!",
               "",
               "5",
               "00:00:09,000 --> 00:00:10,500",
               "\xAFo\xB3nierze wr\xF3\x63ili do miasta noc\xB9.",
               "",
               "6",
               "00:00:11,000 --> 00:00:12,500",
               "Dzi\xEAkuj\xEA, \xBF\x65 przysz\xB3\x61\x9C.",
               ""});

/// The same subtitles in UTF-8, as MicroDVD lines at 25 frames per second.
const std::string kPolishSub =
    kMark +
    CrLfLines({"{1}{1}25", "{25}{62}Zażółć gęślą jaźń, powiedział cicho.",
               "{75}{112}Nie wiem, czy zdążymy przed świtem.",
               "{125}{162}Musimy iść dalej, bo już późno.",
               "{175}{212}Gdzie są wszyscy? Czekałem godzinę!",
               "{225}{262}Żołnierze wrócili do miasta nocą.", "{275}{312}Dziękuję, że przyszłaś."});

// One run of the program on one file, with everything it should leave behind.
struct EncodingCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    const char* name;
    // A bare file name. Its extension also picks the direction: a .srt input is expected to give a
    // .sub, and the reverse.
    const char* input;
    // A std::string and not a C string, since UTF-16 input holds NUL bytes that would end the text
    // early.
    std::string bytes;
    std::vector<std::string> arguments;
    // 0 for a conversion, with or without warnings, and 1 for a file that could not be converted.
    int status;
    // The whole of standard error, not a fragment; empty means that the run must be silent.
    std::string err;
    // The output's name, and its bytes when the conversion succeeds.
    const char* output;
    // Compared only when `status` is 0. An empty value there is a real expectation: the output
    // exists and has no bytes.
    std::string written;
    // Whether the encodings come from iconv, which a build may leave out.
    bool needsIconv = true;
};

// The rows copy `kMark` and the Polish texts while they are initialised, so those constants must
// stay above the table in this file. Times that fall on half a frame go to the even one: 2.5 s at
// 25 frames per second is 62.5, written as 62. A leading `{1}{1}25` line supplies the rate when
// `--fps` is absent and still counts as a line, which is why the first subtitle after it is
// numbered 2.
const EncodingCase kEncodingCases[] = {
    {"windows1250Named",
     "pl.srt",
     kPolishWindows1250,
     {"--fps", "25", "--encoding", "windows-1250", "pl.srt"},
     0,
     "",
     "pl.sub",
     kPolishSub},
    {"windows1250Detected",
     "pl.srt",
     kPolishWindows1250,
     {"--fps", "25", "--encoding", "auto", "pl.srt"},
     0,
     "marlune-convert: pl.srt: text read as windows-1250\n",
     "pl.sub",
     kPolishSub},
    {"bytesKeptWithoutTheOption",
     "pl.srt",
     kPolishWindows1250,
     {"--fps", "25", "pl.srt"},
     0,
     "",
     "pl.sub",
     CrLfLines({"{1}{1}25",
                "{25}{62}Za\xBF\xF3\xB3\xE6 g\xEA\x9Cl\xB9 ja\x9F\xF1, powiedzia\xB3 cicho.",
                "{75}{112}Nie wiem, czy zd\xB9\xBFymy przed \x9Cwitem.",
                "{125}{162}Musimy i\x9C\xE6 dalej, bo ju\xBF p\xF3\x9Fno.",
                "{175}{212}Gdzie s\xB9 wszyscy? Czeka\xB3\x65m godzin\xEA!",
                "{225}{262}\xAFo\xB3nierze wr\xF3\x63ili do miasta noc\xB9.",
                "{275}{312}Dzi\xEAkuj\xEA, \xBF\x65 przysz\xB3\x61\x9C."}),
     false},
    {"markDecidesOverTheName",
     "marked.sub",
     test::Utf16Text(u"\uFEFF{25}{50}Łódź\r\n"),
     {"--fps", "25", "--encoding", "windows-1250", "marked.sub"},
     0,
     "marlune-convert: marked.sub: warning: the byte-order mark says UTF-16LE: text read as "
     "UTF-16LE, not as windows-1250\n",
     "marked.srt",
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "Łódź", ""})},
    {"markThatAgreesIsNoWarning",
     "marked.sub",
     test::Utf16Text(u"\uFEFF{25}{50}Łódź\r\n"),
     {"--fps", "25", "--encoding", "utf-16", "marked.sub"},
     0,
     "",
     "marked.srt",
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "Łódź", ""})},
    {"asciiUnderAutoIsUtf8WithTheMark",
     "plain.sub",
     "{25}{50}Hello\n",
     {"--fps", "25", "--encoding", "auto", "plain.sub"},
     0,
     "",
     "plain.srt",
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "Hello", ""}),
     false},
    {"utf8UnderAutoSaysNothing",
     "u.sub",
     "{25}{50}Łódź\n",
     {"--fps", "25", "--encoding", "auto", "u.sub"},
     0,
     "",
     "u.srt",
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "Łódź", ""}),
     false},
    {"emptyInputStaysEmpty",
     "empty.sub",
     "\r\n \r\n",
     {"--encoding", "windows-1250", "empty.sub"},
     0,
     "",
     "empty.srt",
     ""},
    // The rate line and the frames are read from the decoded text: GB18030 bytes after a
    // lead byte may be braces (亄 is 81 7B, 亇 81 7D).
    {"gb18030WithItsRateLine",
     "zh.sub",
     "{1}{1}25\n{25}{50}\xC4\xE3\xBA\xC3|\x81\x7B\x81\x7D\n",
     {"--encoding", "GB18030", "zh.sub"},
     0,
     "",
     "zh.srt",
     kMark + CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "你好", "亄亇", ""})},
    // Without a mark, UTF-16 is half NUL bytes: read as named, it is text.
    {"utf16WithoutAMark",
     "wide.sub",
     test::Utf16Text(u"{1}{1}25\r\n{25}{50}Hi\r\n"),
     {"--encoding", "UTF-16LE", "wide.sub"},
     0,
     "",
     "wide.srt",
     kMark + CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "Hi", ""})},
    {"invalidUtf8Counted",
     "bad.sub",
     "{25}{50}caf\xE9 \xFF!\n",
     {"--fps", "25", "--encoding", "UTF-8", "bad.sub"},
     0,
     "marlune-convert: bad.sub: warning: 2 bytes not valid in UTF-8 were replaced\n",
     "bad.srt",
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "caf\uFFFD \uFFFD!", ""}),
     false},
    // FF is no GB18030 byte, and a lead byte at the very end starts a character cut short.
    {"invalidGb18030Counted",
     "bad.sub",
     "{25}{50}\xC4\xE3\xFF\n{75}{100}\xBA",
     {"--fps", "25", "--encoding", "GB18030", "bad.sub"},
     0,
     "marlune-convert: bad.sub: warning: 2 bytes not valid in GB18030 were replaced\n",
     "bad.srt",
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "你\uFFFD", "", "2",
                        "00:00:03,000 --> 00:00:04,000", "\uFFFD", ""})},
    {"oneInvalidByte",
     "one.sub",
     "{25}{50}\xFF\n",
     {"--fps", "25", "--encoding", "UTF-8", "one.sub"},
     0,
     "marlune-convert: one.sub: warning: 1 byte not valid in UTF-8 was replaced\n",
     "one.srt",
     kMark + CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "\uFFFD", ""}),
     false},
    {"detectionWithoutAnAnswerFails",
     "noise.srt",
     "1\n00:00:01,000 --> 00:00:02,000\n\x81\x8D\x8F\x90\x9D\n",
     {"--encoding", "auto", "noise.srt"},
     1,
     "marlune-convert: noise.srt: cannot tell which encoding the text is in; please name it\n",
     "noise.sub",
     ""},
};

// Holds no state: each test makes its own directory. The plain tests below use the same suite name
// without this fixture, as the instantiated suite is registered with the prefix `All/`.
class EncodingCliTest : public ::testing::TestWithParam<EncodingCase>
{
};

TEST_P(EncodingCliTest, ReadsTheTextAsAskedAndSaysHow)
{
    const EncodingCase& row = GetParam();
    // One iconv encoding stands for them all as a probe of the build. Rows that need only UTF-8 or
    // unchanged bytes run either way.
    if (row.needsIconv && !IsKnownEncoding("windows-1250"))
        GTEST_SKIP() << "this build reads no encoding but UTF-8";
    TempDir dir;
    WriteBytes(dir.File(row.input), row.bytes);
    // A failure leaves an earlier output as it was.
    WriteBytes(dir.File(row.output), "old");
    // The arguments name files without a directory, so the program has to run inside `dir`; its
    // messages then show the same short names.
    const test::ProgramResult result = test::RunProgram(MARLUNE_CONVERT, dir, row.arguments);
    EXPECT_EQ(result.status, row.status);
    EXPECT_EQ(result.err, row.err);
    // The output held "old" before the run, so success must replace it entirely, even with
    // nothing, and failure must leave those three bytes.
    EXPECT_EQ(ReadBytes(dir.File(row.output)), row.status == 0 ? row.written : "old");
    EXPECT_EQ(ReadBytes(dir.File(row.input)), row.bytes);
}

// Gives names such as `All/EncodingCliTest.ReadsTheTextAsAskedAndSaysHow/oneInvalidByte`, by which
// a single row can be filtered.
INSTANTIATE_TEST_SUITE_P(All, EncodingCliTest, ::testing::ValuesIn(kEncodingCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(EncodingCliTest, UnknownNameIsAUsageError)
{
    TempDir dir;
    // A well-formed file, so that only the option can be the cause of the failure.
    WriteBytes(dir.File("a.srt"), "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    const test::ProgramResult result =
        test::RunProgram(MARLUNE_CONVERT, dir, {"--encoding", "no-such-encoding", "a.srt"});
    // A usage error is 2, apart from the 1 of a file whose encoding cannot be detected.
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, HasSubstr("--encoding takes auto or an encoding 'iconv -l' lists, "
                                      "not 'no-such-encoding'"));
    // No a.sub may appear, not even an empty one.
    EXPECT_THAT(dir.Entries(), ElementsAre("a.srt"));
}

TEST(EncodingCliTest, EachFileOfACallIsDetectedApart)
{
    if (!IsKnownEncoding("windows-1250"))
        GTEST_SKIP() << "this build reads no encoding but UTF-8";
    TempDir dir;
    // The windows-1250 file comes first in the call: if its answer carried over to the next file,
    // the UTF-8 bytes of "Łódź" would be decoded as windows-1250 and come out garbled in u.sub.
    WriteBytes(dir.File("pl.srt"), kPolishWindows1250);
    WriteBytes(dir.File("u.srt"), "1\n00:00:01,000 --> 00:00:02,000\nŁódź\n");
    const test::ProgramResult result = test::RunProgram(
        MARLUNE_CONVERT, dir, {"--fps", "25", "--encoding", "auto", "pl.srt", "u.srt"});
    EXPECT_EQ(result.status, 0);
    // Exactly one message, for the file whose encoding had to be guessed; the UTF-8 file adds
    // none.
    EXPECT_EQ(result.err, "marlune-convert: pl.srt: text read as windows-1250\n");
    EXPECT_EQ(ReadBytes(dir.File("pl.sub")), kPolishSub);
    // The times of 1 s and 2 s become frames 25 and 50, and the input's bare line feeds come out
    // as CR LF.
    EXPECT_EQ(ReadBytes(dir.File("u.sub")), kMark + CrLfLines({"{1}{1}25", "{25}{50}Łódź"}));
}

} // namespace
} // namespace marlune
