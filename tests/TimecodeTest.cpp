/*
 * Checks the conversions between SRT time texts, seconds held as Extended numbers and frame
 * numbers. Tables first pin down the general functions: a time goes through SrtTimeToSeconds and
 * SecondsToFrames, and a frame comes back through FramesToSeconds and SecondsToSrtTime. Those
 * functions then serve as the reference for the quicker ways: whole time lines read by position,
 * and the QuickFrame and QuickMillis of FrameClock. Results are compared exactly, with no
 * tolerance, and the random inputs use fixed seeds, so a failure comes back on the next run.
 */
#include "timing/Timecode.h"
#include "base/ConversionError.h"
#include "base/IntegerText.h"
#include "formats/SubRip.h"
#include "tests/TestSupport.h"
#include "timing/FullTime.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

// Both rates are set up before any test runs and are dereferenced unchecked, so their texts must
// stay ones that ParseFrameRate accepts.
const Extended kRate23976 = *ParseFrameRate("23.976");
const Extended kRate2997 = *ParseFrameRate("29.97");

/// Returns `numerator` / `denominator` rounded once, as the compiler rounds a decimal literal
/// that stands for that fraction.
Extended Ratio(std::int64_t numerator, std::int64_t denominator)
{
    // Any 64-bit integer fits the 64-bit significand exactly, so the division is the one step that
    // rounds.
    return Extended(numerator) / denominator;
}

TEST(FrameRateTest, ListTextsGiveTheNearestExtendedValues)
{
    for (const char* text : {"23,976", "23.976"}) {
        const Extended rate = *ParseFrameRate(text);
        // The significand has its top bit set and stands for a number from 1 up to 2, scaled by
        // the exponent: 23.976 is 1.4985 times 2 to the 4th. Comparing the bits catches an error
        // in the last place that a comparison with tolerance would miss.
        EXPECT_EQ(rate.Significand(), 0xBFCED916872B020CULL) << text;
        EXPECT_EQ(rate.Exponent(), 4) << text;
    }
    const Extended rate = *ParseFrameRate("29,970");
    // The hex digits of 29.97 repeat 28F5C without end. The first one cut off is a 5, less than
    // half of the last place, so the significand is rounded down.
    EXPECT_EQ(rate.Significand(), 0xEFC28F5C28F5C28FULL);
    EXPECT_EQ(rate.Exponent(), 4);
    EXPECT_EQ(*ParseFrameRate("24,000"), 24);
    EXPECT_EQ(*ParseFrameRate("25"), 25);
    EXPECT_EQ(*ParseFrameRate("30.000"), 30);
    EXPECT_EQ(*ParseFrameRate("59.94"), Ratio(5994, 100));
}

TEST(FrameRateTest, RefusesWhatIsNoPositiveDecimalNumber)
{
    // Signs, blanks, exponents, a second separator and a separator without digits on both sides
    // are refused, as is zero, which could not serve as a divisor. The last text has 19 digits;
    // one of 18 is accepted and used further down.
    for (const char* text : {"", "abc", "-25", "+25", "0", "0,000", "25.", ".5", "1,2,3", "1e3",
                             " 25", "25 ", "1234567890123456789"})
        EXPECT_FALSE(ParseFrameRate(text).has_value()) << text;
}

TEST(RoundTest, HalvesGoToTheEvenInteger)
{
    EXPECT_EQ(RoundToInt32(Ratio(5, 2)), 2);
    EXPECT_EQ(RoundToInt32(Ratio(7, 2)), 4);
    EXPECT_EQ(RoundToInt32(Ratio(-5, 2)), -2);
    EXPECT_EQ(RoundToInt32(Ratio(1, 2)), 0);
    EXPECT_EQ(RoundToInt32(Ratio(-1, 2)), 0);
    // 2.5000000001 goes up to 3, while exactly 2.5 goes down to 2: the even rule holds for exact
    // halves alone.
    EXPECT_EQ(RoundToInt32(Ratio(25000000001, 10000000000)), 3);
}

