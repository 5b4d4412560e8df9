#include "conversion/BracketedToSrt.h"
#include "conversion/ConversionError.h"
#include "conversion/ConvertCommand.h"
#include "conversion/Text.h"
#include "tests/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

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

// Every real SubRip file converts, and the MicroDVD file it gives converts back with one
// entry per line.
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
        const std::size_t subtitles = Occurrences(sub, "\r\n");
        if (sub.empty())
            continue;
        EXPECT_EQ(ConvertCopy(dir, dir.File("movie.sub"), "back.sub", Direction::SubToSrt, ctx),
                  "");
        // A SubRip text never holds a time line's arrow, so each arrow is one entry.
        EXPECT_EQ(Occurrences(ReadBytes(dir.File("back.srt")), "-->"), subtitles);
    }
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
                                             "Invalid floating point operation"));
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
