#include "app/Application.h"
#include "app/frmMainUnit.h"
#include "tests/TestSupport.h"
#include "text/TextEncoding.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

const char* const kHeader = "Windows Registry Editor Version 5.00\n\n";

/// Runs the window as the program does, from its creation to its destruction, with its
/// settings file in a folder of its own.
class WindowSettingsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
        TApplication::Instance()->SetBoxObserver(
            [this](const MessageBoxShown& box) { boxes.push_back(box.text.toStdString()); });
    }

    // The observer holds a pointer to this fixture while the application object outlives it, so it
    // has to be removed before the fixture is destroyed.
    void TearDown() override { TApplication::Instance()->SetBoxObserver({}); }

    std::string Registry() const { return config.File("marlune/registry.reg"); }

    // Adds the file header alone; `keys` has to bring its own key line in brackets and the blank
    // line that ends the key.
    void WriteRegistry(const std::string& keys)
    {
        std::filesystem::create_directories(config.Path() / "marlune");
        WriteBytes(Registry(), kHeader + keys);
    }

    /// Opens the window, lets `use` work with it, then closes and destroys it.
    void Run(const std::function<void(TfrmMain&)>& use = {})
    {
        auto form = std::make_unique<TfrmMain>(QStringList{});
        form->show();
        // A failed ASSERT returns from Run but not from the test, so `use` is skipped and the
        // checks after Run still execute.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
        if (use)
            use(*form);
        form->close();
        // Destroying the window before Run returns lets the test read the file in its final state,
        // including anything written during destruction.
        form.reset();
    }

    // gtest makes a new fixture object for each test, so neither settings nor box texts carry
    // over.
    TempDir config;
    std::vector<std::string> boxes;
};

TEST_F(WindowSettingsTest, FirstRunWithEmptyFieldWritesOnlyOpenFileAndEncoding)
{
    Run();
    EXPECT_EQ(ReadBytes(Registry()),
              std::string(kHeader) + "[HKEY_CURRENT_USER\\Software\\Marlune]\n\"OpenFile\"=\"0\"\n"
                                     "\"Encoding\"=\"\"\n\n");
    EXPECT_THAT(boxes, IsEmpty());
}

TEST_F(WindowSettingsTest, FolderAndTickSurviveARestart)
{
    Run([](TfrmMain& form) {
        form.beFile->setText("/home/ann/films/movie.srt");
        form.cbOpen->setChecked(true);
    });
    Run([](TfrmMain& form) {
        EXPECT_EQ(form.OD.InitialDir(), "/home/ann/films/");
        EXPECT_TRUE(form.cbOpen->isChecked());
    });
    EXPECT_THAT(ReadBytes(Registry()), HasSubstr("\"LastPath\"=\"/home/ann/films/\"\n"));
    EXPECT_THAT(boxes, IsEmpty());
}

TEST_F(WindowSettingsTest, NameWithoutFolderReplacesTheSavedFolder)
{
    WriteRegistry("[HKEY_CURRENT_USER\\Software\\Marlune]\n\"LastPath\"=\"C:\\\\films\\\\\"\n\n");
    Run([](TfrmMain& form) {
        EXPECT_EQ(form.OD.InitialDir(), "C:\\films\\");
        form.beFile->setText("movie.srt");
    });
    // "movie.srt" has no folder part, so an empty folder replaces the saved one. An empty field,
    // in contrast, leaves the saved folder alone.
    Run([](TfrmMain& form) { EXPECT_EQ(form.OD.InitialDir(), ""); });
}

TEST_F(WindowSettingsTest, EmptyFieldKeepsTheFolderOfAnEarlierRun)
{
    WriteRegistry("[HKEY_CURRENT_USER\\Software\\Marlune]\n\"LastPath\"=\"/films/\"\n\n");
    Run();
    Run([](TfrmMain& form) { EXPECT_EQ(form.OD.InitialDir(), "/films/"); });
}

struct OpenFileCase
{
    const char* name;
    // The text after the equals sign exactly as it stands in the file, with its quotes.
    const char* value;
    bool ticked;
};

// Decimal and hexadecimal spellings count, and so does a negative number. The whole text has to be
// a number: "1 " with its trailing blank leaves the box unticked just as "yes" does.
const OpenFileCase kOpenFileCases[] = {
    {"one", "\"1\"", true},       {"leadingZero", "\"01\"", true},
    {"hex", "\"0x1\"", true},     {"dollarHex", "\"$1\"", true},
    {"negative", "\"-3\"", true}, {"zero", "\"0\"", false},
    {"empty", "\"\"", false},     {"yes", "\"yes\"", false},
    {"true", "\"true\"", false},  {"trailingBlank", "\"1 \"", false},
};

class OpenFileValueTest : public WindowSettingsTest,
                          public ::testing::WithParamInterface<OpenFileCase>
{
};

