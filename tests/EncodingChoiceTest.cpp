#include "conversion/EncodingChoice.h"
#include "conversion/ConvertCommand.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::TempDir;
using test::WriteBytes;

/// Returns `bytes` read in the encoding `name`, as UTF-8.
std::string ReadAs(const std::string& name, std::string_view bytes)
{
    const std::unique_ptr<TextDecoder> decoder = MakeDecoder(name);
    std::string utf8(decoder->Limit(bytes.size()), '\0');
    const char* const end = decoder->Decode(bytes.data(), bytes.size(), true, utf8.data());
    utf8.resize(static_cast<std::size_t>(end - utf8.data()));
    return utf8;
}

bool BuiltWithEncodings()
{
    return IsKnownEncoding("WINDOWS-1250");
}

struct AnswerCase
{
    const char* name;
    /// What uchardet names.
    const char* detected;
    /// The sample it names it for: lines of text, each after a line end.
    const char* sample;
    const char* read;
};

const AnswerCase kAnswerCases[] = {
    // 92 and 85 are 'í' and 'Ö' in Mac Central European, a quote and "..." in windows-1250.
    {"macCentralEuropeIsWindows", "MAC-CENTRALEUROPE", "\nYou\x92re late\x85\nDon\x92t go",
     "WINDOWS-1250"},
    {"macCyrillicIsWindows", "MAC-CYRILLIC", "\n\x93\xcf\xf0\xe8\xe2\xe5\xf2\x94 \x96 \xe4\xe0",
     "WINDOWS-1251"},
    // 81 is no character of windows-1250, 98 none of windows-1251: the Mac answer stands.
    {"macCentralEuropeWithAByteWindowsLacks", "MAC-CENTRALEUROPE", "\nA\x81 b\x92",
     "MAC-CENTRALEUROPE"},
    {"macCyrillicWithAByteWindowsLacks", "MAC-CYRILLIC", "\n\x98\xe0", "MAC-CYRILLIC"},
    {"isoWithC1IsWindows", "ISO-8859-1", "\nIt\x92s caf\xe9", "WINDOWS-1252"},
    {"isoLatin2WithC1IsWindows", "ISO-8859-2", "\n\x9a\xe8", "WINDOWS-1250"},
    {"isoWithoutC1StaysIso", "ISO-8859-1", "\ncaf\xe9", "ISO-8859-1"},
    {"isoWithoutWindowsTwinStays", "ISO-8859-3", "\n\x92\xe6", "ISO-8859-3"},
    {"windowsStays", "WINDOWS-1251", "\n\xcf\xf0\xe8\xe2\xe5\xf2", "WINDOWS-1251"},
    {"shiftJisIsCp932", "SHIFT_JIS", "\n\x88\xab\x96\xb2", "CP932"},
    {"otherMultiByteStays", "EUC-KR", "\n\xc7\xd1\xb1\xb9", "EUC-KR"},
    // A few kanji and kana among ASCII, which uchardet takes for 8-bit letters or cannot tell.
    {"japaneseAsEightBit", "WINDOWS-1252", "\nThe \x93\xfa\x96{\x8c\xea version", "CP932"},
    {"japaneseWithoutAnAnswer", "", "\nSubtitles: \x93\xfa\x96{\x8c\xea\x8e\x9a\x96\x8b", "CP932"},
    {"japaneseAsAnotherMultiByte", "GB18030", "\n\x88\xab\x96\xb2", "GB18030"},
    // Nine kana in a run and one character alone are Japanese, eight and one are not.
    {"nineInTenInRuns", "WINDOWS-1252",
     "\n\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad\x82\xaf a\x92t", "CP932"},
    {"fewerInRuns", "WINDOWS-1252",
     "\n\x82\xa0\x82\xa2\x82\xa4\x82\xa6\x82\xa8\x82\xa9\x82\xab\x82\xad a\x92t", "WINDOWS-1252"},
    // 8-bit text that reads as CP932, but not as Japanese.
    {"windowsQuotesOneByOne", "WINDOWS-1252", "\nI don\x92t know.\nIt\x92s late.", "WINDOWS-1252"},
    {"noAnswerForWindowsQuotes", "", "\nI don\x92t", ""},
    {"halfWidthKatakanaAreNoJapanese", "ISO-8859-1", "\n\xab\xc9T\xc9\xbb", "ISO-8859-1"},
    {"userDefinedRowsAreNoJapanese", "WINDOWS-1251", "\n\xf2\xe0\xe8\xe8", "WINDOWS-1251"},
};

