/*
 * Checks how the bytes of a file become the lines of a LineList and how lines become a file again.
 * Lines come in through LoadLines or Append, are read in order, by index or through a LineReader,
 * may be replaced, and go out through SaveLines or a LineWriter. Larger files are read from disk
 * while the list is in use, so many tests place line ends around the edge of a read piece or
 * change the file after loading. Failures are checked by the exact text of the ConversionError,
 * and the folder listing shows whether a save left anything behind.
 */
#include "text/LineList.h"

#include "base/ConversionError.h"
#include "base/Files.h"
#include "tests/TestSupport.h"
#include "text/ByteSource.h"
#include "text/LineFile.h"
#include "text/LineReader.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::CrLfLines;
using test::Items;
using test::ReadBytes;
using test::TempDir;
using test::Utf16;
using test::Utf32;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

// One file's bytes and the items they must split into. The same rows serve small files and, where
// they have no mark, files larger than a read piece.
struct LoadCase
{
    const char* name;
    // Rows with a NUL inside give the length explicitly, since a plain literal would be cut at the
    // first NUL.
    std::string bytes;
    std::vector<std::string> items;
    // Whether a byte order mark is found; rows that have one are left out of the streamed test.
    bool mark = false;
};

// A NUL ends the text, so "ab\0cd\r\nef" gives just "ab". Half a surrogate pair, a UTF-32 value
// that is no character, and bytes left over at the end each turn into EF BF BD, which is U+FFFD;
// three bytes left over in UTF-32 give one of them, not three. Literals are split after some hex
// escapes because a following digit or a letter from a to f would be taken into the escape.
const LoadCase kLoadCases[] = {
    {"everyLineEnd", "a\rb\nc\r\nd", {"a", "b", "c", "d"}},
    {"lineFeedThenReturnIsTwoEnds", "a\n\rb", {"a", "", "b"}},
    {"finalLineEndAddsNothing", "a\r\nb\r\n", {"a", "b"}},
    {"lastLineWithoutEnd", "a\r\nb", {"a", "b"}},
    {"blankLinesKept", "\r\n\r\nx\r\n\r\n", {"", "", "x", ""}},
    {"empty", "", {}},
    {"nulEndsTheText", std::string("ab\0cd\r\nef", 9), {"ab"}},
    {"nulFirst", std::string("\0abc", 4), {}},
    {"nulAfterLineEnd", std::string("a\r\n\0b", 5), {"a"}},
    {"utf8MarkIsNoText",
     "\xef\xbb\xbf"
     "1\r\n",
     {"1"},
     true},
    {"utf8MarkAlone", "\xef\xbb\xbf", {}, true},
    {"utf8MarkLaterIsText",
     "a\n\xef\xbb\xbf"
     "b",
     {"a", "\xef\xbb\xbf"
           "b"}},
    {"utf8MarkCutShortIsText", "\xef\xbb", {"\xef\xbb"}},
    {"utf16LowByteFirst", Utf16({0xFEFF, '1', '\r', '\n', 0xE9, 't'}), {"1", "\xc3\xa9t"}, true},
    {"utf16HighByteFirst", Utf16({0xFEFF, '1', '\n', 0x20AC}, true), {"1", "\xe2\x82\xac"}, true},
    {"utf16SurrogatePair", Utf16({0xFEFF, 0xD83D, 0xDE00}), {"\xf0\x9f\x98\x80"}, true},
    {"utf16LoneHighSurrogate",
     Utf16({0xFEFF, 0xD83D, 'a'}),
     {"\xef\xbf\xbd"
      "a"},
     true},
    {"utf16LoneLowSurrogate", Utf16({0xFEFF, 'a', 0xDE00}), {"a\xef\xbf\xbd"}, true},
    {"utf16HighSurrogateLast", Utf16({0xFEFF, 'a', 0xD83D}), {"a\xef\xbf\xbd"}, true},
    {"utf16OddLastByte", Utf16({0xFEFF, 'a'}) + "b", {"a\xef\xbf\xbd"}, true},
    {"utf16NulEndsTheText", Utf16({0xFEFF, 'a', '\n', 0, 'b'}), {"a"}, true},
    {"utf16MarkAlone", "\xff\xfe", {}, true},
    // Three bytes are too few for a UTF-32 mark: UTF-16 with an odd last byte.
    {"utf16MarkThenANulByte", std::string("\xff\xfe\0", 3), {"\xef\xbf\xbd"}, true},
    {"utf32LowByteFirst", Utf32({0xFEFF, '1', '\r', '\n', 0xE9, 't'}), {"1", "\xc3\xa9t"}, true},
    {"utf32HighByteFirst",
     Utf32({0xFEFF, '1', '\n', 0x20AC, 0x1F600}, true),
     {"1", "\xe2\x82\xac\xf0\x9f\x98\x80"},
     true},
    // Read as UTF-16, FF FE 00 00 would be the mark and a U+0000 that ends the text there.
    {"utf32MarkIsNotUtf16ThenNul", std::string("\xff\xfe\0\0a\0\0\0", 8), {"a"}, true},
    {"utf32LargestCharacter", Utf32({0xFEFF, 0x10FFFF}), {"\xf4\x8f\xbf\xbf"}, true},
    {"utf32SurrogatesAreNoCharacters",
     Utf32({0xFEFF, 'a', 0xD800, 0xDFFF, 'b'}),
     {"a\xef\xbf\xbd\xef\xbf\xbd"
      "b"},
     true},
    {"utf32PastTheLastCharacter",
     Utf32({0xFEFF, 0x110000, 'a', 0xFFFFFFFF}, true),
     {"\xef\xbf\xbd"
      "a\xef\xbf\xbd"},
     true},
    {"utf32OneByteLeft", Utf32({0xFEFF, 'a'}) + "b", {"a\xef\xbf\xbd"}, true},
    {"utf32ThreeBytesLeft", Utf32({0xFEFF, 'a'}, true) + "bcd", {"a\xef\xbf\xbd"}, true},
    {"utf32NulEndsTheText", Utf32({0xFEFF, 'a', '\n', 0, 'b'}), {"a"}, true},
    {"utf32MarkAlone", std::string("\xff\xfe\0\0", 4), {}, true},
    {"utf32HighByteFirstMarkAlone", std::string("\0\0\xfe\xff", 4), {}, true},
    {"highBytesPassThrough", "\xe9t\xe9\n", {"\xe9t\xe9"}},
};

