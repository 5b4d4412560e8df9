/*
 * Checks the version block code in both directions: WriteVerBlock against exact bytes, and
 * VerQueryValue and VerQueryText against paths with known results. The blocks that are queried
 * come from the same writer, through BlockBytes or ProgramBlock, so the fixed hex strings are what
 * pins the layout itself. For damaged input, length fields of a good block are overwritten with
 * Poke, or the block is cut short, before it is queried. In the expected results an empty optional
 * means that no node was found, an empty string that a node was found without text.
 */
#include "versioninfo/VersionBlock.h"
#include "base/Unicode.h"
#include "tests/TestSupport.h"
#include "tests/VersionFiles.h"
#include "versioninfo/VersionBlockWriter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::BlockBytes;
using test::Poke;
using test::ProgramBlock;

// The length goes along with the pointer, so the many zero bytes of a block do not end it early.
VerBlock Span(const std::string& bytes)
{
    return {reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()};
}

// Two upper-case digits per byte, high half first, so the first 40 digits stand for the first 20
// bytes.
std::string Hex(VerBlock bytes)
{
    std::string text;
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (const std::uint8_t byte : bytes) {
        text += kDigits[byte >> 4];
        text += kDigits[byte & 0xF];
    }
    return text;
}

/// A text node that stores the UTF-16 units `units` as they are, with `valueLength` as given.
VerNode RawTextNode(std::string_view key, std::u16string_view units, std::uint16_t valueLength)
{
    VerNode node;
    node.Key = key;
    node.Type = 1;
    // Stored even where it disagrees with `units`: a row can claim 500 units and supply three. No
    // closing zero is added either.
    node.ValueLength = valueLength;
    for (const char16_t unit : units) {
        // Low byte first: 0xD83D goes in as 3D D8.
        node.Value.push_back(static_cast<std::uint8_t>(unit & 0xFF));
        node.Value.push_back(static_cast<std::uint8_t>(unit >> 8));
    }
    return node;
}

TEST(VerBlockWriterTest, LaysOutATextNodeWithItsPadding)
{
    EXPECT_EQ(Hex(WriteVerBlock(VerTextNode("A", "b"))),
              // wLength 16, wValueLength 2 characters, wType 1, "A", 0, padding, "b", 0
              "100002000100"
              "41000000"
              "0000"
              "62000000");
}

TEST(VerBlockWriterTest, StartsChildrenOnFourByteBoundaries)
{
    // The key ends at 10, so the value starts at 12; it ends at 15, so the child starts at 16 and
    // ends at 30. The root's length, 30 or 0x1E, counts the padding between its parts but none
    // after the last child.
    const auto bytes = WriteVerBlock(VerBinaryNode("P", {1, 2, 3}, {VerTextNode("C", "")}));
    EXPECT_EQ(Hex(bytes),
              // wLength 30, 3 value bytes, wType 0, "P", 0, padding, value, padding
              "1E0003000000"
              "50000000"
              "0000"
              "010203"
              "00"
              // the child: wLength 14, 1 character, wType 1, "C", 0, padding, the 0 character
              "0E0001000100"
              "43000000"
              "0000"
              "0000");
}

TEST(VerBlockWriterTest, RefusesNodesLongerThanSixteenBits)
{
    // One such text takes 6 + 18 + 402 = 426 bytes and fits by itself. With padding to 428 bytes
    // each, 200 of them need 85600, more than the 65535 that the parent's 16-bit length can hold.
    std::vector<VerNode> texts(200, VerTextNode("Comments", std::string(200, 'x')));
    EXPECT_THROW(WriteVerBlock(VerGroupNode("040504E2", texts)), std::length_error);
}

struct Utf16Case
{
    // Becomes part of the test's name, where gtest takes only letters, digits and underscores, and
    // no name twice in a table.
    const char* name;
    std::string utf8;
    std::string utf16le;
};

