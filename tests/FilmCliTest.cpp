/*
 * Runs the marlune-convert program on subtitles lying beside real films and checks which frame
 * rate it takes, what it prints and what it writes. The shared fixture makes a few short films
 * with ffmpeg before a suite starts, and a test copies the ones it needs into its own folder under
 * the names the search should find. Two tables drive the parametrised suites, one for the
 * precedence of rate sources and one for the warning about subtitles that outlast the film; the
 * remaining tests cover the search by name, odd files and --video. Tests are skipped when the
 * build reads no films or ffmpeg cannot make them.
 */
#include "tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace marlune {
namespace {

using test::CrLfLines;
using test::ReadBytes;
using test::TempDir;
using test::WriteBytes;
using ::testing::HasSubstr;

/// Real films, made once with ffmpeg's test picture: `seconds` long at `rate`.
class FilmCliTest : public ::testing::Test
{
protected:
    // GoogleTest calls this once before the first test of a suite. The derived fixtures inherit
    // it, so each of their suites makes the films anew, after the previous suite has released its
    // own.
    static void SetUpTestSuite()
    {
        films_ = std::make_unique<TempDir>();
        const struct
        {
            const char* name;
            // Given to ffmpeg as text so that a rate can be an exact fraction: 30000/1001 is about
            // 29.97.
            const char* rate;
            int seconds;
        } made[] = {
            {"25.mkv", "25", 10}, {"2997.mp4", "30000/1001", 5}, {"23976.avi", "24000/1001", 5},
            {"50.mkv", "50", 5},  {"24.mp4", "24", 5},
        };
        for (const auto& film : made) {
            if (!test::MakeTestFilm(films_->File(film.name), film.rate, film.seconds)) {
                // A failure here is only recorded; SetUp turns it into a skip, so a machine
                // without a working ffmpeg does not report failed tests.
                made_ = false;
                return;
            }
        }
        // Sound with cover art, which libavformat shows as a video stream of one picture.
        made_ = test::RunFfmpeg({"-f", "lavfi", "-i", "color=red:size=32x32", "-frames:v", "1",
                                 films_->File("cover.png")}) &&
                test::RunFfmpeg({"-f", "lavfi", "-i", "sine=duration=5", "-attach",
                                 films_->File("cover.png"), "-metadata:s:t", "mimetype=image/png",
                                 "-metadata:s:t", "filename=cover.png", films_->File("music.mkv")});
    }

    // Drops the films at the end of the suite instead of at program exit.
    static void TearDownTestSuite() { films_.reset(); }

    void SetUp() override
    {
#if !MARLUNE_READS_FILMS
        GTEST_SKIP() << "this build reads no films";
#endif
        if (!made_)
            GTEST_SKIP() << "ffmpeg cannot make the test films";
    }

    /// Puts the test film `film` in the test's folder under `name`.
    void PutFilm(const std::string& film, const std::string& name)
    {
        // copy_file throws if the target already exists, so a name can be used once per test.
        std::filesystem::copy_file(films_->File(film), dir.File(name));
    }

    // Runs the program with the test's folder, so arguments are bare file names and the expected
    // messages contain no path.
    test::ProgramResult Convert(const std::vector<std::string>& arguments)
    {
        return test::RunProgram(MARLUNE_CONVERT, dir, arguments);
    }

