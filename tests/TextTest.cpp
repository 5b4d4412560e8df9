/*
 * Puts the text helpers through fixed tables and loops: reading and writing integers, trimming,
 * one-based positions, digit patterns held in eight-byte words, joining cue lines, and file
 * extensions. Table rows become separate tests named after the row, while the loops hold a fast
 * form against a plainer one, such as PutDecimal against std::to_string or Fit against FitsAt.
 * Output buffers start out filled with '#' and are measured by the returned end pointer, so stale
 * or missing bytes show up.
 */
#include "text/Text.h"
#include "base/ConversionError.h"
#include "base/IntegerText.h"
#include "formats/Cue.h"
#include "tests/TestSupport.h"
#include "text/Digits.h"
#include "text/Paths.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <limits>
#include <string>
#include <utility>
#include <vector>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

// One row: `value` is the number the text stands for, or std::nullopt where the text must be
// refused. `name` ends up in a gtest name, so it must be unique in its table and made of letters
// and digits.
struct IntegerCase
{
    const char* name;
    const char* text;
    std::optional<std::int32_t> value;
};

// Spaces may lead, but tabs and trailing spaces may not, and a sign goes with decimal digits
// alone. Hex is read as a 32-bit pattern, so $FFFFFFFF is -1, and leading zeros do not count
// towards its eight digits. The lowest int is written -2147483647 - 1 because 2147483648 does not
// fit an int before the minus applies. The last row splits its literal, since \xBF followed
// directly by 1 would be read as one longer hex escape.
const IntegerCase kIntegerCases[] = {
    {"zero", "0", 0},
    {"leadingZeros", "007", 7},
    {"plusSign", "+5", 5},
    {"minusSign", "-5", -5},
    {"spacesBeforeSign", "   -5", -5},
    {"spaceAfterSign", "- 5", std::nullopt},
    {"trailingSpace", "5 ", std::nullopt},
    {"leadingTab", "\t5", std::nullopt},
    {"empty", "", std::nullopt},
    {"spacesOnly", "   ", std::nullopt},
    {"signAlone", "-", std::nullopt},
    {"dollarHex", "$30", 48},
    {"xHex", "x1A", 26},
    {"capitalXHex", "X1a", 26},
    {"zeroXHex", "0x1A", 26},
    {"zeroCapitalXHex", "0X1A", 26},
    {"prefixAlone", "$", std::nullopt},
    {"zeroXAlone", "0x", std::nullopt},
    {"signedHex", "-$10", std::nullopt},
    {"plusHex", "+$10", std::nullopt},
    {"hexAllOnes", "$FFFFFFFF", -1},
    {"hexLowestInt", "$80000000", -2147483647 - 1},
    {"hexNineDigits", "$100000000", std::nullopt},
    {"hexLeadingZerosFree", "$000000000FF", 255},
    {"hexBadDigit", "$1G", std::nullopt},
    {"largestInt", "2147483647", 2147483647},
    {"pastLargestInt", "2147483648", std::nullopt},
    {"lowestInt", "-2147483648", -2147483647 - 1},
    {"pastLowestInt", "-2147483649", std::nullopt},
    {"manyLeadingZeros", "000000000000000000012", 12},
    {"decimalPoint", "1.5", std::nullopt},
    {"letters", "abc", std::nullopt},
    {"byteOrderMarkInFront",
     "\xEF\xBB\xBF"
     "1",
     std::nullopt},
};

class IntegerTextTest : public ::testing::TestWithParam<IntegerCase>
{
};

TEST_P(IntegerTextTest, MatchesTable)
{
    const auto& row = GetParam();
    EXPECT_EQ(ParseIntegerText(row.text), row.value);
    // No row holds -99 as its value, so getting it back proves that the text was refused: "5 "
    // gives -99, while "0" gives 0.
    EXPECT_EQ(IntOrDefault(row.text, -99), row.value.value_or(-99));
}

