// Feeds arbitrary bytes, as a subtitle file, to the line reader, the dialect detection and
// each of the three converters, its text read as its bytes or from one of a few encodings,
// its markup translated or kept.
// Each either writes its output or throws a ConversionError, and does the same whether the
// file is read whole or streamed in small pieces.

#include "base/ConversionError.h"
#include "conversion/ConvertCommand.h"
#include "conversion/Formats.h"
#include "formats/Bracketed.h"
#include "fuzz/FuzzSupport.h"
#include "text/ByteSource.h"

#include <cstdio>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace marlune::fuzz {

namespace {

/// A context over a scratch file, with no window: progress is only recorded.
class FuzzContext : public ConversionContext, public ConversionProgress
{
public:
    FuzzContext(std::string input, TextReading reading, CueOptions options = {})
        : input_(std::move(input)), reading_(std::move(reading)), options_(options)
    {
    }

    std::string InputPath() const override { return input_; }
    Extended FrameRate() const override { return kDefaultFrameRate; }
    TextReading Reading() const override { return reading_; }
    CueOptions Options() const override { return options_; }
    LineList& SourceLines() override { return source_; }
    LineList& OutputLines() override { return output_; }
    ConversionProgress& Progress() override { return *this; }

    void SetMax(std::int64_t max) override { maxima.push_back(max); }
    void SetPosition(std::int64_t position) override { positions.push_back(position); }
    void ShowCount(std::int64_t count) override { counts.push_back(count); }
    void PumpEvents() override {}