class EncodingToReadTest : public ::testing::TestWithParam<AnswerCase>
{
};

TEST_P(EncodingToReadTest, TakesUchardetsAnswerForTheEncodingOfSubtitles)
{
    if (!BuiltWithEncodings())
        GTEST_SKIP() << "built without iconv";
    const auto& row = GetParam();
    EXPECT_EQ(EncodingToRead(row.detected, row.sample), row.read);
}

INSTANTIATE_TEST_SUITE_P(All, EncodingToReadTest, ::testing::ValuesIn(kAnswerCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct DetectionCase
{
    const char* name;
    const char* file;
    /// The file, in the encoding it was written in.
    const char* bytes;
    /// Its text.
    const char* text;
};

const DetectionCase kDetectionCases[] = {
    // English with windows quotes and "...", which uchardet alone takes for Mac text.
    {"englishWithWindowsQuotes", "movie.srt",
     "1\r\n00:00:01,000 --> 00:00:02,000\r\nYou\x92re not allowed to take it.\r\n\r\n"
     "2\r\n00:00:03,000 --> 00:00:04,000\r\nIt\x92s theirs\x85\r\n\r\n"
     "3\r\n00:00:05,000 --> 00:00:06,000\r\nI\x92m going home.\r\n",
     "1\r\n00:00:01,000 --> 00:00:02,000\r\nYou\u2019re not allowed to take it.\r\n\r\n"
     "2\r\n00:00:03,000 --> 00:00:04,000\r\nIt\u2019s theirs\u2026\r\n\r\n"
     "3\r\n00:00:05,000 --> 00:00:06,000\r\nI\u2019m going home.\r\n"},
    // Japanese in Shift_JIS, with markup that iconv's SHIFT_JIS would read as '¥an8' and '¥N'.
    {"japaneseWithMarkup", "movie.srt",
     "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}\x88\xab\x96\xb2\x92T\x92\xe3\x81"
     "A\x82\xb1\x82\xb1\x82\xc9\x8eQ\x8f\xe3\x81I\n\n"
     "2\n00:00:03,000 --> 00:00:04,000\n\x82\xe0\x82\xa4\x88\xea\x93x\x82\xbe\x82\xaf\x8c"
     "\xbe\x82\xa4\x81`\\N\x92N\x82\xc9\x82\xe0\x8c\xbe\x82\xa4\x82\xc8\x82\xe6\x81"
     "B\n",
     "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}悪夢探偵、ここに参上！\n\n"
     "2\n00:00:03,000 --> 00:00:04,000\nもう一度だけ言う～\\N誰にも言うなよ。\n"},
    // One line of Japanese, too little for uchardet to tell Shift_JIS by.
    {"oneLineOfJapanese", "movie.srt",
     "1\n00:00:01,000 --> 00:00:02,000\nTitle: \x96\xb2\x82\xcc\x92\x86\x82\xc5\n\n"
     "2\n00:00:03,000 --> 00:00:05,000\nTokyo, 2019\n",
     "1\n00:00:01,000 --> 00:00:02,000\nTitle: 夢の中で\n\n"
     "2\n00:00:03,000 --> 00:00:05,000\nTokyo, 2019\n"},
    {"microDvdWithWindowsQuotes", "movie.sub",
     "{100}{150}I don\x92t know.\n{200}{250}It\x92ll be fine.\n{300}{350}It\x92s late.\n",
     "{100}{150}I don\u2019t know.\n{200}{250}It\u2019ll be fine.\n{300}{350}It\u2019s late.\n"},
};

class DetectionTest : public ::testing::TestWithParam<DetectionCase>
{
};

TEST_P(DetectionTest, ReadsTheTextAsWritten)
{
    if (!BuiltWithEncodings())
        GTEST_SKIP() << "built without iconv and uchardet";
    const auto& row = GetParam();
    TempDir dir;
    const std::string path = dir.File(row.file);
    WriteBytes(path, row.bytes);
    test::RecordingContext ctx(path);
    // Each file is sampled as it is converted, in the direction its name says.
    const ResolvedReading resolved =
        SampleInput(ctx, {EncodingChoice::Kind::Detect, ""}, DirectionForPath(path)).resolved;
    EXPECT_TRUE(resolved.reading.detected);
    EXPECT_EQ(ReadAs(resolved.reading.encoding, row.bytes), row.text)
        << "read as " << resolved.reading.encoding;
}

INSTANTIATE_TEST_SUITE_P(All, DetectionTest, ::testing::ValuesIn(kDetectionCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace marlune