INSTANTIATE_TEST_SUITE_P(All, IntegerTextTest, ::testing::ValuesIn(kIntegerCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(IntOrFailTest, ThrowsTheTextInTheMessage)
{
    EXPECT_EQ(IntOrFail(" 42"), 42);
    // ThrowsMessage needs something it can call, hence the lambda. The message quotes the text as
    // given, an unbalanced brace included.
    EXPECT_THAT([] { IntOrFail("{10"); },
                ::testing::ThrowsMessage<ConversionError>(
                    ::testing::StrEq("'{10' is not a valid integer value")));
    EXPECT_THAT([] { IntOrFail(""); }, ::testing::ThrowsMessage<ConversionError>(
                                           ::testing::StrEq("'' is not a valid integer value")));
}

TEST(TrimTest, RemovesControlCharactersAndSpacesAtBothEnds)
{
    EXPECT_EQ(Trim(" \t\r\n\x01 a b \x1f\0"), "a b");
    // The length is passed because the text starts with a zero byte, which would end a plain C
    // string at once. The cut stops at 0x7f, which is above the space and stays.
    EXPECT_EQ(Trim(std::string_view("\0 \t\x7f", 4)), "\x7f");
    EXPECT_EQ(Trim(" \t\x0b\x0c "), "");
    // 0xA0 is a no-break space in some code pages but a continuation byte in UTF-8, so trimming it
    // could cut a character in half.
    EXPECT_EQ(Trim("\xa0x\xa0"), "\xa0x\xa0");
}

TEST(PositionTest, IsOneBasedAndZeroWhenAbsentOrEmpty)
{
    // The text looked for comes first. "}{" starts at the third byte of "{1}{2}", so the answer is
    // 3, which leaves 0 free to mean absent.
    EXPECT_EQ(Position("}{", "{1}{2}"), 3u);
    EXPECT_EQ(Position("}{", "{1}{2}{3}"), 3u);
    EXPECT_EQ(Position("x", "abc"), 0u);
    EXPECT_EQ(Position("", "abc"), 0u);
    EXPECT_EQ(Position("a", ""), 0u);
    EXPECT_EQ(Position("A", "a"), 0u);
}

TEST(SubstringTest, ClampsStartAndCount)
{
    EXPECT_EQ(Substring("abcdef", 2, 3), "bcd");
    // A start below 1 moves to 1 and the count stays whole: start 0 with count 2 gives "ab", not
    // "a".
    EXPECT_EQ(Substring("abcdef", 0, 2), "ab");
    EXPECT_EQ(Substring("abcdef", -5, 2), "ab");
    EXPECT_EQ(Substring("abcdef", 5, 10), "ef");
    EXPECT_EQ(Substring("abcdef", 7, 1), "");
    EXPECT_EQ(Substring("abcdef", 1, 0), "");
    EXPECT_EQ(Substring("abcdef", 1, -1), "");
    EXPECT_EQ(Substring("", 1, 1), "");
}

TEST(DecimalTextTest, WritesSignOnlyWhenNegative)
{
    EXPECT_EQ(DecimalText(0), "0");
    EXPECT_EQ(DecimalText(-42), "-42");
    EXPECT_EQ(DecimalText(2147483647), "2147483647");
    EXPECT_EQ(DecimalText(-2147483648LL), "-2147483648");
}

TEST(DecimalTextTest, PutDecimalWritesEveryLengthOfNumber)
{
    // Every number of up to six digits, and the ends of every length.
    std::vector<std::int64_t> numbers;
    for (std::int64_t n = 0; n < 1000000; ++n)
        numbers.push_back(n);
    // 10^18 is the largest power of ten in 64 bits.
    std::int64_t power = 1;
    for (int digits = 1; digits <= 18; ++digits) {
        power *= 10;
        // These straddle each change of length: around 1000 they are 999, the last with three
        // digits, then 1000 and 1001.
        for (const std::int64_t n : {power - 1, power, power + 1})
            numbers.push_back(n);
    }
    // The lowest value has no positive counterpart in 64 bits, so a writer that simply negates its
    // input would overflow on it.
    for (const std::int64_t n :
         {std::int64_t{-1}, std::int64_t{-99999999}, std::numeric_limits<std::int64_t>::min(),
          std::numeric_limits<std::int64_t>::max()})
        numbers.push_back(n);
    char text[24];
    for (const std::int64_t n : numbers) {
        // Refilled for each number, so digits left from the one before cannot pass as part of this
        // one. The longest text, the lowest 64-bit value, takes 20 of the 24 bytes.
        std::fill(std::begin(text), std::end(text), '#');
        const char* end = PutDecimal(text, n);
        ASSERT_EQ(std::string_view(text, static_cast<std::size_t>(end - text)), std::to_string(n));
    }
}

TEST(DigitsValueTest, ReadsOneToSevenDigitsOfAWord)
{
    for (int count = 1; count <= 7; ++count) {
        for (const char* digits : {"0000000", "9999999", "1234567", "7000000", "0000009"}) {
            // The bytes after the digits are anything at all.
            char bytes[9] = "########";
            std::copy_n(digits, count, bytes);
            const std::string text(digits, static_cast<std::size_t>(count));
            // DigitsValue takes the word already XORed with kZeroDigits, and the first byte in
            // memory is the leading digit. With count 3, "123#####" must give 123 whatever the
            // five bytes behind it hold.
            EXPECT_EQ(DigitsValue(LoadLittle(bytes) ^ kZeroDigits, count),
                      static_cast<std::uint32_t>(std::stoul(text)))
                << text;
        }
    }
}

TEST(DigitPatternTest, WordAndCharacterFormsAgree)
{
    // Each pattern against texts that fit it, and against every one-character change of
    // them: a digit, a letter, a control character, a byte past ASCII, the pattern's own
    // separators.
    const std::pair<const char*, const char*> fitting[] = {
        {"dd:dd:dd", "01:23:59"}, {"d:dd.ddd", "9:05.000"}, {".ddd -->", ".123 -->"},
        {"dddddddd", "00000000"}, {"dddddddd", "98765432"}, {" dd:dd:d", " 12:34:5"},
    };
    for (const auto& [patternText, fits] : fitting) {
        const WordPattern pattern(patternText);
        for (std::size_t at = 0; at < 8; ++at) {
            // '/' and ':' are the ASCII neighbours of '0' and '9', where a range check that is off
            // by one would show.
            for (const char c : {'0', '9', '/', ':', 'a', '\0', '\x80', '\xff', '.', ' ', '-'}) {
                std::string text(fits);
                // Where the new character suits the pattern, the text still fits, so both answers
                // occur: "01:23:59" fits with '9' in front and does not with '/'.
                text[at] = c;
                const bool byCharacter = FitsAt(text, 0, patternText);
                EXPECT_EQ(Fit(LoadLittle(text.data()), pattern) != kNoFit, byCharacter)
                    << patternText << " " << text;
                // Misfit takes the word already XORed with pattern.expected, unlike Fit, which
                // takes it raw; zero means that it fits.
                EXPECT_EQ(pattern.Misfit(LoadLittle(text.data()) ^ pattern.expected) == 0,
                          byCharacter)
                    << patternText << " " << text;
            }
        }
    }
    EXPECT_TRUE(FitsAt("at 12:30", 3, "dd:dd"));
    EXPECT_FALSE(FitsAt("at 12:3", 3, "dd:dd"));
    // A start beyond the end of the text is answered with false, so callers need not check the
    // offset first.
    EXPECT_FALSE(FitsAt("12", 5, "d"));
}

TEST(CueLinesTest, EachBreakBecomesTheWritersOwn)
{
    const std::pair<std::string, std::string> cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"|", "\r\n"},
        {"a|b", "a\r\nb"},
        {"|a|", "\r\na\r\n"},
        {"a||b", "a\r\n\r\nb"},
        {std::string(100, 'x') + "|" + std::string(50, 'y'),
         std::string(100, 'x') + "\r\n" + std::string(50, 'y')},
    };
    for (const auto& [text, expected] : cases) {
        const std::size_t bar = text.find('|');
        // Where the first break stands, where to look for it from, and none for one line.
        for (const std::size_t firstBreak : {bar, bar == std::string::npos ? bar : 0}) {
            // Twice the length is always enough room, because each bar of one byte grows to the
            // two bytes of "\r\n". The text "|" uses it up exactly.
            std::string put(2 * text.size(), '#');
            // A first break given as 0 is a place to search from, not a promise that a break
            // stands there: "a|b" must give the same result from 1 and from 0.
            const char* end = PutCueLines(put.data(), {text, '|', false, firstBreak, {}}, "\r\n");
            EXPECT_EQ(std::string_view(put.data(), static_cast<std::size_t>(end - put.data())),
                      expected)
                << text << " from " << firstBreak;
        }
        // Lines a reader joined with LF go out joined with the bars of a MicroDVD line.
        std::string joined = text;
        std::replace(joined.begin(), joined.end(), '|', '\n');
        // One byte replaces one byte here, so the output is as long as the input.
        std::string put(text.size(), '#');
        const char* end = PutCueLines(put.data(), {joined, '\n', false, 0, {}}, "|");
        EXPECT_EQ(std::string_view(put.data(), static_cast<std::size_t>(end - put.data())), text);
    }
}

