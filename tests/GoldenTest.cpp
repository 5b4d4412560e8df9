/*
 * Converts real subtitle files and compares each result byte for byte with a stored golden file. A
 * table row names the corpus file, the converter, the frame rate and the golden file; the
 * parameterised test copies the corpus file into a temporary folder, converts the copy there and
 * reports the first line that differs. The corpus may be absent, and then those tests are skipped.
 * The plain tests at the end need no corpus: one walks the golden folder for files without a row,
 * the other checks the difference report itself.
 */
#include "conversion/ConvertCommand.h"
#include "formats/Bracketed.h"
#include "tests/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <string_view>

namespace marlune {
namespace {

using test::PrintTo; // NOLINT(misc-unused-using-decls): gtest prints case rows through ADL

using test::CorpusFolder;
using test::ReadBytes;
using test::RecordingContext;
using test::TempDir;
using test::WriteBytes;

using Converter = ConversionOutcome (*)(ConversionContext&);

// Binds the direction, because a row holds a plain function pointer that takes nothing but the
// context.
ConversionOutcome ToSub(ConversionContext& ctx)
{
    return Convert(ctx, Direction::SrtToSub);
}

ConversionOutcome ToSrt(ConversionContext& ctx)
{
    return Convert(ctx, Direction::SubToSrt);
}

// The bracketed files of the corpus are too short for detection to take them as bracketed, so
// their row reads them as what they are.
ConversionOutcome AsBracketed(ConversionContext& ctx)
{
    return ConvertBracketedToSrt(ctx);
}

/// Returns the folder of the golden files, beside this source file.
std::filesystem::path GoldenFolder()
{
    // __FILE__ is the path the compiler was given, so the sources must still be at that path when
    // the test runs.
    return std::filesystem::path(__FILE__).parent_path() / "data" / "golden";
}

/// Returns "" when `output` is `golden` byte for byte, else the number of the first line they
/// differ in, and that line of each.
std::string FirstDifference(std::string_view golden, std::string_view output)
{
    if (golden == output)
        return {};
    // The form of std::mismatch with four iterators stops at the end of the shorter text, so `at`
    // never passes the end of either. For "a\r\n" against "a\r\nb\r\n" it is 3, the whole size of
    // the first.
    const auto at = static_cast<std::size_t>(
        std::mismatch(golden.begin(), golden.end(), output.begin(), output.end()).first -
        golden.begin());
    // Both texts are the same before `at`, so a line start and a line number worked out from the
    // golden text hold for the output too.
    const std::string_view before = golden.substr(0, at);
    const std::size_t lastBreak = before.rfind('\n');
    const std::size_t start = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
    // `start` is at most `at`, so substr cannot throw for either text. Where no LF follows, find
    // gives npos and the huge length is clipped to the end of the text. A CR stays in the line, so
    // a difference in line ends alone is visible.
    const auto lineOf = [start](std::string_view text) {
        return std::string(text.substr(start, text.find('\n', start) - start));
    };
    return "line " + std::to_string(std::count(before.begin(), before.end(), '\n') + 1) +
           " differs\n  golden: " + ::testing::PrintToString(lineOf(golden)) +
           "\n  output: " + ::testing::PrintToString(lineOf(output));
}

struct GoldenCase
{
    // Becomes part of the test's name, so it must be unique and made of letters, digits and
    // underscores.
    const char* name;
    const char* corpusFile;
    Converter convert;
    // Must be text that ParseFrameRate accepts, since its result is dereferenced unchecked.
    const char* rate;
    /// The golden file's path in the golden folder.
    const char* golden;
    /// Whether markup is translated, as it is by default; the other rows pin the bytes of
    /// text copied as it stands (--keep-codes).
    bool translated = false;
};

// The rows at the end run corpus files of earlier rows again with markup translated. Their golden
// files have the same file names, so they are kept apart in the folder "translated".
const GoldenCase kGoldenCases[] = {
    {"crlfMarkTagsCoordinates", "srt/pysrt_capability_tester_crlf_bom_tags.srt", ToSub, "25",
     "pysrt_capability_tester_crlf_bom_tags.sub"},
    {"lfItalics", "srt/gaupol_subrip_sample_italics.srt", ToSub, "25",
     "gaupol_subrip_sample_italics.sub"},
    {"crOnlyDotMillis", "srt/astisub_cr_only_line_endings_bom.srt", ToSub, "25",
     "astisub_cr_only_line_endings_bom.sub"},
    {"coordinatesTwoDigitMillis", "srt/astisub_short_timestamps_bom.srt", ToSub, "25",
     "astisub_short_timestamps_bom.sub"},
    {"utf16Le", "srt/pysrt_bom_utf16le.srt", ToSub, "25", "pysrt_bom_utf16le.sub"},
    {"utf16BeNoFinalNewline", "srt/exoplayer_utf16be_no_final_newline.srt", ToSub, "25",
     "exoplayer_utf16be_no_final_newline.sub"},
    {"wholeNumberLineMissingTimes", "srt/exoplayer_missing_timecode.srt", ToSub, "25",
     "exoplayer_missing_timecode.sub"},
    {"oneDigitHourNoMillis", "srt/alexpoint_ccsubs_short_timestamps.srt", ToSub, "25",
     "alexpoint_ccsubs_short_timestamps.sub"},
    {"threeDigitSeconds", "srt/exoplayer_with_ass_tags_3digit_seconds.srt", ToSub, "25",
     "exoplayer_with_ass_tags_3digit_seconds.sub"},
    {"cp1252Crlf", "srt/gnomesubs_cc_mayer_crlf_8bit.srt", ToSub, "25",
     "gnomesubs_cc_mayer_crlf_8bit.sub"},
    {"microDvdStyleCodes", "microdvd/mantas_microdvd_styles_c_y_f_s.sub", ToSrt, "23.976",
     "mantas_microdvd_styles_c_y_f_s.srt"},
    {"microDvdDeclaredRate", "microdvd/toolboxgo_valid_fps23_976_control_codes.sub", ToSrt,
     "23.976", "toolboxgo_valid_fps23_976_control_codes.srt"},
    {"microDvdMark", "microdvd/gnomesubs_sample_utf8bom_Y_ubi.sub", ToSrt, "23.976",
     "gnomesubs_sample_utf8bom_Y_ubi.srt"},
    {"microDvdCp1250", "microdvd/alexpoint_polish_cp1250.sub", ToSrt, "23.976",
     "alexpoint_polish_cp1250.srt"},
    {"bracketed", "subviewer1/toolboxgo_subtitle_edit_v1_shape.sub", AsBracketed, "23.976",
     "toolboxgo_subtitle_edit_v1_shape.srt"},
    {"crlfMarkTagsCoordinatesTranslated", "srt/pysrt_capability_tester_crlf_bom_tags.srt", ToSub,
     "25", "translated/pysrt_capability_tester_crlf_bom_tags.sub", true},
    {"lfItalicsTranslated", "srt/gaupol_subrip_sample_italics.srt", ToSub, "25",
     "translated/gaupol_subrip_sample_italics.sub", true},
    {"microDvdStyleCodesTranslated", "microdvd/mantas_microdvd_styles_c_y_f_s.sub", ToSrt, "23.976",
     "translated/mantas_microdvd_styles_c_y_f_s.srt", true},
    {"microDvdDeclaredRateTranslated", "microdvd/toolboxgo_valid_fps23_976_control_codes.sub",
     ToSrt, "23.976", "translated/toolboxgo_valid_fps23_976_control_codes.srt", true},
    {"microDvdMarkTranslated", "microdvd/gnomesubs_sample_utf8bom_Y_ubi.sub", ToSrt, "23.976",
     "translated/gnomesubs_sample_utf8bom_Y_ubi.srt", true},
};

class GoldenTest : public ::testing::TestWithParam<GoldenCase>
{
};

TEST_P(GoldenTest, OutputIsTheGoldenFile)
{
    // Without the corpus the rows are skipped, not failed, so a passing run may have compared
    // nothing.
    if (CorpusFolder().empty())
        GTEST_SKIP() << "the subtitle corpus (../shared/corpus, or MARLUNE_CORPUS) is not here";
    const auto& row = GetParam();
    const std::filesystem::path source = CorpusFolder() / row.corpusFile;
    TempDir dir;
    // The context is given the path of a copy, so the corpus file is not the converter's input.
    // The copy keeps its file name because the name of the output is checked below.
    RecordingContext ctx(dir.File(source.filename().string()), *ParseFrameRate(row.rate));
    // Set for every row, so no row depends on the option's default.
    ctx.options.keepCodes = !row.translated;
    WriteBytes(ctx.input, ReadBytes(source.string()));
    const ConversionOutcome outcome = row.convert(ctx);
    // Stops the test here on failure, since the output is read next.
    ASSERT_TRUE(outcome.written);
    // The golden path may start with "translated/", which is no part of the output's name.
    EXPECT_EQ(std::filesystem::path(outcome.output).filename(),
              std::filesystem::path(row.golden).filename());
    const std::string difference = FirstDifference(
        ReadBytes((GoldenFolder() / row.golden).string()), ReadBytes(outcome.output));
    EXPECT_TRUE(difference.empty()) << difference;
}

INSTANTIATE_TEST_SUITE_P(All, GoldenTest, ::testing::ValuesIn(kGoldenCases),
                         [](const auto& row) { return std::string(row.param.name); });

// A golden file that no row reads would go stale without a test ever saying so.
TEST(GoldenFilesTest, EachHasARow)
{
    std::set<std::string> read;
    // These are paths relative to the golden folder, the same form that the walk below builds:
    // "translated/" stays in front of the file name.
    for (const auto& row : kGoldenCases)
        read.insert(row.golden);
    for (const auto& entry : std::filesystem::recursive_directory_iterator(GoldenFolder())) {
        // Dot files say how git treats the folder.
        if (entry.is_directory() || entry.path().filename().string().front() == '.')
            continue;
        const std::string name = entry.path().lexically_relative(GoldenFolder()).string();
        EXPECT_TRUE(read.contains(name)) << name;
    }
}

TEST(GoldenFilesTest, FirstDifferenceNamesTheLine)
{
    EXPECT_EQ(FirstDifference("a\r\nb\r\n", "a\r\nb\r\n"), "");
    EXPECT_EQ(FirstDifference("a\r\nb\r\nc\r\n", "a\r\nx\r\nc\r\n"),
              "line 2 differs\n  golden: \"b\\r\"\n  output: \"x\\r\"");
    EXPECT_EQ(FirstDifference("a\r\n", "a\r\nb\r\n"),
              "line 2 differs\n  golden: \"\"\n  output: \"b\\r\"");
}

} // namespace
} // namespace marlune
