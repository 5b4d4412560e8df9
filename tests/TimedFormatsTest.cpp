/*
 * Writes small subtitle files to a temporary folder, converts them and compares the output, so
 * that reading, timing, styling and writing are checked together. Tables feed the parameterized
 * tests: a row holds an input and what must come of it, and its name ends up in the test's name. A
 * conversion test makes a TempDir, names the input through a RecordingContext, writes the bytes,
 * calls Convert and then looks at the file beside the input or at the outcome. Other tests check
 * the character count behind reading times, the errors raised, and how a format is told from its
 * text.
 */
#include "base/ConversionError.h"
#include "conversion/ConvertCommand.h"
#include "conversion/Formats.h"
#include "formats/HeldCue.h"
#include "tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlune {
namespace {

using test::CrLfLines;
using test::ReadBytes;
using test::RecordingContext;
using test::TempDir;
using test::WriteBytes;

/// A file in, named "movie.txt", and the SubRip file it gives.
struct ReadCase
{
    // Becomes part of the gtest name, so it must be unique in its table and hold just letters,
    // digits and underscores.
    const char* name;
    std::string input;
    // The expected lines without their line ends, which CrLfLines adds. The "" after a text is the
    // blank line that closes a SubRip entry.
    std::vector<std::string> output;
};

/// Converts `input`, named `name`, to SubRip and returns the output.
std::string ToSubRip(const std::string& input, const char* name = "movie.txt")
{
    // A new folder for this call keeps an output of another case from being read by mistake.
    TempDir dir;
    RecordingContext ctx(dir.File(name), 25);
    WriteBytes(ctx.input, input);
    Convert(ctx, Direction::SubToSrt);
    // The output takes the stem of the input and the extension of its format, and the path here is
    // fixed, so `name` needs the stem "movie".
    return ReadBytes(dir.File("movie.srt"));
}

// Holds no state, as the folder is made within ToSubRip. Several tables share this fixture, so a
// further format needs just a table and an instantiation.
class TimedReaderTest : public ::testing::TestWithParam<ReadCase>
{
};

// Compares the whole file, so entry numbers, blank lines and line ends count as much as times and
// texts.
TEST_P(TimedReaderTest, GivesTheCuesOfItsLines)
{
    const auto& row = GetParam();
    EXPECT_EQ(ToSubRip(row.input), CrLfLines(row.output));
}

const ReadCase kMpl2Cases[] = {
    {"tenthsAreExactMilliseconds",
     "[12][34]One|Two\n[35][3599999]Late\n",
     {"1", "00:00:01,200 --> 00:00:03,400", "One", "Two", "", "2", "00:00:03,500 --> 99:59:59,900",
      "Late", ""}},
    {"markersStyleTheirLineOnly",
     "[0][10]/Italic|Plain\n[10][20]\\_Bold and underlined\n",
     {"1", "00:00:00,000 --> 00:00:01,000", "<i>Italic</i>", "Plain", "", "2",
      "00:00:01,000 --> 00:00:02,000", "<b><u>Bold and underlined</u></b>", ""}},
    {"codesAfterMarkersAndLinesAfterTheFirst",
     "[0][10]/{c:$0000ff}Red|{y:b}Bold\n",
     {"1", "00:00:00,000 --> 00:00:01,000", "<font color=\"#ff0000\"><i>Red</i></font>",
      "<b>Bold</b>", ""}},
    // An open end lasts to the next start, and the last one a second plus 15 characters a
    // second: "Bye" is 3 characters, 200 ms.
    {"openEndsLastToTheNextStartOrTheirReading",
     "[10][]Hello\n[20][40]Next\n[50][]Bye\n",
     {"1", "00:00:01,000 --> 00:00:02,000", "Hello", "", "2", "00:00:02,000 --> 00:00:04,000",
      "Next", "", "3", "00:00:05,000 --> 00:00:06,200", "Bye", ""}},
    {"openEndNeverPastItsReading",
     "[0][]Hi\n[600][610]Much later\n",
     {"1", "00:00:00,000 --> 00:00:01,134", "Hi", "", "2", "00:01:00,000 --> 00:01:01,000",
      "Much later", ""}},
    // Lines without times are no subtitles; blank lines of a text and texts of markers alone
    // are left out, so that no blank line ends a SubRip entry early.
    {"otherLinesAndBlankTextsLeftOut",
     "Release by someone\n[0][10]A||B| |\n[10][20]_\n[20][30]C\n",
     {"1", "00:00:00,000 --> 00:00:01,000", "A", "B", "", "2", "00:00:02,000 --> 00:00:03,000", "C",
      ""}},
};

// The lambda puts the row's name where gtest would put an index, so a failure reads
// Mpl2/TimedReaderTest.GivesTheCuesOfItsLines/tenthsAreExactMilliseconds.
INSTANTIATE_TEST_SUITE_P(Mpl2, TimedReaderTest, ::testing::ValuesIn(kMpl2Cases),
                         [](const auto& row) { return std::string(row.param.name); });

// TMPlayer lines have a start but no end, so the end is the earlier of the next time and the
// reading time. In the numbered form, lines ,1= and ,2= of one time join: "First line" and "Second
// line" are 21 characters, 1,000 + 1,400 ms, which ends at 3,400 before the next time at 4 s. A
// capital {Y:i} styles both lines of its text, where the small {y:b} of the MPL2 table styles one.
const ReadCase kTmPlayerCases[] = {
    // Each ends where the next starts, within its reading time: 1 s + 5 characters at 15 a
    // second is 1,334 ms, and 10 characters 1,667 ms.
    {"endsAtTheNextStartWithinItsReading",
     "00:00:01:Hello\n0:00:02=World|Again\n00:01:00:Later\n",
     {"1", "00:00:01,000 --> 00:00:02,000", "Hello", "", "2", "00:00:02,000 --> 00:00:03,667",
      "World", "Again", "", "3", "00:01:00,000 --> 00:01:01,334", "Later", ""}},
    {"timeWithoutTextEndsTheOneBefore",
     "00:00:01:A long line that needs a while\n00:00:03:\n00:00:09:Next\n",
     {"1", "00:00:01,000 --> 00:00:03,000", "A long line that needs a while", "", "2",
      "00:00:09,000 --> 00:00:10,267", "Next", ""}},
    {"numberedLinesMakeOneSubtitle",
     "00:00:01,1=First line\n00:00:01,2=Second line\n00:00:04,1=\n00:00:04,2=\n"
     "00:00:05,1=Alone\n",
     {"1", "00:00:01,000 --> 00:00:03,400", "First line", "Second line", "", "2",
      "00:00:05,000 --> 00:00:06,334", "Alone", ""}},
    {"codesAreRead",
     "00:00:01:{Y:i}Both|lines\n00:00:02:{c:$00ff00}Green\n00:00:03:\n",
     {"1", "00:00:01,000 --> 00:00:02,000", "<i>Both</i>", "<i>lines</i>", "", "2",
      "00:00:02,000 --> 00:00:03,000", "<font color=\"#00ff00\">Green</font>", ""}},
    // A text of 7 s to read and more is shown 7 s.
    {"noneLongerThanSevenSeconds",
     "00:00:01:" + std::string(200, 'x') + "\n",
     {"1", "00:00:01,000 --> 00:00:08,000", std::string(200, 'x'), ""}},
};

INSTANTIATE_TEST_SUITE_P(TmPlayer, TimedReaderTest, ::testing::ValuesIn(kTmPlayerCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The title holds colons and a digit to show that header text is not taken for times. The style
// line asks for bold, yet the expected texts carry no tag from it. It must stay above the table
// that uses it: both are built at start-up, in the order they are defined.
const std::string kSubViewer2Head = "[INFORMATION]\n[TITLE]Part 2: The End: Again\n[AUTHOR]\n"
                                    "[COMMENT]a note\n[END INFORMATION]\n[SUBTITLE]\n"
                                    "[COLF]&HFFFFFF,[STYLE]bd,[SIZE]18,[FONT]Arial\n";

// The digits after the point are a decimal fraction: .07 is 70 ms and .005 is 5 ms. A text ends at
// its blank line, so "Not text" belongs to no subtitle. A subtitle without text gets no entry and
// uses up no number, which is why "Hi" is number 1.
const ReadCase kSubViewer2Cases[] = {
    {"hundredthsAndBreaks",
     kSubViewer2Head + "00:00:01.50,00:00:03.07\nOne[br]Two\n\n00:01:00.00,01:00:00.99\nThree\n",
     {"1", "00:00:01,500 --> 00:00:03,070", "One", "Two", "", "2", "00:01:00,000 --> 01:00:00,990",
      "Three", ""}},
    {"thousandthsAndLinesUpToABlank",
     kSubViewer2Head + "00:00:01.005,00:00:02.10\nFirst\nSecond\n\nNot text\n"
                       "00:00:03.000,00:00:04.999\n<i>Tagged</i>\n",
     {"1", "00:00:01,005 --> 00:00:02,100", "First", "Second", "", "2",
      "00:00:03,000 --> 00:00:04,999", "<i>Tagged</i>", ""}},
    {"subtitleHeaderAloneAndAnEmptyText",
     "[SUBTITLE]\n00:00:00.00,00:00:00.10\n\n00:00:01.00,00:00:02.00\nHi\n",
     {"1", "00:00:01,000 --> 00:00:02,000", "Hi", ""}},
};

INSTANTIATE_TEST_SUITE_P(SubViewer2, TimedReaderTest, ::testing::ValuesIn(kSubViewer2Cases),
                         [](const auto& row) { return std::string(row.param.name); });

// The header runs to its first blank line. The map in it moves no time, so the first cue of the
// table below still starts at 1 s. The test of the header's note uses this text too.
const std::string kVttHead = "WEBVTT - a film\nKind: captions\n"
                             "X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n\n";

// Hours may be missing, so 00:01.000 is one second. Tags without a SubRip form go and their text
// stays; entities are decoded, but the unknown &bogus; is kept as written. A style that runs over
// a line break is closed and opened again on the next line, and one left open is closed at the
// cue's end. "NOTES" is no comment block but a cue's name, while the time line under "NOTE a
// comment" has no text and so gives no entry.
const ReadCase kWebVttCases[] = {
    {"identifiersSettingsAndShortTimes",
     kVttHead + "1\n00:01.000 --> 00:02.500 align:start line:0\nHello\n\n"
                "intro-2\n100:00:03.000 --> 100:00:04.007\nLate\n",
     {"1", "00:00:01,000 --> 00:00:02,500", "Hello", "", "2", "100:00:03,000 --> 100:00:04,007",
      "Late", ""}},
    {"blocksWithoutCuesSkipped",
     "WEBVTT\n\nNOTE a comment\n00:00:09.000 --> 00:00:10.000\n\nSTYLE\n::cue { color: red }\n\n"
     "REGION\nid:fred\n\n00:00:01.000 --> 00:00:02.000\nShown\n\nNOTES are not notes\n"
     "00:00:03.000 --> 00:00:04.000\nToo\n",
     {"1", "00:00:01,000 --> 00:00:02,000", "Shown", "", "2", "00:00:03,000 --> 00:00:04,000",
      "Too", ""}},
    {"tagsAndEntities",
     "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<v Roger>Tom &amp; <i.loud>Jerry</i></v>\n"
     "<c.yellow>on</c> <lang fr>t\u00e9l\u00e9</lang>&nbsp;&#233;&#x263A; &lt;3 &bogus;\n"
     "<ruby>漢<rt>kan</rt></ruby><00:00:01.500>later\n",
     {"1", "00:00:01,000 --> 00:00:02,000", "Tom & <i>Jerry</i>",
      "on t\u00e9l\u00e9\u00a0\u00e9\u263a <3 &bogus;", "漢kanlater", ""}},
    {"styleOverLinesToItsClosingTag",
     "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\n<b>Bold\nstill</b> plain\n\n"
     "00:00:03.000 --> 00:00:04.000\n<u>left open\n",
     {"1", "00:00:01,000 --> 00:00:02,000", "<b>Bold</b>", "<b>still</b> plain", "", "2",
      "00:00:03,000 --> 00:00:04,000", "<u>left open</u>", ""}},
    // A cue may be named as a block opens: a time line after the name makes it a cue.
    {"cuesNamedLikeBlocks",
     "WEBVTT\n\nSTYLE\n00:00:01.000 --> 00:00:02.000\nStyled\n\nNOTE x\n"
     "00:00:03.000 --> 00:00:04.000\nNoted\n\nREGION\nid:r\n\n00:00:05.000 --> "
     "00:00:06.000\nLast\n",
     {"1", "00:00:01,000 --> 00:00:02,000", "Styled", "", "2", "00:00:03,000 --> 00:00:04,000",
      "Noted", "", "3", "00:00:05,000 --> 00:00:06,000", "Last", ""}},
    {"crOnlyLinesAndAnEmptyCue",
     "WEBVTT\r\r00:00:01.000 --> 00:00:02.000\r\r00:00:03.000 --> 00:00:04.000\rCR only\r",
     {"1", "00:00:03,000 --> 00:00:04,000", "CR only", ""}},
};

// Captions that roll up, in the form streaming sites write them: each cue brings a line with
// its words timed and shows the line before again; a cue of 10 ms repeats what was shown.
const std::string kRolling =
    "WEBVTT\nKind: captions\nLanguage: en\n\n"
    "00:00:00.000 --> 00:00:02.500 align:start position:0%\n"
    "we're<00:00:00.480><c> going</c><00:00:00.960><c> to</c>\n\n"
    "00:00:02.500 --> 00:00:02.510 align:start position:0%\nwe're going to\n \n\n"
    "00:00:02.510 --> 00:00:05.000 align:start position:0%\nwe're going to\n"
    "talk<00:00:03.000><c> about</c><00:00:03.500><c> <i>this</i></c>\n\n"
    "00:00:05.000 --> 00:00:05.010 align:start position:0%\ntalk about this\n\n"
    "00:00:05.010 --> 00:00:07.000 align:start position:0%\ntalk about this\n"
    "and<00:00:05.500><c> that</c>\n\n"
    "00:00:07.000 --> 00:00:08.000\nand that\nis all\n";

// Six cues give four entries. Those at 2.500 and 5.000 bring nothing new and vanish; the one at
// 2.510 loses its first line and keeps its own times. Lines are compared without their styles,
// since "talk about this" counts as a repeat of the line with <i>. The last cue has no timed words
// itself, yet loses "and that": tags in earlier cues are enough to turn this on.
const ReadCase kRollingCases[] = {
    // Each line of speech once, from the cue that brings it; a cue that only repeats is none.
    {"rollingCaptionsEachLineOnce",
     kRolling,
     {"1", "00:00:00,000 --> 00:00:02,500", "we're going to", "", "2",
      "00:00:02,510 --> 00:00:05,000", "talk about <i>this</i>", "", "3",
      "00:00:05,010 --> 00:00:07,000", "and that", "", "4", "00:00:07,000 --> 00:00:08,000",
      "is all", ""}},
    // Without timestamp tags, no cue is taken for a repeat.
    {"repeatsKeptWithoutTimedWords",
     "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nNo!\n\n00:00:02.000 --> 00:00:02.010\nNo!\n",
     {"1", "00:00:01,000 --> 00:00:02,000", "No!", "", "2", "00:00:02,000 --> 00:00:02,010", "No!",
      ""}},
};

INSTANTIATE_TEST_SUITE_P(Rolling, TimedReaderTest, ::testing::ValuesIn(kRollingCases),
                         [](const auto& row) { return std::string(row.param.name); });

INSTANTIATE_TEST_SUITE_P(WebVtt, TimedReaderTest, ::testing::ValuesIn(kWebVttCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TimedReaderTest, ReadingTimeCountsCharactersNotBytes)
{
    // "żółw" is 4 characters in 7 bytes of UTF-8, the line break none.
    const CueText text{"\xc5\xbc\xc3\xb3\xc5\x82w|ab", '|', false, 0, {}};
    EXPECT_EQ(ShownCharacters(text), 6);
    // The 6 characters take 400 ms at 15 a second, on top of the fixed 1,000. Counting the 9 bytes
    // would give 1,600 and show accented text too long.
    EXPECT_EQ(LongestShowingMillis(text), 1400);
}

TEST(TimedReaderTest, CharactersCountedAlikeAtAnyLength)
{
    // Texts of every length to two blocks and more, of ASCII, of two-byte and three-byte
    // characters and breaks, against a count a byte at a time.
    const std::string pieces[] = {"a", "\xc5\xbc", "|", "\xe2\x80\xa6", " "};
    std::string text;
    for (std::size_t i = 0; text.size() < 80; ++i) {
        // The i / 3 makes the pieces repeat after 15 steps instead of 5, so that long characters
        // fall at more varied offsets. Pieces go in whole, which keeps the text valid UTF-8 at
        // each check.
        text += pieces[(i * 7 + i / 3) % 5];
        std::int64_t expected = 0;
        for (const char c : text) {
            // Where char is signed, 0xC5 would be negative and pass as less than 0x80. The cast
            // keeps the ranges of the next line true.
            const auto byte = static_cast<unsigned char>(c);
            // Counts a character at its first byte: in C5 BC, C5 lies above 0xBF and adds one,
            // while BC is a continuation byte and adds none. The condition as a whole is what
            // chooses between 1 and 0.
            expected += c != '|' && (byte < 0x80 || byte > 0xBF) ? 1 : 0;
        }
        const CueText cue{text, '|', false, 0, {}};
        // Puts the length in bytes into a failure's message, which tells the offset at which the
        // two counts part.
        SCOPED_TRACE(text.size());
        EXPECT_EQ(ShownCharacters(cue), expected);
        // Asked for 5, it may stop there: no fewer than 5, and never more than there are.
        const std::int64_t enough = ShownCharacters(cue, 5);
        EXPECT_LE(enough, expected);
        // With fewer than 5 characters the two bounds meet, so the result must be exact: a text of
        // 2 may give nothing but 2.
        EXPECT_GE(enough, std::min<std::int64_t>(expected, 5));
#if MARLUNE_SSE2
        // Calls the SSE2 counter by name, so it is checked whichever way ShownCharacters goes.
        // Without MARLUNE_SSE2 the line is not compiled.
        EXPECT_EQ(ShownCharactersSse2(cue), expected);
#endif
    }
}

TEST(TimedReaderTest, CodesKeptAsTextWhenAsked)
{
    TempDir dir;
    RecordingContext ctx(dir.File("movie.txt"), 25);
    // Has to be set before Convert. Both the brace code and the / marker then stay in the text;
    // the times are converted as before.
    ctx.options.keepCodes = true;
    WriteBytes(ctx.input, "[0][10]/{y:b}Hi\n");
    Convert(ctx, Direction::SubToSrt);
    EXPECT_EQ(ReadBytes(dir.File("movie.srt")),
              CrLfLines({"1", "00:00:00,000 --> 00:00:01,000", "/{y:b}Hi", ""}));
}

// An input that must be refused, with the exact message and the line it has to name.
struct FailureCase
{
    const char* name;
    Direction direction;
    std::string input;
    const char* message;
    std::size_t line;
};

const FailureCase kFailureCases[] = {
    {"mpl2FieldNoNumber", Direction::SubToSrt, "[0][10]Hi\n\n[12][3a]Bye\n",
     "'[12][3a]' are no MPL2 times", 3},
    {"mpl2TimeTooLong", Direction::SrtToSub, "[12345678901][12345678902]Hi\n",
     "'[12345678901][12345678902]' are no MPL2 times", 1},
    {"bracketedFieldsNoDigitsToMicroDvd", Direction::SrtToSub,
     "[00:00:01]\nHi\n[00:00:02]\n[00:0a:03]\nBye\n[00:00:04]\n",
     "'00:0a:03' is not a valid [hh:mm:ss] time", 4},
    // The subtitle's line is named for its end too.
    {"bracketedEndNoDigitsToMicroDvd", Direction::SrtToSub, "[00:00:01]\nHi\n[00:00:0x]\n",
     "'00:00:0x' is not a valid [hh:mm:ss] time", 1},
};

class TimedFailureTest : public ::testing::TestWithParam<FailureCase>
{
};

// A failure must say what was wrong and leave the folder as it was.
TEST_P(TimedFailureTest, NamesTheTimeAndItsLine)
{
    const auto& row = GetParam();
    TempDir dir;
    RecordingContext ctx(dir.File("movie.txt"), 25);
    WriteBytes(ctx.input, row.input);
    try {
        Convert(ctx, row.direction);
        // Reached if Convert returns instead of throwing. ADD_FAILURE does not end the test, so
        // the folder is still checked below.
        ADD_FAILURE() << "converted";
    } catch (const ConversionError& error) {
        EXPECT_STREQ(error.what(), row.message);
        EXPECT_EQ(error.Line(), row.line);
    }
    // ElementsAre wants exactly this one name, so a partly written output beside the input would
    // fail here.
    EXPECT_THAT(dir.Entries(), ::testing::ElementsAre("movie.txt"));
}

INSTANTIATE_TEST_SUITE_P(All, TimedFailureTest, ::testing::ValuesIn(kFailureCases),
                         [](const auto& row) { return std::string(row.param.name); });

// SrtToSub stands for any timed input here, as the text and not the direction tells what is read.
// A time becomes a frame by milliseconds × rate / 1,000: 3,400 × 25 / 1,000 is 85. The {1}{1}25
// line at the head of the output states that rate.
TEST(TimedPairsTest, EachTimedFormatGoesToMicroDvdThroughItsMilliseconds)
{
    // 1.2 s is frame 30 at 25 fps, 3.4 s frame 85; the bracketed times are whole seconds.
    const std::pair<std::string, std::vector<std::string>> cases[] = {
        {"[12][34]Hi|there\n", {"{1}{1}25", "{30}{85}Hi|there"}},
        {"00:00:01:Hi\n00:00:02:\n", {"{1}{1}25", "{25}{50}Hi"}},
        {"[SUBTITLE]\n00:00:01.20,00:00:03.40\nHi[br]there\n", {"{1}{1}25", "{30}{85}Hi|there"}},
        {"[00:00:01]\nHi|there\n[00:00:03]\n", {"{1}{1}25", "{25}{75}Hi|there"}},
    };
    for (const auto& [input, output] : cases) {
        SCOPED_TRACE(input);
        TempDir dir;
        RecordingContext ctx(dir.File("movie.txt"), 25);
        WriteBytes(ctx.input, input);
        const ConversionOutcome outcome = Convert(ctx, Direction::SrtToSub);
        EXPECT_EQ(ReadBytes(dir.File("movie.sub")), CrLfLines(output));
        // The input held times and no frame numbers, so the outcome must not claim frames as its
        // source.
        EXPECT_FALSE(outcome.fromFrames);
    }
}

/// A file in, named `name`, and the WebVTT file it gives.
struct WriteCase
{
    const char* name;
    // May have any of the input extensions, but needs the stem "movie", since the test reads
    // "movie.vtt".
    const char* file;
    std::string input;
    std::vector<std::string> output;
};

// In the MicroDVD row, {1}{1}25 sets the rate and makes no cue; frame 90000 is 3,600 s, and the
// next frame is 40 ms later. {y:u} after the | underlines the second line alone. The position
// {\an8} turns into the setting line:0 on the time line, and hours take a third digit where they
// need it.
const WriteCase kWebVttWriteCases[] = {
    // Escaped text, tags where their spans fall, a blank line of a text left out, and what
    // only a style sheet shows left out.
    {"escapedTaggedAndBlankLinesLeftOut",
     "movie.srt",
     "1\n00:00:01,000 --> 00:00:02,500\n<i>Tom</i> & <b>x < y</b> > z\n"
     "<font color=\"red\">second</font> line\n",
     {"WEBVTT", "", "00:00:01.000 --> 00:00:02.500", "<i>Tom</i> &amp; <b>x &lt; y</b> &gt; z",
      "second line", ""}},
    {"nestedTagsCloseInOrder",
     "movie.srt",
     "1\n00:00:01,000 --> 00:00:02,000\n<b>bold <i>both</i></b><i> italic</i>\n",
     {"WEBVTT", "", "00:00:01.000 --> 00:00:02.000", "<b>bold <i>both</i></b><i> italic</i>", ""}},
    // Frames become times by the arithmetic of SubRip times: frame 37 at 25 fps is 1.48 s.
    {"timesFromFrames",
     "movie.sub",
     "{1}{1}25\n{37}{50}Hi|{y:u}there\n{90000}{90001}Late\n",
     {"WEBVTT", "", "00:00:01.480 --> 00:00:02.000", "Hi", "<u>there</u>", "",
      "01:00:00.000 --> 01:00:00.040", "Late", ""}},
    {"topAsASettingAndHoursPastAHundred",
     "movie.srt",
     "1\n100:00:01,000 --> 100:00:02,000\n{\\an8}At the top\n",
     {"WEBVTT", "", "100:00:01.000 --> 100:00:02.000 line:0", "At the top", ""}},
    {"outOfOrderWrittenInPlace",
     "movie.txt",
     "[30][40]Second\n[10][20]First\n",
     {"WEBVTT", "", "00:00:03.000 --> 00:00:04.000", "Second", "", "00:00:01.000 --> 00:00:02.000",
      "First", ""}},
    {"emptyInputIsTheHeaderAlone", "movie.srt", "", {"WEBVTT", ""}},
};

class WebVttWriterTest : public ::testing::TestWithParam<WriteCase>
{
};

// Compares the whole file, signature and blank lines included, so an empty input still has to give
// a valid WebVTT header.
TEST_P(WebVttWriterTest, WritesItsCues)
{
    const auto& row = GetParam();
    TempDir dir;
    RecordingContext ctx(dir.File(row.file), 25);
    WriteBytes(ctx.input, row.input);
    Convert(ctx, Direction::ToWebVtt);
    EXPECT_EQ(ReadBytes(dir.File("movie.vtt")), CrLfLines(row.output));
}

INSTANTIATE_TEST_SUITE_P(All, WebVttWriterTest, ::testing::ValuesIn(kWebVttWriteCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(WebVttWriterTest, CountsWhatItLeavesOutAndTheCuesOutOfOrder)
{
    TempDir dir;
    RecordingContext ctx(dir.File("movie.srt"), 25);
    WriteBytes(ctx.input,
               "1\n00:00:05,000 --> 00:00:06,000\n<s>a</s> <font face=\"Arial\">b</font>\n\n"
               "2\n00:00:01,000 --> 00:00:02,000\nc\n\n"
               "3\n00:00:00,500 --> 00:00:01,000\nd\n");
    const ConversionOutcome outcome = Convert(ctx, Direction::ToWebVtt);
    // The starts are 5 s, 1 s and 0.5 s. The second and the third each come before their
    // predecessor, which makes 2.
    EXPECT_EQ(outcome.outOfOrder, 2u);
    // The <s> and the font face are one tag each, and the note names both kinds beside their sum.
    EXPECT_EQ(LeftOutNote(outcome.leftOut, FileKind::SubRip, FileKind::WebVtt)->text,
              "2 style tags without a WebVTT form (strike-through, face) were left out");
    EXPECT_EQ(OutOfOrderWarning(outcome.outOfOrder)->text,
              "2 subtitles start before the one before it, written in place: WebVTT wants its "
              "starts in order");
    // What it reads back is what it wrote.
    RecordingContext back(dir.File("movie.vtt"), 25);
    // Writes over the movie.srt this test began with. The text looked for has CR LF and no tags,
    // unlike that first file, so it can be found just in the new one.
    Convert(back, Direction::SubToSrt);
    EXPECT_THAT(ReadBytes(dir.File("movie.srt")),
                ::testing::HasSubstr("00:00:05,000 --> 00:00:06,000\r\na b"));
}

TEST(WebVttReaderTest, NotesTheTimestampMapOfItsHeaderAlone)
{
    // The map in the header is noted and not applied; the same line in a cue is its text.
    const std::pair<std::string, bool> cases[] = {
        {kVttHead + "00:00:01.000 --> 00:00:02.000\nHi\n", true},
        {"WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nX-TIMESTAMP-MAP=MPEGTS:0,LOCAL:00:00:00.000\n",
         false},
    };
    for (const auto& [input, noted] : cases) {
        TempDir dir;
        RecordingContext ctx(dir.File("movie.vtt"), 25);
        WriteBytes(ctx.input, input);
        const ConversionOutcome outcome = Convert(ctx, Direction::SubToSrt);
        // The second row has the same kind of line after the blank line that ends the header,
        // where it is text and must not set the flag.
        EXPECT_EQ(outcome.timestampMap, noted);
        EXPECT_THAT(ReadBytes(dir.File("movie.srt")),
                    ::testing::HasSubstr("00:00:01,000 --> 00:00:02,000"));
    }
    EXPECT_EQ(TimestampMapNote(true)->text,
              "the X-TIMESTAMP-MAP of the header was not applied: the times are as written");
}

// The output would have the input's own name, so the conversion has to stop with an error instead
// of writing.
TEST(WebVttWriterTest, WebVttIsNotConvertedIntoItself)
{
    TempDir dir;
    RecordingContext ctx(dir.File("movie.vtt"), 25);
    WriteBytes(ctx.input, "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n");
    // ThrowsMessage calls the lambda itself and catches what it throws; Convert called directly
    // would throw before the matcher ran. StrEq wants the whole message.
    EXPECT_THAT([&] { Convert(ctx, Direction::ToWebVtt); },
                ::testing::ThrowsMessage<ConversionError>(
                    ::testing::StrEq("this is a WebVTT file already")));
}

/// Returns the ASCII text `text` as UTF-16LE with its byte-order mark.
std::string Utf16Le(const std::string& text)
{
    std::string wide = "\xff\xfe";
    for (const char c : text) {
        wide += c;
        // The low byte comes first, so 'H' becomes 48 00; a fixed zero as high byte is right for
        // ASCII alone. It is added as a char, because the literal "\0" would count as an empty
        // string and add nothing.
        wide += '\0';
    }
    return wide;
}

/// A small file of each format, and the format it is read as.
struct RecognitionCase
{
    const char* name;
    std::string input;
    FileKind kind;
};

// The 4,090 newlines put [10][20] across byte 4,096, so a first look of that size would end in
// "[10][2" and miss the second bracket. Three bracketed times outweigh one MicroDVD line, and a
// rate line alone does not make a SubRip file MicroDVD. A byte-order mark before "WEBVTT" does not
// hide it.
const RecognitionCase kRecognitionCases[] = {
    {"subRip", "1\n00:00:01,000 --> 00:00:02,000\nHi\n", FileKind::SubRip},
    {"subRipAfterARateLine", "{1}{1}25\n1\n00:00:01,000 --> 00:00:02,000\nHi\n", FileKind::SubRip},
    {"microDvd", "{1}{1}25\n{25}{50}Hi\n", FileKind::MicroDvd},
    {"mpl2", "[10][20]Hi\n", FileKind::Mpl2},
    {"mpl2OpenEnd", "[10][]Hi\n", FileKind::Mpl2},
    {"tmPlayer", "0:00:01:Hi\n", FileKind::TmPlayer},
    {"tmPlayerNumbered", "00:00:01,1=Hi\n", FileKind::TmPlayer},
    {"subViewer2",
     "[INFORMATION]\n[TITLE]A: b: c\n[END INFORMATION]\n00:00:01.00,00:00:02.00\nHi\n",
     FileKind::SubViewer2},
    {"bracketed", "[TITLE]\nFilm\n[00:00:01]\nHi\n[00:00:02]\n", FileKind::Bracketed},
    {"bracketedAmongMicroDvd", "{25}{50}Hi\n[00:00:01]\n[00:00:02]\n[00:00:03]\n",
     FileKind::Bracketed},
    // Told past the first bytes, which are looked at first, and from the text of UTF-16.
    {"tmPlayerPastTheHead", std::string(5000, '\n') + "00:00:01:Hi\n", FileKind::TmPlayer},
    {"mpl2CutAtTheHead", std::string(4090, '\n') + "[10][20]Hi\n", FileKind::Mpl2},
    {"subRipInUtf16", Utf16Le("1\n00:00:01,000 --> 00:00:02,000\nHi\n"), FileKind::SubRip},
    // "WEBVTT" tells as the first line only; WebVTT cues without it pass for SubRip.
    {"webVtt", "WEBVTT\n\n00:00:01.000 --> 00:00:02.000\nHi\n", FileKind::WebVtt},
    {"webVttMarkedWithATitle", "\xef\xbb\xbfWEBVTT\tA film\n\n00:01.000 --> 00:02.000\nHi\n",
     FileKind::WebVtt},
    {"webVttWithoutItsSignature", "00:00:01.000 --> 00:00:02.000\nHi\n", FileKind::SubRip},
    {"webVttLater", "Notes\nWEBVTT\n{25}{50}Hi\n", FileKind::MicroDvd},
};

class RecognitionTest : public ::testing::TestWithParam<RecognitionCase>
{
};

// Runs each row under three names and two directions. A .srt name on MicroDVD text must not sway
// the result.
TEST_P(RecognitionTest, TheTextTellsTheFormatWhateverTheName)
{
    const auto& row = GetParam();
    for (const char* name : {"movie.txt", "movie.sub", "movie.srt"}) {
        for (const Direction direction : {Direction::SrtToSub, Direction::SubToSrt}) {
            SCOPED_TRACE(std::string(name) + (direction == Direction::SrtToSub ? " to sub" : ""));
            TempDir dir;
            RecordingContext ctx(dir.File(name), 25);
            WriteBytes(ctx.input, row.input);
            // Looks at the input without converting it, and hands back a refusal as a pointer
            // where Convert would throw.
            const InputSample sample = SampleInput(ctx, EncodingChoice{}, direction);
            EXPECT_EQ(sample.input, row.kind);
            // Only a conversion into the input's own format is refused.
            EXPECT_EQ(sample.refusal != nullptr, OutputKind(direction) == row.kind);
        }
    }
}

INSTANTIATE_TEST_SUITE_P(All, RecognitionTest, ::testing::ValuesIn(kRecognitionCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RecognitionTest, OwnFormatIsRefusedByName)
{
    const std::pair<Direction, const char*> cases[] = {
        {Direction::SrtToSub, "this is a MicroDVD file, not SubRip"},
        {Direction::SubToSrt, "this is a SubRip file, not MicroDVD"},
    };
    // Paired with the cases by index: MicroDVD text goes with the direction that writes MicroDVD,
    // SubRip text with the one that writes SubRip.
    const std::string inputs[] = {"{25}{50}Hi\n", "1\n00:00:01,000 --> 00:00:02,000\nHi\n"};
    for (std::size_t i = 0; i < 2; ++i) {
        TempDir dir;
        RecordingContext ctx(dir.File("movie.txt"), 25);
        WriteBytes(ctx.input, inputs[i]);
        EXPECT_THAT([&] { Convert(ctx, cases[i].first); },
                    ::testing::ThrowsMessage<ConversionError>(::testing::StrEq(cases[i].second)));
        // The refusal comes before any output is made, so the input stays alone in its folder.
        EXPECT_THAT(dir.Entries(), ::testing::ElementsAre("movie.txt"));
    }
}

} // namespace
} // namespace marlune
