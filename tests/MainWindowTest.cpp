/*
 * Drives the real window with synthetic keys, clicks, drops and dialogs, then checks its controls,
 * the boxes it raised and the files it wrote. A test writes its input files first, calls `Open` to
 * build and show the window, acts on it, and reads the results back from `files` and `boxes`. The
 * parameterised suites derive from the same fixture and run one test body over a table of rows.
 * `DesktopRecorder` takes the place of the desktop and `AnswerFileDialog` that of the person at
 * the file dialog. `WindowFilmTest` adds short films, made once for its suite, that tests copy
 * beside the subtitles.
 */
#include "app/Application.h"
#include "app/frmMainUnit.h"
#include "base/ConversionError.h"
#include "film/FilmRate.h"
#include "tests/PaintCounter.h"
#include "tests/TestSupport.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLocale>
#include <QMimeData>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>

namespace marlune {
namespace {

using test::CrLfLines;
using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

/// A window under test, with its settings in a folder of its own and every box it shows
/// recorded instead of shown.
class MainWindowTest : public ::testing::Test
{
protected:
    // The variable has to be set before `Open` builds the window, because the settings path is
    // worked out from it.
    void SetUp() override
    {
        ::setenv("XDG_CONFIG_HOME", config.Path().c_str(), 1);
        // The observer captures `this`, so it may stay installed only while the fixture lives;
        // `TearDown` replaces it with an empty one.
        TApplication::Instance()->SetBoxObserver(
            [this](const MessageBoxShown& box) { boxes.push_back(box); });
    }

    void TearDown() override
    {
        // The window goes first, while the observer and the settings folder still exist, since
        // leaving writes the settings. Left to the destructor, it would outlive `boxes`, which is
        // declared after it, and a box shown that late would be pushed into a destroyed vector.
        form.reset();
        TApplication::Instance()->SetBoxObserver({});
    }

    // `ASSERT_TRUE` needs a function returning void, and when it fails it leaves `Open` but not
    // the calling test.
    void Open(const QStringList& arguments = {})
    {
        form = std::make_unique<TfrmMain>(arguments);
        form->show();
        // Focus, geometry and mouse positions are reliable once the window system has exposed the
        // window, so the tests start from there.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form.get()));
    }

    /// Returns the texts of the boxes shown so far.
    std::vector<std::string> BoxTexts() const
    {
        // Converted to `std::string` so that gmock can compare the texts with plain literals and
        // print them readably.
        std::vector<std::string> texts;
        for (const auto& box : boxes)
            texts.push_back(box.text.toStdString());
        return texts;
    }

