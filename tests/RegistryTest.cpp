/*
 * Checks the settings store: `ParseRegistryText` and `RegistryText` turn registry files into
 * documents and back, `TRegIniFile` reads and writes single values over such a file, and the path
 * functions decide where the file lies. Most tests put bytes in place with `Store`, go through
 * `reg`, and then compare either the raw bytes or the document parsed from them. Much of the
 * weight lies on what must survive: foreign keys and values, damaged files, and the old file when
 * a write is blocked.
 */
#include "base/ConversionError.h"
#include "registry/RegIniFile.h"
#include "registry/RegistryFile.h"
#include "tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <optional>
#include <pwd.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace marlune {

// Failures show values and documents as the file would hold them.
void PrintTo(const RegistryValue& value, std::ostream* out)
{
    // Wraps the value in a document with one made-up key and cuts its line out of the rendered
    // text. The start lies just past the `]` and line feed of the key line; the last two
    // characters dropped are the value's own line feed and the blank line after it.
    RegistryDocument document;
    document.keys.push_back({"KEY", {value}, {}});
    const std::string text = RegistryText(document);
    const std::size_t start = text.find("]\n") + 2;
    *out << text.substr(start, text.size() - start - 2);
}

// Stands outside the unnamed namespace, in the namespace of `RegistryDocument`, where gtest's
// argument-dependent lookup finds it.
void PrintTo(const RegistryDocument& document, std::ostream* out)
{
    *out << RegistryText(document);
}

namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::StrEq;
using ::testing::ThrowsMessage;

using namespace std::string_literals;

// The first line and the blank line after it, with bare line feeds, just as the writer is expected
// to put them out.
const std::string kHeader = "Windows Registry Editor Version 5.00\n\n";
// The full path behind the section `Marlune` of a settings object made with `Software`: the root
// is the current user's.
const std::string kMarluneKey = "HKEY_CURRENT_USER\\Software\\Marlune";

/// Returns the UTF-16LE bytes of `text`, as the registry holds text.
std::string Utf16Le(std::u16string_view text)
{
    // The low byte comes first: U+00E9 gives E9 00. A character beyond U+FFFF is already two units
    // in the argument, so U+1F600 gives 3D D8 00 DE.
    std::string bytes;
    for (const char16_t unit : text) {
        bytes.push_back(static_cast<char>(unit & 0xFF));
        bytes.push_back(static_cast<char>(unit >> 8));
    }
    return bytes;
}

/// Returns the data of a REG_SZ holding `text`: its UTF-16LE units and a final 0 unit.
std::string Sz(std::u16string_view text)
{
    // The `s` suffix matters: as a plain literal the two NUL bytes would count as an empty string.
    // `Sz(u"1")` is thus 31 00 00 00.
    return Utf16Le(text) + "\0\0"s;
}

/// Returns the document in the registry file at `path`; fails the test when it does not parse.
RegistryDocument ParsedFile(const std::string& path)
{
    // A file that does not parse is reported and then treated as an empty document, so the
    // caller's own checks still run.
    auto document = ParseRegistryText(ReadBytes(path));
    EXPECT_TRUE(document.has_value()) << "the file at " << path << " does not parse";
    return document.value_or(RegistryDocument{});
}

// Keeps the order of the file, which several tests check.
std::vector<std::string> KeyPaths(const RegistryDocument& document)
{
    std::vector<std::string> paths;
    for (const auto& key : document.keys)
        paths.push_back(key.path);
    return paths;
}

// Compares the path exactly, case included. The reference points into `document.keys` and is
// invalid once keys are added there. A missing key throws, which gtest reports as a failure.
RegistryKey& KeyAt(RegistryDocument& document, std::string_view path)
{
    auto found = std::find_if(document.keys.begin(), document.keys.end(),
                              [&](const RegistryKey& key) { return key.path == path; });
    if (found == document.keys.end())
        throw std::runtime_error("no key " + std::string(path));
    return *found;
}

std::vector<std::string> EntriesOf(const std::string& folder)
{
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, so the names are sorted before they are compared.
    std::sort(names.begin(), names.end());
    return names;
}

mode_t ModeOf(const std::string& path)
{
    struct stat info;
    EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
    // The mask keeps the permission bits, with set-id and sticky bits, and drops the file type.
    return info.st_mode & 07777;
}

/// A settings object over a registry file in a fresh folder, as the window creates it.
class RegistryTest : public ::testing::Test
{
protected:
    // Declared first because the initialisers of the members below use it.
    TempDir dir;
    std::string folder = dir.File("marlune");
    std::string file = dir.File("marlune/registry.reg");
    // Built before any file or folder exists; constructing it must leave the disk as it is.
    TRegIniFile reg{"Software", file};

    // Creates the folder first, since the settings object does so only on a write. An existing
    // file is replaced.
    void Store(std::string_view bytes)
    {
        std::filesystem::create_directories(folder);
        WriteBytes(file, bytes);
    }

    std::vector<std::string> FolderEntries() const { return EntriesOf(folder); }
};

// Reading must leave no trace: neither the folder nor the file may appear, and each read returns
// the default it was given.
TEST_F(RegistryTest, FirstRunReadsTheDefaultsAndCreatesNothing)
{
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", ""), "");
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", "C:\\films\\"), "C:\\films\\");
    EXPECT_FALSE(reg.ReadBool("Marlune", "OpenFile", false));
    EXPECT_TRUE(reg.ReadBool("Marlune", "OpenFile", true));
    EXPECT_THAT(dir.Entries(), IsEmpty());
}

TEST_F(RegistryTest, FirstWriteCreatesTheKeyHoldingOnlyTheValueWritten)
{
    // Two folder levels are missing here, so the write has to create both.
    const std::string nested = dir.File("config/marlune/registry.reg");
    TRegIniFile settings("Software", nested);
    settings.WriteBool("Marlune", "OpenFile", false);

    // A boolean is stored as text, `0` or `1`, and not as a dword. The value that was not written
    // must not appear.
    EXPECT_EQ(ReadBytes(nested), kHeader + "[HKEY_CURRENT_USER\\Software\\Marlune]\n"
                                           "\"OpenFile\"=\"0\"\n"
                                           "\n");
    // Folders made by the write are open to the user alone, and so is the file.
    EXPECT_EQ(ModeOf(dir.File("config")), 0700u);
    EXPECT_EQ(ModeOf(dir.File("config/marlune")), 0700u);
    EXPECT_EQ(ModeOf(nested), 0600u);
    // Nothing else may remain in the folder, such as a helper file from the write.
    EXPECT_THAT(EntriesOf(dir.File("config/marlune")), ElementsAre("registry.reg"));
    EXPECT_EQ(settings.ReadString("Marlune", "LastPath", "none"), "none");
    EXPECT_FALSE(settings.ReadBool("Marlune", "OpenFile", true));
}