    std::vector<std::int64_t> maxima;
    std::vector<std::int64_t> positions;
    std::vector<std::int64_t> counts;

private:
    std::string input_;
    TextReading reading_;
    CueOptions options_;
    LineList source_;
    LineList output_;
};

/// Sets the read sizes for as long as it lives, then puts back those it found.
class ReadSizesFor
{
public:
    explicit ReadSizesFor(const ReadSizes& sizes) : before_(CurrentReadSizes())
    {
        SetReadSizes(sizes);
    }
    ReadSizesFor(const ReadSizesFor&) = delete;
    ReadSizesFor& operator=(const ReadSizesFor&) = delete;
    ~ReadSizesFor() { SetReadSizes(before_); }

private:
    ReadSizes before_;
};

std::string ReadBytes(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        Fail("cannot read an output the converter said it wrote");
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

/// All that one run of a converter shows outside it.
struct Run
{
    bool threw = false;
    std::string message;
    std::size_t line = 0;
    ConversionOutcome outcome;
    std::string written;
    std::vector<std::int64_t> maxima;
    std::vector<std::int64_t> positions;
    std::vector<std::int64_t> counts;
};

using Converter = std::function<ConversionOutcome(FuzzContext&)>;

Run RunOnce(const std::string& path, const std::string& outputPath, const TextReading& reading,
            CueOptions options, const Converter& convert)
{
    // An output left by the run before must not pass for this one's.
    std::remove(outputPath.c_str());
    FuzzContext ctx(path, reading, options);
    Run run;
    try {
        run.outcome = convert(ctx);
    } catch (const ConversionError& error) {
        run.threw = true;
        run.message = error.what();
        run.line = error.Line();
    }
    if (!run.threw) {
        if (!run.outcome.written || run.outcome.output.empty())
            Fail("a converter returned without writing its output");
        run.written = ReadBytes(run.outcome.output);
    }
    run.maxima = std::move(ctx.maxima);
    run.positions = std::move(ctx.positions);
    run.counts = std::move(ctx.counts);
    return run;
}

void PrintFigures(const char* name, const std::vector<std::int64_t>& whole,
                  const std::vector<std::int64_t>& streamed)
{
    const auto print = [](const std::vector<std::int64_t>& figures) {
        for (const std::int64_t figure : figures)
            std::fprintf(stderr, " %lld", static_cast<long long>(figure));
        std::fprintf(stderr, "\n");
    };
    std::fprintf(stderr, "  %s read whole:", name);
    print(whole);
    std::fprintf(stderr, "  %s streamed:  ", name);
    print(streamed);
}

/// Runs `convert` on the file at `path`, whose output goes to `outputPath`, once with the file
/// read whole and once streamed `piece` bytes at a time, and fails unless the two runs agree;
/// returns whether the converter wrote its output.
bool Converts(const char* name, const std::string& path, const std::string& outputPath,
              std::size_t piece, const TextReading& reading, CueOptions options,
              const Converter& convert)
{
    const Run whole = RunOnce(path, outputPath, reading, options, convert);
    Run streamed;
    {
        const ReadSizesFor small({.piece = piece, .wholeUpTo = 0});
        streamed = RunOnce(path, outputPath, reading, options, convert);
    }

    const char* differs = nullptr;
    if (whole.threw != streamed.threw)
        differs = "whether it throws";
    else if (whole.message != streamed.message)
        differs = "its failure";
    else if (whole.line != streamed.line)
        differs = "the line of its failure";
    else if (whole.outcome.output != streamed.outcome.output)
        differs = "where its output goes";
    else if (whole.written != streamed.written)
        differs = "its output";
    else if (whole.outcome.lastEnd != streamed.outcome.lastEnd)
        differs = "the end of its last subtitle";
    else if (whole.outcome.replaced != streamed.outcome.replaced)
        differs = "its count of bytes replaced";
    else if (whole.outcome.leftOut.count != streamed.outcome.leftOut.count)
        differs = "its count of markup left out";
    else if (whole.maxima != streamed.maxima)
        differs = "its progress maximum";
    else if (whole.positions != streamed.positions)
        differs = "its progress positions";
    else if (whole.counts != streamed.counts)
        differs = "its counts";
    if (differs == nullptr)
        return !streamed.threw;

    std::fprintf(stderr, "%s: read whole and streamed %zu bytes at a time from '%s', %s differs\n",
                 name, piece, reading.encoding.c_str(), differs);
    const auto describe = [](const char* how, const Run& run) {
        if (run.threw)
            std::fprintf(stderr, "  %s: threw \"%s\" at line %zu\n", how, run.message.c_str(),
                         run.line);
        else
            std::fprintf(stderr, "  %s: wrote %zu bytes to %s\n", how, run.written.size(),
                         run.outcome.output.c_str());
    };
    describe("read whole", whole);
    describe("streamed", streamed);
    PrintFigures("maxima", whole.maxima, streamed.maxima);
    PrintFigures("positions", whole.positions, streamed.positions);
    PrintFigures("counts", whole.counts, streamed.counts);
    Fail("a converter reads a file whole and streamed differently");
}

} // namespace

} // namespace marlune::fuzz

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace marlune;
    using namespace marlune::fuzz;

    const std::string subPath = ScratchFile("input.sub");
    const std::string subOutputPath = ScratchFile("input.srt");
    const std::string srtPath = ScratchFile("subrip.srt");
    const std::string microDvdPath = ScratchFile("subrip.sub");
    WriteBytes(subPath, AsText(data, size));
    WriteBytes(srtPath, AsText(data, size));

    // Taken from the input's size and its last byte, which the fuzzer changes freely, so that
    // every piece size from 1 to 97 meets every text form: the first byte of a UTF-16 file is
    // always half of its mark.
    const std::size_t piece = size == 0 ? 7 : 1 + (size + data[size - 1]) % 97;
    // The text is read as its bytes, or from an encoding of each kind: UTF-8 checked, an
    // 8-bit table, and iconv's multi-byte decoding, whose sequences a piece may cut.
    static const char* const kEncodings[] = {"", "UTF-8", "windows-1250", "GB18030", "SHIFT_JIS"};
    const TextReading reading{size == 0 ? "" : kEncodings[(size / 7 + data[0]) % 5], false};
    // Markup translated, as by default, or kept as text, by another part of the size.
    const CueOptions options{(size / 3) % 2 == 1};

    try {
        LineList lines;
        LoadLines(lines, subPath, reading);
    } catch (const ConversionError&) {
    }
    try {
        FuzzContext ctx(subPath, reading);
        DetectSubDialect(ctx);
    } catch (const ConversionError&) {
    }
    Converts("MicroDVD to SubRip", subPath, subOutputPath, piece, reading, options,
             [](FuzzContext& ctx) { return ConvertMicroDvdToSrt(ctx); });
    Converts("bracketed to SubRip", subPath, subOutputPath, piece, reading, options,
             [](FuzzContext& ctx) { return ConvertBracketedToSrt(ctx); });
    // The formats timed in seconds, to SubRip and to MicroDVD, through the table's own
    // converters; the bracketed dialect to MicroDVD too.
    const std::string timedPath = ScratchFile("timed.txt");
    WriteBytes(timedPath, AsText(data, size));
    for (const FileKind kind :
         {FileKind::Mpl2, FileKind::TmPlayer, FileKind::SubViewer2, FileKind::WebVtt}) {
        const SubtitleFormat* format = FindFormat(kind);
        const std::string name(format->name);
        Converts((name + " to SubRip").c_str(), timedPath, ScratchFile("timed.srt"), piece, reading,
                 options, [format](FuzzContext& ctx) { return format->toSubRip(ctx); });
    }
    for (const FileKind kind : {FileKind::Mpl2, FileKind::TmPlayer, FileKind::SubViewer2,
                                FileKind::WebVtt, FileKind::Bracketed}) {
        const SubtitleFormat* format = FindFormat(kind);
        const std::string name(format->name);
        Converts((name + " to MicroDVD").c_str(), timedPath, ScratchFile("timed.sub"), piece,
                 reading, options, [format](FuzzContext& ctx) { return format->toMicroDvd(ctx); });
    }
    if (Converts("SubRip to MicroDVD", srtPath, microDvdPath, piece, reading, options,
                 [](FuzzContext& ctx) { return ConvertSrtToMicroDvd(ctx); })) {
        // Every line the SRT converter writes is "{start}{end}text" with integer frames, so
        // reading it back has nothing to refuse.
        std::remove(srtPath.c_str());
        FuzzContext back(microDvdPath, TextReading{}, options);
        try {
            ConvertMicroDvdToSrt(back);
        } catch (const ConversionError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            Fail("the MicroDVD file written from SubRip does not convert back");
        }
    }
    return 0;
}