class LoadLinesTest : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(LoadLinesTest, SplitsAsTable)
{
    const auto& row = GetParam();
    TempDir dir;
    WriteBytes(dir.File("in.txt"), row.bytes);
    LineList list;
    // Loading must replace what the list holds: were the lines added instead, "earlier" would be
    // the first item.
    list.Append("earlier");
    LoadLines(list, dir.File("in.txt"));
    EXPECT_EQ(Items(list), row.items);
    EXPECT_EQ(list.ByteOrderMark(), row.mark);
}

INSTANTIATE_TEST_SUITE_P(All, LoadLinesTest, ::testing::ValuesIn(kLoadCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A file larger than one read piece is read from the file a piece at a time: the same bytes
// must split the same way wherever a piece ends among them.
class StreamedLoadTest : public ::testing::TestWithParam<LoadCase>
{
};

TEST_P(StreamedLoadTest, SplitsAsTableAcrossEveryPieceEnd)
{
    const auto& row = GetParam();
    TempDir dir;
    // `before` bytes of the case lie in the first piece and the rest in the next. For "a\r\nb", 2
    // puts the CR last in one piece and the LF first in the following one. Staying below the size
    // leaves at least one byte past the edge, so the empty row runs no round.
    for (std::size_t before = 0; before <= 4 && before < row.bytes.size(); ++before) {
        SCOPED_TRACE("piece ends " + std::to_string(before) + " bytes into the case");
        // Lines of filler up to the piece's end, less `before` bytes: the case starts there.
        const std::size_t fillerSize = CurrentReadSizes().piece - before;
        std::string bytes(fillerSize, 'x');
        std::vector<std::string> items;
        for (std::size_t at = 0; at < fillerSize;) {
            // The last filler line is cut to what is left and still gets its LF, so the case
            // starts a new line. If a single byte is left, it is just the LF and adds an empty
            // item.
            const std::size_t length = std::min<std::size_t>(1000, fillerSize - at);
            bytes[at + length - 1] = '\n';
            items.push_back(std::string(length - 1, 'x'));
            at += length;
        }
        bytes += row.bytes;
        items.insert(items.end(), row.items.begin(), row.items.end());
        WriteBytes(dir.File("in.txt"), bytes);
        LineList list;
        LoadLines(list, dir.File("in.txt"));
        // The count is made on loading, and the items are read afterwards, so the two are checked
        // separately.
        EXPECT_EQ(list.Count(), items.size());
        EXPECT_EQ(Items(list), items);
        EXPECT_FALSE(list.ByteOrderMark());
        // Read again from its start, as a converter does after the dialect is found.
        std::vector<std::string> read;
        // Items has already read to the end, so Lines must start over at the first line.
        LineReader& reader = list.Lines();
        // Next fills a view, so each line is copied into a string before the next call.
        for (std::string_view line; reader.Next(line);)
            read.emplace_back(line);
        EXPECT_EQ(read, items);
    }
}

TEST(LineReaderTest, TellsWhetherTheMarkStandsInTheLine)
{
    // Lines of every length up to three blocks of sixteen, the mark ">" at each place or none,
    // among tabs, after each kind of line end; a last line keeps them off the edge of the
    // bytes, where the reader does not look for the mark.
    std::string text;
    std::vector<std::pair<std::string, bool>> expected;
    const char* const ends[] = {"\n", "\r\n", "\r"};
    for (std::size_t length = 0; length <= 48; ++length) {
        // `mark` equal to `length` stands for no mark. Length 2 gives ">a", "a>" and "aa".
        for (std::size_t mark = 0; mark <= length; ++mark) {
            std::string line(length, 'a');
            // Tabs go to places 3, 10, 17 and so on; the mark is set after them and may take the
            // place of one.
            for (std::size_t tab = 3; tab < length; tab += 7)
                line[tab] = '\t';
            if (mark < length)
                line[mark] = '>';
            // The ends take turns, so neighbouring lines end differently. The very first line is
            // the one empty line, so a lone CR is never followed directly by an LF, which would
            // join the two into one end and lose a line.
            text += line + ends[(length + mark) % 3];
            expected.emplace_back(line, mark < length);
        }
    }
    text += "last line";
    LineReader reader;
    reader.Reset(text.data(), text.size());
    std::string_view line;
    bool marked = false;
    for (const auto& [item, hasMark] : expected) {
        ASSERT_TRUE(reader.NextMarked<'>'>(line, marked));
        ASSERT_EQ(line, item);
        ASSERT_EQ(marked, hasMark) << item;
    }
    // The last line has no end, so it must come from the rest of the bytes; the call after it must
    // then report that nothing is left.
    ASSERT_TRUE(reader.NextMarked<'>'>(line, marked));
    EXPECT_EQ(line, "last line");
    EXPECT_FALSE(reader.NextMarked<'>'>(line, marked));
}

// A mark counts only at the start of a file.
std::vector<LoadCase> UnmarkedLoadCases()
{
    std::vector<LoadCase> cases;
    // The streamed test puts filler in front of the case, where mark bytes would be text and the
    // items expected of a marked row would be wrong.
    std::copy_if(std::begin(kLoadCases), std::end(kLoadCases), std::back_inserter(cases),
                 [](const LoadCase& row) { return !row.mark; });
    return cases;
}

INSTANTIATE_TEST_SUITE_P(All, StreamedLoadTest, ::testing::ValuesIn(UnmarkedLoadCases()),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(StreamedLoadTest, LinesLongerThanAPieceAndAnyOrderOfReading)
{
    TempDir dir;
    // A line of this length crosses several piece ends wherever it starts, and 17 bytes more keep
    // it from being a whole number of pieces.
    const std::string longLine(3 * CurrentReadSizes().piece + 17, 'y');
    // Five lines, ended by CR, CR LF, CR LF, LF and nothing: "a", the long line, an empty one, "b"
    // and the long line again.
    WriteBytes(dir.File("in.txt"), "a\r" + longLine + "\r\n\r\nb\n" + longLine);
    LineList list;
    LoadLines(list, dir.File("in.txt"));
    ASSERT_EQ(list.Count(), 5u);
    EXPECT_EQ(list.Item(4), longLine);
    // Backwards: the file is read again from its start.
    EXPECT_EQ(list.Item(3), "b");
    EXPECT_EQ(list.Item(1), longLine);
    // Asking twice for the same item must give the same line, not the one after it.
    EXPECT_EQ(list.Item(1), longLine);
    EXPECT_EQ(list.Item(0), "a");
    EXPECT_EQ(list.Item(2), "");
    EXPECT_THAT([&] { list.Item(5); },
                ThrowsMessage<ConversionError>(StrEq("List index out of bounds (5)")));
}

TEST(StreamedLoadTest, FileChangedAfterItWasCountedFailsToRead)
{
    TempDir dir;
    const std::string path = dir.File("in.txt");
    std::string bytes;
    // More than two pieces, so the file is read a piece at a time while the list is in use.
    while (bytes.size() <= 2 * CurrentReadSizes().piece)
        bytes += "a line of text\n";
    WriteBytes(path, bytes);
    LineList list;
    LoadLines(list, path);
    const std::size_t count = list.Count();
    // Same size, fewer lines: the reading runs out of lines before the count.
    std::replace(bytes.begin(), bytes.end(), '\n', ' ');
    // Rewritten behind the list's back: `count` still comes from the old bytes.
    WriteBytes(path, bytes);
    EXPECT_THAT([&] { list.Item(count - 1); },
                ThrowsMessage<ConversionError>(StrEq("Stream read error")));
    // Loaded again, it is counted again.
    LoadLines(list, path);
    // Every LF is now a space, so the whole file is one line without an end.
    EXPECT_EQ(list.Count(), 1u);
}

// Neither failure may touch the list, so nothing can be cleared before the file is open and known
// not to be a folder.
TEST(LoadLinesTest, MissingFileFailsAndKeepsTheList)
{
    TempDir dir;
    LineList list;
    list.Append("kept");
    const std::string path = dir.File("missing.srt");
    EXPECT_THAT([&] { LoadLines(list, path); },
                ThrowsMessage<ConversionError>(
                    StrEq("Cannot open file " + path + ": No such file or directory")));
    EXPECT_THAT(Items(list), ElementsAre("kept"));
    EXPECT_THAT([&] { LoadLines(list, dir.Path().string()); },
                ThrowsMessage<ConversionError>(
                    StrEq("Cannot open file " + dir.Path().string() + ": Is a directory")));
    EXPECT_THAT(Items(list), ElementsAre("kept"));
}

TEST(LoadLinesTest, UnreadableFileFailsToOpen)
{
    // Permission bits do not stop the superuser from reading, so the load would succeed and the
    // test would fail.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    TempDir dir;
    const std::string path = dir.File("secret.srt");
    WriteBytes(path, "x\r\n");
    ::chmod(path.c_str(), 0);
    LineList list;
    // The message ends with the path here, without a reason after it as for a missing file or a
    // folder.
    EXPECT_THAT([&] { LoadLines(list, path); },
                ThrowsMessage<ConversionError>(StrEq("Cannot open file " + path)));
}

TEST(LineListTest, ItemOutsideTheListFails)
{
    LineList list;
    list.Append("a");
    EXPECT_EQ(list.Item(0), "a");
    EXPECT_THAT([&] { list.Item(1); },
                ThrowsMessage<ConversionError>(StrEq("List index out of bounds (1)")));
    // Replace checks the index as Item does and does not grow the list to reach it.
    EXPECT_THAT([&] { list.Replace(5, "x"); },
                ThrowsMessage<ConversionError>(StrEq("List index out of bounds (5)")));
}

TEST(LineListTest, KeepsManyItemsOfEverySizeInOrder)
{
    LineList list;
    std::vector<std::string> expected;
    // The large items are numbers 7, 50007, 100007 and 150007, each 3 MiB, so small items come
    // before and after each of them.
    for (int i = 0; i < 200000; ++i) {
        // Now and then an item larger than a storage block.
        std::string item = i % 50000 == 7 ? std::string(3 << 20, 'x') : std::to_string(i);
        // Appended before the string is moved into `expected`, which leaves it without its text.
        list.Append(item);
        expected.push_back(std::move(item));
    }
    list.Replace(3, "three");
    expected[3] = "three";
    // The new text is a view into the list itself, which Replace has to allow. Item 4 is "4", so
    // it becomes empty.
    list.Replace(4, list[4].substr(1));
    expected[4] = expected[4].substr(1);
    EXPECT_EQ(Items(list), expected);
    // A cleared list must be usable again, with the next item as its first.
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    list.Append("again");
    EXPECT_THAT(Items(list), ElementsAre("again"));
}

// A file's lines, then appended items: each read in order, backwards and by jumps must give
// the same texts.
TEST(LineListTest, AnyOrderOfReadingGivesTheSameItems)
{
    TempDir dir;
    std::vector<std::string> expected;
    std::string bytes;
    // Every seventh line is empty, and LF and CR LF are mixed, so the position of a line cannot be
    // worked out from its number.
    for (int i = 0; i < 1000; ++i) {
        expected.push_back(i % 7 == 0 ? std::string() : "line " + std::to_string(i));
        bytes.append(expected.back()).append(i % 3 == 0 ? "\n" : "\r\n");
    }
    WriteBytes(dir.File("in.srt"), bytes);
    LineList list;
    LoadLines(list, dir.File("in.srt"));
    // These items do not come from the file, so reading has to pass from file lines to appended
    // ones at item 1000. Their lengths run from 0 to 299.
    for (int i = 0; i < 300; ++i) {
        expected.push_back(std::string(static_cast<std::size_t>(i), 'a'));
        list.Append(expected.back());
    }
    ASSERT_EQ(list.Count(), expected.size());
    EXPECT_EQ(Items(list), expected);
    // The test comes before the decrement, so the body sees 1299 down to 0 and the unsigned index
    // never wraps there.
    for (std::size_t i = expected.size(); i-- > 0;)
        ASSERT_EQ(list[i], expected[i]) << i;
    // Strides just below, at and just above 64, then longer ones; 997 reads just items 0 and 997.
    // Each round starts at 0 again, which is a jump backwards.
    for (std::size_t step : {63u, 64u, 65u, 129u, 997u}) {
        for (std::size_t i = 0; i < expected.size(); i += step)
            ASSERT_EQ(list[i], expected[i]) << i;
    }
}

// A replacement is either a piece of the old item, passed as a view into the list, or text from
// outside it.
struct ReplaceCase
{
    const char* name;
    std::string before;
    // Which piece of the old item replaces it, or the new text when `from` is negative.
    int from;
    // Used when `from` is not negative; otherwise all of `text` is taken.
    std::size_t length;
    std::string text;
};

// The first four rows shrink an item to a piece of itself: "  centre  " from 2 for 6 bytes gives
// "centre", and 201 bytes from 150 for 51 give fifty "x" and the "y". The others bring text that
// is shorter, just as long or longer, and the last grows an item that was empty.
const ReplaceCase kReplaceCases[] = {
    {"trimmedInPlace", "  centre  ", 2, 6, ""},
    {"tailOfOneByteLeft", "abc", 0, 2, ""},
    {"lengthNeedsFewerBytes", std::string(200, 'x') + "y", 150, 51, ""},
    {"emptied", "gone", 0, 0, ""},
    {"shorterOtherText", "long enough", -1, 0, "short"},
    {"sameLengthOtherText", "abcd", -1, 0, "wxyz"},
    {"longerText", "ab", -1, 0, "much longer than before"},
    {"emptyGrows", "", -1, 0, "something"},
};

class ReplaceTest : public ::testing::TestWithParam<ReplaceCase>
{
};

// Items around the replaced one stay as they were, in a list read in order and when saved.
TEST_P(ReplaceTest, ChangesOnlyThatItem)
{
    const auto& row = GetParam();
    LineList list;
    std::vector<std::string> expected;
    // The item that changes is number 64, with neighbours on both sides that would show any
    // damage.
    for (int i = 0; i < 130; ++i) {
        expected.push_back(i == 64 ? row.before : "item " + std::to_string(i));
        list.Append(expected.back());
    }
    const std::string_view text =
        row.from < 0 ? std::string_view(row.text)
                     : list[64].substr(static_cast<std::size_t>(row.from), row.length);
    // Copied before Replace runs, because `text` may point into the very bytes that are being
    // replaced.
    const std::string replaced(text);
    list.Replace(64, text);
    expected[64] = replaced;
    EXPECT_EQ(Items(list), expected);
    // After the read in order, single reads on either side: first the item after the replaced one,
    // then back to the one before it.
    EXPECT_EQ(list[65], expected[65]);
    EXPECT_EQ(list[63], expected[63]);

    // A second replacement of the same item, shorter and then longer.
    list.Replace(64, list[64].substr(list[64].empty() ? 0 : 1));
    // An empty item is cut from 0, since substr(1) on an empty string throws; the row "emptied"
    // gets here with nothing left.
    expected[64] = expected[64].substr(expected[64].empty() ? 0 : 1);
    EXPECT_EQ(Items(list), expected);
    // Grows the item after it has been shrunk, so the space left by the shorter text cannot be
    // assumed to be enough.
    list.Replace(64, expected[64] + " and more");
    expected[64] += " and more";
    EXPECT_EQ(Items(list), expected);

    TempDir dir;
    // Saving must write the replaced text too, not the text the item had at first.
    SaveLines(list, dir.File("out.srt"));
    EXPECT_EQ(ReadBytes(dir.File("out.srt")), CrLfLines(expected));
}

INSTANTIATE_TEST_SUITE_P(All, ReplaceTest, ::testing::ValuesIn(kReplaceCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(LineListTest, ReplacesALoadedLine)
{
    TempDir dir;
    WriteBytes(dir.File("in.srt"), "one\r\n two \r\nthree");
    LineList list;
    LoadLines(list, dir.File("in.srt"));
    // The replaced line belongs to a loaded file, and its new text is a view of that line: " two "
    // from 1 for 3 bytes.
    list.Replace(1, list[1].substr(1, 3));
    // Longer than the line it replaces, which is also the last one and has no line end in the
    // file.
    list.Replace(2, "three and four");
    EXPECT_THAT(Items(list), ElementsAre("one", "two", "three and four"));
}

TEST(LineListTest, MovedListKeepsItsItemsAndLeavesAnEmptyOne)
{
    LineList list;
    list.Append("a");
    list.Append("b");
    // Replaced before the move, so the new text has to go along with the items.
    list.Replace(1, "longer b");
    LineList moved(std::move(list));
    EXPECT_THAT(Items(moved), ElementsAre("a", "longer b"));
    // NOLINTNEXTLINE(bugprone-use-after-move,clang-analyzer-cplusplus.Move): its state is set
    EXPECT_EQ(list.Count(), 0u);
    // The list that was moved from must be able to take items again.
    list = std::move(moved);
    EXPECT_THAT(Items(list), ElementsAre("a", "longer b"));
}

TEST(LineListTest, MovedListKeepsWhatItsTextWasReadAs)
{
    TempDir dir;
    WriteBytes(dir.File("in.srt"), "a\nb\n");
    const FileStamp stamp{1, 2, 4, 5, 6};
    // Hands the list an open file directly instead of calling LoadLines, so the test chooses the
    // stamp, the encoding name and the line count itself. The count of 2 matches the two lines in
    // the file.
    const auto adopt = [&](LineList& list) {
        FileDescriptor file(::open(dir.File("in.srt").c_str(), O_RDONLY | O_CLOEXEC));
        list.AdoptSource(std::make_unique<FileBytes>(std::move(file), 0, 4), stamp, "windows-1250",
                         2);
        list.SetReplacedBytes(3);
    };
    // Moved by construction and by assignment: the encoding the lines were read from, and
    // how many bytes it replaced, go with them.
    LineList list;
    adopt(list);
    LineList constructed(std::move(list));
    LineList assigned;
    // Assignment must drop what the target held, or "old" would still be among the items.
    assigned.Append("old");
    assigned = std::move(constructed);
    // Asked with the same stamp and encoding, the list must still answer with the count it was
    // given.
    EXPECT_EQ(assigned.LinesOfFile(stamp, "windows-1250"), 2u);
    EXPECT_EQ(assigned.ReplacedBytes(), 3u);
    EXPECT_THAT(Items(assigned), ElementsAre("a", "b"));
}

TEST(SaveLinesTest, WritesEveryItemWithCrLf)
{
    TempDir dir;
    LineList list;
    // An item is written as it stands. The line end inside "two\r\nthree" makes two lines of it in
    // the file, and mark bytes at the start of an item stay where they are.
    for (const char* item : {"one", "", "two\r\nthree",
                             "\xef\xbb\xbf"
                             "four"})
        list.Append(item);
    SaveLines(list, dir.File("out.srt"));
    EXPECT_EQ(ReadBytes(dir.File("out.srt")), "one\r\n\r\ntwo\r\nthree\r\n\xef\xbb\xbf"
                                              "four\r\n");
}

TEST(SaveLinesTest, WritesTheByteOrderMarkFirstWhenAsked)
{
    TempDir dir;
    LineList list;
    list.SetByteOrderMark(true);
    // The mark is written even when there are no items, so the file is three bytes long, not
    // empty.
    SaveLines(list, dir.File("empty.sub"));
    EXPECT_EQ(ReadBytes(dir.File("empty.sub")), "\xef\xbb\xbf");
    list.Append("a");
    SaveLines(list, dir.File("a.sub"));
    EXPECT_EQ(ReadBytes(dir.File("a.sub")), "\xef\xbb\xbf"
                                            "a\r\n");
}

TEST(SaveLinesTest, EmptyListReplacesFileWithZeroBytes)
{
    TempDir dir;
    WriteBytes(dir.File("out.srt"), "old content");
    SaveLines(LineList(), dir.File("out.srt"));
    EXPECT_EQ(ReadBytes(dir.File("out.srt")), "");
    // Nothing but the target may be left, so a file used on the way must be gone.
    EXPECT_THAT(dir.Entries(), ElementsAre("out.srt"));
}

TEST(SaveLinesTest, WritesItemsLargerThanTheWriteBuffer)
{
    TempDir dir;
    LineList list;
    const std::string big(5 << 20, 'b');
    list.Append("small");
    // The large item stands between small ones, so the order would break if it were written ahead
    // of bytes still waiting in the buffer.
    list.Append(big);
    list.Append("small");
    SaveLines(list, dir.File("out.srt"));
    EXPECT_EQ(ReadBytes(dir.File("out.srt")), CrLfLines({"small", big, "small"}));
}

TEST(SaveLinesTest, ReplacingKeepsPermissionBits)
{
    TempDir dir;
    const std::string path = dir.File("out.srt");
    WriteBytes(path, "old");
    ::chmod(path.c_str(), 0640);
    LineList list;
    list.Append("new");
    SaveLines(list, path);
    struct stat status;
    ASSERT_EQ(::stat(path.c_str(), &status), 0);
    // The mask drops the bits for the file's type. A new file put in place of the old one would
    // not have 0640 by itself, so the bits have to be carried over.
    EXPECT_EQ(status.st_mode & 07777, 0640u);
    EXPECT_EQ(ReadBytes(path), "new\r\n");
}

TEST(SaveLinesTest, NewFileFollowsTheUmask)
{
    TempDir dir;
    // The umask belongs to the whole process, so it is put back before any check that could leave
    // the test. A file created with 0666 under 027 ends up as 0640.
    const mode_t old = ::umask(027);
    LineList list;
    SaveLines(list, dir.File("new.srt"));
    ::umask(old);
    struct stat status;
    ASSERT_EQ(::stat(dir.File("new.srt").c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST(SaveLinesTest, SymbolicLinkStaysAndItsTargetIsReplaced)
{
    TempDir dir;
    ASSERT_EQ(::mkdir(dir.File("real").c_str(), 0700), 0);
    WriteBytes(dir.File("real/movie.sub"), "old");
    // A relative target is resolved from the link's own folder, not from the working directory, so
    // the save has to do the same.
    ASSERT_EQ(::symlink("real/movie.sub", dir.File("link.sub").c_str()), 0);
    LineList list;
    list.Append("new");
    SaveLines(list, dir.File("link.sub"));
    struct stat status;
    // lstat looks at the link itself; stat would follow it and could not tell whether the link was
    // replaced by a file.
    ASSERT_EQ(::lstat(dir.File("link.sub").c_str(), &status), 0);
    EXPECT_TRUE(S_ISLNK(status.st_mode));
    EXPECT_EQ(ReadBytes(dir.File("real/movie.sub")), "new\r\n");
    EXPECT_THAT(dir.Entries(), ElementsAre("link.sub", "real"));
}

struct CreateFailureCase
{
    const char* name;
    // A plain function pointer, so the lambdas in the table cannot capture anything; all they need
    // comes through `dir`.
    void (*prepare)(const TempDir& dir);
    // Set where the obstacle is a permission that the system does not apply to the superuser.
    bool needsOrdinaryUser;
    // The system's reason, after the message.
    const char* reason;
};

// The read-only file has to be refused for the superuser as well, whom the system would let write.
// That row therefore runs for every user, while the row with the locked folder does not.
const CreateFailureCase kCreateFailureCases[] = {
    {"folderOfThatName", [](const TempDir& dir) { ::mkdir(dir.File("out.srt").c_str(), 0700); },
     false, "Is a directory"},
    {"readOnlyTargetEvenForTheSuperuser",
     [](const TempDir& dir) {
         WriteBytes(dir.File("out.srt"), "keep me");
         ::chmod(dir.File("out.srt").c_str(), 0444);
     },
     false, "Permission denied"},
    {"folderWithoutWriteAccess",
     [](const TempDir& dir) {
         WriteBytes(dir.File("out.srt"), "keep me");
         ::chmod(dir.Path().c_str(), 0500);
     },
     true, "Permission denied"},
};

class SaveLinesFailureTest : public ::testing::TestWithParam<CreateFailureCase>
{
};

TEST_P(SaveLinesFailureTest, CannotCreateAndLeavesEverythingAsItWas)
{
    const auto& row = GetParam();
    if (row.needsOrdinaryUser && ::geteuid() == 0)
        GTEST_SKIP() << "the superuser writes into every folder";
    TempDir dir;
    row.prepare(dir);
    const auto before = dir.Entries();
    const std::string path = dir.File("out.srt");
    // In the first row "out.srt" is a folder, which has no bytes to compare afterwards.
    const bool wasFile = before.size() == 1 && std::filesystem::is_regular_file(path);
    LineList list;
    list.Append("new");
    // An EXPECT, so that a failure does not leave the test before the chmod below: in a folder
    // still at 0500, nothing could be deleted.
    EXPECT_THAT(
        [&] { SaveLines(list, path); },
        ThrowsMessage<ConversionError>(StrEq("Cannot create file " + path + ": " + row.reason)));
    ::chmod(dir.Path().c_str(), 0700);
    // cppcheck-suppress knownConditionTrueFalse ; Entries() reads the folder again
    EXPECT_EQ(dir.Entries(), before);
    if (wasFile) {
        EXPECT_EQ(ReadBytes(path), "keep me");
    }
}

INSTANTIATE_TEST_SUITE_P(All, SaveLinesFailureTest, ::testing::ValuesIn(kCreateFailureCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(SaveLinesTest, MissingFolderCannotBeCreated)
{
    TempDir dir;
    const std::string path = dir.File("no/such/folder/out.srt");
    EXPECT_THAT([&] { SaveLines(LineList(), path); },
                ThrowsMessage<ConversionError>(
                    StrEq("Cannot create file " + path + ": No such file or directory")));
    // The folders missing from the path must not be created along the way.
    EXPECT_THAT(dir.Entries(), IsEmpty());
}

} // namespace
} // namespace marlune

namespace marlune {
namespace {

TEST(SaveLinesTest, WritesAPipeInPlace)
{
    TempDir dir;
    const std::string pipe = dir.File("pipe");
    ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
    std::string received;
    // Opening a pipe waits until the other end is open too, so the reader needs its own thread and
    // has to be started before the save.
    std::thread reader([&] {
        std::ifstream in(pipe, std::ios::binary);
        received.assign(std::istreambuf_iterator<char>(in), {});
    });
    LineList list;
    list.Append("one");
    // More than a Linux pipe holds by default, so the writer has to wait for the reader in the
    // middle of the item.
    list.Append(std::string(100000, 'x'));
    SaveLines(list, pipe);
    // The reader ends when the writer closes the pipe, and `received` may be looked at only after
    // the join.
    reader.join();
    EXPECT_EQ(received, CrLfLines({"one", std::string(100000, 'x')}));
    // A new file renamed over the path would have left a regular file here.
    EXPECT_TRUE(std::filesystem::is_fifo(pipe));
    EXPECT_THAT(dir.Entries(), ElementsAre("pipe"));
}

TEST(LineSinkTest, ListKeepsAndWriterWritesTheSameLines)
{
    TempDir dir;
    const std::string path = dir.File("out.sub");
    LineList list;
    LineWriter writer(path);
    // Both kinds of sink get the same calls through the base class, so a converter's lines can go
    // to either. The form with two arguments joins its parts into one line.
    for (LineSink* sink : std::initializer_list<LineSink*>{&list, &writer}) {
        sink->Append("one");
        sink->Append("{1}{2}", "two");
        sink->Append("");
    }
    EXPECT_THAT(Items(list), ElementsAre("one", "{1}{2}two", ""));
    // Until Commit the lines must not appear under the target's name.
    EXPECT_FALSE(std::filesystem::exists(path));
    writer.Commit();
    EXPECT_EQ(ReadBytes(path), CrLfLines({"one", "{1}{2}two", ""}));
}

TEST(LineWriterTest, WriterLeftWithoutCommitLeavesEverythingAsItWas)
{
    for (const bool existing : {false, true}) {
        TempDir dir;
        const std::string path = dir.File("movie.srt");
        if (existing)
            WriteBytes(path, "old");
        {
            // The inner block ends the writer's life without a Commit, which must remove the
            // hidden file before the folder is listed again.
            LineWriter writer(path);
            for (int i = 0; i < 100000; ++i)
                writer.Append("a line of the new file");
            // The lines so far are in a hidden file beside the target.
            EXPECT_EQ(dir.Entries().size(), existing ? 2u : 1u);
        }
        EXPECT_EQ(dir.Entries(),
                  existing ? std::vector<std::string>{"movie.srt"} : std::vector<std::string>{});
        if (existing) {
            EXPECT_EQ(ReadBytes(path), "old");
        }
    }
}

TEST(LineWriterTest, CopiesEveryLineToAnotherWriter)
{
    TempDir dir;
    std::vector<std::string> lines;
    lines.reserve(20002);
    for (int i = 0; i < 20000; ++i)
        lines.push_back(std::to_string(i));
    // A line far longer than the others, followed by a short one, so the copy has to keep the
    // order around it.
    lines.push_back(std::string(200000, 'y'));
    lines.emplace_back("last");
    {
        // Never committed: its lines are only a source for the copy, so "first.sub" must not exist
        // once both writers are gone.
        LineWriter first(dir.File("first.sub"));
        for (const std::string& line : lines)
            first.Append(line);
        LineWriter second(dir.File("second.sub"));
        first.CopyTo(second);
        second.Commit();
    }
    EXPECT_EQ(ReadBytes(dir.File("second.sub")), CrLfLines(lines));
    EXPECT_THAT(dir.Entries(), ElementsAre("second.sub"));
}

TEST(LoadLinesTest, FileCutShortWhileLoadedFailsToReadInsteadOfStopping)
{
    TempDir dir;
    const std::string path = dir.File("big.srt");
    // Large enough to be read where the system keeps it.
    std::string bytes;
    while (bytes.size() < (6u << 20))
        bytes.append("00:00:01,000 --> 00:00:02,000\r\n");
    WriteBytes(path, bytes);
    // Cut to nothing, then to 3 MiB, about half. A line takes 31 bytes, so the second cut leaves
    // 101475 whole lines and 3 bytes of the next.
    for (const off_t cutTo : {off_t{0}, off_t{3} << 20}) {
        LineList list;
        LoadLines(list, path);
        const std::size_t count = list.Count();
        ASSERT_EQ(count, bytes.size() / 31);
        // truncate shortens the same file instead of putting another in its place, so the list's
        // own source shrinks after its lines were counted.
        ASSERT_EQ(::truncate(path.c_str(), cutTo), 0);
        EXPECT_THAT(
            [&] {
                // Lines before the cut may still be read, but each one that is returned must be
                // right; the error has to come before the loop ends.
                for (std::size_t i = 0; i < count; ++i)
                    EXPECT_EQ(list[i], "00:00:01,000 --> 00:00:02,000");
            },
            ThrowsMessage<ConversionError>(StrEq("Stream read error")));
        // The loss stays on record in the list after the exception, until a new load.
        EXPECT_TRUE(list.Lost());
        WriteBytes(path, bytes);
        // Loaded again, the file reads as it is now.
        LoadLines(list, path);
        EXPECT_FALSE(list.Lost());
        EXPECT_EQ(list.Item(count - 1), "00:00:01,000 --> 00:00:02,000");
    }
}

// Files this large are read where the system keeps them; the mark is found there too.
TEST(LoadLinesTest, LargeMarkedFilesLoadAsSmallOnesDo)
{
    TempDir dir;
    std::string text;
    while (text.size() < (5u << 20))
        text.append("00:00:01,000 --> 00:00:02,000\r\n");
    const std::size_t lines = text.size() / 31;
    WriteBytes(dir.File("utf8.srt"), "\xef\xbb\xbf" + text);
    std::string utf16 = "\xff\xfe";
    // Every character is ASCII, so a zero byte after it makes UTF-16 with the low byte first, as
    // the mark FF FE says. The UTF-32 text below has the high byte first, so three zero bytes go
    // before each character.
    for (const char c : text)
        utf16 += std::string{c, '\0'};
    WriteBytes(dir.File("utf16.srt"), utf16);
    std::string utf32 = std::string("\0\0\xfe\xff", 4);
    for (const char c : text)
        utf32 += std::string{'\0', '\0', '\0', c};
    WriteBytes(dir.File("utf32.srt"), utf32);
    for (const char* name : {"utf8.srt", "utf16.srt", "utf32.srt"}) {
        SCOPED_TRACE(name);
        LineList list;
        LoadLines(list, dir.File(name));
        EXPECT_TRUE(list.ByteOrderMark());
        ASSERT_EQ(list.Count(), lines);
        EXPECT_EQ(list.Item(0), "00:00:01,000 --> 00:00:02,000");
        // The first and the last item together show that neither the mark nor the wider characters
        // shifted the lines.
        EXPECT_EQ(list.Item(lines - 1), "00:00:01,000 --> 00:00:02,000");
    }
}

TEST(HeartbeatTest, BeatsWhileALongFileIsReadSplitAndWritten)
{
    TempDir dir;
    // 24 MiB of short lines: three pieces to read, a million lines to split.
    std::string bytes;
    bytes.reserve(24u << 20);
    while (bytes.size() < (24u << 20))
        bytes.append("line of text\r\n");
    WriteBytes(dir.File("big.srt"), bytes);
    LineList list;
    int beats = 0;
    LoadLines(list, dir.File("big.srt"), [&] { ++beats; });
    // A large file is read when its lines are counted: a beat for every piece.
    EXPECT_EQ(list.Count(), bytes.size() / 14);
    // A lower bound, so that more frequent beats do not fail the test.
    EXPECT_GE(beats, 24);
    // Set back to 0, so the beats of loading do not count towards those of saving.
    beats = 0;
    SaveLines(list, dir.File("copy.srt"), [&] { ++beats; });
    EXPECT_GE(beats, 20);
    // Every line of the source ends in CR LF, the end that saving writes, so the copy must equal
    // it byte for byte.
    EXPECT_EQ(ReadBytes(dir.File("copy.srt")), bytes);
}

} // namespace
} // namespace marlune