// One row: `time` at `rate` frames a second must give `frame`. A rate of 1 makes the frame show
// whole seconds and a rate of 1000 milliseconds, which lets a row test the reading of the time by
// itself.
struct FramesCase
{
    const char* name;
    const char* time;
    const char* rate;
    std::int32_t frame;
};

// At 25 frames a second 0.060 s is frame 1.5 and goes to 2, and 0.100 s is 2.5 and goes to 2 as
// well. Digits after the comma count as written, so "01,5" is 1.005 s. Results beyond 32 bits keep
// their low bits: 999999999 hours are 3599999996400 s, and taking away 838 times 2^32 leaves
// 817402352.
const FramesCase kFramesCases[] = {
    {"twentyMillisRoundsDown", "00:00:00,020", "25", 0},
    {"sixtyMillisHalfToEven", "00:00:00,060", "25", 2},
    {"hundredMillisHalfToEven", "00:00:00,100", "25", 2},
    {"hundredFortyMillis", "00:00:00,140", "25", 4},
    {"productJustAboveHalf", "00:00:00,300", "25", 8},
    {"halfSecond", "00:00:00,500", "25", 12},
    {"roundsHalfToEven", "00:00:02,500", "25", 62},
    {"oneSecondAt23976", "00:00:01,000", "23.976", 24},
    {"twoAndAHalfAt23976", "00:00:02,500", "23.976", 60},
    {"tenSecondsAt23976", "00:00:10,000", "23.976", 240},
    {"tenSecondsAt2997", "00:00:10,000", "29.97", 300},
    {"tenSecondsAt24", "00:00:10,000", "24", 240},
    {"tenSecondsAt25", "00:00:10,000", "25", 250},
    {"tenSecondsAt30", "00:00:10,000", "30", 300},
    {"dotForComma", "00:00:01.500", "25", 38},
    {"oneDigitHour", "1:02:03,456", "1000", 3723456},
    {"hundredHours", "100:00:00,000", "1", 360000},
    {"shortMillis", "00:00:01,5", "1000", 1005},
    {"minutesAboveSixty", "00:75:00,000", "1", 4500},
    {"signIsNoDigit", "-1:00:00,000", "1", 0},
    {"nineDigitHoursKeepLowBits", "999999999:00:00,000", "1", 817402352},
};

class SecondsToFramesTest : public ::testing::TestWithParam<FramesCase>
{
};

TEST_P(SecondsToFramesTest, MatchesTable)
{
    const auto& row = GetParam();
    EXPECT_EQ(SecondsToFrames(SrtTimeToSeconds(row.time), *ParseFrameRate(row.rate)), row.frame);
}

INSTANTIATE_TEST_SUITE_P(All, SecondsToFramesTest, ::testing::ValuesIn(kFramesCases),
                         [](const auto& row) { return std::string(row.param.name); });

// One row: the exact seconds that `time` must give. A field that is not made of digits throughout,
// or has more than nine of them, counts as zero without an error.
struct SecondsCase
{
    const char* name;
    const char* time;
    Extended seconds;
};

// Each expected value is worked out as whole seconds plus milliseconds / 1000, as the reading
// does, so that they compare exactly.
const SecondsCase kSecondsCases[] = {
    {"writtenInFull", "01:02:03,456", Extended(3723) + Extended(456) / 1000},
    {"dotForComma", "00:00:01.500", Ratio(3, 2)},
    {"oneDigitSeconds", "00:00:0,500", Ratio(1, 2)},
    {"threeDigitSeconds", "00:00:013,567", Extended(13) + Extended(567) / 1000},
    {"oneDigitHour", "1:02:03,456", Extended(3723) + Extended(456) / 1000},
    {"hundredHours", "100:00:00,000", 360000},
    {"shortMillisCountAsWritten", "00:00:01,5", Extended(1) + Extended(5) / 1000},
    {"twoDigitMillis", "00:00:02,77", Extended(2) + Extended(77) / 1000},
    {"onlyThreeMillisDigitsRead", "00:00:02,7778", Extended(2) + Extended(777) / 1000},
    {"millisUpToTheirFirstNonDigit", "00:00:02,5x9", Extended(2) + Extended(5) / 1000},
    {"noMillis", "0:00:05", 5},
    {"noHours", "01:30,250", Extended(90) + Extended(250) / 1000},
    {"secondsAlone", "42", 42},
    {"fieldsFurtherLeftIgnored", "7:00:00:01,000", 1},
    {"minutesAboveSixty", "00:75:00,000", 4500},
    {"nineDigitHours", "999999999:00:00,000", 3599999996400},
    {"tenDigitFieldCountsZero", "1000000000:00:05,000", 5},
    {"blankInAFieldCountsZero", "00: 01:00,000", 0},
    {"lettersCountZero", "ab:cd:ef,ghi", 0},
    {"empty", "", 0},
};

