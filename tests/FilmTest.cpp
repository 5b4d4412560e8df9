#include "film/FilmFinder.h"
#include "film/FilmRate.h"
#include "film/Films.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace marlune {
namespace {

using test::TempDir;
using test::WriteBytes;

struct MillirateCase
{
    std::int64_t numerator;
    std::int64_t denominator;
    std::optional<std::int32_t> millirate;
    const char* text;
};

const MillirateCase kMillirateCases[] = {
    {24000, 1001, 23976, "23.976"},
    {30000, 1001, 29970, "29.97"},
    {25, 1, 25000, "25"},
    {24, 1, 24000, "24"},
    {30, 1, 30000, "30"},
    // Within 0.01 of a listed rate, and just past it.
    {2398, 100, 23976, "23.976"},
    {2395, 100, 23950, "23.95"},
    {60000, 1001, 59940, "59.94"},
    {50, 1, 50000, "50"},
    {125, 10, 12500, "12.5"},
    {0, 1, std::nullopt, ""},
    {25, 0, std::nullopt, ""},
    {-25, 1, std::nullopt, ""},
};

TEST(FilmRateTest, AFilmsRateIsTheListedOneWithinAHundredthElseThreeDecimals)
{
    for (const MillirateCase& row : kMillirateCases) {
        const std::optional<std::int32_t> millirate = FilmMillirate(row.numerator, row.denominator);
        EXPECT_EQ(millirate, row.millirate) << row.numerator << "/" << row.denominator;
        if (millirate) {
            EXPECT_EQ(MillirateText(*millirate), row.text);
            EXPECT_EQ(MillirateToRate(*millirate), *ParseFrameRate(row.text));
        }
    }
}

TEST(FilmRateTest, GivenThenDeclaredThenFilmThenTheDefault)
{
    const Extended given = 30, declared = 24, film = 25;
    EXPECT_EQ(ChooseRate(given, declared, film).source, RateSource::Given);
    EXPECT_EQ(ChooseRate(std::nullopt, declared, film).source, RateSource::Declared);
    EXPECT_EQ(ChooseRate(std::nullopt, std::nullopt, film).rate, film);
    const RateChoice none = ChooseRate(std::nullopt, std::nullopt, std::nullopt);
    EXPECT_EQ(none.source, RateSource::Default);
    EXPECT_EQ(none.rate, kDefaultFrameRate);
}

TEST(FilmRateTest, ClockTextIsHoursMinutesAndSeconds)
{
    EXPECT_EQ(ClockText(0), "0:00:00");
    EXPECT_EQ(ClockText(59.999), "0:00:59");
    EXPECT_EQ(ClockText(7083.5), "1:58:03");
    EXPECT_EQ(ClockText(-3), "0:00:00");
    EXPECT_EQ(ToDouble(*ParseFrameRate("23.976")), 23.976);
}

TEST(FilmFinderTest, ReadsEachFolderOnceForEveryFileOfIt)
{
    TempDir dir;
    WriteBytes(dir.File("a.mkv"), "");
    WriteBytes(dir.File("b.AVI"), "");
    FilmFinder finder;
    EXPECT_EQ(finder.Find(dir.File("a.srt")), dir.File("a.mkv"));
    // A film that appears later in a folder already read is not seen by the same finder:
    // the listing was read once.
    WriteBytes(dir.File("c.mp4"), "");
    EXPECT_EQ(finder.Find(dir.File("b.sub")), dir.File("b.AVI"));
    EXPECT_EQ(finder.Find(dir.File("c.srt")), std::nullopt);
    EXPECT_EQ(finder.FoldersRead(), 1u);
    EXPECT_EQ(FilmFinder().Find(dir.File("c.srt")), dir.File("c.mp4"));
    // A name without a folder is looked for in the working one; a name that is only an
    // extension has no film.
    EXPECT_EQ(FilmFinder().Find(dir.File(".srt")), std::nullopt);
}

TEST(FilmsTest, ReadEachFolderOnceUntilForgottenAndEachFilmOnce)
{
    TempDir dir;
    WriteBytes(dir.File("a.mkv"), "");
    Films films;
    const std::optional<Film> empty = films.For(dir.File("a.srt"));
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty->path, dir.File("a.mkv"));
    EXPECT_EQ(empty->millirate, std::nullopt);
    WriteBytes(dir.File("c.mp4"), "");
    EXPECT_EQ(films.For(dir.File("c.srt")), std::nullopt);
    EXPECT_EQ(films.FoldersRead(), 1u);
    // Forgotten, the folder is read again; the film named is taken whatever is beside.
    films.ForgetFolders();
    EXPECT_EQ(films.For(dir.File("c.srt"))->path, dir.File("c.mp4"));
    EXPECT_EQ(films.For(dir.File("c.srt"), dir.File("a.mkv"))->path, dir.File("a.mkv"));
    // A film is read once: one made since in its place is not read again.
#if !MARLUNE_READS_FILMS
    GTEST_SKIP() << "this build reads no films";
#endif
    if (!test::MakeTestFilm(dir.File("made.mkv"), "25", 1))
        GTEST_SKIP() << "ffmpeg cannot make a test film";
    films.ForgetFolders();
    EXPECT_EQ(films.For(dir.File("made.srt"))->millirate, 25000);
    std::filesystem::rename(dir.File("made.mkv"), dir.File("a.mkv"));
    EXPECT_EQ(films.For(dir.File("a.srt"))->millirate, std::nullopt);
    EXPECT_EQ(Films().For(dir.File("a.srt"))->millirate, 25000);
}

} // namespace
} // namespace marlune
