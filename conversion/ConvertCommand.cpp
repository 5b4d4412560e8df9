#include "conversion/ConvertCommand.h"

#include "base/Files.h"
#include "conversion/BracketedToSrt.h"
#include "conversion/ConversionError.h"
#include "conversion/MicroDvdToSrt.h"
#include "conversion/Paths.h"
#include "conversion/SrtToMicroDvd.h"

namespace marlune {

SubDialect DetectSubDialect(ConversionContext& ctx)
{
    const std::string input = ctx.InputPath();
    if (!FileExists(input))
        return SubDialect::MicroDvd;
    LineList& lines = ctx.SourceLines();
    LoadLines(lines, input, [&ctx] { ctx.Progress().Heartbeat(); });
    std::size_t timeLines = 0;
    LineReader& reader = lines.Lines();
    // Lines without a bracket, most of them, are only counted: the reader passes over the
    // runs of them before the next bracket, and tells the others as it splits them.
    // Where brackets come close together, as in that dialect, the next try waits a while.
    constexpr int kLinesBetweenTries = 64;
    // What shows the progress repaints now and then meanwhile: after each run passed over,
    // and every so many lines.
    constexpr std::size_t kLinesBetweenHeartbeats = 4096;
    ConversionProgress& progress = ctx.Progress();
    bool bracket = false;
    int untilTry = 0;
    for (std::string_view line;;) {
        if (untilTry != 0)
            --untilTry;
        else if (reader.SkipUnmarked('['))
            progress.Heartbeat();
        else
            untilTry = kLinesBetweenTries;
        if (!reader.NextMarked<'['>(line, bracket))
            break;
        timeLines += bracket && IsBracketedTimeLine(line) ? 1 : 0;
        if (reader.LinesRead() % kLinesBetweenHeartbeats == 0)
            progress.Heartbeat();
    }
    // The share of time lines in an empty file is 0 / 0.
    if (lines.Count() == 0)
        throw ConversionError("Invalid floating point operation");
    return 3 * timeLines > lines.Count() ? SubDialect::Bracketed : SubDialect::MicroDvd;
}

Direction DirectionForPath(std::string_view path)
{
    return HasSrtExtension(path) ? Direction::SrtToSub : Direction::SubToSrt;
}

ConversionOutcome Convert(ConversionContext& ctx, Direction direction)
{
    if (direction == Direction::SrtToSub)
        return ConvertSrtToMicroDvd(ctx);
    if (DetectSubDialect(ctx) == SubDialect::Bracketed)
        return ConvertBracketedToSrt(ctx);
    return ConvertMicroDvdToSrt(ctx);
}

} // namespace marlune