class SrtTimeToSecondsTest : public ::testing::TestWithParam<SecondsCase>
{
};

// Fields are counted from the right: "01:30,250" is minutes and seconds, and in "7:00:00:01,000"
// the 7 stands left of the hours and is dropped. Milliseconds stop at the third digit or the first
// character that is no digit, so "02,7778" gives 2.777 and "02,5x9" gives 2.005.
TEST_P(SrtTimeToSecondsTest, FindsFieldsByTheirSeparators)
{
    const auto& row = GetParam();
    EXPECT_EQ(SrtTimeToSeconds(row.time), row.seconds);
}

INSTANTIATE_TEST_SUITE_P(All, SrtTimeToSecondsTest, ::testing::ValuesIn(kSecondsCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SrtTimeToSecondsTest, EveryCountOfMillisecondsIsItsQuotient)
{
    for (int millis = 0; millis < 1000; ++millis) {
        // Adding 1000 and dropping the first digit keeps the leading zeros: 7 becomes "1007" and
        // then "007".
        const std::string digits = std::to_string(millis + 1000).substr(1);
        const Extended expected = Extended(millis) / 1000;
        // Written in full, and found by the separators.
        EXPECT_EQ(SrtTimeToSeconds("00:00:00," + digits), expected) << digits;
        EXPECT_EQ(SrtTimeToSeconds("0:0," + digits), expected) << digits;
        // The whole seconds are added to the quotient already rounded, the same order of steps as
        // in the reading. Dividing 7000 + millis by 1000 instead could round differently in the
        // last bit.
        EXPECT_EQ(SrtTimeToSeconds("00:00:07." + digits), Extended(7) + expected) << digits;
    }
}

TEST(SecondsToFramesTest, BeyondSixtyFourBitsIsAnInvalidOperation)
{
    // About 3.6e12 seconds times 1e18 frames a second is far past 2^63, so no 64-bit integer can
    // hold the product and the conversion throws instead of wrapping.
    const Extended huge = *ParseFrameRate("999999999999999999");
    EXPECT_THAT([&] { SecondsToFrames(SrtTimeToSeconds("999999999:00:00,000"), huge); },
                ::testing::ThrowsMessage<ConversionError>(
                    ::testing::StrEq("Invalid floating point operation")));
    // The largest product that still rounds into the range keeps its low 32 bits.
    EXPECT_EQ(SecondsToFrames(Extended(INT64_MAX), 1), -1);
    // The sum is held exactly in 64 bits and lies halfway between 2^63 - 1 and 2^63. The tie goes
    // to the even one, 2^63, which is just out of range.
    EXPECT_THROW(SecondsToFrames(Extended(INT64_MAX) + Ratio(1, 2), 1), ConversionError);
    // The lowest 64-bit value is still in range, and its low 32 bits are all zero.
    EXPECT_EQ(SecondsToFrames(Extended(INT64_MIN), 1), 0);
    EXPECT_THROW(SecondsToFrames(Extended(INT64_MIN) - 1, 1), ConversionError);
}

// One row: the text that must be written for the start of `frame` at `rate`.
struct TimeTextCase
{
    const char* name;
    std::int32_t frame;
    const char* rate;
    const char* time;
};

// A frame need not give back the time it came from: one second at 23.976 is frame 24, but 24 /
// 23.976 is 1.001001, written as 1,001. Frame 989 at 29.97 starts at 32.99967 s, whose
// milliseconds round to 1000 and carry into 33,000. Hours take as many digits as they need.
const TimeTextCase kTimeTextCases[] = {
    {"notTheStartTimeAgain", 24, "23.976", "00:00:01,001"},
    {"oneFrameAt25", 1, "25", "00:00:00,040"},
    {"threeHundredAt2997", 300, "29.97", "00:00:10,010"},
    {"justBelowTen", 239, "23.976", "00:00:09,968"},
    {"millisCarryIntoSeconds", 989, "29.97", "00:00:33,000"},
    {"negativeFrameIsTheStart", -12, "25", "00:00:00,000"},
    {"mostNegativeFrame", -2147483647 - 1, "25", "00:00:00,000"},
    {"frameZero", 0, "23.976", "00:00:00,000"},
    {"hundredHours", 9000000, "25", "100:00:00,000"},
    {"largestFrame", 2147483647, "23.976", "24880:00:53,345"},
};

class FramesToTimeTest : public ::testing::TestWithParam<TimeTextCase>
{
};

TEST_P(FramesToTimeTest, MatchesTable)
{
    const auto& row = GetParam();
    // The rate is wrapped in an ExtendedDivisor, the form in which FramesToSeconds takes it.
    EXPECT_EQ(
        SecondsToSrtTime(FramesToSeconds(row.frame, ExtendedDivisor(*ParseFrameRate(row.rate)))),
        row.time);
}

INSTANTIATE_TEST_SUITE_P(All, FramesToTimeTest, ::testing::ValuesIn(kTimeTextCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SecondsToSrtTimeTest, CarriesThroughEveryField)
{
    // 59.9996 s has 999.6 milliseconds in its last second; they round to 1000 and carry through
    // the seconds into the minutes. Without the carry the text would show a seconds field of 60 or
    // four digits of milliseconds.
    EXPECT_EQ(SecondsToSrtTime(Ratio(599996, 10000)), "00:01:00,000");
    EXPECT_EQ(SecondsToSrtTime(3600 - Ratio(3, 10000)), "01:00:00,000");
    EXPECT_EQ(SecondsToSrtTime(Ratio(599994, 10000)), "00:00:59,999");
}

TEST(SecondsToSrtTimeTest, NegativeTimesAreWrittenAsTheStart)
{
    // Both sizes of negative time, below and above an hour, give the start, so no field can come
    // out with a minus sign.
    EXPECT_EQ(SecondsToSrtTime(Ratio(-125, 100)), "00:00:00,000");
    EXPECT_EQ(SecondsToSrtTime(Ratio(-36615, 10)), "00:00:00,000");
    EXPECT_EQ(SecondsToSrtTime(Ratio(-1, 10000)), "00:00:00,000");
    // Even far beyond the range a positive time would fail in.
    EXPECT_EQ(SecondsToSrtTime(-(Extended(1000000000000000) * 1000000000000000)), "00:00:00,000");
}

TEST(SecondsToSrtTimeTest, BeyondSixtyFourBitsIsAnInvalidOperation)
{
    // The largest frame divided by this rate is about 2.1e19 seconds, beyond 2^63, which is about
    // 9.2e18. At 0.001 frames a second it is about 2.1e12 seconds, and even as milliseconds that
    // fits.
    const Extended tiny = *ParseFrameRate("0.0000000001");
    EXPECT_THAT([&] { SecondsToSrtTime(FramesToSeconds(2147483647, ExtendedDivisor(tiny))); },
                ::testing::ThrowsMessage<ConversionError>(
                    ::testing::StrEq("Invalid floating point operation")));
    EXPECT_NO_THROW(
        SecondsToSrtTime(FramesToSeconds(2147483647, ExtendedDivisor(*ParseFrameRate("0.001")))));
}

TEST(SecondsToSrtTimeTest, TimesBelowHundredHoursComeBackUnchanged)
{
    // The seconds differ from the written decimal by far less than half a millisecond, so rounding
    // to milliseconds restores the same digits.
    for (const char* time : {"01:23:45,678", "99:59:59,999", "00:00:00,001", "12:00:00,500"})
        EXPECT_EQ(SecondsToSrtTime(SrtTimeToSeconds(time)), time);
}

// One row: the start and end frames that a whole time line must give at `rate`.
struct TimeLineCase
{
    const char* name;
    const char* line;
    const char* rate;
    FramePair frames;
};

// The first arrow divides the line, blanks and tabs around the times are dropped, and a missing
// time counts as frame 0. Whatever follows a blank after the end time is ignored. It has to go
// before the fields are looked for, because coordinates such as X1:100 hold colons, which also
// separate the fields.
const TimeLineCase kTimeLineCases[] = {
    {"blanksAroundArrow", "00:00:01,000 --> 00:00:02,500", "25", {25, 62}},
    {"coordinatesIgnored",
     "00:00:01,000 --> 00:00:02,500  X1:100 X2:600 Y1:20 Y2:40",
     "25",
     {25, 62}},
    {"shortMillisBeforeCoordinates", "00:00:01,000 --> 00:00:02,77 X1:100", "1000", {1000, 2077}},
    {"tabBeforeCoordinates", "00:00:01,000 --> 00:00:02,500\tX1:100", "25", {25, 62}},
    {"noEndTime", "00:00:01,000 --> ", "25", {25, 0}},
    {"arrowWithoutBlanks", "00:00:01,000-->00:00:02,000", "25", {25, 50}},
    {"blanksOnOneSide", "00:00:01,000 -->00:00:02,000", "25", {25, 50}},
    {"manyBlanks", "  00:00:01,000 \t -->   00:00:02,000  ", "25", {25, 50}},
    {"firstArrowCounts", "00:00:01,000 --> 00:00:02,000 --> 00:00:09,000", "25", {25, 50}},
    {"noStartTime", "-->00:00:07,000", "1", {0, 7}},
    {"shortFields", "0:00:01 --> 0:00:02,5", "1000", {1000, 2005}},
};

class ParseSrtTimeLineTest : public ::testing::TestWithParam<TimeLineCase>
{
};

TEST_P(ParseSrtTimeLineTest, GivesTheFrames)
{
    const auto& row = GetParam();
    EXPECT_EQ(ParseSrtTimeLine(row.line, FrameClock(*ParseFrameRate(row.rate))), row.frames);
}

INSTANTIATE_TEST_SUITE_P(All, ParseSrtTimeLineTest, ::testing::ValuesIn(kTimeLineCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ParseSrtTimeLineRateTest, FollowsTheGivenRate)
{
    const std::string line = "00:10:00,000 --> 00:20:00,000";
    // 600 s times 23.976 is 14385.6, which rounds up to 14386, and 1200 s gives 28771.2, which
    // rounds down to 28771.
    EXPECT_EQ(ParseSrtTimeLine(line, FrameClock(kRate23976)), (FramePair{14386, 28771}));
    EXPECT_EQ(ParseSrtTimeLine(line, FrameClock(kRate2997)), (FramePair{17982, 35964}));
}

TEST(ParseSrtTimeLineRateTest, TimesInFullGiveWhatTheFieldRulesGive)
{
    // A time line in full is read by position and its frames worked out in one step; the
    // times one by one through SrtTimeToSeconds() are the reference. The small whole seconds
    // put the milliseconds' bits right under theirs, where the sum rounds on ties; the
    // powers of two and the largest fields find the carries.
    std::vector<std::int64_t> wholes;
    for (std::int64_t whole = 0; whole <= 130; ++whole)
        wholes.push_back(whole);
    for (int bit = 8; bit <= 18; ++bit) {
        // A pair such as 255 and 256 lies on both sides of a power of two, where the whole seconds
        // need one more bit and leave one fewer for the milliseconds.
        wholes.push_back((std::int64_t{1} << bit) - 1);
        wholes.push_back(std::int64_t{1} << bit);
    }
    wholes.push_back(99 * 3600 + 59 * 60 + 59);
    // Each field may hold up to 99, so the largest time of this shape is 99:99:99, or 362439
    // seconds.
    wholes.push_back(99 * 3600 + 99 * 60 + 99);
    // The last two rates are far from any film. At 1000000 the later times pass 32 bits, so the
    // wrapped low bits are compared as well.
    const Extended rates[] = {kRate23976,
                              Extended(24),
                              Extended(25),
                              kRate2997,
                              Extended(30),
                              *ParseFrameRate("0.001"),
                              *ParseFrameRate("1000000")};
    char time[16];
    for (const Extended rate : rates) {
        const FrameClock clock(rate);
        for (const std::int64_t whole : wholes) {
            for (int millis = 0; millis < 1000; ++millis) {
                std::snprintf(time, sizeof time, "%02d:%02d:%02d,%03d",
                              static_cast<int>(whole / 3600), static_cast<int>(whole / 60 % 60),
                              static_cast<int>(whole % 60), millis);
                // Split in the usual way, 362439 seconds would be written 100:40:39, whose
                // three-digit hours break the shape in full. It is therefore written out by hand.
                if (whole == 99 * 3600 + 99 * 60 + 99)
                    std::snprintf(time, sizeof time, "99:99:99,%03d", millis);
                const std::int32_t frame = SecondsToFrames(SrtTimeToSeconds(time), rate);
                const std::string line = std::string(time) + " --> " + time;
                // ASSERT ends the test at the first difference, which keeps an error from being
                // reported for up to a million lines.
                ASSERT_EQ(ParseSrtTimeLine(line, clock), (FramePair{frame, frame})) << line;
            }
        }
    }
}

TEST(ReadFullTimeLineTest, TakesTheShapeInFullAndNothingElse)
{
    // Every character of a time line in full put in turn in the place of every other: only
    // a digit for a digit, and "," or "." before the milliseconds, keep the shape. The shape
    // is checked in plain words everywhere and in SSE2 blocks where there is SSE2: every form
    // must answer the same.
    const std::string line = "12:34:56,789 --> 23:45:57.890";
    const FrameClock clock(Extended(25));
    FullTimes times;
    // ReadFullTimeLine takes a bare pointer and no length, so the caller must make sure that a
    // whole line of kFullTimeLine characters is there to read.
    ASSERT_TRUE(ReadFullTimeLine(line.data(), times));
    const auto frame = [](const char* time) {
        return SecondsToFrames(SrtTimeToSeconds(time), Extended(25));
    };
    // The line has a dot in its end time and the reference a comma: both must lead to the same
    // frame.
    EXPECT_EQ(FullTimeFrames(times, clock),
              (FramePair{frame("12:34:56,789"), frame("23:45:57,890")}));
    // These are chosen to lie close to what is expected: '/' and ':' border the digits in ASCII,
    // and \xb9 is '9' with its top bit set, which a check that ignores that bit would take for a
    // digit.
    const std::string others = "/:a\xb9 ->.,5\x01)";
    for (std::size_t at = 0; at < kFullTimeLine; ++at) {
        for (const char other : others) {
            std::string changed = line;
            changed[at] = other;
            const bool digit = IsDigit(line[at]);
            // The line is two times of 12 characters around an arrow of 5, so the separators
            // before the milliseconds stand at 8 and at 17 + 8 = 25.
            const bool fraction = at == 8 || at == 25;
            // A character put in its own place leaves the line unchanged, for example ':' over
            // ':', and must still be accepted.
            const bool keeps = changed == line || (digit && IsDigit(other)) ||
                               (fraction && (other == ',' || other == '.'));
            EXPECT_EQ(ReadFullTimeLine(changed.data(), times), keeps)
                << at << " as " << static_cast<int>(other);
            // The word form is called directly, so it is tested in a build with SSE2 too.
            EXPECT_EQ(full_time_lines::FitsWords(changed.data()), keeps)
                << at << " as " << static_cast<int>(other);
#if MARLUNE_SSE2
            EXPECT_EQ(full_time_lines::FitsSse2(changed.data()), keeps)
                << at << " as " << static_cast<int>(other);
#endif
        }
    }
}

// The rates of films first, then rates no film has, up to those the quick ways leave alone.
constexpr std::size_t kFilmRates = 9;

// The order matters: the tests treat the first kFilmRates entries as film rates and demand that
// most of their values go the quick way. A film rate added here belongs among those, with the
// constant raised to match.
std::vector<Extended> ClockRates()
{
    std::vector<Extended> rates = {kRate23976,
                                   Extended(24),
                                   Extended(25),
                                   kRate2997,
                                   Extended(30),
                                   Extended(48),
                                   *ParseFrameRate("12.5"),
                                   *ParseFrameRate("59.94"),
                                   Ratio(24000, 1001),
                                   *ParseFrameRate("0.001"),
                                   *ParseFrameRate("999.999"),
                                   Extended(1000),
                                   *ParseFrameRate("1000000")};
    std::mt19937_64 random(3);
    for (int i = 0; i < 20; ++i) {
        // The cast comes before the subtraction because the remainder is unsigned: 3 - 10 would
        // wrap to a huge number instead of giving -7. Drawing the exponent in its own statement
        // also fixes the order of the two draws, which is left open between the arguments of one
        // call.
        const auto exponent = static_cast<std::int32_t>(random() % 20) - 10;
        rates.push_back(Extended::FromParts(false, exponent, random() | extended::kTop));
    }
    return rates;
}

// "h:mm:ss,mmm" for `millis`, the hours in as many digits as they take.
std::string ClockText(std::uint64_t millis)
{
    char text[40];
    // The hours have no fixed width: 3723456 gives "1:02:03,456".
    std::snprintf(text, sizeof text, "%llu:%02llu:%02llu,%03llu",
                  static_cast<unsigned long long>(millis / 3600000),
                  static_cast<unsigned long long>(millis / 60000 % 60),
                  static_cast<unsigned long long>(millis / 1000 % 60),
                  static_cast<unsigned long long>(millis % 1000));
    return text;
}

TEST(FrameClockTest, QuickFramesAreThoseOfTheGeneralOperations)
{
    // Every millisecond of the first 100 seconds at the rates of films, and times of every
    // size the quick way takes at every rate.
    std::mt19937_64 random(5);
    const std::vector<Extended> rates = ClockRates();
    for (std::size_t r = 0; r < rates.size(); ++r) {
        const FrameClock clock(rates[r]);
        std::size_t quick = 0;
        // The ASSERT inside returns from this lambda alone, so the loops carry on after a failure.
        const auto check = [&](std::uint64_t millis) {
            std::int32_t frame = 0;
            // A time that the quick way declines has nothing to compare and is not counted. The
            // minimum asked for below keeps the test from passing merely because everything was
            // declined.
            if (!clock.QuickFrame(millis, frame))
                return;
            ++quick;
            const std::string time = ClockText(millis);
            ASSERT_EQ(frame, SecondsToFrames(SrtTimeToSeconds(time), rates[r]))
                << time << " at rate " << r;
        };
        if (r < kFilmRates) {
            for (std::uint64_t millis = 0; millis < 100000; ++millis)
                check(millis);
            // Exact ties are left alone: 1 millisecond in 40 at 25 frames a second, 1 frame
            // in 6 at 48. Nearly all the rest go the quick way.
            EXPECT_GT(quick, 80000U) << "rate " << r;
        }
        // The shift runs from 23 to 63, leaving between 41 bits and 1, so short times turn up as
        // often as long ones. The largest is about 610000 hours, well within the nine digits that
        // SrtTimeToSeconds reads in a field.
        for (int i = 0; i < 20000; ++i)
            check(random() >> (23 + random() % 41));
    }
}

TEST(FrameClockTest, QuickTimesAreThoseOfTheGeneralOperations)
{
    std::mt19937_64 random(6);
    const std::vector<Extended> rates = ClockRates();
    for (std::size_t r = 0; r < rates.size(); ++r) {
        const FrameClock clock(rates[r]);
        std::size_t quick = 0;
        const auto check = [&](std::int32_t frame) {
            std::uint64_t millis = 0;
            // This result is merely counted. The written lines are compared for every frame,
            // including those that the quick way declines and the writers must still get right.
            quick += clock.QuickMillis(frame, millis) ? 1 : 0;
            const std::string time = SecondsToSrtTime(FramesToSeconds(frame, clock.Divisor()));
            std::string expected = time;
            expected.append(" --> ").append(time);
            // Both the call and the one compiled into the caller.
            char line[2 * kSrtTimeRoom + 5];
            // The buffer has room for two times and the five characters of " --> ". The length
            // comes from the returned pointer.
            const char* end = PutSrtTimeLine(line, {frame, frame}, clock);
            ASSERT_EQ(std::string_view(line, static_cast<std::size_t>(end - line)), expected)
                << frame << " at rate " << r;
            end = PutFullTimeLine(line, {frame, frame}, clock);
            ASSERT_EQ(std::string_view(line, static_cast<std::size_t>(end - line)), expected)
                << frame << " at rate " << r;
        };
        if (r < kFilmRates) {
            for (std::int32_t frame = 0; frame < 100000; ++frame)
                check(frame);
            // Exact ties are left alone: 1 millisecond in 40 at 25 frames a second, 1 frame
            // in 6 at 48. Nearly all the rest go the quick way.
            EXPECT_GT(quick, 80000U) << "rate " << r;
        }
        // A shift of 33 to 63 leaves at most 31 bits, so the cast to a signed 32-bit frame cannot
        // turn negative. About one frame in 16 is negated on purpose, to cover frames before the
        // start.
        for (int i = 0; i < 20000; ++i) {
            const auto frame = static_cast<std::int32_t>(random() >> (33 + random() % 31));
            check(random() % 16 == 0 ? -frame : frame);
        }
        // Around a hundred hours, where the hours take a third digit.
        const auto hundredHours = RoundToInt32(Extended(360000) * rates[r]);
        // At 25 frames a second this covers 8999900 to 9000099, and 99 hours become 100 at frame
        // 9000000. At 1000000 a hundred hours are 3.6e11 frames, more than 32 bits hold, so frames
        // that come out negative are skipped.
        for (std::int32_t frame = hundredHours - 100; frame < hundredHours + 100; ++frame) {
            if (frame >= 0)
                check(frame);
        }
    }
}

TEST(FrameClockTest, TiesAreLeftToTheGeneralOperations)
{
    // At 25 frames a second a time 20 ms past a multiple of 40 is half a frame in, and at 48
    // every sixth frame from the third starts half a millisecond in: rounded to 64 bits on
    // the way, either may come out on either side of the half.
    const FrameClock at25(Extended(25));
    std::int32_t frame = 0;
    // 20 ms at 25 frames a second is frame 0.5, 60 ms is 1.5, and so on every 40 ms. QuickFrame
    // must decline each of them.
    for (std::uint64_t millis = 20; millis < 1000000; millis += 40)
        ASSERT_FALSE(at25.QuickFrame(millis, frame)) << millis;
    const FrameClock at48(Extended(48));
    std::uint64_t millis = 0;
    // Frame 3 at 48 starts at 62.5 ms and frame 9 at 187.5 ms, each halfway between two
    // milliseconds.
    for (std::int32_t half = 3; half < 1000000; half += 6)
        ASSERT_FALSE(at48.QuickMillis(half, millis)) << half;
}

} // namespace
} // namespace marlune