    // Serves as XDG_CONFIG_HOME, so a test starts without settings left by another.
    TempDir config;
    // Holds the input files, and the outputs too, since a conversion writes beside its input.
    TempDir files;
    // Null until `Open` has run; a test must not touch it before.
    std::unique_ptr<TfrmMain> form;
    // Kept in the order shown, so a test can tell both how many boxes came up and which was first.
    std::vector<MessageBoxShown> boxes;
};

// Eight lines with two subtitles, the first of two text lines. Tests rely on both numbers: the
// progress bar ends at 8 and the count at 2.
const std::string kSrt = CrLfLines({"1", "00:00:01,000 --> 00:00:02,500", "Hello", "world", "", "2",
                                    "00:00:03,000 --> 00:00:04,000", "Bye"});

// Pins the state before anything is done: direction, rate, focus, size and empty texts. Other
// tests build on it, for instance on the 23,976 entry being the first one selected.
TEST_F(MainWindowTest, StartsWithoutArgumentAsDesigned)
{
    Open();
    EXPECT_EQ(form->windowTitle(), "Marlune 3.0.6.31");
    EXPECT_EQ(form->beFile->text(), "");
    EXPECT_TRUE(form->rbS1->isChecked());
    EXPECT_FALSE(form->rbS2->isChecked());
    EXPECT_EQ(form->laCnt->text(), "0");
    // The list shows rates with a decimal comma, while `ParseFrameRate` is given a point; the two
    // checks together tie the shown entry to the value in use.
    EXPECT_EQ(form->cbRate->currentText(), "23,976");
    EXPECT_EQ(form->FrameRate, *ParseFrameRate("23.976"));
    EXPECT_FALSE(form->cbOpen->isChecked());
    EXPECT_TRUE(form->btConv->hasFocus());
    EXPECT_EQ(form->size(), QSize(227, 255));
    EXPECT_EQ(form->cbEncoding->currentText(), "Keep the text's bytes");
    EXPECT_EQ(form->laStatus->text(), "");
    EXPECT_FALSE(form->laCopy->text().isEmpty());
    EXPECT_FALSE(form->laWeb->text().isEmpty());
    EXPECT_THAT(boxes, IsEmpty());
}

struct ArgumentsCase
{
    const char* name;
    QStringList arguments;
    // The text expected in the file field, which is empty when the arguments are not taken as a
    // file.
    const char* field;
    // True expects `rbS1`, false expects `rbS2`; the other tables of this kind use the flag the
    // same way.
    bool srtToSub;
};

// Two arguments leave the field empty and the window on its starting direction. In the last row
// the dot belongs to the folder `films.old`, so the name has no extension and `rbS2` is chosen.
const ArgumentsCase kArgumentsCases[] = {
    {"subFile", {"C:\\films\\movie.sub"}, "C:\\films\\movie.sub", false},
    {"capitalSrt", {"C:\\films\\MOVIE.SRT"}, "C:\\films\\MOVIE.SRT", true},
    {"twoArguments", {"a.sub", "b.sub"}, "", true},
    {"unixPath", {"/home/ann/films.old/movie"}, "/home/ann/films.old/movie", false},
};

class StartArgumentsTest : public MainWindowTest,
                           public ::testing::WithParamInterface<ArgumentsCase>
{
};

TEST_P(StartArgumentsTest, OneArgumentIsTheFile)
{
    const auto& row = GetParam();
    Open(row.arguments);
    EXPECT_EQ(form->beFile->text(), row.field);
    EXPECT_EQ(form->rbS1->isChecked(), row.srtToSub);
    EXPECT_EQ(form->rbS2->isChecked(), !row.srtToSub);
}

// The lambda makes each row's name part of the test name, so names must be unique within a table
// and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(All, StartArgumentsTest, ::testing::ValuesIn(kArgumentsCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The direction is worked out anew at each change of the text. The path has 8 characters, so
// `rbS1` must be off after keys 1 to 7 and on after the 8th, although the window opened with it
// on.
TEST_F(MainWindowTest, TypingKeyByKeyFollowsTheExtension)
{
    Open();
    const QString path = "C:\\a.srt";
    for (qsizetype i = 0; i < path.size(); ++i) {
        // `keyClick` takes a plain char here, which is enough because the path is pure ASCII.
        QTest::keyClick(form->beFile, path[i].toLatin1());
        const bool complete = i + 1 == path.size();
        EXPECT_EQ(form->rbS1->isChecked(), complete) << "after " << i + 1 << " keys";
    }
    // An emptied field has no extension and so selects `rbS2`; it does not go back to the `rbS1`
    // the window opened with.
    form->beFile->selectAll();
    QTest::keyClick(form->beFile, Qt::Key_Delete);
    EXPECT_TRUE(form->rbS2->isChecked());
}

struct ExtensionCase
{
    const char* name;
    const char* path;
    bool srtToSub;
};

// Case does not matter, but the text must end in the extension: a trailing blank spoils it, and
// `.srt` in a folder name does not count with either kind of slash.
const ExtensionCase kExtensionCases[] = {
    {"lower", "film.srt", true},
    {"upper", "film.SRT", true},
    {"mixed", "film.Srt", true},
    {"trailingBlank", "film.srt ", false},
    {"srtFolder", "C:\\x.srt\\film", false},
    {"srtFolderWithSlash", "/x.srt/film", false},
    {"sub", "film.sub", false},
    {"none", "film", false},
};

class ExtensionRuleTest : public MainWindowTest, public ::testing::WithParamInterface<ExtensionCase>
{
};

TEST_P(ExtensionRuleTest, SelectsTheDirection)
{
    const auto& row = GetParam();
    Open();
    // The window opens on `rbS1`, so without this step the rows expecting true would pass even if
    // the text were ignored.
    form->rbS2->setChecked(true);
    form->beFile->setText(row.path);
    EXPECT_EQ(form->rbS1->isChecked(), row.srtToSub);
}

INSTANTIATE_TEST_SUITE_P(All, ExtensionRuleTest, ::testing::ValuesIn(kExtensionCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MainWindowTest, RateIsReadWithAPointUnderACommaLocale)
{
    // Both Qt's default locale and the C library's are changed for the whole process, so both are
    // remembered here and put back at the end.
    const QLocale before;
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    // Copied into a string because a later `setlocale` may overwrite the text the returned pointer
    // refers to.
    const std::string cBefore = std::setlocale(LC_NUMERIC, nullptr);
    // When the system lacks this locale the call changes nothing, and the test then covers Qt's
    // locale alone.
    std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
    // Opened after the switch, so the window is built under the comma locale as well.
    Open();
    form->cbRate->setFocus();
    // Three steps down the list, as a person picks with the keyboard.
    for (int step = 0; step < 3; ++step)
        QTest::keyClick(form->cbRate, Qt::Key_Down);
    // From 23,976 the three steps pass 24,000 and 25,000 and land on 29,970.
    EXPECT_EQ(form->cbRate->currentText(), "29,970");
    // A reader that followed the numeric locale would stop at the point and see 29, so equality
    // with the parsed 29.97 shows that the locale plays no part.
    EXPECT_EQ(form->FrameRate, *ParseFrameRate("29.97"));
    // Confirms that the comma locale was still in force while the rate was read.
    EXPECT_EQ(QLocale().decimalPoint(), ",");
    QLocale::setDefault(before);
    std::setlocale(LC_NUMERIC, cBefore.c_str());
}

struct DeclaredRateCase
{
    const char* name;
    // The raw bytes of `movie.sub`. The text `{1}{1}25` takes 8 bytes, so 4088 blanks fill a line
    // to exactly 4096 and are accepted, while 4089 make it 4097 and the line no longer declares a
    // rate.
    std::string firstLines;
    // The list entry expected afterwards; 30,000 means that no rate was taken from the file.
    const char* entry;
};

// The window starts each case on 30,000, so that an entry that stays shows as 30,000.
const DeclaredRateCase kDeclaredRateCases[] = {
    {"pal", "{1}{1}25\r\n{25}{50}Hi\r\n", "25,000"},
    {"film", "{1}{1}23.976\n", "23,976"},
    {"atFrameZero", "{0}{0}25.0\r\n{25}{50}Hi\r\n", "25,000"},
    {"commaAndBlanks", "{1}{1}\t29,97  \n", "29,970"},
    {"nearestWithinAHundredth", "{1}{1}23.98\n", "23,976"},
    {"afterTheMark", "\xef\xbb\xbf{1}{1}24\n", "24,000"},
    {"utf16", test::Utf16Text(u"\uFEFF{1}{1}25\r\n", true), "25,000"},
    // A rate the list lacks is added as an entry of its own.
    {"rateNotListedIsAdded", "{1}{1}12.5\n", "12,500"},
    {"wordsAfterTheRate", "{1}{1}25 fps\n", "30,000"},
    {"blankBeforeTheBraces", " {1}{1}25\n", "30,000"},
    {"notAPositiveRate", "{1}{1}0\n", "30,000"},
    {"noRateLine", "{25}{50}Hi\n", "30,000"},
    // Blanks around the rate up to a page, as on the command line.
    {"blanksUpToAPage", "{1}{1}25" + std::string(4088, ' ') + "\n", "25,000"},
    {"blanksPastAPage", "{1}{1}25" + std::string(4089, ' ') + "\n", "30,000"},
};

class DeclaredRateTest : public MainWindowTest,
                         public ::testing::WithParamInterface<DeclaredRateCase>
{
};

// Naming the file must set the direction from its extension and the rate from its first line. The
// entry chosen beforehand does not hold against the new file's declared rate.
TEST_P(DeclaredRateTest, PicksTheListEntryWithTheDirection)
{
    const auto& row = GetParam();
    WriteBytes(files.File("movie.sub"), row.firstLines);
    Open();
    // `setCurrentIndex` does not emit `activated`, the signal of a user's pick, so the handler is
    // called by hand. Index 4 is the 30,000 entry.
    form->cbRate->setCurrentIndex(4);
    form->cbRateChange(form->cbRate);
    form->beFile->setText(QString::fromStdString(files.File("movie.sub")));
    EXPECT_TRUE(form->rbS2->isChecked());
    EXPECT_EQ(form->cbRate->currentText(), row.entry);
    // Works on a copy because `replace` changes the string in place: `25,000` becomes `25.000`,
    // the form `ParseFrameRate` is given.
    QString entry = row.entry;
    EXPECT_EQ(form->FrameRate, *ParseFrameRate(entry.replace(',', '.').toStdString()));
}

INSTANTIATE_TEST_SUITE_P(All, DeclaredRateTest, ::testing::ValuesIn(kDeclaredRateCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST_F(MainWindowTest, ConvertsAtTheDeclaredRateUnlessTheUserPicksAnother)
{
    WriteBytes(files.File("movie.sub"), "{1}{1}25\r\n{25}{50}Hi\r\n");
    Open();
    form->beFile->setFocus();
    QTest::keyClicks(form->beFile, QString::fromStdString(files.File("movie.sub")));
    // At the declared 25 the frames 25 and 50 become 1 s and 2 s. The subtitle is numbered 2
    // because the rate line took number 1.
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    // The rate line is the file's header, not a subtitle.
    EXPECT_EQ(ReadBytes(files.File("movie.srt")),
              CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "Hi", ""}));
    // A rate picked afterwards is the one used, as for any file.
    form->cbRate->setFocus();
    // One step down from 25,000 is 29,970. Frame 25 then falls at 25 / 29.97 = 0.834 s and frame
    // 50 at 1.668 s, so the hand-picked rate beats the one declared in the file.
    QTest::keyClick(form->cbRate, Qt::Key_Down);
    EXPECT_EQ(form->cbRate->currentText(), "29,970");
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    EXPECT_THAT(ReadBytes(files.File("movie.srt")),
                ::testing::HasSubstr("00:00:00,834 --> 00:00:01,668"));
    // One box for each conversion: the second run replaces the existing `movie.srt` without
    // raising a question.
    EXPECT_THAT(BoxTexts(), ElementsAre("Completed!", "Completed!"));
}

// `{y:i}` covers its own line only, so the tag closes before the line break that `|` stands for.
// `{P:1}` has no counterpart in the output; it is dropped and then named in the status tooltip,
// after the source of the rate.
TEST_F(MainWindowTest, TranslatesCodesAndSaysWhatWasLeftOut)
{
    WriteBytes(files.File("movie.sub"), "{1}{1}25\r\n{25}{50}{y:i}Hi|{P:1}there\r\n");
    Open({QString::fromStdString(files.File("movie.sub"))});
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    EXPECT_EQ(ReadBytes(files.File("movie.srt")),
              CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "<i>Hi</i>", "there", ""}));
    EXPECT_EQ(form->laStatus->toolTip(),
              "rate declared in the file; 1 style code without a SubRip form ({P:1}) was left "
              "out");
}

// The bracketed numbers are tenths of a second: `[12][34]` runs from 1.2 s to 3.4 s. The leading
// slash makes just its own line italic. `[40][]` has no end, so it gets 1 s plus 0.2 s for the
// three characters of `Bye`, which gives 5.2 s.
TEST_F(MainWindowTest, ConvertsAnMpl2TextFileItsDialogOffers)
{
    WriteBytes(files.File("movie.txt"), "[12][34]/Hi|there\n[40][]Bye\n");
    Open({QString::fromStdString(files.File("movie.txt"))});
    EXPECT_TRUE(form->rbS2->isChecked());
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    // Times in tenths, whatever the rate; the open end a second and three characters.
    EXPECT_EQ(ReadBytes(files.File("movie.srt")),
              CrLfLines({"1", "00:00:01,200 --> 00:00:03,400", "<i>Hi</i>", "there", "", "2",
                         "00:00:04,000 --> 00:00:05,200", "Bye", ""}));
    EXPECT_EQ(TOpenDialog::QtFilter(form->OD.Filter()), "Subtitles (*.srt *.sub *.txt *.vtt);;All (*)");
}

// Going from 227 to 327 adds 100 to the width, and each control must answer in one of three ways:
// stretch by 100, move by 100, or stay where it was.
TEST_F(MainWindowTest, WideningStretchesAndMovesByAnchors)
{
    Open();
    const auto before = [&](QWidget* w) { return w->geometry(); };
    const QRect file = before(form->beFile), bar = before(form->PB), copy = before(form->laCopy),
                web = before(form->laWeb), convert = before(form->btConv),
                lines = before(form->Label2), rate = before(form->cbRate),
                open = before(form->cbOpen), label = before(form->Label1),
                encoding = before(form->cbEncoding), status = before(form->laStatus);
    // Only the right edge of the count is compared, as that is the side it keeps its distance
    // from.
    const int countRight = form->laCnt->geometry().right();
    form->resize(327, 400);
    // Lets pending layout and resize events run before any geometry is read.
    QApplication::processEvents();
    // A height of 400 was asked for, yet the window keeps 255: it can be resized in width alone.
    EXPECT_EQ(form->height(), 255);
    EXPECT_EQ(form->beFile->geometry(), file.adjusted(0, 0, 100, 0));
    EXPECT_EQ(form->PB->geometry(), bar.adjusted(0, 0, 100, 0));
    EXPECT_EQ(form->laCopy->geometry(), copy.adjusted(0, 0, 100, 0));
    EXPECT_EQ(form->laWeb->geometry(), web.adjusted(0, 0, 100, 0));
    EXPECT_EQ(form->btConv->geometry(), convert.translated(100, 0));
    EXPECT_EQ(form->Label2->geometry(), lines.translated(100, 0));
    EXPECT_EQ(form->laCnt->geometry().right(), countRight + 100);
    EXPECT_EQ(form->cbRate->geometry(), rate);
    EXPECT_EQ(form->cbOpen->geometry(), open);
    EXPECT_EQ(form->Label1->geometry(), label);
    EXPECT_EQ(form->cbEncoding->geometry(), encoding.adjusted(0, 0, 100, 0));
    EXPECT_EQ(form->laStatus->geometry(), status.adjusted(0, 0, 100, 0));
    form->resize(100, 100);
    QApplication::processEvents();
    // The size the window starts with is also its smallest, so a request for 100 by 100 ends
    // there.
    EXPECT_EQ(form->size(), QSize(227, 255));
}

TEST_F(MainWindowTest, ConvertsThroughTheButtonWithProgressAndCount)
{
    WriteBytes(files.File("movie.srt"), kSrt);
    Open({QString::fromStdString(files.File("movie.srt"))});
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    // At 23.976 frames a second, 1 s is 23.98 and becomes 24, 2.5 s is 59.94 and becomes 60, 3 s
    // becomes 72 and 4 s becomes 96. The rate itself goes into the first line.
    EXPECT_EQ(ReadBytes(files.File("movie.sub")),
              CrLfLines({"{1}{1}23.976", "{24}{60}Hello|world", "{72}{96}Bye"}));
    EXPECT_EQ(form->laCnt->text(), "2");
    // The bar counts lines of input, 8 here, while the label counts subtitles.
    EXPECT_EQ(form->PB->maximum(), 8);
    EXPECT_EQ(form->PB->value(), 8);
    // Asserted rather than expected, since the next lines index the first box.
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Marlune");
    EXPECT_EQ(boxes[0].text, "Completed!");
    EXPECT_FALSE(boxes[0].error);
    EXPECT_TRUE(form->btConv->isEnabled());
}

TEST_F(MainWindowTest, EnterInTheFileFieldRunsConvert)
{
    WriteBytes(files.File("movie.sub"), "{25}{50}Hi\r\n");
    Open();
    form->beFile->setFocus();
    QTest::keyClicks(form->beFile, QString::fromStdString(files.File("movie.sub")));
    // Chosen after the path is typed, because naming a file may set the rate. This file declares
    // none, so entry 2, 25,000, holds and frames 25 and 50 become 1 s and 2 s.
    form->cbRate->setCurrentIndex(2);
    form->cbRateChange(form->cbRate);
    QTest::keyClick(form->beFile, Qt::Key_Return);
    EXPECT_EQ(ReadBytes(files.File("movie.srt")),
              CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "Hi", ""}));
    EXPECT_THAT(BoxTexts(), ElementsAre("Completed!"));
}

