/*
 * Runs the built marlune-convert program as a child process and checks what a user of the shell
 * would see: exit status, standard output, standard error and the bytes of the files left behind.
 * The tests here create their files in a fresh temporary folder, pass names relative to it, and go
 * through RunConvert, except for the kill test, which forks by itself so that it can end the child
 * midway. Tables of rows drive the tests of declared rates, of the rate option and of usage
 * errors. The later tests put the program under strain, with a file size limit, a full file
 * system, kills at spread-out moments and a real desktop opener, and several of them depend on the
 * output having the input's own name.
 */
#include "tests/TestSupport.h"
#include "text/Text.h"
#include "text/TextEncoding.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::CrLfLines;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::StartsWith;

using Result = test::ProgramResult;

/// Runs marlune-convert with `arguments` in `folder`; `prepare` runs in the child first.
Result RunConvert(const TempDir& folder, const std::vector<std::string>& arguments,
                  const std::function<void()>& prepare = {},
                  const std::vector<std::string>& environment = {})
{
    return test::RunProgram(MARLUNE_CONVERT, folder, arguments, prepare, environment);
}

// At 25 frames per second 10 s is frame 250 and 20 s is frame 500, so this text and the next
// describe the same subtitle. Tests that pass another rate, or none, must not compare against
// these frames.
const std::string kSrt = CrLfLines({"1", "00:00:10,000 --> 00:00:20,000", "Hello", ""});
const std::string kSub = CrLfLines({"{250}{500}Hello"});
// What kSrt converts to at 25 fps: the rate line first.
const std::string kSubAt25 = CrLfLines({"{1}{1}25", "{250}{500}Hello"});

// The upper-case c.SRT shows that the extension is compared without regard to case, while the
// output still gets a lower-case .sub. Nothing is printed on success unless -v is given.
TEST(CommandLineTest, ConvertsEachFileByItsExtensionAndStaysSilent)
{
    TempDir dir;
    WriteBytes(dir.File("a.srt"), kSrt);
    WriteBytes(dir.File("b.sub"), kSub);
    WriteBytes(dir.File("c.SRT"), kSrt);
    const Result result = RunConvert(dir, {"--fps", "25", "a.srt", "b.sub", "c.SRT"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(result.err, "");
    EXPECT_EQ(ReadBytes(dir.File("a.sub")), kSubAt25);
    EXPECT_EQ(ReadBytes(dir.File("c.sub")), kSubAt25);
    EXPECT_EQ(ReadBytes(dir.File("b.srt")),
              CrLfLines({"1", "00:00:10,000 --> 00:00:20,000", "Hello", ""}));
}

TEST(CommandLineTest, FailureInTheMiddleDoesNotStopTheRest)
{
    TempDir dir;
    WriteBytes(dir.File("a.srt"), kSrt);
    WriteBytes(dir.File("bad.sub"), "{1}{2}ok\n{x}{2}no\n");
    WriteBytes(dir.File("empty.sub"), "");
    WriteBytes(dir.File("d.sub"), kSub);
    ::mkdir(dir.File("folder.sub").c_str(), 0700);
    const Result result = RunConvert(
        dir, {"-v", "a.srt", "bad.sub", "missing.srt", "empty.sub", "folder.sub", "d.sub"});
    // One failed file is enough for status 1, even though the files after it were converted.
    // Status 2 is for a command line that could not be understood.
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "marlune-convert: bad.sub:2: 'x' is not a valid integer value\n"
                          "marlune-convert: missing.srt: no such file\n"
                          "marlune-convert: folder.sub: is a directory\n");
    // An empty file converts to an empty file.
    EXPECT_EQ(result.out, "a.srt -> a.sub\nrate 23.976 fps, the default\n"
                          "empty.sub -> empty.srt\nrate 23.976 fps, the default\n"
                          "d.sub -> d.srt\nrate 23.976 fps, the default\n");
    // The inputs that failed have no output beside them: there is no bad.srt, no missing.sub and
    // no folder.srt. The listing also catches a temporary file left behind.
    EXPECT_THAT(dir.Entries(), ElementsAre("a.srt", "a.sub", "bad.sub", "d.srt", "d.sub",
                                           "empty.srt", "empty.sub", "folder.sub"));
}

TEST(CommandLineTest, NamesTheLineAtFaultAsEditorsExpect)
{
    TempDir dir;
    // CR LF, LF, a lone CR and LF CR each end lines; the mark shifts nothing.
    WriteBytes(dir.File("ends.sub"),
               "\xef\xbb\xbf{1}{2}a\r\n{3}{4}b\n{5}{6}c\r{7}{8}d\n\r{y}{9}e\n");
    WriteBytes(dir.File("utf16.sub"), test::Utf16Text(u"\uFEFF{1}{2}a\r\n\r\n{1}{z}b\r\n"));
    const struct
    {
        const char* arguments[3];
        const char* err;
    } cases[] = {
        {{"--fps", "25", "ends.sub"},
         "marlune-convert: ends.sub:6: 'y' is not a valid integer value\n"},
        {{"--fps", "25", "utf16.sub"},
         "marlune-convert: utf16.sub:3: 'z' is not a valid integer value\n"},
    };
    for (const auto& row : cases) {
        const Result result = RunConvert(
            dir, std::vector<std::string>(std::begin(row.arguments), std::end(row.arguments)));
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.err, row.err);
    }
    // A time beyond every frame the arithmetic can hold fails on its own line too.
    WriteBytes(dir.File("far.srt"), "1\n999999999:00:00,000 --> 999999999:00:01,000\nA\n");
    const Result far = RunConvert(dir, {"--fps", "999999999999999999", "far.srt"});
    EXPECT_EQ(far.status, 1);
    EXPECT_EQ(far.err, "marlune-convert: far.srt:2: Invalid floating point operation\n");
    // Three failed runs have left just the three inputs, so a failure on a late line does not
    // leave the lines converted before it.
    EXPECT_THAT(dir.Entries(), ElementsAre("ends.sub", "far.srt", "utf16.sub"));
}