// Malformed input turns into U+FFFD, stored as FD FF. A sequence that is valid so far but cut
// short gives one replacement for all its bytes (E2 82), while bytes that can never form a
// character give one each (C0 AF). Expected texts with zero bytes need an explicit length, or they
// would end at the first zero.
const Utf16Case kUtf16Cases[] = {
    {"ascii", "Ab", std::string("A\0b\0", 4)},
    {"twoBytes", "\xC2\xA9", std::string("\xA9\0", 2)},
    {"surrogatePair", "\xF0\x9F\x98\x80", std::string("\x3D\xD8\x00\xDE", 4)},
    {"strayContinuation", "\x80", "\xFD\xFF"},
    {"overlongSlash", "\xC0\xAF", "\xFD\xFF\xFD\xFF"},
    {"cutShort", "\xE2\x82", "\xFD\xFF"},
    {"cutShortBeforeText", "\xF0\x9F\x98z", std::string("\xFD\xFFz\0", 4)},
    // A second byte out of its lead's range ends the sequence: each byte stands alone.
    {"overlongThreeBytes", "\xE0\x80\x80", "\xFD\xFF\xFD\xFF\xFD\xFF"},
    {"encodedSurrogate", "\xED\xA0\x80", "\xFD\xFF\xFD\xFF\xFD\xFF"},
    {"pastLastCharacter", "\xF4\x90\x80\x80", "\xFD\xFF\xFD\xFF\xFD\xFF\xFD\xFF"},
};

class Utf16Test : public ::testing::TestWithParam<Utf16Case>
{
};

TEST_P(Utf16Test, WritesUtf16LittleEndian)
{
    const auto& row = GetParam();
    const auto bytes = Utf16LeFromUtf8(row.utf8);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), row.utf16le);
}

INSTANTIATE_TEST_SUITE_P(All, Utf16Test, ::testing::ValuesIn(kUtf16Cases),
                         [](const auto& row) { return std::string(row.param.name); });

struct QueryCase
{
    const char* name;
    const char* path;
    std::optional<std::string> text;
};

// Each path part must equal a whole key, apart from case, at its own level: "Product" does not
// find "ProductName", and a table is not found directly below the root. InternalName is stored
// without text and so gives "" where a missing key gives nullopt.
const QueryCase kQueryCases[] = {
    {"productName", "\\StringFileInfo\\040504E2\\ProductName", "Marlune"},
    {"storedEmpty", "\\StringFileInfo\\040504E2\\InternalName", ""},
    {"lastOfTable", "\\StringFileInfo\\040504E2\\Comments", "https://maker.example/marlune"},
    {"nonAscii", "\\StringFileInfo\\040504E2\\LegalCopyright", "© 2026 The Maker"},
    {"keyCaseIgnored", "\\StringFileInfo\\040504E2\\LegalTradeMarks", "The Maker"},
    {"everyKeyCaseIgnored", "\\stringfileinfo\\040504e2\\ORIGINALFILENAME", "marlune-convert"},
    {"tableMissing", "\\StringFileInfo\\040904B0\\ProductName", std::nullopt},
    {"keyMissing", "\\StringFileInfo\\040504E2\\PrivateBuild", std::nullopt},
    {"keyPrefix", "\\StringFileInfo\\040504E2\\Product", std::nullopt},
    {"pathPastLeaf", "\\StringFileInfo\\040504E2\\ProductName\\More", std::nullopt},
    {"grandchildNotChild", "\\040504E2", std::nullopt},
};

class VerQueryTextTest : public ::testing::TestWithParam<QueryCase>
{
};

TEST_P(VerQueryTextTest, FindsTextsByPath)
{
    const auto& row = GetParam();
    const std::string block = ProgramBlock();
    EXPECT_EQ(VerQueryText(Span(block), row.path), row.text);
}