TEST_F(RegistryTest, WrittenValuesReadBack)
{
    reg.WriteString("Marlune", "LastPath", "C:\\films\\");
    reg.WriteBool("Marlune", "OpenFile", true);
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", ""), "C:\\films\\");
    EXPECT_TRUE(reg.ReadBool("Marlune", "OpenFile", false));

    const RegistryDocument document = ParsedFile(file);
    ASSERT_EQ(document.keys.size(), 1u);
    EXPECT_EQ(document.keys[0].path, kMarluneKey);
    // Values stand in the order written. The backslashes are doubled in the file's text but not in
    // the data.
    EXPECT_THAT(document.keys[0].values,
                ElementsAre(RegistryValue{"LastPath", kRegSz, Sz(u"C:\\films\\")},
                            RegistryValue{"OpenFile", kRegSz, Sz(u"1")}));
}

TEST_F(RegistryTest, EmptyTextIsStoredAsOneNulAndReplacesAnEarlierFolder)
{
    reg.WriteString("Marlune", "LastPath", "C:\\films\\");
    reg.WriteString("Marlune", "LastPath", "");
    // A stored empty text is a value, so the default must not come back in its place.
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", "default"), "");
    // The line feeds on both sides make this match the whole line.
    EXPECT_THAT(ReadBytes(file), ::testing::HasSubstr("\n\"LastPath\"=\"\"\n"));
    const RegistryDocument document = ParsedFile(file);
    ASSERT_EQ(document.keys.size(), 1u);
    // The empty text still holds its final 0 unit, two bytes, which keeps it apart from data of
    // size zero.
    EXPECT_THAT(document.keys[0].values, ElementsAre(RegistryValue{"LastPath", kRegSz, "\0\0"s}));
}

struct OpenFileCase
{
    const char* name;
    // What stands after the equals sign in the file, quotes or hex prefix included.
    const char* data;
    bool ticked;
};

// The stored text is read as an integer, and any value but 0 ticks. `0x` and `$` introduce hex,
// and a sign is accepted. Text that is no integer gives false, including `1` followed by a blank.
// In the last row the bytes 31 00 00 00 are the text `1` under the expandable type.
const OpenFileCase kOpenFileCases[] = {
    {"one", "\"1\"", true},
    {"leadingZero", "\"01\"", true},
    {"zeroXHex", "\"0x1\"", true},
    {"dollarHex", "\"$1\"", true},
    {"negative", "\"-3\"", true},
    {"zero", "\"0\"", false},
    {"emptyText", "\"\"", false},
    {"yes", "\"yes\"", false},
    {"true", "\"true\"", false},
    {"oneAndBlank", "\"1 \"", false},
    {"dataSizeZero", "hex(1):", false},
    {"expandText", "hex(2):31,00,00,00", true},
};

class ReadBoolTest : public RegistryTest, public ::testing::WithParamInterface<OpenFileCase>
{
};

// Only a missing key or value gives the default; any text stored decides by itself.
TEST_P(ReadBoolTest, TicksForNonZeroIntegerTexts)
{
    const auto& row = GetParam();
    Store(kHeader + "[HKEY_CURRENT_USER\\Software\\Marlune]\n\"OpenFile\"=" + row.data + "\n\n");
    // Read with both defaults, so the answer cannot have come from either of them.
    EXPECT_EQ(reg.ReadBool("Marlune", "OpenFile", false), row.ticked);
    EXPECT_EQ(reg.ReadBool("Marlune", "OpenFile", true), row.ticked);
}