struct ErrorBoxCase
{
    const char* name;
    const char* input;
    // The whole text of the box, with the final period the window adds where the message lacks
    // one.
    const char* text;
};

const ErrorBoxCase kErrorBoxCases[] = {
    {"letterGetsAPeriod", "{x}{2}a\r\n", "'x' is not a valid integer value."},
    // The box says what the system says; only the command line names the line.
    {"laterLineNamesNoLine", "{1}{2}a\r\n{3}{4}b\r\n{5}{y}c\r\n",
     "'y' is not a valid integer value."},
    // A file of another kind says what it is, as on the command line.
    {"subRipNamedSub", "1\r\n00:00:01,000 --> 00:00:02,000\r\nHi\r\n",
     "this is a SubRip file, not MicroDVD."},
    {"webPage", "<!DOCTYPE html>\n<html>Not found</html>\n",
     "this is an HTML page, not subtitles."},
};

class ErrorBoxTest : public MainWindowTest, public ::testing::WithParamInterface<ErrorBoxCase>
{
};

// A failed conversion must raise one error box, leave the window usable and leave no output
// behind.
TEST_P(ErrorBoxTest, ShowsTheFailureAndTheWindowGoesOn)
{
    const auto& row = GetParam();
    WriteBytes(files.File("movie.sub"), row.input);
    Open({QString::fromStdString(files.File("movie.sub"))});
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Marlune");
    EXPECT_EQ(boxes[0].text, row.text);
    EXPECT_TRUE(boxes[0].error);
    EXPECT_TRUE(form->btConv->isEnabled());
    EXPECT_FALSE(form->Converting());
    // No `movie.srt` may remain, not even a partial one. The row that fails on its third line
    // checks this after two lines that converted well.
    EXPECT_THAT(files.Entries(), ElementsAre("movie.sub"));
}

