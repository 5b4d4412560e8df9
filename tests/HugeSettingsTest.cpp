// A settings file that other programs have filled to 100 MB.

#include "registry/RegIniFile.h"
#include "registry/RegistryFile.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace marlune {
namespace {

using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;

const std::string kMarluneKey = "HKEY_CURRENT_USER\\Software\\Marlune";

/// Returns a document of `keys` keys of other programs, each with a value of every type the
/// editor writes, and the program's own key in the middle.
RegistryDocument ManyKeys(std::size_t keys)
{
    RegistryDocument document;
    document.comments.push_back("; filled by other programs");
    std::string binary;
    for (int i = 0; i < 200; ++i)
        binary.push_back(static_cast<char>(i));
    for (std::size_t i = 0; i < keys; ++i) {
        if (i == keys / 2)
            document.keys.push_back(
                {kMarluneKey, {{"LastPath", kRegSz, StringData("/films/")}}, {}});
        const std::string number = std::to_string(i);
        RegistryKey key{"HKEY_CURRENT_USER\\Software\\Vendor\\Tool " + number, {}, {}};
        key.values = {
            {"", kRegSz, StringData("default " + number)},
            {"Text \"quoted\" \\", kRegSz, StringData("C:\\Program Files\\Tool " + number)},
            {"Expand", kRegExpandSz, StringData("%HOME%/tool/" + number)},
            {"Binary", kRegBinary, binary},
            {"Count", kRegDword, std::string("\x2a\0\0\0", 4)},
            {"Multi", kRegMultiSz, StringData("a") + StringData("b") + std::string(2, '\0')},
            {"Quad", kRegQword, std::string("\xff\xff\xff\xff\xff\xff\xff\x7f", 8)},
            {"None", kRegNone, ""},
        };
        key.comments.push_back({3, "; binary data follows"});
        document.keys.push_back(std::move(key));
    }
    return document;
}

// The program reads its own value out of the file and writes a new one; every other byte
// of the file is as the other programs left it.
TEST(HugeSettingsTest, HundredMegabyteFileIsReadAndKeptByteForByte)
{
    TempDir dir;
    const std::string file = dir.File("marlune/registry.reg");
    std::filesystem::create_directories(dir.File("marlune"));
    RegistryDocument document = ManyKeys(100000);
    const std::string before = RegistryText(document);
    ASSERT_GE(before.size(), 100000000u);
    WriteBytes(file, before);

    TRegIniFile reg("Software", file);
    EXPECT_EQ(reg.ReadString("Marlune", "LastPath", ""), "/films/");
    reg.WriteString("Marlune", "LastPath", "/home/user/films/");

    SetRegistryValue(document, kMarluneKey, {"LastPath", kRegSz, StringData("/home/user/films/")});
    // Compared as bytes, not with EXPECT_EQ: a difference would print 100 MB.
    const std::string after = ReadBytes(file);
    EXPECT_TRUE(after == RegistryText(document))
        << "the file changed beyond the value written; " << after.size() << " bytes";
}

} // namespace
} // namespace marlune
