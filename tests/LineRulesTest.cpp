#include "conversion/Formats.h"
#include "formats/MicroDvd.h"
#include "formats/SubRip.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <string>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::ReadBytes;
using test::RecordingContext;
using test::TempDir;
using test::WriteBytes;

// Each row runs the general rule and its quick form: where the quick form takes a line, it
// must read it exactly as the general rule does; where it does not, the general rule alone
// answers.

struct SrtTimeLineCase
{
    const char* name;
    std::string line;
    bool timeLine;
    FramePair frames; // at 25 frames per second
    bool inFull;      // the quick form takes it
};

const SrtTimeLineCase kSrtTimeLineCases[] = {
    {"inFull", "00:00:01,000 --> 00:00:02,000", true, {25, 50}, true},
    {"pointsBeforeTheMillis", "00:00:01.000 --> 00:00:02.000", true, {25, 50}, true},
    {"halfFrameToEven", "00:00:02,500 --> 00:00:03,000", true, {62, 75}, true},
    {"largestInFull", "99:59:59,999 --> 99:59:59,999", true, {9000000, 9000000}, true},
    {"coordinatesAfterTheEnd",
     "00:00:01,000 --> 00:00:02,000  X1:40 X2:600 Y1:20 Y2:50",
     true,
     {25, 50},
     true},
    {"arrowWithoutBlanks", "00:00:01,000-->00:00:02,000", true, {25, 50}, false},
    {"oneDigitHours", "0:00:05,000 --> 0:00:06,000", true, {125, 150}, false},
    {"hundredHours", "100:00:00,000 --> 100:00:01,000", true, {9000000, 9000025}, false},
    {"secondsOnly", "00:00:05 --> 00:00:06", true, {125, 150}, false},
    {"plainText", "Hello there, how are you today, my old friend?", false, {}, false},
    {"arrowOfOneDash", "00:00:01,000 -> 00:00:02,000", false, {}, false},
};

class SrtTimeLineTest : public ::testing::TestWithParam<SrtTimeLineCase>
{
};

TEST_P(SrtTimeLineTest, QuickFormReadsWhatTheRuleReads)
{
    const auto& row = GetParam();
    const FrameClock clock(Extended(25));
    const bool marked = row.line.find(kTimeLineMark) != std::string::npos;
    ASSERT_EQ(IsSrtTimeLine(row.line, marked), row.timeLine);
    if (row.timeLine) {
        EXPECT_EQ(ParseSrtTimeLine(row.line, clock), row.frames);
    }
    // The quick form looks at the characters of a line in full, whatever follows them.
    const std::string atHand = row.line + std::string(kFullTimeLine, '\n');
    FullTimes times;
    ASSERT_EQ(ReadFullTimeLine(atHand.data(), times), row.inFull);
    if (row.inFull) {
        EXPECT_EQ(FullTimeFrames(times, clock), row.frames);
    }
}

INSTANTIATE_TEST_SUITE_P(All, SrtTimeLineTest, ::testing::ValuesIn(kSrtTimeLineCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct IndexLineCase
{
    const char* name;
    const char* text;
    bool index;
};

const IndexLineCase kIndexLineCases[] = {
    {"digits", "12", true},
    {"leadingZeros", "0000012", true},
    {"eightDigits", "12345678", true},
    {"zero", "0", true},
    {"plusSign", "+7", true},
    {"hex", "$1F", true},
    {"minusOneIsNoNumber", "-1", false},
    {"otherNegative", "-2", true},
    {"digitsThenLetter", "12a", false},
    {"year", "2012.", false},
    {"word", "Yes", false},
    {"beyond32Bits", "99999999999", false},
};

class IndexLineTest : public ::testing::TestWithParam<IndexLineCase>
{
};

TEST_P(IndexLineTest, NumberBeforeATimeLineIsDroppedOnlyWhenItIsAnIndex)
{
    // The same subtitles in a file long enough for the quick form to take every line but
    // the last few, and in one so short that the general reading takes them all.
    const auto& row = GetParam();
    EXPECT_EQ(IsIndexLine(row.text), row.index);
    const std::string text = row.text;
    const std::string entry = text + "\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n\r\n";
    const std::string shown = row.index ? "Hi" : "Hi|" + text;
    const std::string first = row.index ? "" : "{0}{0}" + text + "\r\n";
    for (const int entries : {1, 6}) {
        SCOPED_TRACE(entries);
        std::string input;
        std::string expected = "{1}{1}25\r\n" + first;
        for (int i = 0; i < entries; ++i) {
            input += entry;
            expected += "{25}{50}" + std::string(i + 1 == entries ? "Hi" : shown) + "\r\n";
        }
        TempDir dir;
        RecordingContext ctx(dir.File("movie.srt"), 25);
        WriteBytes(ctx.input, input);
        ConvertSrtToMicroDvd(ctx);
        EXPECT_EQ(ReadBytes(dir.File("movie.sub")), expected);
    }
}

INSTANTIATE_TEST_SUITE_P(All, IndexLineTest, ::testing::ValuesIn(kIndexLineCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct MicroDvdLineCase
{
    const char* name;
    std::string line;
    bool microDvd;
    FramePair frames;
    const char* text;
    bool plain; // the quick form takes it
};

const MicroDvdLineCase kMicroDvdLineCases[] = {
    {"plain", "{10}{20}Hello", true, {10, 20}, "Hello", true},
    {"noText", "{10}{20}", true, {10, 20}, "", true},
    {"styleCodeStaysText", "{10}{20}{y:i}Hello", true, {10, 20}, "{y:i}Hello", true},
    {"barsStayText", "{0}{1}a|b", true, {0, 1}, "a|b", true},
    {"nineDigits", "{123456789}{999999999}Hi", true, {123456789, 999999999}, "Hi", true},
    {"tenDigits", "{1234567890}{1234567891}Hi", true, {1234567890, 1234567891}, "Hi", false},
    {"firstCharacterIsNotLookedAt", "[10}{20}Hi", true, {10, 20}, "Hi", true},
    {"negative", "{-5}{20}Hi", true, {-5, 20}, "Hi", false},
    {"hex", "{$A}{$14}Hi", true, {10, 20}, "Hi", false},
    {"notANumber", "{a}{20}Hi", false, {}, "", false},
    {"noSecondFrame", "{10}Hello", false, {}, "", false},
};

class MicroDvdLineTest : public ::testing::TestWithParam<MicroDvdLineCase>
{
};

TEST_P(MicroDvdLineTest, QuickFormReadsWhatTheRuleReads)
{
    const auto& row = GetParam();
    ASSERT_EQ(IsMicroDvdLine(row.line), row.microDvd);
    if (row.microDvd) {
        const MicroDvdLine read = ReadMicroDvdLine(row.line);
        EXPECT_EQ(read.frames, row.frames);
        EXPECT_EQ(read.text, row.text);
    }
    // The quick form reads from bytes at hand that go on after the line.
    const std::string atHand = row.line + "\r\n{1}{2}next line\r\n";
    FramePair frames;
    const char* const text = ReadPlainHead(atHand.data(), atHand.data() + atHand.size(), frames);
    ASSERT_EQ(text != nullptr, row.plain);
    if (row.plain) {
        EXPECT_EQ(frames, row.frames);
        EXPECT_EQ(std::string(text, atHand.data() + row.line.size()), row.text);
    }
}

INSTANTIATE_TEST_SUITE_P(All, MicroDvdLineTest, ::testing::ValuesIn(kMicroDvdLineCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace marlune