struct DeclaredRateCase
{
    // Becomes the last part of the test's name, so it must be unique within the table and made of
    // letters and digits alone, as GoogleTest requires.
    const char* name;
    std::string input;
    // A row that passes --to must put it first, because the test looks at the second argument to
    // learn which output file to read.
    std::vector<std::string> arguments;
    std::string output;
};

// The rows differ in whether the first line counts as a rate. If it does, it is left out of the
// output but still takes number 1, so the text that follows is number 2. At 25 fps frames 25 and
// 50 are 1 s and 2 s. If it does not, the default 23.976 applies and the same frames give 25 /
// 23.976 = 1.043 s and 2.085 s. The page limit counts the entire first line: {1}{1}25 is 8 bytes,
// so 4088 blanks make 4096 and still declare a rate, while 4089 do not.
const DeclaredRateCase kDeclaredRateCases[] = {
    {"declaredRateWithoutFps",
     "{1}{1}25\r\n{25}{50}Hi\r\n",
     {"film.sub"},
     CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "Hi", ""})},
    {"fpsWins",
     "{1}{1}25\r\n{25}{50}Hi\r\n",
     {"--fps", "50", "film.sub"},
     CrLfLines({"2", "00:00:00,500 --> 00:00:01,000", "Hi", ""})},
    {"commaAndBlanks",
     "{1}{1} 29,97 \t\n{2997}{5994}Hi\n",
     {"film.sub"},
     CrLfLines({"2", "00:01:40,000 --> 00:03:20,000", "Hi", ""})},
    {"afterTheMark",
     "\xef\xbb\xbf{1}{1}25\n{25}{50}Hi\n",
     {"film.sub"},
     "\xef\xbb\xbf" + CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "Hi", ""})},
    {"utf32LowByteFirst",
     test::Utf32Text(U"\uFEFF{1}{1}25\r\n{25}{50}Hi\r\n"),
     {"film.sub"},
     "\xef\xbb\xbf" + CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "Hi", ""})},
    {"utf32HighByteFirst",
     test::Utf32Text(U"\uFEFF{1}{1}25\n{25}{50}Hi\n", true),
     {"film.sub"},
     "\xef\xbb\xbf" + CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "Hi", ""})},
    // Kept as text, the rate line is a subtitle of one frame.
    {"keepCodesConvertsTheRateLine",
     "{1}{1}25\r\n{25}{50}Hi\r\n",
     {"--keep-codes", "film.sub"},
     CrLfLines({"1", "00:00:00,040 --> 00:00:00,040", "25", "", "2",
                "00:00:01,000 --> 00:00:02,000", "Hi", ""})},
    {"notFirstLineIsNoDeclaration",
     "{25}{50}Hi\n{1}{1}25\n",
     {"film.sub"},
     CrLfLines({"1", "00:00:01,043 --> 00:00:02,085", "Hi", "", "2",
                "00:00:00,042 --> 00:00:00,042", "25", ""})},
    {"moreThanARateIsNoDeclaration",
     "{1}{1}25 fps\n{25}{50}Hi\n",
     {"film.sub"},
     CrLfLines({"1", "00:00:00,042 --> 00:00:00,042", "25 fps", "", "2",
                "00:00:01,043 --> 00:00:02,085", "Hi", ""})},
    {"declaredAtFrameZero",
     "{0}{0}25.0\r\n{25}{50}Hi\r\n",
     {"film.sub"},
     CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "Hi", ""})},
    {"fpsWinsOverFrameZero",
     "{0}{0}25.0\r\n{25}{50}Hi\r\n",
     {"--fps", "50", "film.sub"},
     CrLfLines({"2", "00:00:00,500 --> 00:00:01,000", "Hi", ""})},
    {"framesZeroAndOneIsNoDeclaration",
     "{0}{1}25\n{25}{50}Hi\n",
     {"film.sub"},
     CrLfLines({"1", "00:00:00,000 --> 00:00:00,042", "25", "", "2",
                "00:00:01,043 --> 00:00:02,085", "Hi", ""})},
    // Blanks around the rate up to a page; a longer first line declares nothing.
    {"blanksUpToAPage",
     "{1}{1}25" + std::string(4088, ' ') + "\n{25}{50}Hi\n",
     {"film.sub"},
     CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "Hi", ""})},
    {"blanksPastAPage",
     "{1}{1}25" + std::string(4089, ' ') + "\n{25}{50}Hi\n",
     {"film.sub"},
     CrLfLines({"1", "00:00:00,042 --> 00:00:00,042", "25", "", "2",
                "00:00:01,043 --> 00:00:02,085", "Hi", ""})},
    {"blankBeforeBraceIsNoDeclaration",
     " {1}{1}25\n00:00:01,000 --> 00:00:02,000\nHi\n",
     {"--to", "sub", "film.sub"},
     CrLfLines({"{1}{1}23.976", "{0}{0}{1}{1}25", "{24}{48}Hi"})},
};