INSTANTIATE_TEST_SUITE_P(All, VerQueryTextTest, ::testing::ValuesIn(kQueryCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(VerQueryValueTest, GivesTheRootsFixedInformationAndTheTranslationAsBytes)
{
    const std::string block = ProgramBlock();
    const auto fixed = VerQueryValue(Span(block), "\\");
    ASSERT_TRUE(fixed);
    EXPECT_FALSE(fixed->IsText);
    // Digits 17 to 32 are the file version as two little-endian numbers: 00000300 is 0x00030000
    // for 3.0, and 1F000600 is 0x0006001F for 6.31.
    EXPECT_EQ(Hex(fixed->Bytes).substr(0, 40), "BD04EFFE00000100000003001F00060000000300");
    EXPECT_EQ(fixed->Bytes.size(), 52u);
    const auto translation = VerQueryValue(Span(block), "\\VarFileInfo\\Translation");
    ASSERT_TRUE(translation);
    EXPECT_FALSE(translation->IsText);
    EXPECT_EQ(Hex(translation->Bytes), "0504E204");
    const auto text = VerQueryValue(Span(block), "\\StringFileInfo\\040504E2\\ProductVersion");
    ASSERT_TRUE(text);
    EXPECT_TRUE(text->IsText);
    // The closing zero is part of the value: "2.0" has four UTF-16 units, hence 8 bytes.
    EXPECT_EQ(Hex(text->Bytes), "32002E0030000000");
}

struct TextCase
{
    const char* name;
    VerNode node;
    std::string text;
};

// Decoding stops at the first zero, at the stated length or at the node's end, whichever comes
// first. The length counts characters in a text node, so 2 of "abcd" gives "ab". An unpaired
// surrogate becomes U+FFFD, EF BF BD in UTF-8.
const TextCase kTextCases[] = {
    {"surrogatePairJoined", RawTextNode("T", u"a\xD83D\xDE00z", 5), "a\xF0\x9F\x98\x80z"},
    {"unpairedHighSurrogate", RawTextNode("T", u"a\xD83Dz", 4), "a\xEF\xBF\xBDz"},
    {"unpairedLowSurrogate", RawTextNode("T", u"\xDE00z", 3), "\xEF\xBF\xBDz"},
    {"highSurrogateLast", RawTextNode("T", u"a\xD83D", 2), "a\xEF\xBF\xBD"},
    {"swappedPair", RawTextNode("T", u"\xDE00\xD83D", 2), "\xEF\xBF\xBD\xEF\xBF\xBD"},
    {"endsAtFirstZero", RawTextNode("T", std::u16string(u"ab\0cd", 5), 5), "ab"},
    {"withoutZeroEndsWithValue", RawTextNode("T", u"abcd", 2), "ab"},
    {"lengthZeroIsEmpty", RawTextNode("T", u"abcd", 0), ""},
    {"lengthPastNodeEndsWithNode", RawTextNode("T", u"abc", 500), "abc"},
    {"binaryLengthCountsBytes", VerBinaryNode("T", {'a', 0, 'b', 0, 'c', 0}), "abc"},
    {"oddByteLeftOut", VerBinaryNode("T", {'a', 0, 'b'}), "a"},
};

class VerTextDecodingTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(VerTextDecodingTest, ReturnsUtf8WithinTheNode)
{
    const auto& row = GetParam();
    // A sibling after the node shows that nothing past the node's end is read.
    const std::string block =
        BlockBytes(VerGroupNode("R", {row.node, VerTextNode("Next", "NEXT")}));
    // The root's own key "R" is not part of a path.
    EXPECT_EQ(VerQueryText(Span(block), "\\T"), row.text);
    EXPECT_EQ(VerQueryText(Span(block), "\\Next"), "NEXT");
}

INSTANTIATE_TEST_SUITE_P(All, VerTextDecodingTest, ::testing::ValuesIn(kTextCases),
                         [](const auto& row) { return std::string(row.param.name); });

/// Offsets in a block with root "R" holding the texts "A" = "1" and "B" = "2".
constexpr std::size_t kRootValueLength = 2;
// The root's 6 header bytes and the 4 of "R" with its zero end at 10, padded to 12.
constexpr std::size_t kFirstChild = 12;
// The first child is 6 + 4 + 2 + 4 = 16 bytes long, and 12 + 16 = 28. The whole block has 44
// bytes.
constexpr std::size_t kSecondChild = 28;

std::string TwoTexts()
{
    return BlockBytes(VerGroupNode("R", {VerTextNode("A", "1"), VerTextNode("B", "2")}));
}

struct DamageCase
{
    const char* name;
    void (*damage)(std::string& block);
    std::optional<std::string> first;
    std::optional<std::string> second;
};

// A child is reached through the length of the one before it, so a bad first child hides the
// second too, while a bad second child leaves the first readable. A second child of 8 bytes has
// room for its header and "B" but not for the key's zero. In the last row the root's value of 8
// characters covers the 16 bytes from 12 to 28, so the walk goes on at the second child.
const DamageCase kDamageCases[] = {
    {"intact", [](std::string&) {}, "1", "2"},
    {"rootLongerThanBlock", [](std::string& b) { Poke(b, 0, b.size() + 2, 2); }, {}, {}},
    {"rootLengthZero", [](std::string& b) { Poke(b, 0, 0, 2); }, {}, {}},
    {"rootShorterThanHeader", [](std::string& b) { Poke(b, 0, 4, 2); }, {}, {}},
    {"rootEndsBeforeSecondChild", [](std::string& b) { Poke(b, 0, kSecondChild + 4, 2); }, "1", {}},
    {"rootValuePastRoot", [](std::string& b) { Poke(b, kRootValueLength, 0xFFFF, 2); }, {}, {}},
    {"firstChildLengthZero", [](std::string& b) { Poke(b, kFirstChild, 0, 2); }, {}, {}},
    {"firstChildPastRoot", [](std::string& b) { Poke(b, kFirstChild, 0x100, 2); }, {}, {}},
    {"secondChildPastRoot", [](std::string& b) { Poke(b, kSecondChild, 0x100, 2); }, "1", {}},
    {"keyRunsPastNode", [](std::string& b) { Poke(b, kSecondChild, 8, 2); }, "1", {}},
    {"rootValueCoversFirstChild", [](std::string& b) { Poke(b, kRootValueLength, 8, 2); }, {}, "2"},
};

class VerQueryDamageTest : public ::testing::TestWithParam<DamageCase>
{
};

TEST_P(VerQueryDamageTest, FindsOnlyNodesThatLieWholeInTheirParent)
{
    const auto& row = GetParam();
    std::string block = TwoTexts();
    row.damage(block);
    // A copy of exactly the block's size lets the sanitizers see any read past it.
    const std::vector<std::uint8_t> exact(block.begin(), block.end());
    EXPECT_EQ(VerQueryText(exact, "\\A"), row.first);
    EXPECT_EQ(VerQueryText(exact, "\\B"), row.second);
}

INSTANTIATE_TEST_SUITE_P(All, VerQueryDamageTest, ::testing::ValuesIn(kDamageCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(VerQueryCutShortTest, FindsNothingInABlockCutAtAnyOffset)
{
    const std::string block = ProgramBlock();
    const char* const paths[] = {"\\", "\\VarFileInfo\\Translation", "\\StringFileInfo",
                                 "\\StringFileInfo\\040504E2\\ProductName",
                                 "\\StringFileInfo\\040504E2\\Comments"};
    // Stops one short of the full size: every cut lacks at least one byte that the root's length
    // counts, so even the path of the root itself finds nothing.
    for (std::size_t size = 0; size < block.size(); ++size) {
        const std::vector<std::uint8_t> cut(block.begin(),
                                            block.begin() + static_cast<std::ptrdiff_t>(size));
        for (const char* path : paths)
            EXPECT_EQ(VerQueryValue(cut, path).has_value(), false) << path << " in " << size;
    }
}

} // namespace
} // namespace marlune
