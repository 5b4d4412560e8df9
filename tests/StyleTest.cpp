/*
 * Runs Convert on small files at 25 frames a second and compares the output byte for byte, to pin
 * how MicroDVD codes become SubRip tags and back. Two tables hold the text of one subtitle in both
 * forms; the parameterised tests wrap each row in fixed frames or times, so that a row is about
 * markup alone. Rows run both alone and after plain subtitles. The single tests take what a row
 * cannot show: the rate line, entry numbers, the wording of the note on what was left out, an
 * empty output and a round trip.
 */
#include "conversion/ConvertCommand.h"
#include "formats/MicroDvd.h"
#include "tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace marlune {
namespace {

using test::CrLfLines;
using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL
using test::ReadBytes;
using test::RecordingContext;
using test::TempDir;
using test::WriteBytes;
using ::testing::ElementsAre;

// Rows are filled in by position, so the order of the fields is the order of the table's columns.
// The count comes last with a default, and only rows that lose a code spell it out.
struct CodeCase
{
    // Becomes the last part of the test's name, so it must be unique in the table and hold nothing
    // but letters, digits and underscores.
    const char* name;
    /// The text of a MicroDVD line, after its frames.
    const char* codes;
    /// The text lines of its SubRip entry.
    std::vector<std::string> tags;
    /// What the note says was left out, if anything.
    std::size_t leftOut = 0;
};

// A lower-case code styles its own line, an upper-case one every line from there on: "a|{Y:b}b|c"
// leaves a plain and makes both b and c bold. Tags nest in a fixed order whatever the order of the
// letters: font, b, i, u. MicroDVD colours put blue first, so $0000FF turns into #ff0000. What is
// no valid code stays in the text and is not counted, while a valid code without a SubRip form is
// dropped and counted.
const CodeCase kCodeCases[] = {
    {"lineItalic", "{y:i}Hello", {"<i>Hello</i>"}},
    {"lineItalicOnItsLineAlone", "{y:i}a|b", {"<i>a</i>", "b"}},
    {"subtitleItalicOnEveryLine", "{Y:i}a|b", {"<i>a</i>", "<i>b</i>"}},
    {"secondLineOfThree", "a|{y:i}b|c", {"a", "<i>b</i>", "c"}},
    {"upperCaseFromItsLineOn", "a|{Y:b}b|c", {"a", "<b>b</b>", "<b>c</b>"}},
    {"twoLetters", "{y:ib}x", {"<b><i>x</i></b>"}},
    {"threeLettersInTheWritersOrder", "{Y:ubi}x", {"<b><i><u>x</u></i></b>"}},
    {"strikeThrough", "{y:s}x", {"<s>x</s>"}},
    {"underline", "{y:u}x", {"<u>x</u>"}},
    {"otherCharactersBetweenLettersSkipped", "{y:i,b}x", {"<b><i>x</i></b>"}},
    {"upperCaseStyleLetterIsNoStyle", "{y:I}x", {"x"}},
    {"lineAndSubtitleStyles", "{Y:b}{y:i}a|b", {"<b><i>a</i></b>", "<b>b</b>"}},
    {"slash", "/x", {"<i>x</i>"}},
    {"slashAfterCodes", "{y:b}/x", {"<b><i>x</i></b>"}},
    {"slashOnTheSecondLine", "a|/b", {"a", "<i>b</i>"}},
    {"slashInMidLineIsText", "a/b", {"a/b"}},
    {"colourBlueFirst", "{c:$0000FF}x", {"<font color=\"#ff0000\">x</font>"}},
    {"colourOverTheSubtitle",
     "{C:$FF0000}a|b",
     {"<font color=\"#0000ff\">a</font>", "<font color=\"#0000ff\">b</font>"}},
    {"faceAndSize", "{f:Arial}{s:20}x", {"<font face=\"Arial\" size=\"20\">x</font>"}},
    {"fontOutermost", "{c:$00FF00}{y:i}x", {"<font color=\"#00ff00\"><i>x</i></font>"}},
    {"top", "{P:0}x", {"{\\an8}x"}},
    {"topFromTheSecondLine", "a|{P:0}b", {"{\\an8}a", "b"}},
    {"positionOneLeftOut", "{P:1}x", {"x"}, 1},
    {"coordinatesLeftOut", "{o:10,20}x", {"x"}, 1},
    {"charsetLeftOut", "{H:UTF-8}x", {"x"}, 1},
    {"codeInMidLineIsText", "x {y:i}y", {"x {y:i}y"}},
    {"unknownLetterIsText", "{z:i}x", {"{z:i}x"}},
    {"unclosedIsText", "{y:i", {"{y:i"}},
    {"colourWithoutDigitsIsText", "{c:zz}x", {"{c:zz}x"}},
    {"textAfterAnUnknownCodeKeepsTheStyleBefore", "{y:i}{x:1}/a", {"<i>{x:1}/a</i>"}},
    {"bracesThatAreNoCode", "{ a }", {"{ a }"}},
};

/// Returns the pieces of `text` between "|".
std::vector<std::string> Pieces(const std::string& text)
{
    // Starting with one empty piece means that empty text still gives one line and "a|" gives two,
    // "a" and an empty one.
    std::vector<std::string> pieces(1);
    for (const char c : text) {
        if (c == '|')
            pieces.emplace_back();
        else
            pieces.back() += c;
    }
    return pieces;
}

// The plain tests below use the same suite name without this fixture. They do not clash, because
// gtest lists the parameterised suite under its prefix, as All/CodeTest.
class CodeTest : public ::testing::TestWithParam<CodeCase>
{
};

// Each row is converted three times: alone, after two plain subtitles, and with its codes kept.
// Frames 10 and 20 at 25 a second are 10/25 and 20/25 of a second, hence 00:00:00,400 and
// 00:00:00,800 throughout.
TEST_P(CodeTest, MicroDvdCodesBecomeSubRipTags)
{
    const auto& row = GetParam();
    // By the general rules alone, and by the quick form where it takes the line.
    for (const char* before : {"", "{1}{2}a\n{3}{4}b\n"}) {
        // A new folder for each pass, so that an output left by the pass before can never be the
        // one compared.
        TempDir dir;
        RecordingContext ctx(dir.File("movie.sub"), 25);
        WriteBytes(ctx.input, std::string(before) + "{10}{20}" + row.codes + "\n");
        const ConversionOutcome outcome = ctx.Announce(Convert(ctx, Direction::SubToSrt));
        std::string expected;
        if (*before != '\0')
            expected = CrLfLines({"1", "00:00:00,040 --> 00:00:00,080", "a", "", "2",
                                  "00:00:00,120 --> 00:00:00,160", "b", ""});
        // The number follows the line's place in the file: two lines stand before it in the second
        // pass, which makes it 3.
        std::vector<std::string> entry = {*before != '\0' ? "3" : "1",
                                          "00:00:00,400 --> 00:00:00,800"};
        entry.insert(entry.end(), row.tags.begin(), row.tags.end());
        // The blank line that ends a SubRip entry; it is expected after the last entry too.
        entry.emplace_back("");
        expected += CrLfLines(entry);
        EXPECT_EQ(ReadBytes(dir.File("movie.srt")), expected) << before;
        EXPECT_EQ(outcome.leftOut.count, row.leftOut) << before;
    }
    // Kept as text, the line is copied as it stands.
    TempDir kept;
    RecordingContext keep(kept.File("movie.sub"), 25);
    // With codes kept, only the "|" between lines still has a meaning, which is why the expected
    // lines come from Pieces and not from the row's tags.
    keep.options.keepCodes = true;
    WriteBytes(keep.input, std::string("{10}{20}") + row.codes + "\n");
    const ConversionOutcome outcome = keep.Announce(Convert(keep, Direction::SubToSrt));
    std::vector<std::string> entry = {"1", "00:00:00,400 --> 00:00:00,800"};
    for (const std::string& piece : Pieces(row.codes))
        entry.push_back(piece);
    entry.emplace_back("");
    EXPECT_EQ(ReadBytes(kept.File("movie.srt")), CrLfLines(entry));
    // Nothing is dropped here, even for rows such as positionOneLeftOut that lose a code when
    // translated.
    EXPECT_EQ(outcome.leftOut.count, 0u);
}

INSTANTIATE_TEST_SUITE_P(All, CodeTest, ::testing::ValuesIn(kCodeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Keeping codes also turns off the reading of "{1}{1}25" as a header. It becomes entry 1 with the
// text "25", starting and ending at frame 1, 1/25 of a second, and the next line is entry 2.
TEST(CodeTest, KeptCodesAreCopiedAndTheRateLineIsASubtitle)
{
    TempDir dir;
    RecordingContext ctx(dir.File("movie.sub"), 25);
    ctx.options.keepCodes = true;
    WriteBytes(ctx.input, "{1}{1}25\n{10}{20}{y:i}a|/b\n");
    ctx.Announce(Convert(ctx, Direction::SubToSrt));
    EXPECT_EQ(ReadBytes(dir.File("movie.srt")),
              CrLfLines({"1", "00:00:00,040 --> 00:00:00,040", "25", "", "2",
                         "00:00:00,400 --> 00:00:00,800", "{y:i}a", "/b", ""}));
}

TEST(CodeTest, TheRateLineIsAHeaderAndEntriesKeepTheirLinesNumbers)
{
    TempDir dir;
    RecordingContext ctx(dir.File("movie.sub"), 25);
    WriteBytes(ctx.input, "{1}{1}25\n{10}{20}a\n\n{30}{40}b\n");
    ctx.Announce(Convert(ctx, Direction::SubToSrt));
    EXPECT_EQ(ReadBytes(dir.File("movie.srt")),
              CrLfLines({"2", "00:00:00,400 --> 00:00:00,800", "a", "", "4",
                         "00:00:01,200 --> 00:00:01,600", "b", ""}));
    // Only the first line declares the rate: the same line further on is a subtitle.
    WriteBytes(ctx.input, "{10}{20}a\n{1}{1}25\n");
    ctx.Announce(Convert(ctx, Direction::SubToSrt));
    EXPECT_THAT(ReadBytes(dir.File("movie.srt")), ::testing::HasSubstr("\r\n25\r\n"));
}

// The count takes every occurrence, here {P:1} twice and {o:1,2} once, while the kinds list each
// one once in the order first met. Coordinates are shortened to {o:…}, so that different values
// fall under one kind.
TEST(CodeTest, WhatHasNoSubRipFormIsNoted)
{
    TempDir dir;
    RecordingContext ctx(dir.File("movie.sub"), 25);
    WriteBytes(ctx.input, "{10}{20}{P:1}a\n{30}{40}{o:1,2}{P:1}b\n");
    const ConversionOutcome outcome = ctx.Announce(Convert(ctx, Direction::SubToSrt));
    EXPECT_EQ(outcome.leftOut.count, 3u);
    EXPECT_THAT(outcome.leftOut.kinds, ElementsAre("{P:1}", "{o:…}"));
    const std::optional<Note> note =
        LeftOutNote(outcome.leftOut, FileKind::MicroDvd, FileKind::SubRip);
    // Stops the test when there is no note, since the next lines look into it.
    ASSERT_TRUE(note);
    EXPECT_EQ(note->text, "3 style codes without a SubRip form ({P:1}, {o:…}) were left out");
    EXPECT_EQ(note->severity, Severity::Note);
    LeftOut one;
    one.Add("{H:…}");
    // A count of one changes both the noun and the verb: "code" and "was" instead of "codes" and
    // "were".
    EXPECT_EQ(LeftOutNote(one, FileKind::MicroDvd, FileKind::SubRip)->text,
              "1 style code without a SubRip form ({H:…}) was left out");
    EXPECT_EQ(LeftOutNote(LeftOut(), FileKind::MicroDvd, FileKind::SubRip), std::nullopt);
}

// The mirror of the table above, from SubRip to MicroDVD, with the same layout of columns.
struct TagCase
{
    const char* name;
    /// The text lines of a SubRip entry.
    std::vector<std::string> tags;
    /// The text of its MicroDVD line, after the frames.
    const char* codes;
    // Counts the tags that cover only part of a line. MicroDVD styles whole lines, so such a tag
    // goes and its text stays.
    std::size_t leftOut = 0;
};

// A style over every line gives an upper-case code, one over some whole lines a lower-case code on
// each: "<b><i>a</i>" and "b</b>" give "{Y:b}{y:i}a|b". A tag that is never closed lasts to the
// end of its entry. Colours turn round here as well: navy is 000080 in red, green, blue, and so
// $800000. Unknown tags and other braces are text and count as nothing left out.
const TagCase kTagCases[] = {
    {"italicOverTheSubtitle", {"<i>Hello</i>"}, "{Y:i}Hello"},
    {"italicOverEveryLine", {"<i>a</i>", "<i>b</i>"}, "{Y:i}a|b"},
    {"italicAcrossTheLines", {"<i>a", "b</i>"}, "{Y:i}a|b"},
    {"italicOverOneLine", {"<i>a</i>", "b"}, "{y:i}a|b"},
    {"secondLineOfThree", {"a", "<b>b</b>", "c"}, "a|{y:b}b|c"},
    {"anyCase", {"<I>a</I>"}, "{Y:i}a"},
    {"nestedInTheWritersOrder", {"<u><i><b>a</b></i></u>"}, "{Y:biu}a"},
    {"strike", {"<s>a</s>"}, "{Y:s}a"},
    {"subtitleAndLineStyles", {"<b><i>a</i>", "b</b>"}, "{Y:b}{y:i}a|b"},
    {"unclosedLastsToTheEnd", {"<i>a", "b"}, "{Y:i}a|b"},
    {"closingWithABlank", {"<i>a</ i>", "b"}, "{y:i}a|b"},
    {"colourInHex", {"<font color=\"#ff0000\">a</font>"}, "{C:$0000FF}a"},
    {"colourWithoutQuotesOrHash", {"<font color=00FF00>a</font>"}, "{C:$00FF00}a"},
    {"colourByName", {"<FONT COLOR='navy'>a</FONT>"}, "{C:$800000}a"},
    {"faceAndSize", {"<font face=\"Arial\" size=\"20\">a</font>"}, "{F:Arial}{S:20}a"},
    {"codesInTheirOrder",
     {"{\\an8}<i><font color=\"#0000ff\" face=\"Arial\">a</font></i>"},
     "{P:0}{C:$FF0000}{F:Arial}{Y:i}a"},
    {"colourOfOneLine", {"<font color=\"red\">a</font>", "b"}, "{c:$0000FF}a|b"},
    {"top", {"{\\an8}a"}, "{P:0}a"},
    {"otherOverridesAreText", {"{\\an2}a"}, "{\\an2}a"},
    {"partOfALineLeftOut", {"a <i>b</i> c"}, "a b c", 1},
    {"partOfALineBesideAWholeOne", {"<b>a <i>b</i></b>"}, "{Y:b}a b", 1},
    {"lessThanIsText", {"a < b"}, "a < b"},
    {"heartIsText", {"<3 you"}, "<3 you"},
    {"unknownTagIsText", {"<script>x</script>"}, "<script>x</script>"},
    {"bracesAreText", {"{ a }"}, "{ a }"},
};

class TagTest : public ::testing::TestWithParam<TagCase>
{
};

// Times become frames at 25 a second: 1 and 2 seconds are frames 25 and 50.
TEST_P(TagTest, SubRipTagsBecomeMicroDvdCodes)
{
    const auto& row = GetParam();
    std::vector<std::string> entry = {"1", "00:00:01,000 --> 00:00:02,000"};
    entry.insert(entry.end(), row.tags.begin(), row.tags.end());
    entry.emplace_back("");
    // By the general rules alone, and after a subtitle the quick form takes.
    for (const bool after : {false, true}) {
        TempDir dir;
        RecordingContext ctx(dir.File("movie.srt"), 25);
        // Both entries carry the number 1. MicroDVD lines hold no numbers, so the output does not
        // show it. The start of 0.5 seconds is frame 12.5 and comes out as 12; the end of 0.8 is
        // exactly 20.
        const std::string plain = CrLfLines({"1", "00:00:00,500 --> 00:00:00,800", "x", ""});
        WriteBytes(ctx.input, (after ? plain : "") + CrLfLines(entry));
        const ConversionOutcome outcome = ctx.Announce(Convert(ctx, Direction::SrtToSub));
        // A MicroDVD file with subtitles opens with the line that declares its rate, ahead of the
        // first subtitle.
        std::vector<std::string> lines = {"{1}{1}25"};
        if (after)
            lines.emplace_back("{12}{20}x");
        lines.push_back(std::string("{25}{50}") + row.codes);
        EXPECT_EQ(ReadBytes(dir.File("movie.sub")), CrLfLines(lines)) << after;
        EXPECT_EQ(outcome.leftOut.count, row.leftOut) << after;
    }
}

INSTANTIATE_TEST_SUITE_P(All, TagTest, ::testing::ValuesIn(kTagCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Three tags are lost but only two kinds are named, as <i> occurs in both entries. The kind of a
// font tag leaves out its attributes.
TEST(TagTest, WhatHasNoMicroDvdFormIsNoted)
{
    TempDir dir;
    RecordingContext ctx(dir.File("movie.srt"), 25);
    WriteBytes(ctx.input, "1\n00:00:01,000 --> 00:00:02,000\na <i>b</i> <font color=red>c</font>\n"
                          "\n2\n00:00:03,000 --> 00:00:04,000\n<i>x</i> y\n");
    const ConversionOutcome outcome = ctx.Announce(Convert(ctx, Direction::SrtToSub));
    EXPECT_THAT(outcome.leftOut.kinds,
                ElementsAre("<i> over part of a line", "<font> over part of a line"));
    EXPECT_EQ(LeftOutNote(outcome.leftOut, FileKind::SubRip, FileKind::MicroDvd)->text,
              "3 style tags without a MicroDVD form (<i> over part of a line, <font> over part "
              "of a line) were left out");
}

// Blank lines hold no entry, so there is nothing for a rate line to head. ReadBytes fails the test
// when the file is missing, so an empty result here also shows that the file was written.
TEST(TagTest, AnEmptyOutputHasNoRateLine)
{
    TempDir dir;
    RecordingContext ctx(dir.File("movie.srt"), 25);
    WriteBytes(ctx.input, "\n\n");
    ctx.Announce(Convert(ctx, Direction::SrtToSub));
    EXPECT_EQ(ReadBytes(dir.File("movie.sub")), "");
}

TEST(TagTest, RoundTripGivesBackEveryWholeLineAndWholeSubtitleStyle)
{
    // SubRip to MicroDVD and back: the styles come back in the writer's order.
    const std::string source = CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "<i>a</i>",
                                          "<b>b</b>", "", "2", "00:00:03,000 --> 00:00:04,000",
                                          "{\\an8}<u><font color=\"#00ff00\">c</font></u>", "", "3",
                                          "00:00:05,000 --> 00:00:06,000", "<s>d", "e</s>", ""});
    TempDir dir;
    RecordingContext there(dir.File("movie.srt"), 25);
    WriteBytes(there.input, source);
    Convert(there, Direction::SrtToSub);
    // Reads the file the first conversion wrote and writes over the SubRip file that was the
    // source.
    RecordingContext back(dir.File("movie.sub"), 25);
    Convert(back, Direction::SubToSrt);
    EXPECT_EQ(ReadBytes(dir.File("movie.srt")),
              CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "<i>a</i>", "<b>b</b>", "", "3",
                         "00:00:03,000 --> 00:00:04,000",
                         "{\\an8}<font color=\"#00ff00\"><u>c</u></font>", "", "4",
                         "00:00:05,000 --> 00:00:06,000", "<s>d</s>", "<s>e</s>", ""}));
}

} // namespace
} // namespace marlune