INSTANTIATE_TEST_SUITE_P(All, ErrorBoxTest, ::testing::ValuesIn(kErrorBoxCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The rule looks at the last character alone and compares it with the dot, which is 46. Letters
// and digits lie above it and get a period; the quote (39), the exclamation mark (33) and the
// closing parenthesis (41) lie below it and do not. An empty text stays empty.
TEST(PeriodRuleTest, AddsAPeriodAfterCharactersAboveTheDot)
{
    EXPECT_EQ(TApplication::WithPeriod("Stream write error"), "Stream write error.");
    EXPECT_EQ(TApplication::WithPeriod("Invalid data type for 'OpenFile'"),
              "Invalid data type for 'OpenFile'");
    EXPECT_EQ(TApplication::WithPeriod("Done."), "Done.");
    EXPECT_EQ(TApplication::WithPeriod("Completed!"), "Completed!");
    EXPECT_EQ(TApplication::WithPeriod("x)"), "x)");
    EXPECT_EQ(TApplication::WithPeriod("List index out of bounds (2)"),
              "List index out of bounds (2)");
    EXPECT_EQ(TApplication::WithPeriod("file 7"), "file 7.");
    EXPECT_EQ(TApplication::WithPeriod(""), "");
}

/// A SubRip file long enough that a conversion pumps events many times.
std::string ManySubtitles(int count)
{
    // Each subtitle takes four lines, so 3000 make 12000. They share the same times, which gives
    // output lines of equal length.
    std::string text;
    for (int i = 0; i < count; ++i)
        text += std::to_string(i + 1) + "\r\n00:00:01,000 --> 00:00:02,000\r\nLine\r\n\r\n";
    return text;
}

TEST_F(MainWindowTest, SecondConvertDuringAConversionDoesNothing)
{
    WriteBytes(files.File("long.srt"), ManySubtitles(3000));
    Open({QString::fromStdString(files.File("long.srt"))});
    bool disabledMeanwhile = false;
    // A zero timer fires as soon as events are processed, and that first happens inside the
    // conversion started below. The callback thus acts in the middle of it.
    QTimer::singleShot(0, form.get(), [&] {
        disabledMeanwhile = !form->btConv->isEnabled();
        QTest::mouseClick(form->btConv, Qt::LeftButton);
        // Calling the handler directly gets past the disabled button, so the handler itself must
        // refuse to start again. A second run would show up as a second box.
        form->btConvClick(form->btConv);
    });
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    EXPECT_TRUE(disabledMeanwhile);
    EXPECT_THAT(BoxTexts(), ElementsAre("Completed!"));
    EXPECT_EQ(form->laCnt->text(), "3000");
}

TEST_F(MainWindowTest, ClosingDuringAConversionLetsItFinish)
{
    WriteBytes(files.File("long.srt"), ManySubtitles(3000));
    Open({QString::fromStdString(files.File("long.srt"))});
    // The close arrives while the conversion pumps events. The window hides, but the conversion
    // still runs to its end before `mouseClick` returns.
    QTimer::singleShot(0, form.get(), [&] { form->close(); });
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    EXPECT_FALSE(form->isVisible());
    // The rate line and each subtitle line are 14 bytes long, so the complete file has 14 + 3000 *
    // 14 = 42014 bytes; a conversion cut short would give fewer.
    EXPECT_EQ(ReadBytes(files.File("long.sub")).size(),
              std::string("{1}{1}23.976\r\n").size() +
                  3000u * std::string("{24}{48}Line\r\n").size());
    form.reset();
    // The settings are written on the way out, as on any exit.
    EXPECT_TRUE(std::filesystem::exists(config.Path() / "marlune" / "registry.reg"));
}

TEST_F(MainWindowTest, DroppingOneFileSetsTheField)
{
    Open();
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile("/films/movie.srt")});
    // The events are sent straight to the window, without a real drag. The mime data is passed by
    // pointer and must outlive them.
    QDragEnterEvent enter(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &enter);
    EXPECT_TRUE(enter.isAccepted());
    QDropEvent drop(QPointF(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &drop);
    EXPECT_EQ(form->beFile->text(), "/films/movie.srt");
    EXPECT_TRUE(form->rbS1->isChecked());
    // Two files are turned down on entering, so the window offers no drop for them at all.
    data.setUrls({QUrl::fromLocalFile("/a.srt"), QUrl::fromLocalFile("/b.srt")});
    QDragEnterEvent two(QPoint(50, 50), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(form.get(), &two);
    EXPECT_FALSE(two.isAccepted());
}

// Backslash, slash and the colon of a drive all end the folder part, and the separator is kept. A
// bare file name has no folder part and gives an empty text.
TEST(FolderPartTest, KeepsEverythingUpToTheLastSeparator)
{
    EXPECT_EQ(FolderPart("C:\\films\\movie.srt"), "C:\\films\\");
    EXPECT_EQ(FolderPart("C:movie.srt"), "C:");
    EXPECT_EQ(FolderPart("movie.srt"), "");
    EXPECT_EQ(FolderPart("/home/ann/films/movie.srt"), "/home/ann/films/");
}

} // namespace
} // namespace marlune