TEST(ZeroPadTest, PutsZerosInFrontOfEverything)
{
    EXPECT_EQ(ZeroPad(7, 2), "07");
    EXPECT_EQ(ZeroPad(0, 3), "000");
    EXPECT_EQ(ZeroPad(123, 2), "123");
    EXPECT_EQ(ZeroPad(100, 2), "100");
    // The sign counts as a character and the zeros go in front of it: "-5" is two wide, so a width
    // of 3 adds one zero and gives "0-5".
    EXPECT_EQ(ZeroPad(-5, 3), "0-5");
    EXPECT_EQ(ZeroPad(-480, 3), "-480");
    EXPECT_EQ(ZeroPad(5, 1), "5");
    EXPECT_EQ(ZeroPad(5, 25), std::string(24, '0') + "5");
}

TEST(CountCharTest, CountsBytes)
{
    EXPECT_EQ(CountChar("", ':'), 0u);
    EXPECT_EQ(CountChar("[00:01:02]", ':'), 2u);
    // Where char is signed, 0xFF is negative, and it must still be found.
    EXPECT_EQ(CountChar("\xff\xff", '\xff'), 2u);
}

struct ExtensionCase
{
    const char* name;
    const char* path;
    const char* replaced;
    const char* extension;
};

// The extension runs from the last dot after the last separator, dot included, and is empty where
// there is none. In "/home/ann/.srt" the whole file name is therefore the extension, and "movie."
// has the extension ".".
const ExtensionCase kExtensionCases[] = {
    {"windowsPath", "C:\\films\\a.srt", "C:\\films\\a.sub", ".srt"},
    {"dottedFolderNoExtension", "C:\\films.old\\a", "C:\\films.old\\a.sub", ""},
    {"twoDots", "a.b.srt", "a.b.sub", ".srt"},
    {"noDelimiter", "movie", "movie.sub", ""},
    {"driveOnly", "C:movie", "C:movie.sub", ""},
    {"alreadyTarget", "/films/a.sub", "/films/a.sub", ".sub"},
    // A slash separates folders here: films.old/movie has no extension.
    {"slashAfterDot", "films.old/movie", "films.old/movie.sub", ""},
    {"forwardSlashDrive", "C:/x.y/z", "C:/x.y/z.sub", ""},
    {"unixPath", "/home/ann/films/movie.srt", "/home/ann/films/movie.sub", ".srt"},
    {"hiddenFile", "/home/ann/.srt", "/home/ann/.sub", ".srt"},
    {"trailingDot", "movie.", "movie.sub", "."},
    {"utf8Name", "/films/\xc3\xa9t\xc3\xa9.srt", "/films/\xc3\xa9t\xc3\xa9.sub", ".srt"},
};

