#include "base/ConversionError.h"
#include "conversion/ConvertCommand.h"
#include "formats/Bracketed.h"
#include "tests/TestSupport.h"
#include "text/Text.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <sstream>

namespace marlune {
namespace {

using test::CorpusFolder;
using test::ReadBytes;
using test::RecordingContext;
using test::TempDir;
using test::WriteBytes;

std::vector<std::filesystem::path> CorpusFiles(const char* folder)
{
    std::vector<std::filesystem::path> files;
    const auto root = CorpusFolder();
    if (root.empty())
        return files;
    for (const auto& entry : std::filesystem::directory_iterator(root / folder))
        files.push_back(entry.path());
    std::sort(files.begin(), files.end());
    return files;
}

/// Returns how many times `piece` occurs in `text`.
std::size_t Occurrences(std::string_view text, std::string_view piece)
{
    std::size_t count = 0;
    for (std::size_t at = text.find(piece); at != std::string_view::npos;
         at = text.find(piece, at + piece.size()))
        ++count;
    return count;
}

#define SKIP_WITHOUT_CORPUS()                                                                      \
    if (CorpusFolder().empty())                                                                    \
    GTEST_SKIP() << "the subtitle corpus (../shared/corpus, or MARLUNE_CORPUS) is not here"

/// Converts a copy of `file` named `name` in `direction`; returns the failure text or "".
std::string ConvertCopy(const TempDir& dir, const std::filesystem::path& file, const char* name,
                        Direction direction, RecordingContext& ctx)
{
    ctx.input = dir.File(name);
    WriteBytes(ctx.input, ReadBytes(file.string()));
    try {
        Convert(ctx, direction);
    } catch (const ConversionError& error) {
        return error.what();
    }
    return {};
}

// Files of other kinds say what they are; a MicroDVD file with an HTTP header keeps the
// message of its first line; the short bracketed files convert.
TEST(CorpusTest, FilesOfOtherKindsSayWhatTheyAre)
{
    SKIP_WITHOUT_CORPUS();
    const std::pair<const char*, const char*> kinds[] = {
        {"other/mpv_vobsub_binary_img_sub.sub",
         "this is a VobSub picture file, not text subtitles"},
        {"microdvd/alexpoint_http_header_fps23_976_8bit.sub", "'' is not a valid integer value"},
    };
    for (const auto& [name, message] : kinds) {
        SCOPED_TRACE(name);
        TempDir dir;
        RecordingContext ctx("");
        EXPECT_EQ(ConvertCopy(dir, CorpusFolder() / name, "movie.sub", Direction::SubToSrt, ctx),
                  message);
        EXPECT_THAT(dir.Entries(), ::testing::ElementsAre("movie.sub"));
    }
    // The VobSub file is refused the other way too.
    TempDir dir;
    RecordingContext ctx("");
    EXPECT_EQ(ConvertCopy(dir, CorpusFolder() / "other/mpv_vobsub_binary_img_sub.sub", "movie.srt",
                          Direction::SrtToSub, ctx),
              "this is a VobSub picture file, not text subtitles");
    for (const auto& file : CorpusFiles("subviewer1")) {
        SCOPED_TRACE(file.filename().string());
        TempDir bracketed;
        RecordingContext converted("");
        EXPECT_EQ(ConvertCopy(bracketed, file, "movie.sub", Direction::SubToSrt, converted), "");
        EXPECT_NE(ReadBytes(bracketed.File("movie.srt")).find("-->"), std::string::npos);
    }
}

// Every real SubRip file converts, and the MicroDVD file it gives converts back with one
// entry per line after its rate line.
TEST(CorpusTest, SubRipFilesConvertBothWays)
{
    SKIP_WITHOUT_CORPUS();
    const auto files = CorpusFiles("srt");
    ASSERT_FALSE(files.empty());
    for (const auto& file : files) {
        SCOPED_TRACE(file.filename().string());
        TempDir dir;
        RecordingContext ctx("");
        EXPECT_EQ(ConvertCopy(dir, file, "movie.srt", Direction::SrtToSub, ctx), "");
        const std::string sub = ReadBytes(dir.File("movie.sub"));
        if (sub.empty())
            continue;
        // The first line declares the rate, and is no subtitle.
        EXPECT_TRUE(sub.starts_with("{1}{1}23.976\r\n") ||
                    sub.starts_with("\xef\xbb\xbf{1}{1}23.976\r\n"));
        const std::size_t subtitles = Occurrences(sub, "\r\n") - 1;
        EXPECT_EQ(ConvertCopy(dir, dir.File("movie.sub"), "back.sub", Direction::SubToSrt, ctx),
                  "");
        // A SubRip text never holds a time line's arrow, so each arrow is one entry.
        EXPECT_EQ(Occurrences(ReadBytes(dir.File("back.srt")), "-->"), subtitles);
    }
}

/// Returns how many subtitles with text the MPL2 or SubViewer 2 file `text` holds, counted
/// by a rule of its own: an MPL2 line "[n][n]" with text after its markers, or a SubViewer 2 time
/// line with a line of text under it.
std::size_t SubtitlesWithText(const std::string& text)
{
    std::size_t count = 0;
    std::istringstream lines(text);
    std::string line;
    bool timeLine = false;
    // A text of markers alone ("_") shows nothing.
    const std::regex mpl2(R"(^\[\d+\]\[\d*\][\s/\\_]*[^\s/\\_].*)");
    const std::regex subViewer2(R"(^\d\d:\d\d:\d\d\.\d{2,3},\d\d:\d\d:\d\d\.\d{2,3}\s*$)");
    while (std::getline(lines, line)) {
        const bool blank = line.find_first_not_of(" \t\r") == std::string::npos;
        count += std::regex_match(line, mpl2) || (timeLine && !blank) ? 1 : 0;
        timeLine = std::regex_match(line, subViewer2);
    }
    return count;
}

// The MPL2 and SubViewer 2 files convert to SubRip and to MicroDVD, whatever their names, with
// one entry and one line for each subtitle with text.
TEST(CorpusTest, OtherFormatsConvertBothWays)
{
    SKIP_WITHOUT_CORPUS();
    std::size_t files = 0;
    for (const auto& file : CorpusFiles("other")) {
        const std::string text = ReadBytes(file.string());
        const std::size_t subtitles = SubtitlesWithText(text);
        if (subtitles == 0)
            continue;
        SCOPED_TRACE(file.filename().string());
        ++files;
        for (const char* name : {"movie.txt", "movie.srt"}) {
            TempDir dir;
            RecordingContext ctx("");
            EXPECT_EQ(ConvertCopy(dir, file, name, Direction::SubToSrt, ctx), "");
            EXPECT_EQ(Occurrences(ReadBytes(dir.File("movie.srt")), "-->"), subtitles);
        }
        TempDir dir;
        RecordingContext ctx("");
        EXPECT_EQ(ConvertCopy(dir, file, "movie.txt", Direction::SrtToSub, ctx), "");
        const std::string sub = ReadBytes(dir.File("movie.sub"));
        // The rate line first, then a line for each subtitle.
        EXPECT_EQ(Occurrences(sub, "\r\n"), subtitles + 1);
    }
    EXPECT_EQ(files, 6U);
}

TEST(CorpusTest, SubFilesConvertOrFailWithAMessage)
{
    SKIP_WITHOUT_CORPUS();
    for (const char* folder : {"microdvd", "subviewer1", "other"}) {
        for (const auto& file : CorpusFiles(folder)) {
            SCOPED_TRACE(file.filename().string());
            TempDir dir;
            RecordingContext ctx("");
            const std::string failure =
                ConvertCopy(dir, file, "movie.sub", Direction::SubToSrt, ctx);
            if (failure.empty())
                EXPECT_TRUE(std::filesystem::exists(dir.File("movie.srt")));
            else
                EXPECT_THAT(failure,
                            ::testing::AnyOf(::testing::EndsWith("is not a valid integer value"),
                                             "Invalid floating point operation",
                                             ::testing::StartsWith("this is ")));
        }
    }
}

// Short bracketed files fall under the third of time lines that detection asks for; read
// as what they are, each gives its subtitles.
TEST(CorpusTest, BracketedFilesGiveTheirSubtitles)
{
    SKIP_WITHOUT_CORPUS();
    for (const auto& file : CorpusFiles("subviewer1")) {
        SCOPED_TRACE(file.filename().string());
        TempDir dir;
        RecordingContext ctx(dir.File("movie.sub"));
        WriteBytes(ctx.input, ReadBytes(file.string()));
        ConvertBracketedToSrt(ctx);
        const std::size_t entries = Occurrences(ReadBytes(dir.File("movie.srt")), "-->");
        EXPECT_GT(entries, 0u);
        EXPECT_EQ(ctx.count, std::to_string(entries));
    }
}

} // namespace
} // namespace marlune