class DeclaredRateTest : public ::testing::TestWithParam<DeclaredRateCase>
{
};

TEST_P(DeclaredRateTest, ConvertsAtTheRateTheFileDeclares)
{
    const auto& row = GetParam();
    TempDir dir;
    WriteBytes(dir.File("film.sub"), row.input);
    const Result result = RunConvert(dir, row.arguments);
    ASSERT_EQ(result.status, 0) << result.err;
    // The size is checked first because most rows have a single argument. With --to sub the output
    // is film.sub itself, so the file read back is the replaced input.
    const bool toSub = row.arguments.size() > 1 && row.arguments[1] == "sub";
    EXPECT_EQ(ReadBytes(dir.File(toSub ? "film.sub" : "film.srt")), row.output);
}

// The generator names each test after its row instead of its index, so a failure points straight
// at the row and stays the same when rows are inserted.
INSTANTIATE_TEST_SUITE_P(All, DeclaredRateTest, ::testing::ValuesIn(kDeclaredRateCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CommandLineTest, WebVttIsWrittenAsUtf8WithoutAMark)
{
    // Polish in windows-1250, and UTF-8 with its mark: without --encoding, WebVTT still gets
    // UTF-8, and never a mark; --encoding names what the text is read from.
    const std::string polish =
        std::string("1\r\n00:00:01,000 --> 00:00:02,000\r\n") +
        "Za\xbf\xf3\xb3\xe6 g\xea\x9cl\xb9 ja\x9f\xf1, a \x9f"
        "d\x9f"
        "b\xb3o \xbfyta ro\x9cnie w\x9cr\xf3"
        "d \xb3\xb9k.\x0d\x0aP\xf3\x9fniej wr\xf3\xe6my do \x9cwi\xb9tecznych \xbfycze\xf1." +
        "\r\n";
    TempDir dir;
    WriteBytes(dir.File("pl.srt"), polish);
    // The input's mark must be gone from the output, and the times must have a point in place of
    // SubRip's comma. This half needs no decoder for other encodings, so it is checked before the
    // test may be skipped.
    WriteBytes(dir.File("marked.srt"), "\xef\xbb\xbf" + kSrt);
    // The byte B9 is the letter ą in windows-1250, which is C4 85 in UTF-8. Those two bytes, alone
    // on their line, are what the last check looks for.
    WriteBytes(dir.File("named.srt"), "1\n00:00:01,000 --> 00:00:02,000\n\xb9\n");
    ASSERT_EQ(RunConvert(dir, {"--to", "vtt", "marked.srt"}).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("marked.vtt")),
              CrLfLines({"WEBVTT", "", "00:00:10.000 --> 00:00:20.000", "Hello", ""}));
    if (!IsKnownEncoding("windows-1250"))
        GTEST_SKIP() << "this build reads no encoding but UTF-8";
    ASSERT_EQ(RunConvert(dir, {"--to", "vtt", "pl.srt"}).status, 0);
    // The first letters of the Polish text, Zażółć: the four single bytes BF F3 B3 E6 have each
    // become two bytes of UTF-8.
    EXPECT_THAT(ReadBytes(dir.File("pl.vtt")), HasSubstr("Za\xc5\xbc\xc3\xb3\xc5\x82\xc4\x87"));
    ASSERT_EQ(RunConvert(dir, {"--to", "vtt", "--encoding", "windows-1250", "named.srt"}).status,
              0);
    EXPECT_THAT(ReadBytes(dir.File("named.vtt")), HasSubstr("\r\n\xc4\x85\r\n"));
}

