// Feeds arbitrary bytes, as a subtitle file, to the line reader, the dialect detection and
// each of the three converters. Each either writes its output or throws a ConversionError.

#include "conversion/BracketedToSrt.h"
#include "conversion/ConversionError.h"
#include "conversion/ConvertCommand.h"
#include "conversion/MicroDvdToSrt.h"
#include "conversion/SrtToMicroDvd.h"
#include "fuzz/FuzzSupport.h"

#include <cstdio>
#include <functional>

namespace marlune::fuzz {

namespace {

/// A context over a scratch file, with no window: progress goes nowhere.
class FuzzContext : public ConversionContext, public ConversionProgress
{
public:
    explicit FuzzContext(std::string input) : input_(std::move(input)) {}

    std::string InputPath() const override { return input_; }
    Extended FrameRate() const override { return kDefaultFrameRate; }
    LineList& SourceLines() override { return source_; }
    LineList& OutputLines() override { return output_; }
    ConversionProgress& Progress() override { return *this; }

    void SetMax(std::int64_t) override {}
    void SetPosition(std::int64_t) override {}
    void ShowCount(std::int64_t) override {}
    void PumpEvents() override {}

private:
    std::string input_;
    LineList source_;
    LineList output_;
};

/// Runs the converter `convert` on the file at `path`; returns false when it threw the
/// system's own failure, true when it wrote its output.
bool Converts(const std::string& path,
              const std::function<ConversionOutcome(FuzzContext&)>& convert)
{
    FuzzContext ctx(path);
    ConversionOutcome outcome;
    try {
        outcome = convert(ctx);
    } catch (const ConversionError&) {
        return false;
    }
    if (!outcome.written || outcome.output.empty())
        Fail("a converter returned without writing its output");
    return true;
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
    // Each output is removed before it is written: an output left by the input before must not
    // pass for this one's, and replacing a file costs SaveLines an fsync.
    const auto removeFile = [](const std::string& path) { std::remove(path.c_str()); };
    removeFile(microDvdPath);
    WriteBytes(subPath, AsText(data, size));
    WriteBytes(srtPath, AsText(data, size));

    try {
        LineList lines;
        LoadLines(lines, subPath);
    } catch (const ConversionError&) {
    }
    try {
        FuzzContext ctx(subPath);
        DetectSubDialect(ctx);
    } catch (const ConversionError&) {
    }
    removeFile(subOutputPath);
    Converts(subPath, [](FuzzContext& ctx) { return ConvertMicroDvdToSrt(ctx); });
    removeFile(subOutputPath);
    Converts(subPath, [](FuzzContext& ctx) { return ConvertBracketedToSrt(ctx); });
    if (Converts(srtPath, [](FuzzContext& ctx) { return ConvertSrtToMicroDvd(ctx); })) {
        // Every line the SRT converter writes is "{start}{end}text" with integer frames, so
        // reading it back has nothing to refuse.
        removeFile(srtPath);
        FuzzContext back(microDvdPath);
        try {
            ConvertMicroDvdToSrt(back);
        } catch (const ConversionError& error) {
            std::fprintf(stderr, "%s\n", error.what());
            Fail("the MicroDVD file written from SubRip does not convert back");
        }
    }
    return 0;
}