    // Static, as the films are costly to make and tests only copy from them; a test must not
    // change them.
    static std::unique_ptr<TempDir> films_;
    static bool made_;
    // GoogleTest builds a new fixture object for each test, so no test sees files left by another.
    TempDir dir;
};

std::unique_ptr<TempDir> FilmCliTest::films_;
bool FilmCliTest::made_ = true;

const std::string kSub = "{25}{50}Hi\n";
const std::string kSrt = "1\n00:00:01,000 --> 00:00:02,000\nHi\n";

struct PrecedenceCase
{
    const char* name;
    const char* input;
    std::string bytes;
    // A film put beside the input under the input's name with this extension, or none.
    const char* film;
    // Placed between -v and the input's name on the command line.
    std::vector<std::string> options;
    // The second line of the program's output, without its line break.
    std::string rateLine;
    // The whole output file, byte for byte, with CR LF line ends.
    std::string written;
};

// The rows fix the order --fps, then the rate declared in the file, then the film, then the
// default. A declaring {1}{1} line still uses up a number, so the cue after it is written as 2.
// Going the other way, the rate is written as a first {1}{1} line and frames are rounded: 1 s at
// 29.97 fps gives 30, and 2 s, or 59.94 frames, gives 60.
const PrecedenceCase kPrecedenceCases[] = {
    {"subTakesTheFilm",
     "a.sub",
     kSub,
     "25.mkv",
     {},
     "rate 25 fps, from a.mkv",
     CrLfLines({"1", "00:00:01,000 --> 00:00:02,000", "Hi", ""})},
    {"subFpsWinsOverTheFilm",
     "a.sub",
     kSub,
     "25.mkv",
     {"--fps", "50"},
     "rate 50 fps, given with --fps",
     CrLfLines({"1", "00:00:00,500 --> 00:00:01,000", "Hi", ""})},
    {"subDeclaredWinsOverTheFilm",
     "a.sub",
     "{1}{1}50\n" + kSub,
     "25.mkv",
     {},
     "rate 50 fps, declared in the file",
     CrLfLines({"2", "00:00:00,500 --> 00:00:01,000", "Hi", ""})},
    {"subFpsWinsOverTheDeclaredRate",
     "a.sub",
     "{1}{1}50\n" + kSub,
     "25.mkv",
     {"--fps", "25"},
     "rate 25 fps, given with --fps",
     CrLfLines({"2", "00:00:01,000 --> 00:00:02,000", "Hi", ""})},
    {"subWithoutFilmTakesTheDefault",
     "a.sub",
     kSub,
     nullptr,
     {},
     "rate 23.976 fps, the default",
     CrLfLines({"1", "00:00:01,043 --> 00:00:02,085", "Hi", ""})},
    {"srtTakesTheFilm",
     "a.srt",
     kSrt,
     "25.mkv",
     {},
     "rate 25 fps, from a.mkv",
     CrLfLines({"{1}{1}25", "{25}{50}Hi"})},
    {"srtFpsWinsOverTheFilm",
     "a.srt",
     kSrt,
     "25.mkv",
     {"--fps", "30"},
     "rate 30 fps, given with --fps",
     CrLfLines({"{1}{1}30", "{30}{60}Hi"})},
    // A film's rate within 0.01 of a listed one is that one; any other is taken to three
    // decimals.
    {"ntscFilmIsTheListedRate",
     "a.srt",
     kSrt,
     "2997.mp4",
     {},
     "rate 29.97 fps, from a.mp4",
     CrLfLines({"{1}{1}29.97", "{30}{60}Hi"})},
    {"filmRateOffTheList",
     "a.srt",
     kSrt,
     "50.mkv",
     {},
     "rate 50 fps, from a.mkv",
     CrLfLines({"{1}{1}50", "{50}{100}Hi"})},
    {"avi",
     "a.sub",
     kSub,
     "23976.avi",
     {},
     "rate 23.976 fps, from a.avi",
     CrLfLines({"1", "00:00:01,043 --> 00:00:02,085", "Hi", ""})},
    {"coverArtIsNoVideo",
     "a.sub",
     kSub,
     "music.mkv",
     {},
     "rate 23.976 fps, the default; a.mkv has no video",
     CrLfLines({"1", "00:00:01,043 --> 00:00:02,085", "Hi", ""})},
};

// WithParamInterface instead of TestWithParam, because FilmCliTest already derives from
// ::testing::Test and a second copy of that base would clash.
class FilmPrecedenceTest : public FilmCliTest, public ::testing::WithParamInterface<PrecedenceCase>
{
};

TEST_P(FilmPrecedenceTest, TakesTheRateThatWins)
{
    const PrecedenceCase& row = GetParam();
    WriteBytes(dir.File(row.input), row.bytes);
    if (row.film != nullptr) {
        const std::string film = row.film;
        // Keeps the film's extension and changes the rest: 2997.mp4 becomes a.mp4, which matches
        // the input a.srt.
        PutFilm(film, "a" + film.substr(film.rfind('.')));
    }
    // With -v the program prints the rate and its source, which the expected text relies on.
    std::vector<std::string> arguments = {"-v"};
    arguments.insert(arguments.end(), row.options.begin(), row.options.end());
    arguments.emplace_back(row.input);
    const test::ProgramResult result = Convert(arguments);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    const std::string output = std::string(row.input).ends_with(".srt") ? "a.sub" : "a.srt";
    // Compares the entire output, so an extra line fails the test too.
    EXPECT_EQ(result.out, std::string(row.input) + " -> " + output + "\n" + row.rateLine + "\n");
    EXPECT_EQ(ReadBytes(dir.File(output)), row.written);
}

INSTANTIATE_TEST_SUITE_P(All, FilmPrecedenceTest, ::testing::ValuesIn(kPrecedenceCases),
                         [](const auto& row) { return std::string(row.param.name); });

// Each film has a rate of its own, so the printed rate shows which one was read. Case is ignored
// in the extension but not in the name: FILM.srt takes FILM.Mp4 although film.MKV lies beside it.
// For film.en.srt no film.en.* exists, so the search goes on without the language and finds
// film.MKV.
TEST_F(FilmCliTest, FindsTheFilmByItsNameInAnyCaseOfLetters)
{
    WriteBytes(dir.File("film.en.srt"), kSrt);
    PutFilm("25.mkv", "film.MKV");
    WriteBytes(dir.File("FILM.srt"), kSrt);
    PutFilm("50.mkv", "FILM.Mp4");
    // The subtitle's own name comes before the name without its language.
    WriteBytes(dir.File("other.fr.srt"), kSrt);
    PutFilm("24.mp4", "other.fr.mkv");
    PutFilm("50.mkv", "other.mkv");
    const test::ProgramResult result = Convert({"-v", "film.en.srt", "FILM.srt", "other.fr.srt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "film.en.srt -> film.en.sub\nrate 25 fps, from film.MKV\n"
                          "FILM.srt -> FILM.sub\nrate 50 fps, from FILM.Mp4\n"
                          "other.fr.srt -> other.fr.sub\nrate 24 fps, from other.fr.mkv\n");
}

TEST_F(FilmCliTest, OnlyARegularFileIsAFilm)
{
    // A dangling link is passed over for the next extension; a pipe is never opened.
    WriteBytes(dir.File("linked.sub"), kSub);
    // ASSERT, since without the link the rest would test nothing. The target does not exist, so
    // 29.97 fps can only come from linked.mp4.
    ASSERT_EQ(::symlink("nowhere.mkv", dir.File("linked.mkv").c_str()), 0);
    PutFilm("2997.mp4", "linked.mp4");
    WriteBytes(dir.File("piped.sub"), kSub);
    // Opening a pipe that has no writer blocks, so a program that tried to read this one would
    // hang.
    ASSERT_EQ(::mkfifo(dir.File("piped.mkv").c_str(), 0600), 0);
    // A link to a film is followed.
    WriteBytes(dir.File("pointed.sub"), kSub);
    PutFilm("25.mkv", "real.mkv");
    // The relative target is resolved from the link's own folder. The output names the link,
    // pointed.mkv, not the file behind it.
    ASSERT_EQ(::symlink("real.mkv", dir.File("pointed.mkv").c_str()), 0);
    const test::ProgramResult result = Convert({"-v", "linked.sub", "piped.sub", "pointed.sub"});
    EXPECT_EQ(result.status, 0);
    // The piped line gives no reason after "the default": the pipe does not count as a film that
    // failed to read.
    EXPECT_EQ(result.out, "linked.sub -> linked.srt\nrate 29.97 fps, from linked.mp4\n"
                          "piped.sub -> piped.srt\nrate 23.976 fps, the default\n"
                          "pointed.sub -> pointed.srt\nrate 25 fps, from pointed.mkv\n");
}

TEST_F(FilmCliTest, AFilmThatCannotBeReadNeverFailsTheConversion)
{
    WriteBytes(dir.File("cut.sub"), kSub);
    const std::string film = ReadBytes(films_->File("25.mkv"));
    // The first 64 bytes of a real film: the name and the beginning fit, but the content breaks
    // off.
    WriteBytes(dir.File("cut.mkv"), film.substr(0, 64));
    const test::ProgramResult result = Convert({"-v", "cut.sub"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, "");
    // Only the start of the reason is compared; its wording after the film's name is left open.
    // The empty error output above shows that the problem is told on the rate line and not as a
    // warning.
    EXPECT_THAT(result.out, HasSubstr("rate 23.976 fps, the default; cut.mkv "));
    EXPECT_EQ(ReadBytes(dir.File("cut.srt")),
              CrLfLines({"1", "00:00:01,043 --> 00:00:02,085", "Hi", ""}));
}

TEST_F(FilmCliTest, VideoNamesTheFilmOfEveryFile)
{
    WriteBytes(dir.File("a.sub"), kSub);
    WriteBytes(dir.File("b.srt"), kSrt);
    // A film that b.srt would find by itself, at 50 fps; the expected 25 fps proves that --video
    // comes before the search. a.sub has no film of its own name.
    PutFilm("50.mkv", "b.mkv");
    PutFilm("25.mkv", "elsewhere.mkv");
    const test::ProgramResult result =
        Convert({"-v", "--video", "elsewhere.mkv", "a.sub", "b.srt"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.out, "a.sub -> a.srt\nrate 25 fps, from elsewhere.mkv\n"
                          "b.srt -> b.sub\nrate 25 fps, from elsewhere.mkv\n");
}

struct DriftCase
{
    const char* name;
    const char* input;
    std::string bytes;
    std::vector<std::string> options;
    // The complete error output; empty where no warning is due. Times are cut to whole seconds, so
    // an end at 12.5 s is shown as 0:00:12. Another rate is suggested only for frame-based input:
    // SubRip and bracketed files hold times, which no rate can move, so --fps does not change
    // their warning.
    std::string err;
};

// The film 25.mkv runs 10 seconds; a subtitle may end up to 2 seconds after it.
const DriftCase kDriftCases[] = {
    // 300 frames at 24 end at 12.5 s; at 30 they would end on the film's last second.
    {"subAtAGivenRate",
     "a.sub",
     "{280}{300}Bye\n",
     {"--fps", "24"},
     "marlune-convert: a.sub: warning: the subtitles end at 0:00:12, after the film (0:00:10); "
     "at 30 fps they would end at 0:00:10\n"},
    // At the film's own rate, 330 frames end at 13.2 s, past the film at every listed rate:
    // the file was made for another release.
    {"subAtTheFilmsRate",
     "a.sub",
     "{310}{330}Bye\n",
     {},
     "marlune-convert: a.sub: warning: the subtitles end at 0:00:13, after the film "
     "(0:00:10)\n"},
    {"subWithinTheTolerance", "a.sub", "{250}{295}Bye\n", {}, ""},
    {"srtAfterTheFilm",
     "a.srt",
     "1\n00:00:12,000 --> 00:00:13,000\nBye\n",
     {},
     "marlune-convert: a.srt: warning: the subtitles end at 0:00:13, after the film "
     "(0:00:10): they may belong to another release\n"},
    {"srtAfterTheFilmWithFps",
     "a.srt",
     "1\n00:00:12,000 --> 00:00:13,000\nBye\n",
     {"--fps", "30"},
     "marlune-convert: a.srt: warning: the subtitles end at 0:00:13, after the film "
     "(0:00:10): they may belong to another release\n"},
    {"srtWithinTheFilm", "a.srt", "1\n00:00:08,000 --> 00:00:09,000\nBye\n", {}, ""},
    {"bracketedAfterTheFilm",
     "a.sub",
     "[INFORMATION]\n[TITLE]x\n[00:00:01]\nHi\n[00:00:02]\n[00:00:12]\nBye\n[00:00:14]\n",
     {},
     "marlune-convert: a.sub: warning: the subtitles end at 0:00:14, after the film "
     "(0:00:10): they may belong to another release\n"},
};

class FilmDriftTest : public FilmCliTest, public ::testing::WithParamInterface<DriftCase>
{
};

// Puts the same 10 second film beside each input. The tolerance row ends at 295/25 = 11.8 s, just
// inside the limit of 12 s, and must stay silent.
TEST_P(FilmDriftTest, WarnsOfSubtitlesPastTheFilmsEnd)
{
    const DriftCase& row = GetParam();
    WriteBytes(dir.File(row.input), row.bytes);
    PutFilm("25.mkv", "a.mkv");
    // No -v here: the warning has to appear without it, and the normal output is not compared.
    std::vector<std::string> arguments = row.options;
    arguments.emplace_back(row.input);
    const test::ProgramResult result = Convert(arguments);
    // Subtitles that run past the film bring a warning only; the conversion still succeeds.
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.err, row.err);
}

// Row names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(All, FilmDriftTest, ::testing::ValuesIn(kDriftCases),
                         [](const auto& row) { return std::string(row.param.name); });

} // namespace
} // namespace marlune