namespace marlune {
namespace {

/// Receives what the window hands to the desktop, in place of the desktop's own handler.
class DesktopRecorder : public QObject
{
    Q_OBJECT

public:
    explicit DesktopRecorder(const QString& scheme) : scheme_(scheme)
    {
        // Qt calls the handler by its name, so `Open` has to be a slot known to the meta-object
        // system. That is why the class has `Q_OBJECT` and the moc output is included further
        // down.
        QDesktopServices::setUrlHandler(scheme_, this, "Open");
    }
    // Handlers are registered for the whole process, so this one is taken back before the next
    // test.
    ~DesktopRecorder() override { QDesktopServices::unsetUrlHandler(scheme_); }

    QList<QUrl> opened;
    /// Called as each address arrives, for a test that asks what happened before it.
    std::function<void()> onOpen;

public slots:
    void Open(const QUrl& url)
    {
        // Stored before the callback runs, so that the callback already sees the new address in
        // `opened`.
        opened.append(url);
        if (onOpen)
            onOpen();
    }

private:
    // Kept because the destructor must unregister the same scheme.
    QString scheme_;
};

TEST_F(MainWindowTest, OpensTheOutputInsteadOfShowingCompleted)
{
    DesktopRecorder desktop("file");
    WriteBytes(files.File("movie.srt"), kSrt);
    Open({QString::fromStdString(files.File("movie.srt"))});
    form->cbOpen->setChecked(true);
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    // Opening the output replaces the message: with the box ticked a successful conversion shows
    // none.
    EXPECT_THAT(boxes, IsEmpty());
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0].toLocalFile().toStdString(), files.File("movie.sub"));
}