class ExtensionTest : public ::testing::TestWithParam<ExtensionCase>
{
};

TEST_P(ExtensionTest, MatchesTable)
{
    const auto& row = GetParam();
    EXPECT_EQ(ReplaceExtension(row.path, ".sub"), row.replaced);
    EXPECT_EQ(ExtensionOf(row.path), row.extension);
}

INSTANTIATE_TEST_SUITE_P(All, ExtensionTest, ::testing::ValuesIn(kExtensionCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HasSrtExtensionTest, IgnoresCaseOfLettersOnly)
{
    EXPECT_TRUE(HasSrtExtension("C:\\films\\MOVIE.SRT"));
    EXPECT_TRUE(HasSrtExtension("film.Srt"));
    EXPECT_TRUE(HasSrtExtension("/a/b.srt"));
    // Nothing is trimmed: with a trailing space the extension is ".srt ", which does not match.
    EXPECT_FALSE(HasSrtExtension("film.srt "));
    EXPECT_FALSE(HasSrtExtension("C:\\x.srt\\film"));
    EXPECT_FALSE(HasSrtExtension("/x.srt/film"));
    EXPECT_FALSE(HasSrtExtension("film.sub"));
    EXPECT_FALSE(HasSrtExtension(""));
    EXPECT_FALSE(HasSrtExtension("film.srtx"));
}

} // namespace
} // namespace marlune