TEST(CommandLineTest, EachFileGetsTheRateItDeclares)
{
    TempDir dir;
    WriteBytes(dir.File("pal.sub"), "{1}{1}25\n{25}{50}Hi\n");
    WriteBytes(dir.File("plain.sub"), "{24}{48}Hi\n");
    // The rate line stands before the first time line, so it is text without a time and comes out
    // at frames 0 and 0, after the rate line that the converter writes itself. The declared 30 fps
    // also sets the frames: 1 s to 2 s gives 30 to 60.
    WriteBytes(dir.File("ntsc.srt"), "{1}{1}30\n1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    ASSERT_EQ(RunConvert(dir, {"pal.sub", "plain.sub", "ntsc.srt"}).status, 0);
    EXPECT_THAT(ReadBytes(dir.File("pal.srt")), HasSubstr("00:00:01,000 --> 00:00:02,000"));
    EXPECT_THAT(ReadBytes(dir.File("plain.srt")), HasSubstr("00:00:01,001 --> 00:00:02,002"));
    // SubRip to MicroDVD too: the line itself is text like any other.
    EXPECT_EQ(ReadBytes(dir.File("ntsc.sub")),
              CrLfLines({"{1}{1}30", "{0}{0}{1}{1}30", "{30}{60}Hi"}));
}

// The contents contradict the names on purpose: a .txt file holds SubRip and a .srt file holds
// MicroDVD. Between them the two runs cover both ways to give a value, as a separate argument and
// after an equals sign.
TEST(CommandLineTest, DirectionOptionOverridesTheExtension)
{
    TempDir dir;
    WriteBytes(dir.File("notes.txt"), kSrt);
    WriteBytes(dir.File("film.srt"), kSub);
    EXPECT_EQ(RunConvert(dir, {"--to", "sub", "--fps=25", "notes.txt"}).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("notes.sub")), kSubAt25);
    // A MicroDVD file named .srt is replaced by its own conversion.
    EXPECT_EQ(RunConvert(dir, {"--to=srt", "--fps", "25", "film.srt"}).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("film.srt")),
              CrLfLines({"1", "00:00:10,000 --> 00:00:20,000", "Hello", ""}));
}