INSTANTIATE_TEST_SUITE_P(All, ReadBoolTest, ::testing::ValuesIn(kOpenFileCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct LastPathCase
{
    const char* name;
    std::string data;
    // Empty when the stored type must be refused; otherwise the UTF-8 text expected.
    std::optional<std::string> text;
};

// Text ends at the first 0 unit or at the end of the data, and an odd last byte is dropped: 41 00
// 42 gives `A`. Data of size zero reads as empty text whatever its type, while dword, binary,
// multi-text, qword and untyped data with bytes in it are refused. Variables such as
// `%USERPROFILE%` stay as written.
const LastPathCase kLastPathCases[] = {
    {"quotedFolder", R"("C:\\films\\")", "C:\\films\\"},
    {"escapedQuotes", R"("say \"hi\"")", "say \"hi\""},
    {"expandTextUnexpanded",
     "hex(2):25,00,55,00,53,00,45,00,52,00,50,00,52,00,4f,00,46,00,49,00,\\\n"
     "  4c,00,45,00,25,00,5c,00,66,00,69,00,6c,00,6d,00,73,00,5c,00,00,00",
     "%USERPROFILE%\\films\\"},
    {"emptyText", R"("")", ""},
    {"textDataSizeZero", "hex(1):", ""},
    {"binaryDataSizeZero", "hex:", ""},
    {"dwordDataSizeZero", "hex(4):", ""},
    {"withoutFinalNul", "hex(1):41,00,42,00", "AB"},
    {"upToFirstNul", "hex(1):41,00,00,00,42,00,00,00", "A"},
    {"oddByteCount", "hex(1):41,00,42", "A"},
    {"nonAscii", "\"Film\xC3\xA9 \xF0\x9F\x98\x80\"", "Film\xC3\xA9 \xF0\x9F\x98\x80"},
    {"surrogatePairInHex", "hex(1):3d,d8,00,de,00,00", "\xF0\x9F\x98\x80"},
    {"dword", "dword:00000001", std::nullopt},
    {"binary", "hex:43,00,3a,00,00,00", std::nullopt},
    {"multiText", "hex(7):41,00,00,00,00,00", std::nullopt},
    {"qword", "hex(b):01,00,00,00,00,00,00,00", std::nullopt},
    {"none", "hex(0):00", std::nullopt},
};

class ReadStringTest : public RegistryTest, public ::testing::WithParamInterface<LastPathCase>
{
};

TEST_P(ReadStringTest, ReadsTextValuesAndRefusesOthers)
{
    const auto& row = GetParam();
    Store(kHeader + "[HKEY_CURRENT_USER\\Software\\Marlune]\n\"LastPath\"=" + row.data + "\n\n");
    if (row.text) {
        EXPECT_EQ(reg.ReadString("Marlune", "LastPath", "default"), *row.text);
    } else {
        // A value of the wrong type is an error and not a missing value, so the default passed in
        // does not help.
        EXPECT_THAT([&] { reg.ReadString("Marlune", "LastPath", "default"); },
                    ThrowsMessage<ConversionError>(StrEq("Invalid data type for 'LastPath'")));
    }
}

INSTANTIATE_TEST_SUITE_P(All, ReadStringTest, ::testing::ValuesIn(kLastPathCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Neither a sibling key nor a key of the same name under another root may answer for the missing
// one. In the second half the key exists and the value alone is missing.
TEST_F(RegistryTest, MissingKeyOrValueGivesTheDefault)
{
    Store(kHeader + "[HKEY_CURRENT_USER\\Software\\Other]\n\"LastPath\"=\"C:\\\\other\\\\\"\n"
                    "\"OpenFile\"=\"1\"\n\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Marlune]\n\"OpenFile\"=\"1\"\n\n");
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", "default"), "default");
    EXPECT_FALSE(reg.ReadBool("Marlune", "OpenFile", false));

    Store(kHeader + "[HKEY_CURRENT_USER\\Software\\Marlune]\n\"Other\"=\"1\"\n\n");
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", "default"), "default");
    EXPECT_FALSE(reg.ReadBool("Marlune", "OpenFile", false));
    EXPECT_TRUE(reg.ReadBool("Marlune", "OpenFile", true));
}

// Both readers refuse a dword, even though its number would fit a boolean. A write does not look
// at the old type: it replaces the value with text, leaving one entry of that name, and reading
// works again.
TEST_F(RegistryTest, DwordOpenFileFailsAndAWriteMendsItAsText)
{
    Store(kHeader + "[HKEY_CURRENT_USER\\Software\\Marlune]\n\"OpenFile\"=dword:00000001\n\n");
    EXPECT_THAT([&] { reg.ReadBool("Marlune", "OpenFile", false); },
                ThrowsMessage<ConversionError>(StrEq("Invalid data type for 'OpenFile'")));
    EXPECT_THAT([&] { reg.ReadString("Marlune", "OpenFile", ""); },
                ThrowsMessage<ConversionError>(StrEq("Invalid data type for 'OpenFile'")));

    reg.WriteBool("Marlune", "OpenFile", true);
    EXPECT_TRUE(reg.ReadBool("Marlune", "OpenFile", false));
    const RegistryDocument document = ParsedFile(file);
    ASSERT_EQ(document.keys.size(), 1u);
    EXPECT_THAT(document.keys[0].values, ElementsAre(RegistryValue{"OpenFile", kRegSz, Sz(u"1")}));
}

// Keys and values are found whatever their case, so a write has to update the existing entry
// instead of adding a second one. The spelling in the file wins over that of the caller, even for
// the section `MARLUNE`.
TEST_F(RegistryTest, NamesMatchWithoutCaseAndKeepTheirOwn)
{
    Store(kHeader + "[HKEY_CURRENT_USER\\SOFTWARE\\marlune]\n\"openfile\"=\"1\"\n"
                    "\"LASTPATH\"=\"D:\\\\\"\n\n");
    EXPECT_TRUE(reg.ReadBool("Marlune", "OpenFile", false));
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", ""), "D:\\");

    reg.WriteBool("Marlune", "OpenFile", false);
    reg.WriteString("MARLUNE", "LastPath", "E:\\");
    const RegistryDocument document = ParsedFile(file);
    ASSERT_EQ(document.keys.size(), 1u);
    EXPECT_EQ(document.keys[0].path, "HKEY_CURRENT_USER\\SOFTWARE\\marlune");
    EXPECT_THAT(document.keys[0].values,
                ElementsAre(RegistryValue{"openfile", kRegSz, Sz(u"0")},
                            RegistryValue{"LASTPATH", kRegSz, Sz(u"E:\\")}));
}

// Values Marlune does not own, of every type and in keys under other roots, with a comment
// and hex lists that go on over several lines.
const std::string kForeignFile = kHeader + R"reg(; kept by hand
[HKEY_LOCAL_MACHINE\SOFTWARE\Vendor]
"Installed"=dword:00000001

[HKEY_CURRENT_USER\Software]

[HKEY_CURRENT_USER\Software\Marlune]
"LastPath"=dword:0000002a
"WindowPos"=hex:10,00,20,00
@="default text"

[HKEY_CURRENT_USER\Software\Other]
"Multi"=hex(7):61,00,00,00,62,00,00,00,00,00
"Big"=hex(b):ff,ff,ff,ff,ff,ff,ff,7f
"None"=hex(0):
"Link"=hex(6):5c,00,52,00,65,00,67,00,69,00,73,00,74,00,72,00,79,00,5c,00,4d,\
  00,61,00,63,00,68,00,69,00,6e,00,65,00,00,00
; the path below is expanded by its reader
"Path"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,\
  00,25,00,5c,00,73,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,00,00
"Quote \"q\" \\"="a \"b\" c:\\"
"NoNul"=hex(1):41,00
"Empty"=hex(1):
"Long"=hex:00,01,02,03,04,05,06,07,08,09,0a,0b,0c,0d,0e,0f,10,11,12,13,14,15,\
  16,17,18,19,1a,1b,1c,1d,1e,1f,20,21,22,23,24,25,26,27,28,29,2a,2b,2c,2d,2e,\
  2f,30,31,32,33,34,35,36,37,38,39,3a,3b,3c,3d,3e,3f,40,41,42,43,44,45,46,47,\
  48,49,4a,4b,4c,4d,4e,4f,50,51,52,53,54,55,56,57,58,59,5a,5b,5c,5d,5e,5f,60,\
  61,62,63
"Odd"=hex(12345678):01

[HKEY_USERS\.DEFAULT\Software\Marlune]
"OpenFile"="1"

)reg";

TEST(RegistryFileTest, ReadsWhatTheEditorExports)
{
    const auto document = ParseRegistryText(kForeignFile);
    ASSERT_TRUE(document.has_value());
    EXPECT_THAT(KeyPaths(*document),
                ElementsAre("HKEY_LOCAL_MACHINE\\SOFTWARE\\Vendor", "HKEY_CURRENT_USER\\Software",
                            kMarluneKey, "HKEY_CURRENT_USER\\Software\\Other",
                            "HKEY_USERS\\.DEFAULT\\Software\\Marlune"));
    // A comment before the first key belongs to the document; later ones belong to the key they
    // stand in.
    EXPECT_THAT(document->comments, ElementsAre("; kept by hand"));
    const RegistryKey& other = document->keys[3];
    // The list in the file runs from 00 to 63 in hex, which is the 100 bytes 0 to 99, spread over
    // four lines.
    std::string counting;
    for (int i = 0; i < 100; ++i)
        counting.push_back(static_cast<char>(i));
    EXPECT_THAT(other.values,
                ElementsAre(RegistryValue{"Multi", kRegMultiSz, Utf16Le(u"a\0b\0\0"s)},
                            RegistryValue{"Big", kRegQword, "\xff\xff\xff\xff\xff\xff\xff\x7f"},
                            RegistryValue{"None", kRegNone, ""},
                            RegistryValue{"Link", 6, Sz(u"\\Registry\\Machine")},
                            RegistryValue{"Path", kRegExpandSz, Sz(u"%SystemRoot%\\system32")},
                            RegistryValue{"Quote \"q\" \\", kRegSz, Sz(u"a \"b\" c:\\")},
                            RegistryValue{"NoNul", kRegSz, "A\0"s},
                            RegistryValue{"Empty", kRegSz, ""},
                            RegistryValue{"Long", kRegBinary, counting},
                            RegistryValue{"Odd", 0x12345678, "\x01"}));
    // The number is the index of the value the comment stands before: `Path` comes fifth, so 4.
    EXPECT_THAT(other.comments,
                ElementsAre(RegistryComment{4, "; the path below is expanded by its reader"}));
    // A dword is held low byte first, so 0000002a is 2a 00 00 00. The default value, written `@`,
    // has an empty name.
    EXPECT_THAT(document->keys[2].values,
                ElementsAre(RegistryValue{"LastPath", kRegDword, "\x2a\0\0\0"s},
                            RegistryValue{"WindowPos", kRegBinary, "\x10\0\x20\0"s},
                            RegistryValue{"", kRegSz, Sz(u"default text")}));
}

TEST_F(RegistryTest, WritesKeepEverythingElse)
{
    Store(kForeignFile);
    // The expectation starts from the same bytes and is edited below as the two writes should
    // change it, so any other difference fails the comparison.
    RegistryDocument expected = *ParseRegistryText(kForeignFile);

    reg.WriteString("Marlune", "LastPath", "C:\\films\\");
    reg.WriteBool("Marlune", "OpenFile", true);

    RegistryKey& marlune = KeyAt(expected, kMarluneKey);
    // `LastPath` keeps its place at the front though its type changes from dword to text;
    // `OpenFile` is new and goes to the end.
    marlune.values[0] = {"LastPath", kRegSz, Sz(u"C:\\films\\")};
    marlune.values.push_back({"OpenFile", kRegSz, Sz(u"1")});
    EXPECT_EQ(ParsedFile(file), expected);
    // The entries beside the written key are also still readable through the settings object.
    EXPECT_EQ(reg.ReadString("Other", "Path", ""), "%SystemRoot%\\system32");
    EXPECT_EQ(reg.ReadString("Other", "NoNul", ""), "A");
}

TEST(RegistryFileTest, WritingAndReadingBackKeepsEveryKeyAndValue)
{
    // All 256 byte values, to show that binary data passes through unchanged.
    std::string everyByte;
    for (int i = 0; i < 256; ++i)
        everyByte.push_back(static_cast<char>(i));
    // Gathers what is hard to write: brackets in a path, quotes and backslashes in names, line
    // breaks, an inner NUL, a lone surrogate, and data whose size does not suit its type. There
    // are 13 values, so comment position 13 stands after the last one and position 0 before the
    // first.
    RegistryDocument document;
    document.comments = {"; top"};
    document.keys.push_back({"HKEY_CURRENT_USER\\Software\\Empty", {}, {}});
    document.keys.push_back(
        {"HKEY_CURRENT_USER\\Software\\Odd [brackets]",
         {{"", kRegSz, Sz(u"default")},
          {"name with \"quotes\" and \\", kRegSz, Sz(u"text with \"quotes\" and \\")},
          {"Caf\xC3\xA9", kRegSz, Sz(u"caf\u00e9 \U0001F600")},
          {"lines", kRegSz, Sz(u"one\r\ntwo")},
          {"inner nul", kRegSz, Sz(u"a\0b"s)},
          {"lone surrogate", kRegSz, Sz(u"\xD800x")},
          {"odd size", kRegSz, "abc"},
          {"size zero", kRegSz, ""},
          {"short dword", kRegDword, "\x01\x02\x03"},
          {"dword", kRegDword, "\x78\x56\x34\x12"},
          {"every byte", kRegBinary, everyByte},
          {"highest type", 0xFFFFFFFF, everyByte},
          {std::string(90, 'n'), kRegBinary, "\x01\x02"}},
         {{0, "; first"}, {13, "; last"}}});

    const std::string text = RegistryText(document);
    const auto parsed = ParseRegistryText(text);
    ASSERT_TRUE(parsed.has_value()) << text;
    EXPECT_EQ(*parsed, document);
    // Writing the parsed document again must give the same text, so repeated saves do not alter
    // the file.
    EXPECT_EQ(RegistryText(*parsed), text);
    EXPECT_EQ(text.find('\r'), std::string::npos);
    // The bytes 78 56 34 12 are read low byte first and written as the number 12345678.
    EXPECT_THAT(text, ::testing::HasSubstr("\n\"dword\"=dword:12345678\n"));
    EXPECT_THAT(text, ::testing::HasSubstr("\n\"Caf\xC3\xA9\"=\"caf\xC3\xA9 \xF0\x9F\x98\x80\"\n"));
}

TEST(RegistryFileTest, HexListsGoOnOverLinesOfAtMostEightyColumns)
{
    RegistryDocument document;
    // One value of 500 equal bytes, long enough to need many continuation lines.
    document.keys.push_back({kMarluneKey, {{"Blob", kRegBinary, std::string(500, '\x5a')}}, {}});
    const std::string text = RegistryText(document);
    std::size_t lines = 0;
    // Walks the text line by line; `end` is the line feed, so the measured length leaves it out.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos;
         start = end + 1) {
        const std::string_view line(text.data() + start, end - start);
        EXPECT_LE(line.size(), 80u) << line;
        if (line.starts_with("  ")) {
            // A continuation starts with two blanks and a whole byte. The form without a comma can
            // occur only for a last line holding a single byte.
            EXPECT_TRUE(line.starts_with("  5a,") || line == "  5a") << line;
        }
        ++lines;
    }
    // 500 bytes with their commas need 1499 columns, so even lines of the full 80 would make 19;
    // the header, the key and the indents take the count past 20.
    EXPECT_GT(lines, 20u);
    EXPECT_EQ(ParseRegistryText(text), document);
}

// Names are matched without case. The first spelling and the first position stay, while the later
// data wins: `x` ends as `2`, and `y` joins the same key.
TEST(RegistryFileTest, RepeatedKeysAndValuesMergeAsAnImportWould)
{
    const auto document = ParseRegistryText(
        kHeader + "[HKEY_CURRENT_USER\\A]\n\"x\"=\"1\"\n\n[HKEY_CURRENT_USER\\B]\n"
                  "\n[hkey_current_user\\a]\n\"X\"=\"2\"\n\"y\"=\"3\"\n\n");
    ASSERT_TRUE(document.has_value());
    EXPECT_THAT(KeyPaths(*document), ElementsAre("HKEY_CURRENT_USER\\A", "HKEY_CURRENT_USER\\B"));
    EXPECT_THAT(document->keys[0].values, ElementsAre(RegistryValue{"x", kRegSz, Sz(u"2")},
                                                      RegistryValue{"y", kRegSz, Sz(u"3")}));
}

std::string WindowsExport(const std::vector<std::u16string>& lines)
{
    std::u16string text;
    for (const auto& line : lines)
        text.append(line).append(u"\r\n");
    // The mark FF FE comes first, then the text with CR LF line ends, low byte first.
    return "\xFF\xFE" + Utf16Le(text);
}

TEST_F(RegistryTest, ReadsAndKeepsAUtf16FileFromTheWindowsEditor)
{
    const std::string exported = WindowsExport({
        u"Windows Registry Editor Version 5.00",
        u"",
        u"[HKEY_CURRENT_USER\\Software\\Marlune]",
        u"\"LastPath\"=\"C:\\\\Film\u00e9s\\\\\"",
        u"\"OpenFile\"=\"1\"",
        u"",
        u"[HKEY_CURRENT_USER\\Software\\Vendor \u00fc]",
        u"\"Name\"=\"\u00dcn\u00efcode \U0001F600\"",
        u"\"Flags\"=dword:0000001f",
        u"\"Path\"=hex(2):25,00,53,00,79,00,73,00,74,00,65,00,6d,00,52,00,6f,00,6f,00,74,\\",
        u"  00,25,00,5c,00,73,00,79,00,73,00,74,00,65,00,6d,00,33,00,32,00,00,00",
        u"",
    });
    Store(exported);
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", ""), "C:\\Film\xC3\xA9s\\");
    EXPECT_TRUE(reg.ReadBool("Marlune", "OpenFile", false));
    EXPECT_EQ(reg.ReadString("Vendor \xC3\xBC", "Name", ""), "\xC3\x9Cn\xC3\xAF"
                                                             "code \xF0\x9F\x98\x80");
    // Parsed before the write, so it still describes the exported file.
    RegistryDocument expected = *ParseRegistryText(exported);
    // `Flags` is the second value of that key; dword 0000001f is held as 1f 00 00 00.
    EXPECT_EQ(KeyAt(expected, "HKEY_CURRENT_USER\\Software\\Vendor \xC3\xBC").values[1].data,
              "\x1f\0\0\0"s);

    reg.WriteBool("Marlune", "OpenFile", false);

    // After a write the file is UTF-8 with bare line feeds and no mark, whatever it was before.
    // Only the encoding and the one value written may change.
    const std::string written = ReadBytes(file);
    EXPECT_TRUE(written.starts_with("Windows Registry Editor Version 5.00\n\n")) << written;
    EXPECT_EQ(written.find('\r'), std::string::npos);
    KeyAt(expected, kMarluneKey).values[1] = {"OpenFile", kRegSz, Sz(u"0")};
    EXPECT_EQ(ParsedFile(file), expected);
    EXPECT_EQ(reg.ReadString("Vendor \xC3\xBC", "Path", ""), "%SystemRoot%\\system32");
}

TEST_F(RegistryTest, Utf8FileWithByteOrderMarkIsRead)
{
    // The header ends in bare line feeds and the rest in CR LF, so this covers mixed line ends and
    // a missing final blank line as well.
    Store("\xEF\xBB\xBF" + kHeader +
          "[HKEY_CURRENT_USER\\Software\\Marlune]\r\n\"OpenFile\"=\"1\"\r\n");
    EXPECT_TRUE(reg.ReadBool("Marlune", "OpenFile", false));
    reg.WriteString("Marlune", "LastPath", "C:\\");
    // The next write drops the mark.
    EXPECT_TRUE(ReadBytes(file).starts_with("Windows"));
    EXPECT_TRUE(reg.ReadBool("Marlune", "OpenFile", false));
}

struct EscapeCase
{
    const char* name;
    std::string text;
    // The complete line expected in the file, without its line feed.
    std::string line;
};

// Quotes and backslashes get a backslash in front. A line feed cannot stand inside a quoted text,
// so that value is written as hex. The byte FF is not UTF-8; it becomes the unit DCFF, written
// ff,dc, from which the same byte is recovered on reading.
const EscapeCase kEscapeCases[] = {
    {"backslashes", "C:\\films\\", R"("LastPath"="C:\\films\\")"},
    {"quote", "a\"b", R"("LastPath"="a\"b")"},
    {"backslashBeforeQuote", "\\\"", R"("LastPath"="\\\"")"},
    {"nonAscii", "\xC3\xA9t\xC3\xA9", "\"LastPath\"=\"\xC3\xA9t\xC3\xA9\""},
    {"lineFeed", "a\nb", "\"LastPath\"=hex(1):61,00,0a,00,62,00,00,00"},
    {"notUtf8", "\xFF", "\"LastPath\"=hex(1):ff,dc,00,00"},
};

class EscapeTest : public RegistryTest, public ::testing::WithParamInterface<EscapeCase>
{
};

TEST_P(EscapeTest, TextIsWrittenSoThatItReadsBack)
{
    const auto& row = GetParam();
    reg.WriteString("Marlune", "LastPath", row.text);
    // Checks the spelling in the file, and the next line the way back; a fault shared by writer
    // and reader would pass the second check alone.
    EXPECT_THAT(ReadBytes(file), ::testing::HasSubstr("\n" + row.line + "\n"));
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", ""), row.text);
}

INSTANTIATE_TEST_SUITE_P(All, EscapeTest, ::testing::ValuesIn(kEscapeCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Two objects work on one file and neither may hold on to what it read earlier. Otherwise the last
// write by `other` would bring back its own older view and lose the value `Mine`, put there in
// between.
TEST_F(RegistryTest, EveryOperationReadsTheFileAfresh)
{
    TRegIniFile other("Software", file);
    other.WriteBool("Marlune", "OpenFile", true);
    EXPECT_TRUE(reg.ReadBool("Marlune", "OpenFile", false));
    Store(kHeader + "[HKEY_CURRENT_USER\\Software\\Marlune]\n\"OpenFile\"=\"0\"\n\"Mine\"=\"x\"\n");
    EXPECT_FALSE(reg.ReadBool("Marlune", "OpenFile", true));
    other.WriteString("Marlune", "LastPath", "D:\\");
    EXPECT_EQ(reg.ReadString("Marlune", "Mine", ""), "x");
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", ""), "D:\\");
}

// The new key goes after the last key below the same parent, here `Alpha\Sub`, and not to the end
// of the file behind the other root.
TEST_F(RegistryTest, NewKeyGoesBesideItsRelatives)
{
    Store(kHeader + "[HKEY_CURRENT_USER\\Software\\Alpha]\n\"a\"=\"1\"\n\n"
                    "[HKEY_CURRENT_USER\\Software\\Alpha\\Sub]\n\n"
                    "[HKEY_LOCAL_MACHINE\\Software\\Beta]\n\"b\"=\"2\"\n\n");
    reg.WriteBool("Marlune", "OpenFile", true);
    EXPECT_THAT(KeyPaths(ParsedFile(file)),
                ElementsAre("HKEY_CURRENT_USER\\Software\\Alpha",
                            "HKEY_CURRENT_USER\\Software\\Alpha\\Sub", kMarluneKey,
                            "HKEY_LOCAL_MACHINE\\Software\\Beta"));
}

TEST_F(RegistryTest, ReplacesTheFileWithOneOnlyTheUserReads)
{
    // The file starts out readable by everyone, with mode 0644 set right after this; the write
    // must narrow that to 0600 and not carry the old mode over.
    Store(kHeader);
    ::chmod(file.c_str(), 0644);
    reg.WriteBool("Marlune", "OpenFile", true);
    EXPECT_EQ(ModeOf(file), 0600u);
    EXPECT_THAT(FolderEntries(), ElementsAre("registry.reg"));
}

// The target takes the new contents and the link stays a link. Replacing the file at the link's
// own path would cut the connection and leave the target out of date.
TEST_F(RegistryTest, LinkedFileIsWrittenThroughTheLink)
{
    std::filesystem::create_directories(folder);
    const std::string target = dir.File("dotfiles.reg");
    WriteBytes(target, kHeader + "[HKEY_CURRENT_USER\\Software\\Other]\n\"k\"=\"v\"\n\n");
    std::filesystem::create_symlink(target, file);
    reg.WriteBool("Marlune", "OpenFile", true);
    EXPECT_TRUE(std::filesystem::is_symlink(file));
    // The key already in the target is kept, so the write also read through the link.
    EXPECT_THAT(KeyPaths(ParsedFile(target)),
                ElementsAre("HKEY_CURRENT_USER\\Software\\Other", kMarluneKey));
}

// An empty file counts as valid, unlike a damaged one, so the write leaves no `.bak` beside it.
TEST_F(RegistryTest, EmptyFileIsARegistryWithoutKeys)
{
    Store("");
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", "default"), "default");
    reg.WriteBool("Marlune", "OpenFile", true);
    EXPECT_TRUE(reg.ReadBool("Marlune", "OpenFile", false));
    EXPECT_THAT(FolderEntries(), ElementsAre("registry.reg"));
}

// A flawless key with values that differ from the defaults used in the tests. A reader that kept
// the good part of a damaged file would give itself away by returning `C:\x\` or true.
const std::string kReadableMarlune =
    "[HKEY_CURRENT_USER\\Software\\Marlune]\n\"LastPath\"=\"C:\\\\x\\\\\"\n\"OpenFile\"=\"1\"\n\n";

struct DamagedCase
{
    const char* name;
    // The whole file; apart from the rows about the header and the encoding, one flaw is set
    // before or after the readable key.
    std::string bytes;
};

// Parsing is all or nothing, and each of these has to be rejected as a whole. That includes the
// deletion forms `[-key]` and `"a"=-`, the older header, and UTF-16 text that lacks its mark, has
// the other byte order or ends in half a unit.
const DamagedCase kDamagedCases[] = {
    {"ansiEditorHeader", "REGEDIT4\n\n" + kReadableMarlune},
    {"noHeader", kReadableMarlune},
    {"unknownEscape", kHeader + kReadableMarlune + "[HKEY_CURRENT_USER\\X]\n\"a\"=\"x\\ty\"\n"},
    {"unterminatedQuote", kHeader + kReadableMarlune + "[HKEY_CURRENT_USER\\X]\n\"a\"=\"xy\n"},
    {"textAfterQuote", kHeader + kReadableMarlune + "[HKEY_CURRENT_USER\\X]\n\"a\"=\"x\" y\n"},
    {"valueBeforeAnyKey", kHeader + "\"a\"=\"1\"\n" + kReadableMarlune},
    {"badHexDigit", kHeader + kReadableMarlune + "[HKEY_CURRENT_USER\\X]\n\"a\"=hex:0g\n"},
    {"hexByteTooLong", kHeader + kReadableMarlune + "[HKEY_CURRENT_USER\\X]\n\"a\"=hex:100\n"},
    {"trailingComma", kHeader + kReadableMarlune + "[HKEY_CURRENT_USER\\X]\n\"a\"=hex:01,\n"},
    {"dwordTooLong",
     kHeader + kReadableMarlune + "[HKEY_CURRENT_USER\\X]\n\"a\"=dword:123456789\n"},
    {"continuationAtEnd", kHeader + kReadableMarlune + "[HKEY_CURRENT_USER\\X]\n\"a\"=hex:01,\\\n"},
    {"keyDeletion", kHeader + kReadableMarlune + "[-HKEY_CURRENT_USER\\X]\n"},
    {"valueDeletion", kHeader + kReadableMarlune + "[HKEY_CURRENT_USER\\X]\n\"a\"=-\n"},
    {"unclosedKey", kHeader + kReadableMarlune + "[HKEY_CURRENT_USER\\X\n"},
    {"strayLine", kHeader + kReadableMarlune + "garbage\n"},
    {"utf16WithoutBom", Utf16Le(u"Windows Registry Editor Version 5.00\r\n\r\n")},
    {"utf16BigEndian", "\xFE\xFF" + std::string("\0W\0i\0n"s)},
    {"utf16OddLength", "\xFF\xFE" + Utf16Le(u"Windows Registry Editor Version 5.00\r\n") + "x"},
};

class DamagedFileTest : public RegistryTest, public ::testing::WithParamInterface<DamagedCase>
{
};

TEST_P(DamagedFileTest, ReadsDefaultsAndKeepsTheOldFileAside)
{
    const auto& row = GetParam();
    EXPECT_FALSE(ParseRegistryText(row.bytes).has_value());
    Store(row.bytes);
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", "default"), "default");
    EXPECT_FALSE(reg.ReadBool("Marlune", "OpenFile", false));
    // Reading alone must not touch the damaged file; it is set aside by the first write.
    EXPECT_EQ(ReadBytes(file), row.bytes);

    // The write cannot merge into a file it does not understand, so it keeps the old bytes as
    // `.bak` and starts a new file holding just this value.
    reg.WriteBool("Marlune", "OpenFile", false);

    EXPECT_EQ(ReadBytes(file + ".bak"), row.bytes);
    const RegistryDocument document = ParsedFile(file);
    ASSERT_EQ(document.keys.size(), 1u);
    EXPECT_THAT(document.keys[0].values, ElementsAre(RegistryValue{"OpenFile", kRegSz, Sz(u"0")}));
    EXPECT_THAT(FolderEntries(), ElementsAre("registry.reg", "registry.reg.bak"));
}

INSTANTIATE_TEST_SUITE_P(All, DamagedFileTest, ::testing::ValuesIn(kDamagedCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The first write moves the damaged file over the older backup. By the second write the file is
// sound again, so the backup must still hold the damaged bytes and `LastPath` must still be there.
TEST_F(RegistryTest, DamagedFileReplacesAnOlderBackupOnlyOnce)
{
    const std::string damaged = kHeader + "garbage\n";
    std::filesystem::create_directories(folder);
    WriteBytes(file + ".bak", "older backup");
    Store(damaged);
    reg.WriteString("Marlune", "LastPath", "C:\\");
    reg.WriteBool("Marlune", "OpenFile", true);
    EXPECT_EQ(ReadBytes(file + ".bak"), damaged);
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", ""), "C:\\");
    EXPECT_TRUE(reg.ReadBool("Marlune", "OpenFile", false));
}

TEST_F(RegistryTest, FolderThatCannotBeCreatedFailsToCreateTheKey)
{
    // A plain file where a folder is needed stops the superuser too, so this test needs no skip.
    WriteBytes(dir.File("plain"), "a file, not a folder");
    TRegIniFile settings("Software", dir.File("plain/marlune/registry.reg"));
    // Reading treats the unreachable file as missing and gives the default; a write has to report
    // the failure.
    EXPECT_EQ(settings.ReadString("Marlune", "LastPath", "default"), "default");
    EXPECT_THAT([&] { settings.WriteString("Marlune", "LastPath", "C:\\"); },
                ThrowsMessage<ConversionError>(StrEq("Failed to create key Marlune")));
    EXPECT_THAT([&] { settings.WriteBool("Marlune", "OpenFile", true); },
                ThrowsMessage<ConversionError>(StrEq("Failed to create key Marlune")));
    EXPECT_EQ(ReadBytes(dir.File("plain")), "a file, not a folder");
}

TEST_F(RegistryTest, FileThatCannotBeReadIsLeftAlone)
{
    // A folder at the file's own path exists but cannot be read as a file. It must not be taken
    // for a damaged file and moved aside.
    std::filesystem::create_directories(file);
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", "default"), "default");
    EXPECT_THAT([&] { reg.WriteBool("Marlune", "OpenFile", true); },
                ThrowsMessage<ConversionError>(StrEq("Failed to create key Marlune")));
    EXPECT_TRUE(std::filesystem::is_directory(file));
    EXPECT_THAT(FolderEntries(), ElementsAre("registry.reg"));
}

TEST_F(RegistryTest, FileWithoutReadAccessIsLeftAlone)
{
    // The superuser is not bound by the mode set below and would read the file all the same.
    if (::geteuid() == 0)
        GTEST_SKIP() << "the superuser reads every file";
    const std::string bytes = kHeader + kReadableMarlune;
    Store(bytes);
    ::chmod(file.c_str(), 0200);
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", "default"), "default");
    // The write must fail here: taking an unreadable file for an empty one would replace it and
    // lose its values.
    EXPECT_THAT([&] { reg.WriteBool("Marlune", "OpenFile", false); },
                ThrowsMessage<ConversionError>(StrEq("Failed to create key Marlune")));
    ::chmod(file.c_str(), 0600);
    // Read after the mode is back to 0600, since the test itself could not open the file before.
    EXPECT_EQ(ReadBytes(file), bytes);
    EXPECT_THAT(FolderEntries(), ElementsAre("registry.reg"));
}

// Data with a line feed can be written as hex, but names have no such form, so the write is
// refused. The message depends on whether the value name or the key name is at fault, and the file
// stays as it was.
TEST_F(RegistryTest, NameThatCannotStandOnALineIsRefused)
{
    Store(kHeader + kReadableMarlune);
    EXPECT_THAT([&] { reg.WriteString("Marlune", "Last\nPath", "x"); },
                ThrowsMessage<ConversionError>(StrEq("Failed to set data for 'Last\nPath'")));
    EXPECT_THAT([&] { reg.WriteString("Mar\nlune", "LastPath", "x"); },
                ThrowsMessage<ConversionError>(StrEq("Failed to create key Mar\nlune")));
    EXPECT_EQ(ReadBytes(file), kHeader + kReadableMarlune);
}

enum class Blocker
{
    // Binds the superuser as well, so it can be set up for any user.
    FileSizeLimit,
    // Has no effect on the superuser, for whom these rows are skipped.
    FolderWithoutWriteAccess,
    // Needs the right to mount, so ordinary users skip these rows.
    ReadOnlyFileSystem,
};

struct BlockedCase
{
    const char* name;
    Blocker blocker;
    std::string bytes;
    // Names the step that failed: setting the data when the key was already there, creating the
    // key when it was not.
    const char* message;
};

// A damaged file counts as having no key even if a readable one stands in it, so its rows expect
// the message about creating the key.
const BlockedCase kBlockedCases[] = {
    {"sizeLimitKeyExists", Blocker::FileSizeLimit, kHeader + kReadableMarlune,
     "Failed to set data for 'OpenFile'"},
    {"sizeLimitKeyMissing", Blocker::FileSizeLimit,
     kHeader + "[HKEY_CURRENT_USER\\Software\\Other]\n\"a\"=\"1\"\n\n",
     "Failed to create key Marlune"},
    {"sizeLimitDamagedFile", Blocker::FileSizeLimit, kHeader + kReadableMarlune + "garbage\n",
     "Failed to create key Marlune"},
    {"readOnlyFolderKeyExists", Blocker::FolderWithoutWriteAccess, kHeader + kReadableMarlune,
     "Failed to set data for 'OpenFile'"},
    {"readOnlyFolderKeyMissing", Blocker::FolderWithoutWriteAccess, kHeader,
     "Failed to create key Marlune"},
    {"readOnlyFileSystemKeyExists", Blocker::ReadOnlyFileSystem, kHeader + kReadableMarlune,
     "Failed to set data for 'OpenFile'"},
    {"readOnlyFileSystemDamagedFile", Blocker::ReadOnlyFileSystem, "damaged",
     "Failed to create key Marlune"},
};

class BlockedWriteTest : public RegistryTest, public ::testing::WithParamInterface<BlockedCase>
{
protected:
    // Runs after a skip or a failed check too, so no limit or mount reaches the next test and the
    // temporary folder can be removed.
    void TearDown() override { Unblock(); }

    // May be called twice: the flags make the second call do nothing but set the folder's mode
    // again.
    void Unblock()
    {
        if (limited_) {
            ::setrlimit(RLIMIT_FSIZE, &savedLimit_);
            std::signal(SIGXFSZ, SIG_DFL);
            limited_ = false;
        }
        // Unmounting discards the files on the mount, so whatever a test wants to compare has to
        // be read before this.
        if (mounted_) {
            ::umount(folder.c_str());
            mounted_ = false;
        }
        ::chmod(folder.c_str(), 0700);
    }

    // Returns false when this user cannot set the blocker up.
    bool Block(Blocker blocker)
    {
        switch (blocker) {
        case Blocker::FileSizeLimit: {
            // A file of 16 bytes cannot even hold the header; the superuser is bound too.
            ::getrlimit(RLIMIT_FSIZE, &savedLimit_);
            // Going over the limit raises SIGXFSZ, which would end the test program; ignored, it
            // turns into a failed write that the code has to handle.
            std::signal(SIGXFSZ, SIG_IGN);
            // Lowers the soft limit alone. With the hard limit kept, `Unblock` can raise it again
            // without special rights. The header with its blank line has 38 bytes, well over 16.
            const rlimit limit{16, savedLimit_.rlim_max};
            limited_ = ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
            return limited_;
        }
        case Blocker::FolderWithoutWriteAccess:
            // Mode 0500 still allows listing the folder and reading the file, but not creating or
            // renaming anything in it.
            return ::geteuid() != 0 && ::chmod(folder.c_str(), 0500) == 0;
        case Blocker::ReadOnlyFileSystem:
            // Works on the mount made by `StoreFor`, so it fails when that one could not be made.
            // A remount keeps the files already there.
            return mounted_ && ::mount("tmpfs", folder.c_str(), "tmpfs", MS_REMOUNT | MS_RDONLY,
                                       "size=64k") == 0;
        }
        // Each enumerator returns above, so this is reached only by a value outside the
        // enumeration.
        return false;
    }

    // The mount has to come before the write, because mounting over the folder hides what it held.
    // If mounting fails, the bytes go into the plain folder and `Block` later returns false.
    void StoreFor(Blocker blocker, std::string_view bytes)
    {
        std::filesystem::create_directories(folder);
        if (blocker == Blocker::ReadOnlyFileSystem)
            mounted_ = ::mount("tmpfs", folder.c_str(), "tmpfs", 0, "size=64k") == 0;
        WriteBytes(file, bytes);
    }

    // Tells `Block` whether there is a mount to turn read-only, and `Unblock` whether there is one
    // to remove.
    bool mounted_ = false;
    bool limited_ = false;
    // Holds a meaningful value only while `limited_` is true.
    rlimit savedLimit_{};
};

TEST_P(BlockedWriteTest, FailsAndLeavesTheOldFileUntouched)
{
    const auto& row = GetParam();
    StoreFor(row.blocker, row.bytes);
    // Taken before the blocker is set, to show later that neither a helper file nor a `.bak` was
    // left behind.
    const auto entriesBefore = FolderEntries();
    if (!Block(row.blocker))
        GTEST_SKIP() << "this user cannot take write access away (the superuser writes anyway)";

    EXPECT_THAT([&] { reg.WriteBool("Marlune", "OpenFile", false); },
                ThrowsMessage<ConversionError>(StrEq(row.message)));

    // Read while the blocker is still in place, since lifting it may unmount the folder with the
    // file in it; the comparisons can wait until afterwards.
    const std::string bytesAfter = ReadBytes(file);
    const auto entriesAfter = FolderEntries();
    Unblock();
    EXPECT_EQ(bytesAfter, row.bytes);
    EXPECT_EQ(entriesAfter, entriesBefore);
}

INSTANTIATE_TEST_SUITE_P(All, BlockedWriteTest, ::testing::ValuesIn(kBlockedCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct PathCase
{
    const char* name;
    // Null stands for an unset variable, which is a different case from an empty one.
    const char* configHome;
    const char* home;
    // Empty when neither variable gives an absolute folder.
    const char* path;
};

// XDG_CONFIG_HOME counts only as an absolute path; unset, empty or relative, it gives way to
// `.config` below the home folder.
const PathCase kPathCases[] = {
    {"configHomeSet", "/srv/cfg", "/home/ann", "/srv/cfg/marlune/registry.reg"},
    {"configHomeUnset", nullptr, "/home/ann", "/home/ann/.config/marlune/registry.reg"},
    {"configHomeEmpty", "", "/home/ann", "/home/ann/.config/marlune/registry.reg"},
    {"configHomeRelative", "cfg", "/home/ann", "/home/ann/.config/marlune/registry.reg"},
    {"configHomeSetHomeUnset", "/srv/cfg", nullptr, "/srv/cfg/marlune/registry.reg"},
    {"noAbsoluteFolderAtAll", "cfg", "ann", ""},
};

class RegistryPathTest : public ::testing::TestWithParam<PathCase>
{
};

TEST_P(RegistryPathTest, FollowsTheXdgRules)
{
    const auto& row = GetParam();
    EXPECT_EQ(RegistryPathFor(row.configHome, row.home), std::filesystem::path(row.path));
}

INSTANTIATE_TEST_SUITE_P(All, RegistryPathTest, ::testing::ValuesIn(kPathCases),
                         [](const auto& row) { return std::string(row.param.name); });

/// Sets environment variables for one test and puts the old values back after it.
class Environment
{
public:
    Environment(const Environment&) = delete;
    Environment& operator=(const Environment&) = delete;
    Environment() = default;
    ~Environment()
    {
        for (const auto& [name, value] : saved_) {
            if (value)
                ::setenv(name.c_str(), value->c_str(), 1);
            else
                ::unsetenv(name.c_str());
        }
    }

    // A null `value` removes the variable instead of setting it.
    void Set(const std::string& name, const char* value)
    {
        const char* old = std::getenv(name.c_str());
        // The old text is copied at once, because `getenv` returns a pointer that a later `setenv`
        // may invalidate. An empty optional records that the variable was not set.
        saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
        if (value)
            ::setenv(name.c_str(), value, 1);
        else
            ::unsetenv(name.c_str());
    }

private:
    std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(UserRegistryPathTest, ComesFromTheEnvironment)
{
    TempDir config;
    TempDir home;
    Environment environment;
    environment.Set("HOME", home.Path().c_str());
    environment.Set("XDG_CONFIG_HOME", config.Path().c_str());
    // An object made without a file takes the user's path, so its file name shows which folder the
    // environment led to.
    EXPECT_EQ(TRegIniFile("Software").FileName(), config.Path() / "marlune" / "registry.reg");

    environment.Set("XDG_CONFIG_HOME", nullptr);
    EXPECT_EQ(UserRegistryPath(), home.Path() / ".config" / "marlune" / "registry.reg");

    // A relative value is treated as if the variable were unset; it is not resolved against the
    // current folder.
    environment.Set("XDG_CONFIG_HOME", "relative/config");
    EXPECT_EQ(UserRegistryPath(), home.Path() / ".config" / "marlune" / "registry.reg");

    environment.Set("XDG_CONFIG_HOME", "");
    EXPECT_EQ(UserRegistryPath(), home.Path() / ".config" / "marlune" / "registry.reg");
}

TEST(UserRegistryPathTest, WithoutHomeTheUserDatabaseSaysWhereHomeIs)
{
    const passwd* user = ::getpwuid(::getuid());
    // Some accounts have no entry or no absolute home folder, and then there is nothing to compare
    // with.
    if (user == nullptr || user->pw_dir == nullptr || user->pw_dir[0] != '/')
        GTEST_SKIP() << "this user has no home folder in the user database";
    // Built as a path of its own right away, since the record returned by `getpwuid` may be
    // overwritten by the next lookup, including one made by the code under test.
    const std::filesystem::path expected =
        std::filesystem::path(user->pw_dir) / ".config" / "marlune" / "registry.reg";
    Environment environment;
    environment.Set("XDG_CONFIG_HOME", nullptr);
    environment.Set("HOME", nullptr);
    EXPECT_EQ(UserRegistryPath(), expected);
    // A relative HOME is passed over as well, and the user database decides again.
    environment.Set("HOME", "relative/home");
    EXPECT_EQ(UserRegistryPath(), expected);
}

TEST(UserRegistryPathTest, SettingsGoToTheConfigurationFolder)
{
    TempDir config;
    Environment environment;
    environment.Set("XDG_CONFIG_HOME", config.Path().c_str());
    TRegIniFile settings("Software");
    // The read comes first to show that it creates nothing in the configuration folder; the folder
    // appears with the write.
    EXPECT_FALSE(settings.ReadBool("Marlune", "OpenFile", false));
    EXPECT_THAT(config.Entries(), IsEmpty());
    settings.WriteBool("Marlune", "OpenFile", true);
    EXPECT_EQ(ModeOf(config.File("marlune")), 0700u);
    // A second object, given the full path, finds the value, which proves where the first one
    // wrote it.
    EXPECT_TRUE(TRegIniFile("Software", config.File("marlune/registry.reg"))
                    .ReadBool("Marlune", "OpenFile", false));
}

} // namespace
} // namespace marlune