TEST_P(OpenFileValueTest, TicksTheBoxForNonZeroIntegers)
{
    const auto& row = GetParam();
    WriteRegistry(std::string("[HKEY_CURRENT_USER\\Software\\Marlune]\n\"OpenFile\"=") + row.value +
                  "\n\n");
    Run([&](TfrmMain& form) { EXPECT_EQ(form.cbOpen->isChecked(), row.ticked); });
}

INSTANTIATE_TEST_SUITE_P(All, OpenFileValueTest, ::testing::ValuesIn(kOpenFileCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(WindowSettingsTest, DwordOpenFileShowsTheTypeErrorAndIsMendedAtTheEnd)
{
    WriteRegistry("[HKEY_CURRENT_USER\\Software\\Marlune]\n\"OpenFile\"=dword:00000001\n\n");
    Run([&](TfrmMain& form) {
        // Shown before the window, and without a period after the closing quote.
        EXPECT_THAT(boxes, ElementsAre("Invalid data type for 'OpenFile'"));
        EXPECT_FALSE(form.cbOpen->isChecked());
        form.cbOpen->setChecked(true);
    });
    // Saving replaces the dword with a string, so the type error does not return at the next
    // start.
    EXPECT_THAT(ReadBytes(Registry()), HasSubstr("\"OpenFile\"=\"1\"\n"));
}

struct EncodingValueCase
{
    const char* name;
    const char* value;
    const char* shown;
    const char* written;
};

const EncodingValueCase kEncodingValueCases[] = {
    {"keep", "\"\"", "Keep the text's bytes", "\"\""},
    {"detect", "\"auto\"", "UTF-8 from the detected encoding", "\"auto\""},
    {"listed", "\"windows-1250\"", "UTF-8 from windows-1250", "\"windows-1250\""},
    // A name iconv knows that the list does not hold gets an entry of its own.
    {"notListed", "\"ISO-8859-15\"", "UTF-8 from ISO-8859-15", "\"ISO-8859-15\""},
    {"unknown", "\"no-such-encoding\"", "Keep the text's bytes", "\"\""},
};

class EncodingValueTest : public WindowSettingsTest,
                          public ::testing::WithParamInterface<EncodingValueCase>
{
};

TEST_P(EncodingValueTest, ShowsTheStoredChoiceAndWritesItBack)
{
    const auto& row = GetParam();
    if (!IsKnownEncoding("windows-1250"))
        GTEST_SKIP() << "this build reads no encoding but UTF-8";
    WriteRegistry(std::string("[HKEY_CURRENT_USER\\Software\\Marlune]\n\"Encoding\"=") + row.value +
                  "\n\n");
    Run([&](TfrmMain& form) { EXPECT_EQ(form.cbEncoding->currentText(), row.shown); });
    EXPECT_THAT(ReadBytes(Registry()),
                HasSubstr(std::string("\"Encoding\"=") + row.written + "\n"));
    EXPECT_THAT(boxes, IsEmpty());
}

INSTANTIATE_TEST_SUITE_P(All, EncodingValueTest, ::testing::ValuesIn(kEncodingValueCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(WindowSettingsTest, DwordEncodingShowsTheTypeErrorAndIsMendedAtTheEnd)
{
    WriteRegistry("[HKEY_CURRENT_USER\\Software\\Marlune]\n\"Encoding\"=dword:00000001\n\n");
    Run([&](TfrmMain& form) {
        EXPECT_THAT(boxes, ElementsAre("Invalid data type for 'Encoding'"));
        EXPECT_EQ(form.cbEncoding->currentIndex(), 0);
    });
    EXPECT_THAT(ReadBytes(Registry()), HasSubstr("\"Encoding\"=\"\"\n"));
}

TEST_F(WindowSettingsTest, EncodingChoiceIsUsedSaidAndRemembered)
{
    if (!IsKnownEncoding("windows-1250"))
        GTEST_SKIP() << "this build reads no encoding but UTF-8";
    TempDir files;
    // "Łódź, żółć" in windows-1250, enough text for the detector.
    std::string line;
    for (int i = 0; i < 8; ++i)
        line += "\xA3\xF3\x64\x9F, \xBF\xF3\xB3\xE6 i g\xEA\x9Cl, ";
    line += "koniec.";
    WriteBytes(files.File("pl.srt"), "1\r\n00:00:01,000 --> 00:00:02,000\r\n" + line + "\r\n");
    Run([&](TfrmMain& form) {
        form.beFile->setText(QString::fromStdString(files.File("pl.srt")));
        form.cbEncoding->setCurrentIndex(form.cbEncoding->findData("auto"));
        QTest::mouseClick(form.btConv, Qt::LeftButton);
        EXPECT_EQ(form.laStatus->toolTip(), "text read as windows-1250");
        std::string expected;
        for (int i = 0; i < 8; ++i)
            expected += "Łódź, żółć i gęśl, ";
        expected += "koniec.";
        EXPECT_EQ(ReadBytes(files.File("pl.sub")),
                  "\xEF\xBB\xBF{1}{1}23.976\r\n{24}{48}" + expected + "\r\n");
        // Keeping the bytes says nothing of how the text was read.
        form.cbEncoding->setCurrentIndex(0);
        QTest::mouseClick(form.btConv, Qt::LeftButton);
        EXPECT_EQ(form.laStatus->toolTip(), "");
        EXPECT_EQ(ReadBytes(files.File("pl.sub")), "{1}{1}23.976\r\n{24}{48}" + line + "\r\n");
        form.cbEncoding->setCurrentIndex(form.cbEncoding->findData("windows-1250"));
    });
    EXPECT_THAT(boxes, ElementsAre("Completed!", "Completed!"));
    Run([](TfrmMain& form) {
        EXPECT_EQ(form.cbEncoding->currentText(), "UTF-8 from windows-1250");
    });
}

TEST_F(WindowSettingsTest, StatusShowsWarningsBeforeHowTheTextWasRead)
{
    if (!IsKnownEncoding("windows-1250"))
        GTEST_SKIP() << "this build reads no encoding but UTF-8";
    TempDir files;
    // 0x81 stands for no character in windows-1250.
    WriteBytes(files.File("pl.srt"), "1\r\n00:00:01,000 --> 00:00:02,000\r\nA\x81Z\r\n");
    Run([&](TfrmMain& form) {
        form.beFile->setText(QString::fromStdString(files.File("pl.srt")));
        form.cbEncoding->setCurrentIndex(form.cbEncoding->findData("windows-1250"));
        QTest::mouseClick(form.btConv, Qt::LeftButton);
        EXPECT_EQ(form.laStatus->toolTip(),
                  "1 byte not valid in windows-1250 was replaced; text read as windows-1250");
    });
    EXPECT_THAT(boxes, ElementsAre("Completed!"));
}

TEST_F(WindowSettingsTest, ExpandableLastPathIsTakenUnexpanded)
{
    // "%USERPROFILE%\" as UTF-16LE with its final 0 character.
    std::string bytes;
    // Each ASCII character becomes its code and a zero high byte: '%' gives "25,00,". Those six
    // characters and the final 0 fit the buffer of 8.
    for (const char c : std::string("%USERPROFILE%\\")) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "%02x,00,", static_cast<unsigned char>(c));
        bytes += hex;
    }
    WriteRegistry("[HKEY_CURRENT_USER\\Software\\Marlune]\n\"LastPath\"=hex(2):" + bytes +
                  "00,00\n\n");
    Run([](TfrmMain& form) { EXPECT_EQ(form.OD.InitialDir(), "%USERPROFILE%\\"); });
}

TEST_F(WindowSettingsTest, OtherKeysAndValuesSurvive)
{
    WriteRegistry("[HKEY_CURRENT_USER\\Software\\Other]\n\"Keep\"=dword:0000002a\n\n"
                  "[HKEY_CURRENT_USER\\Software\\Marlune]\n\"Extra\"=hex:01,02\n\n");
    // The window changes nothing here, yet saves at its end; the foreign key and the unknown value
    // have to come through that save.
    Run();
    const std::string text = ReadBytes(Registry());
    EXPECT_THAT(text, HasSubstr("[HKEY_CURRENT_USER\\Software\\Other]\n\"Keep\"=dword:0000002a\n"));
    EXPECT_THAT(text, HasSubstr("\"Extra\"=hex:01,02\n"));
    EXPECT_THAT(text, HasSubstr("\"OpenFile\"=\"0\"\n"));
}

TEST_F(WindowSettingsTest, UnwritableFolderShowsTheFailureAndTheProgramEnds)
{
    // A regular file where the settings folder should be stops even the superuser.
    WriteBytes(config.File("marlune"), "not a folder");
    Run([](TfrmMain& form) { form.beFile->setText("/films/movie.srt"); });
    // Exactly one box is expected, although both a folder and a tick state were due to be saved.
    EXPECT_THAT(boxes, ElementsAre("Failed to create key Marlune."));
    EXPECT_EQ(ReadBytes(config.File("marlune")), "not a folder");
}

TEST_F(WindowSettingsTest, DamagedFileIsKeptBesideTheNewOne)
{
    std::filesystem::create_directories(config.Path() / "marlune");
    WriteBytes(Registry(), "this is no registry file\n");
    // An unreadable file counts as having no settings, without a message box; its bytes move to
    // the .bak file before the new one is written.
    Run([](TfrmMain& form) { EXPECT_FALSE(form.cbOpen->isChecked()); });
    EXPECT_EQ(ReadBytes(Registry() + ".bak"), "this is no registry file\n");
    EXPECT_THAT(ReadBytes(Registry()), HasSubstr("\"OpenFile\"=\"0\"\n"));
    EXPECT_THAT(boxes, IsEmpty());
}

} // namespace
} // namespace marlune