struct RateCase
{
    const char* name;
    // Null means that --fps is not passed, which tests the default rate.
    const char* rate;
    /// The rate line, which writes the rate with a point and no more decimals than it has.
    const char* rateLine;
    // The subtitle of kSrt, 10 s to 20 s, as a MicroDVD line at this rate.
    const char* frames;
};

// Frames are seconds times the rate, rounded to the nearest: at 23.976 they are 239.76 and 479.52,
// so 240 and 480; at 29.97 they are 299.7 and 599.4, so 300 and 599; at 59.94 they are 599.4 and
// 1198.8, so 599 and 1199. The rate may be written with a comma or a point, and 24,000 loses its
// zeros in the rate line.
const RateCase kRateCases[] = {
    {"defaultIs23976", nullptr, "{1}{1}23.976", "{240}{480}Hello"},
    {"listText", "23,976", "{1}{1}23.976", "{240}{480}Hello"},
    {"pointText", "23.976", "{1}{1}23.976", "{240}{480}Hello"},
    {"twentyFour", "24,000", "{1}{1}24", "{240}{480}Hello"},
    {"ntsc", "29.97", "{1}{1}29.97", "{300}{599}Hello"},
    {"thirty", "30", "{1}{1}30", "{300}{600}Hello"},
    {"fifty", "50", "{1}{1}50", "{500}{1000}Hello"},
    {"sixtyNtsc", "59,94", "{1}{1}59.94", "{599}{1199}Hello"},
};

class FrameRateOptionTest : public ::testing::TestWithParam<RateCase>
{
};

TEST_P(FrameRateOptionTest, GivesTheFrames)
{
    const auto& row = GetParam();
    TempDir dir;
    WriteBytes(dir.File("a.srt"), kSrt);
    std::vector<std::string> arguments{"a.srt"};
    if (row.rate != nullptr)
        arguments = {"--fps", row.rate, "a.srt"};
    ASSERT_EQ(RunConvert(dir, arguments).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("a.sub")), CrLfLines({row.rateLine, row.frames}));
    // Kept as text, the output has no rate line.
    arguments.insert(arguments.begin(), "--keep-codes");
    // The second run replaces the a.sub of the first, so the check after it sees the new file. The
    // option went in at the front, which keeps --fps and its value next to each other.
    ASSERT_EQ(RunConvert(dir, arguments).status, 0);
    EXPECT_EQ(ReadBytes(dir.File("a.sub")), CrLfLines({row.frames}));
}

