/*
 * Checks the decoding of named encodings into UTF-8, the names accepted and shown for them, the
 * reading of files through them, and the opening of regular files. Each table row is decoded in
 * pieces of every size, because a sequence may be cut anywhere and the decoder has to carry its
 * start over to the next call. The file tests compare lines held in memory with lines streamed in
 * small reads. Encodings the build cannot read are skipped, not failed.
 */
#include "text/TextEncoding.h"
#include "base/ConversionError.h"
#include "tests/TestSupport.h"
#include "text/ByteSource.h"
#include "text/LineFile.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace marlune {
namespace {

using test::TempDir;
using test::WriteBytes;

struct DecodingCase
{
    const char* name;
    const char* encoding;
    // A std::string and not a plain pointer, because UTF-16 text holds zero bytes that would end
    // it early.
    std::string bytes;
    std::string utf8;
    // Counts the bytes that could not be decoded, not the U+FFFD marks in the result. In
    // utf8Invalid the cut-short E6 97 is two bytes under one mark, so the row has 9 bytes but 8
    // marks.
    std::size_t replaced;
};

// The last row gives its length, 4, since the zero bytes in the literal would otherwise cut it to
// "H".
const DecodingCase kDecodingCases[] = {
    {"utf8Valid", "UTF-8", "Łódź 日本 🎬", "Łódź 日本 🎬", 0},
    // A byte that starts no sequence, a sequence cut short by another, an overlong form, a
    // surrogate, and a sequence cut short by the end of the text.
    {"utf8Invalid", "utf8", "a\xFF b\xC5 c\xC0\xAF d\xED\xA0\x80 e\xE6\x97",
     "a\uFFFD b\uFFFD c\uFFFD\uFFFD d\uFFFD\uFFFD\uFFFD e\uFFFD", 9},
    {"windows1250", "windows-1250", "Za\xBF\xF3\xB3\xE6 \x8C\x9F\x80", "Zażółć Śź€", 0},
    // 81 is no character of windows-1250.
    {"windows1250Invalid", "CP1250", "a\x81z", "a\uFFFDz", 1},
    // EBCDIC, whose bytes below 80 are no ASCII, goes through its table byte by byte.
    {"ebcdic", "IBM037", "\xC8\x85\x93\x93\x96\x40\xE6\x96\x99\x93\x84", "Hello World", 0},
    {"koi8r", "KOI8-R", "\xF0\xD2\xC9\xD7\xC5\xD4", "Привет", 0},
    {"gb18030", "GB18030", "\xC4\xE3\xBA\xC3 \x81\x30\x81\x30 \x90\x30\x81\x30",
     "你好 \u0080 \U00010000", 0},
    {"gb18030CutShort", "GB18030", "\xC4\xE3\xBA", "你\uFFFD", 1},
    {"shiftJis", "SHIFT_JIS", "\x83\x5C\x82\xA0", "ソあ", 0},
    {"big5", "BIG5", "\xA4\xA4\xA4\xE5", "中文", 0},
    {"utf16WithoutAMark", "UTF-16LE", std::string("H\0i\0", 4), "Hi", 0},
};

class DecodingTest : public ::testing::TestWithParam<DecodingCase>
{
};

/// Decodes `bytes` through `decoder` in pieces of `piece` bytes.
std::string DecodeInPieces(TextDecoder& decoder, const std::string& bytes, std::size_t piece)
{
    std::string out;
    // The end is tested inside the loop, so even empty input gets one call, with no bytes and the
    // last flag set.
    for (std::size_t at = 0;; at += piece) {
        const std::size_t size = at < bytes.size() ? std::min(piece, bytes.size() - at) : 0;
        // True together with the final bytes, not in an extra call after them: 10 bytes in pieces
        // of 4 go in as 4, 4 and 2, and the third is the last. Only then may an unfinished
        // sequence be taken as cut short.
        const bool last = at + size >= bytes.size();
        // The limit is asked for again before each piece, and Decode returns the end of what it
        // wrote, so only that part of the room is kept.
        std::string room(decoder.Limit(size), '\0');
        const char* const end =
            decoder.Decode(bytes.data() + std::min(at, bytes.size()), size, last, room.data());
        out.append(room.data(), static_cast<std::size_t>(end - room.data()));
        if (last)
            return out;
    }
}

TEST_P(DecodingTest, GivesTheSameTextInPiecesOfAnySize)
{
    const DecodingCase& row = GetParam();
    if (!IsKnownEncoding(row.encoding))
        GTEST_SKIP() << "this build does not read " << row.encoding;
    // Pieces of one byte split every multi-byte sequence at each possible place; the largest piece
    // is the whole text at once.
    for (std::size_t piece = 1; piece <= row.bytes.size(); ++piece) {
        const std::unique_ptr<TextDecoder> decoder = MakeDecoder(row.encoding);
        EXPECT_EQ(DecodeInPieces(*decoder, row.bytes, piece), row.utf8) << "pieces of " << piece;
        EXPECT_EQ(decoder->Replaced(), row.replaced) << "pieces of " << piece;
        // A fresh decoder starts again, holding nothing of the first.
        const std::unique_ptr<TextDecoder> fresh = decoder->Fresh();
        EXPECT_EQ(DecodeInPieces(*fresh, row.bytes, row.bytes.size()), row.utf8);
    }
}

INSTANTIATE_TEST_SUITE_P(All, DecodingTest, ::testing::ValuesIn(kDecodingCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TextEncodingTest, NamesAreTheOnesIconvKnows)
{
    EXPECT_TRUE(IsKnownEncoding("UTF-8"));
    EXPECT_TRUE(IsKnownEncoding("utf-8"));
    EXPECT_FALSE(IsKnownEncoding(""));
    EXPECT_FALSE(IsKnownEncoding("no-such-encoding"));
    EXPECT_THROW(MakeDecoder("no-such-encoding"), ConversionError);
    // Stands for a build that reads more than UTF-8; the other names are expected only then.
    if (IsKnownEncoding("CP1250")) {
        EXPECT_TRUE(IsKnownEncoding("windows-1250"));
        EXPECT_TRUE(IsKnownEncoding("iso-8859-2"));
    }
}

// The Windows code pages 1250 and 1251 are shown in the "windows-" form from either spelling,
// while CP932 and ISO names stay as they are. A name without a byte order, such as "utf-16", fits
// a marked form, but an order that is named has to agree with it.
TEST(TextEncodingTest, NamesAreShownAsUsersKnowThem)
{
    EXPECT_EQ(EncodingDisplayName("WINDOWS-1250"), "windows-1250");
    EXPECT_EQ(EncodingDisplayName("cp1251"), "windows-1251");
    EXPECT_EQ(EncodingDisplayName("CP932"), "CP932");
    EXPECT_EQ(EncodingDisplayName("ISO-8859-2"), "ISO-8859-2");
    EXPECT_TRUE(NamesForm("utf-16", TextForm::Utf16Be));
    EXPECT_TRUE(NamesForm("UTF16LE", TextForm::Utf16Le));
    EXPECT_FALSE(NamesForm("UTF-16BE", TextForm::Utf16Le));
    EXPECT_FALSE(NamesForm("windows-1250", TextForm::Utf8Marked));
    EXPECT_TRUE(NamesForm("UTF-8", TextForm::Utf8Marked));
}

/// A windows-1250 text of many lines, long enough to be streamed in small pieces.
std::string ManyPolishLines()
{
    std::string text;
    // Each line ends in the byte 81, which windows-1250 does not define, so 500 lines must give
    // exactly 500 replaced bytes.
    for (int i = 0; i < 500; ++i)
        text +=
            "{" + std::to_string(i) + "}{" + std::to_string(i + 1) + "}Za\xBF\xF3\xB3\xE6 \x81\r\n";
    return text;
}

TEST(TextEncodingTest, StreamedAndHeldFilesGiveTheSameLinesAndCounts)
{
    if (!IsKnownEncoding("windows-1250"))
        GTEST_SKIP() << "this build reads no encoding but UTF-8";
    TempDir dir;
    const std::string text = ManyPolishLines();
    WriteBytes(dir.File("pl.sub"), text);
    const TextReading reading{"windows-1250", false};

    LineList held;
    LoadLines(held, dir.File("pl.sub"), reading);
    ASSERT_EQ(held.Count(), 500u);
    EXPECT_EQ(held[499], "{499}{500}Zażółć \uFFFD");
    EXPECT_EQ(held.ReplacedBytes(), 500u);
    // The file has no mark of its own. The flag comes from reading it through a named encoding;
    // read as plain bytes below, the same file leaves it false.
    EXPECT_TRUE(held.ByteOrderMark());

    // The sizes are shared by all reading in the program, so they are kept here and set back after
    // the loop for the tests that follow.
    const ReadSizes before = CurrentReadSizes();
    // One byte cuts every line and character, 7 falls at a different place in successive lines,
    // and 4096 takes in many lines at once.
    for (const std::size_t piece : {std::size_t{1}, std::size_t{7}, std::size_t{4096}}) {
        SetReadSizes({piece, 64});
        LineList streamed;
        LoadLines(streamed, dir.File("pl.sub"), reading);
        LineReader& lines = streamed.Lines();
        std::vector<std::string> read;
        // Each view is copied into a string before the next line is asked for.
        for (std::string_view line; lines.Next(line);)
            read.emplace_back(line);
        ASSERT_EQ(read.size(), 500u) << "pieces of " << piece;
        EXPECT_EQ(read[0], "{0}{1}Zażółć \uFFFD");
        EXPECT_EQ(read[499], held[499]);
        // Looked at after the last line, when the whole file has been through the decoder.
        EXPECT_EQ(streamed.ReplacedBytes(), 500u) << "pieces of " << piece;
        EXPECT_TRUE(streamed.ByteOrderMark());
    }
    SetReadSizes(before);

    // The same file read as its bytes asks for no mark and replaces nothing.
    LineList bytes;
    LoadLines(bytes, dir.File("pl.sub"));
    EXPECT_EQ(bytes[0], "{0}{1}Za\xBF\xF3\xB3\xE6 \x81");
    EXPECT_EQ(bytes.ReplacedBytes(), 0u);
    EXPECT_FALSE(bytes.ByteOrderMark());
}

// The head is cut to the limit given, while the size is that of the whole file: 4 of 10 bytes
// here. A limit beyond the end gives all there is, and no limit gives an empty head. A missing
// file and a folder both give no result.
TEST(OpenRegularFileTest, OpensARegularFileWithItsHeadAndNothingElse)
{
    TempDir dir;
    WriteBytes(dir.File("a.srt"), "0123456789");
    const std::optional<RegularFile> file = OpenRegularFile(dir.File("a.srt"), 4);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->head, "0123");
    EXPECT_EQ(file->size, 10u);
    EXPECT_EQ(OpenRegularFile(dir.File("a.srt"), 100)->head, "0123456789");
    EXPECT_EQ(OpenRegularFile(dir.File("a.srt"))->head, "");
    EXPECT_FALSE(OpenRegularFile(dir.File("missing.srt")));
    EXPECT_FALSE(OpenRegularFile(dir.Path().string()));
    // A pipe with no writer: opened without waiting, and left alone.
    ASSERT_EQ(::mkfifo(dir.File("pipe.srt").c_str(), 0600), 0);
    // An ordinary open for reading would wait here for a writer that never comes, and the test
    // would hang.
    EXPECT_FALSE(OpenRegularFile(dir.File("pipe.srt"), 4));
}

} // namespace
} // namespace marlune