TEST_F(MainWindowTest, ClickOnTheAddressHandsItToTheDesktop)
{
    DesktopRecorder desktop("file");
    Open();
    QTest::mouseClick(form->laWeb, Qt::LeftButton);
    ASSERT_EQ(desktop.opened.size(), 1);
    // The address handed over is the text held in `VI.Comments()`, not one written out again in
    // the test.
    EXPECT_EQ(desktop.opened[0].toString(), QString::fromUtf8(form->VI.Comments()));
    EXPECT_THAT(boxes, IsEmpty());
}

// The range check sits in `SetMax` and reports through an exception with a fixed text. Zero is the
// lowest maximum accepted.
TEST_F(MainWindowTest, ProgressBarRefusesANegativeMaximum)
{
    Open();
    EXPECT_THAT([&] { form->Progress().SetMax(-1); },
                ::testing::ThrowsMessage<ConversionError>(
                    ::testing::StrEq("TProgressBar property out of range")));
    form->Progress().SetMax(0);
    EXPECT_EQ(form->PB->maximum(), 0);
}

/// Answers the next file dialog: picks `path`, or cancels when it is empty.
void AnswerFileDialog(const QString& path)
{
    // Must be called before the dialog opens, because opening it blocks the caller. The timer then
    // fires inside the dialog's own event loop. `path` is captured by value since this function
    // has long returned by then.
    QTimer::singleShot(0, [path] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        // Null also when the modal widget is some other kind of window. The assertion leaves the
        // lambda only.
        ASSERT_NE(dialog, nullptr);
        if (path.isEmpty()) {
            dialog->reject();
            return;
        }
        dialog->selectFile(path);
        // Through QDialog, where accepting is public, as the OK button does it.
        static_cast<QDialog*>(dialog)->accept();
    });
}

TEST_F(MainWindowTest, FilePickedInTheDialogSetsFieldAndDirection)
{
    WriteBytes(files.File("movie.srt"), kSrt);
    Open();
    form->OD.SetInitialDir(QString::fromStdString(files.Path().string()));
    // Set to the other direction first, so that the picked `.srt` has something to change.
    form->rbS2->setChecked(true);
    AnswerFileDialog(QString::fromStdString(files.File("movie.srt")));
    // Five pixels in from the top right corner of the field, where its button lies.
    QTest::mouseClick(form->beFile, Qt::LeftButton, Qt::NoModifier,
                      form->beFile->ClientRect().topRight() + QPoint(-5, 5));
    EXPECT_EQ(form->beFile->text().toStdString(), files.File("movie.srt"));
    EXPECT_TRUE(form->rbS1->isChecked());

    // The same path again raises no change, so a direction chosen by hand stays.
    form->rbS2->setChecked(true);
    AnswerFileDialog(QString::fromStdString(files.File("movie.srt")));
    form->beFileButtonClick(form->beFile);
    EXPECT_TRUE(form->rbS2->isChecked());

    // An empty path cancels the dialog, which must leave both the field and the direction as they
    // were.
    AnswerFileDialog({});
    form->beFileButtonClick(form->beFile);
    EXPECT_EQ(form->beFile->text().toStdString(), files.File("movie.srt"));
    EXPECT_TRUE(form->rbS2->isChecked());
}