INSTANTIATE_TEST_SUITE_P(All, FrameRateOptionTest, ::testing::ValuesIn(kRateCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct UsageCase
{
    const char* name;
    std::vector<std::string> arguments;
    // The start of the message, after the program's name and colon. The usage text that follows it
    // is checked apart.
    const char* problem;
};

// Except in the first row, a.srt is named and does exist, so the refusal has to come from reading
// the options and not from the file. In the row without a value --to stands last, where no
// argument is left for it to take.
const UsageCase kUsageCases[] = {
    {"noFile", {}, "no file to convert"},
    {"badDirection", {"--to", "avi", "a.srt"}, "--to takes sub, srt or vtt, not 'avi'"},
    {"directionWithoutValue", {"a.srt", "--to"}, "--to needs a value"},
    {"zeroRate", {"--fps", "0", "a.srt"}, "--fps takes a positive decimal number"},
    {"negativeRate", {"--fps=-25", "a.srt"}, "--fps takes a positive decimal number"},
    {"wordRate", {"--fps", "pal", "a.srt"}, "--fps takes a positive decimal number"},
    {"unknownOption", {"--frobnicate", "a.srt"}, "unknown option '--frobnicate'"},
    {"valueOnFlag", {"--open=yes", "a.srt"}, "--open takes no value"},
};

class UsageErrorTest : public ::testing::TestWithParam<UsageCase>
{
};

TEST_P(UsageErrorTest, ExitsTwoWithUsage)
{
    const auto& row = GetParam();
    TempDir dir;
    WriteBytes(dir.File("a.srt"), kSrt);
    const Result result = RunConvert(dir, row.arguments);
    EXPECT_EQ(result.status, 2);
    EXPECT_THAT(result.err, StartsWith(std::string("marlune-convert: ") + row.problem));
    EXPECT_THAT(result.err, HasSubstr("Usage: marlune-convert [--to sub|srt|vtt]"));
    EXPECT_EQ(result.out, "");
    // No a.sub appeared: a mistake in the options stops the program before it converts the files
    // that were named correctly.
    EXPECT_THAT(dir.Entries(), ElementsAre("a.srt"));
}

INSTANTIATE_TEST_SUITE_P(All, UsageErrorTest, ::testing::ValuesIn(kUsageCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CommandLineTest, VersionAndHelp)
{
    TempDir dir;
    // Asked for, version and help go to standard output with status 0. After a usage error the
    // usage text goes to standard error with status 2.
    const Result version = RunConvert(dir, {"--version"});
    EXPECT_EQ(version.status, 0);
    EXPECT_EQ(version.out, "marlune-convert 3.0.6.31\n");
    const Result help = RunConvert(dir, {"--help"});
    EXPECT_EQ(help.status, 0);
    EXPECT_THAT(help.out, StartsWith("Usage: marlune-convert"));
    EXPECT_THAT(help.out, HasSubstr("--fps RATE"));
}

TEST(CommandLineTest, DoubleDashEndsOptions)
{
    TempDir dir;
    WriteBytes(dir.File("-v.srt"), kSrt);
    // Without the double dash the name -v.srt would be read as an option because of its first
    // character. The empty output also shows that it did not switch on the -v reports.
    const Result result = RunConvert(dir, {"--fps", "25", "--", "-v.srt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "");
    EXPECT_EQ(ReadBytes(dir.File("-v.sub")), kSubAt25);
}

/// A SubRip file of `count` subtitles, and a MicroDVD file far larger once converted.
std::string ManySubtitles(int count)
{
    std::string text;
    for (int i = 0; i < count; ++i)
        text += "{" + std::to_string(i * 50) + "}{" + std::to_string(i * 50 + 40) + "}Line " +
                std::to_string(i) + "|second line\r\n";
    return text;
}

void LimitFileSize(rlim_t bytes)
{
    // By default the signal for exceeding the limit would kill the converter. Ignored, it lets the
    // write fail with an error that the program can report. An ignored signal and a resource limit
    // both survive exec, so setting them in the child before the program starts is enough.
    std::signal(SIGXFSZ, SIG_IGN);
    const rlimit limit{bytes, bytes};
    ::setrlimit(RLIMIT_FSIZE, &limit);
}

// The output name is the input's own: a disk that fills up while it is replaced must leave
// the input as it was, and no temporary file behind.
TEST(FullDiskTest, FileSizeLimitLeavesTheInputWhole)
{
    TempDir dir;
    // A subtitle takes about 60 bytes as SubRip, so 400 make some 24,000, past the limit of 16,384
    // set below. The limit applies to the child alone, and the test itself writes the input
    // without it.
    const std::string input = ManySubtitles(400);
    WriteBytes(dir.File("film.srt"), input);
    const Result result =
        RunConvert(dir, {"--to", "srt", "film.srt"}, [] { LimitFileSize(16384); });
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err, "marlune-convert: film.srt: Stream write error: File too large\n");
    EXPECT_EQ(ReadBytes(dir.File("film.srt")), input);
    EXPECT_THAT(dir.Entries(), ElementsAre("film.srt"));
}

TEST(FullDiskTest, FullFileSystemLeavesTheInputWhole)
{
    TempDir dir;
    const std::string mountPoint = dir.File("small");
    ::mkdir(mountPoint.c_str(), 0700);
    // The user is checked first, so the mount is tried by the superuser alone. If the mount is
    // refused even then, as in some containers, the test is skipped as well.
    if (::geteuid() != 0 || ::mount("tmpfs", mountPoint.c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "mounting a small tmpfs needs the superuser";
    // The input takes about 32,000 bytes and its conversion about 54,000. The first fits on the
    // 65,536 byte disk, but both together do not, so the space runs out while the old file is
    // still there.
    const std::string input = ManySubtitles(900);
    ASSERT_LT(input.size(), 64u * 1024);
    WriteBytes(mountPoint + "/film.srt", input);
    const Result result = RunConvert(dir, {"--to", "srt", "small/film.srt"});
    // What is left on the small disk is read before the unmount, since its files are out of reach
    // afterwards. The checks come after the unmount, so that a failed one does not leave the disk
    // mounted.
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(mountPoint))
        left.push_back(entry.path().filename().string());
    const std::string kept = ReadBytes(mountPoint + "/film.srt");
    ::umount(mountPoint.c_str());
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.err,
              "marlune-convert: small/film.srt: Stream write error: No space left on device\n");
    EXPECT_EQ(kept, input);
    EXPECT_THAT(left, ElementsAre("film.srt"));
}

// A kill at any moment of a conversion that replaces its own input leaves either the old
// file or the new one, never a mix, and at most a hidden temporary that names us.
TEST(KillTest, AnyMomentLeavesTheOldFileOrTheNew)
{
    TempDir dir;
    const std::string input = ManySubtitles(60000);
    WriteBytes(dir.File("film.srt"), input);
    const auto started = std::chrono::steady_clock::now();
    // One undisturbed run gives both the time a conversion takes here and the bytes of the
    // finished file, against which the killed runs are compared.
    ASSERT_EQ(RunConvert(dir, {"--to", "srt", "film.srt"}).status, 0);
    const auto took = std::chrono::duration_cast<std::chrono::microseconds>(
        std::chrono::steady_clock::now() - started);
    const std::string converted = ReadBytes(dir.File("film.srt"));
    // If the two files were equal, the loop could not tell an old file from a new one.
    ASSERT_NE(converted, input);

    // Twenty kills spread over twice the conversion's own time, however fast this build and
    // machine are.
    int old = 0;
    int replaced = 0;
    for (int step = 0; step < 20; ++step) {
        // Step 0 kills at once, step 10 after the time measured above and step 19 after 1.9 times
        // that. Multiplying before dividing keeps the fraction that whole microseconds would lose.
        const auto delay = took * step / 10;
        // The step before may have let the conversion finish, so the original input is put back
        // before the next child starts.
        WriteBytes(dir.File("film.srt"), input);
        const pid_t child = ::fork();
        // The child leaves through _exit, which skips the exit handlers and buffered output it has
        // copied from the test program. The line after ExecProgram is reached if the program could
        // not be started.
        if (child == 0) {
            if (::chdir(dir.Path().c_str()) != 0)
                ::_exit(126);
            test::ExecProgram(MARLUNE_CONVERT, {"--to", "srt", "film.srt"});
            ::_exit(127);
        }
        ::usleep(static_cast<useconds_t>(delay.count()));
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);

        // The file is read after waitpid has returned, so the child is gone and cannot still be
        // writing. A child that had already finished stays a zombie until that wait, so the kill
        // cannot hit another process that got the same number.
        const std::string now = ReadBytes(dir.File("film.srt"));
        EXPECT_TRUE(now == input || now == converted)
            << "mixed file after " << delay.count() << " us";
        (now == input ? old : replaced) += 1;
        for (const std::string& name : dir.Entries()) {
            if (name == "film.srt")
                continue;
            // The leading dot hides the temporary file, and the six characters at its end are
            // different from run to run. A leftover under another name fails here.
            EXPECT_THAT(name, ::testing::MatchesRegex("\\.film\\.srt\\.marlune-......"))
                << "after " << delay.count() << " us";
            // Removed so that the next step sees just what its own kill left.
            std::filesystem::remove(dir.Path() / name);
        }
    }
    // Some kills landed before the new file was in place; those after it left the new one.
    EXPECT_GT(old, 0);
    EXPECT_EQ(old + replaced, 20);
}

// The real xdg-open, with a desktop entry of our own as the default for plain text, so
// the request can be seen arriving.
TEST(OpenOptionTest, HandsTheOutputToTheDesktop)
{
    if (::access("/usr/bin/xdg-open", X_OK) != 0)
        GTEST_SKIP() << "xdg-open (xdg-utils) is not installed";
    TempDir dir;
    TempDir home;
    const std::string record = home.File("opened");
    std::filesystem::create_directories(home.Path() / "data" / "applications");
    std::filesystem::create_directories(home.Path() / "config");
    // The script stands in for an application and writes its first argument to the record. It uses
    // printf without a line end, so the record can be compared with the path byte for byte.
    WriteBytes(home.File("record"), "#!/bin/sh\nprintf '%s' \"$1\" > '" + record + "'\n");
    ::chmod(home.File("record").c_str(), 0755);
    WriteBytes(home.File("data/applications/marlune-test-record.desktop"),
               "[Desktop Entry]\nType=Application\nName=Record\nExec=" + home.File("record") +
                   " %f\nMimeType=text/plain;\n");
    WriteBytes(home.File("config/mimeapps.list"),
               "[Default Applications]\ntext/plain=marlune-test-record.desktop\n");
    // The blank in the name shows whether the path arrives as one argument or is split on the way.
    WriteBytes(dir.File("a b.srt"), kSrt);
    // The variables point xdg-open at the folders made above instead of the user's own, so the
    // result does not depend on the desktop of whoever runs the tests.
    const Result result =
        RunConvert(dir, {"--open", "a b.srt"}, {},
                   {"XDG_DATA_HOME=" + home.File("data"), "XDG_CONFIG_HOME=" + home.File("config"),
                    "XDG_CURRENT_DESKTOP=", "DE=generic", "DISPLAY=:99", "BROWSER="});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // The converter does not wait for the application; give it a moment to run.
    for (int i = 0; i < 100 && !std::filesystem::exists(record); ++i)
        ::usleep(50000);
    // The wait above lasts at most 100 times 50 ms, that is 5 seconds. The application must have
    // been given the full path of the output, though the command named the input relative to the
    // folder.
    EXPECT_EQ(ReadBytes(record), dir.File("a b.sub"));
}

} // namespace
} // namespace marlune