// The filter comes as pairs of label and patterns split by `|`. Patterns are then parted by blanks
// instead of semicolons, the pairs are joined by `;;`, and `*.*` turns into a lone `*`.
TEST(OpenDialogTest, FilterBecomesQtsForm)
{
    EXPECT_EQ(TOpenDialog::QtFilter("Subtitles|*.srt;*.sub|All|*.*"),
              "Subtitles (*.srt *.sub);;All (*)");
}

} // namespace
} // namespace marlune

namespace marlune {
namespace {

TEST_F(MainWindowTest, TabVisitsTheControlsInOrderAndOnlyTheSelectedRadio)
{
    Open();
    // Without an active window `focusWidget` may be null, and the loop dereferences it.
    QApplication::setActiveWindow(form.get());
    std::vector<QString> visited;
    // Seven steps for six stops: the last one shows that Tab wraps round to the first control.
    for (int step = 0; step < 7; ++step) {
        visited.push_back(QApplication::focusWidget()->objectName());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    EXPECT_THAT(visited, ElementsAre("btConv", "beFile", "cbRate", "cbEncoding", "cbOpen", "rbS1",
                                     "btConv"));
    // Of the two radio buttons Tab stops at the checked one, so checking the other moves the stop.
    form->rbS2->setChecked(true);
    form->cbOpen->setFocus();
    QTest::keyClick(form->cbOpen, Qt::Key_Tab);
    EXPECT_EQ(QApplication::focusWidget()->objectName(), "rbS2");
}

} // namespace
} // namespace marlune

namespace marlune {
namespace {

using test::PaintCounter;

// MicroDVD lines are converted without letting events through, yet the bar and the count
// still repaint now and then.
TEST_F(MainWindowTest, LongMicroDvdConversionRepaintsButRunsNoEvents)
{
    // Subtitle i runs from frame i to frame i + 20. The number of lines makes the conversion last
    // long enough for several repaints.
    std::string text;
    for (int i = 0; i < 300000; ++i)
        text += "{" + std::to_string(i) + "}{" + std::to_string(i + 20) + "}Line|two\r\n";
    WriteBytes(files.File("long.sub"), text);
    Open({QString::fromStdString(files.File("long.sub"))});
    PaintCounter count;
    form->laCnt->installEventFilter(&count);
    bool timerRan = false;
    // A probe: it would run if the conversion let even one round of events through.
    QTimer::singleShot(0, form.get(), [&] { timerRan = true; });
    QElapsedTimer clock;
    clock.start();
    // Called directly rather than by a click, so that nothing but the conversion itself could set
    // the timer off.
    form->btConvClick(form->btConv);
    const qint64 took = clock.elapsed();
    EXPECT_FALSE(timerRan);
    EXPECT_EQ(form->laCnt->text(), "299999");
    EXPECT_EQ(form->PB->value(), 299999);
    // Repainted at the start and then every 40 ms or so; a fifth of that rate is asked.
    EXPECT_GE(count.paints, 1 + took / 200) << "over " << took << " ms";
    // Once events are processed again the timer fires, which shows that the probe was armed all
    // along.
    QApplication::processEvents();
    EXPECT_TRUE(timerRan);
}

} // namespace
} // namespace marlune

#include "MainWindowTest.moc"

namespace marlune {
namespace {

/// A window beside real films, made once with ffmpeg: 10 seconds at 50 and at 25.
class WindowFilmTest : public MainWindowTest
{
protected:
    // Runs once before the first test of the suite, so the cost of making films is not paid by
    // each test.
    static void SetUpTestSuite()
    {
        films_ = std::make_unique<TempDir>();
        // The second film is not attempted when the first fails, and a failure of either leaves
        // `made_` false.
        made_ = test::MakeTestFilm(films_->File("50.mkv"), "50", 10) &&
                test::MakeTestFilm(films_->File("25.mkv"), "25", 10);
    }

    static void TearDownTestSuite() { films_.reset(); }

    void SetUp() override
    {
        // The base part comes before the skip, because `TearDown` runs for a skipped test as well.
        MainWindowTest::SetUp();
        if (!made_)
            GTEST_SKIP() << "ffmpeg cannot make the test films";
    }

    // A film counts as belonging to a subtitle file when both share the name before the extension,
    // so `name` should differ from it in the extension alone. The copy throws if the target
    // already exists.
    void PutFilm(const std::string& film, const std::string& name)
    {
        std::filesystem::copy_file(films_->File(film), files.File(name));
    }

    /// Names `name` in the file field, as typing or the file dialog would.
    void Name(const std::string& name)
    {
        form->beFile->setText(QString::fromStdString(files.File(name)));
    }

    // Static because the suite's set-up runs without a fixture object; tests copy from this folder
    // and leave it unchanged.
    static std::unique_ptr<TempDir> films_;
    static bool made_;
};

std::unique_ptr<TempDir> WindowFilmTest::films_;
bool WindowFilmTest::made_ = false;

TEST_F(WindowFilmTest, PicksTheFilmsRateAddingItToTheListUntilAnotherFileIsNamed)
{
    WriteBytes(files.File("movie.srt"), kSrt);
    PutFilm("50.mkv", "movie.mkv");
    WriteBytes(files.File("other.srt"), kSrt);
    Open();
    Name("movie.srt");
    // The film is looked for once the name has stopped changing.
    EXPECT_EQ(form->cbRate->currentText(), "23,976");
    // Waits past the pause the window leaves after the last change of the name before it looks for
    // a film.
    QTest::qWait(600);
    // The five standard rates and the film's 50,000, which the list did not have.
    EXPECT_EQ(form->cbRate->count(), 6);
    EXPECT_EQ(form->cbRate->currentText(), "50,000");
    EXPECT_EQ(form->FrameRate, *ParseFrameRate("50"));
    EXPECT_EQ(form->laStatus->toolTip(), "rate from movie.mkv");
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    // At 50 frames a second 1 s is frame 50, 2.5 s is 125, 3 s is 150 and 4 s is 200.
    EXPECT_EQ(ReadBytes(files.File("movie.sub")),
              CrLfLines({"{1}{1}50", "{50}{125}Hello|world", "{150}{200}Bye"}));
    // This file has no film beside it, so the added entry must go and the rate return to the start
    // value.
    Name("other.srt");
    QTest::qWait(600);
    EXPECT_EQ(form->cbRate->count(), 5);
    EXPECT_EQ(form->cbRate->currentText(), "23,976");
    EXPECT_EQ(form->laStatus->toolTip(), "");
    EXPECT_THAT(BoxTexts(), ElementsAre("Completed!"));
}

TEST_F(WindowFilmTest, DeclaredAndHandPickedRatesComeBeforeTheFilms)
{
    WriteBytes(files.File("declared.sub"), "{1}{1}24\r\n{25}{50}Hi\r\n");
    PutFilm("25.mkv", "declared.mkv");
    WriteBytes(files.File("hand.sub"), "{25}{50}Hi\r\n");
    PutFilm("25.mkv", "hand.mkv");
    Open();
    Name("declared.sub");
    // Looks at once instead of waiting for the pause. The film runs at 25, yet the 24 declared in
    // the file stays.
    form->LookUpFilm();
    EXPECT_EQ(form->cbRate->currentText(), "24,000");
    EXPECT_EQ(form->laStatus->toolTip(), "rate declared in the file");
    Name("hand.sub");
    form->cbRate->setCurrentIndex(4);
    // Changing the index in code is no user's pick; emitting `activated` makes it one, and the
    // tooltip then calls the rate chosen by hand.
    emit form->cbRate->activated(4);
    EXPECT_EQ(form->laStatus->toolTip(), "rate chosen by hand");
    form->LookUpFilm();
    EXPECT_EQ(form->cbRate->currentText(), "30,000");
    // Changing the direction by hand picks no rate again.
    form->rbS1->setChecked(true);
    EXPECT_EQ(form->cbRate->currentText(), "30,000");
    EXPECT_EQ(form->RateSourceShown(), RateSource::Given);
}

TEST_F(WindowFilmTest, AFilmPutBesideLaterIsFoundOnceAnotherFileWasNamed)
{
    WriteBytes(files.File("movie.srt"), kSrt);
    WriteBytes(files.File("other.srt"), kSrt);
    Open();
    Name("movie.srt");
    EXPECT_EQ(form->LookUpFilm(), std::nullopt);
    // The film arrives after a search that found nothing. Naming another file and then this one
    // again starts a fresh search.
    PutFilm("50.mkv", "movie.mkv");
    Name("other.srt");
    Name("movie.srt");
    ASSERT_NE(form->LookUpFilm(), std::nullopt);
    EXPECT_EQ(form->cbRate->currentText(), "50,000");
    EXPECT_EQ(form->RateSourceShown(), RateSource::Film);
}

TEST_F(WindowFilmTest, SubtitlesPastTheFilmGetAWarningInPlaceOfCompleted)
{
    DesktopRecorder desktop("file");
    // 330 frames end at 13.2 s at the film's 25, after its 10 s at every listed rate.
    WriteBytes(files.File("late.sub"), "{310}{330}Bye\r\n");
    PutFilm("25.mkv", "late.mkv");
    Open();
    Name("late.sub");
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    // The times are shown in whole seconds, so 13.2 s reads as 0:00:13. The warning is the only
    // box; no completion message follows it.
    EXPECT_THAT(BoxTexts(), ElementsAre("the subtitles end at 0:00:13, after the film (0:00:10)"));
    EXPECT_TRUE(desktop.opened.isEmpty());
    // When the output is to open, the box comes first.
    std::size_t boxesBeforeOpening = 0;
    // Records how many boxes had been shown when the address arrived. Two, one from each
    // conversion, means the second warning came before the opening.
    desktop.onOpen = [&] { boxesBeforeOpening = boxes.size(); };
    form->cbOpen->setChecked(true);
    QTest::mouseClick(form->btConv, Qt::LeftButton);
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxesBeforeOpening, 2u);
    ASSERT_EQ(desktop.opened.size(), 1);
    EXPECT_EQ(desktop.opened[0].toLocalFile().toStdString(), files.File("late.srt"));
}

} // namespace
} // namespace marlune
