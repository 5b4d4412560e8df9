#include "conversion/ConvertCommand.h"

#include "base/ConversionError.h"
#include "base/Files.h"
#include "formats/Bracketed.h"
#include "formats/FileKind.h"
#include "formats/MicroDvd.h"
#include "text/Paths.h"
#include "text/Trim.h"

namespace marlune {

SubDialect DetectSubDialect(ConversionContext& ctx)
{
    const std::string input = ctx.InputPath();
    if (!FileExists(input))
        return SubDialect::MicroDvd;
    RefuseNonText(input, FileKind::MicroDvd, ctx.Reading());
    LineList& lines = ctx.SourceLines();
    LoadLines(lines, input, ctx.Reading(), [&ctx] { ctx.Progress().Heartbeat(); });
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
    // The first lines that are not blank are each looked at, for what kind of file they show.
    std::size_t looked = 0;
    bool firstIsMicroDvd = false;
    bool subtitleSeen = false;
    std::optional<FileKind> kind;
    for (std::string_view line;;) {
        if (looked >= kLinesToLookAt) {
            if (untilTry != 0)
                --untilTry;
            else if (reader.SkipUnmarked('['))
                progress.Heartbeat();
            else
                untilTry = kLinesBetweenTries;
        }
        if (!reader.NextMarked<'['>(line, bracket))
            break;
        const bool timeLine = bracket && IsBracketedTimeLine(line);
        timeLines += timeLine ? 1 : 0;
        // Past the first lines, only the time lines are counted.
        const std::string_view text = looked < kLinesToLookAt ? Trim(line) : std::string_view();
        if (!text.empty()) {
            const bool microDvd = IsMicroDvdLine(line);
            if (looked == 0)
                firstIsMicroDvd = microDvd;
            ++looked;
            // A line of MicroDVD's shape whose frames do not read is a fault of a MicroDVD
            // file, which the conversion reports on its line.
            subtitleSeen = subtitleSeen || microDvd || timeLine || HasMicroDvdShape(line);
            if (!kind)
                kind = KindOfLine(text);
        }
        if (reader.LinesRead() % kLinesBetweenHeartbeats == 0)
            progress.Heartbeat();
    }
    // An empty file, or one of blank lines, converts to an empty file.
    if (looked == 0)
        return SubDialect::MicroDvd;
    if (!subtitleSeen)
        throw ConversionError(
            KindMessage(kind.value_or(FileKind::NotSubtitles), FileKind::MicroDvd));
    if (3 * timeLines > lines.Count())
        return SubDialect::Bracketed;
    // A short file of the bracketed dialect has too few time lines among its headers to pass
    // the share; its first line, no MicroDVD line, tells it from MicroDVD.
    return !firstIsMicroDvd && timeLines != 0 ? SubDialect::Bracketed : SubDialect::MicroDvd;
}

Direction DirectionForPath(std::string_view path)
{
    return HasSrtExtension(path) ? Direction::SrtToSub : Direction::SubToSrt;
}

ConversionOutcome Convert(ConversionContext& ctx, Direction direction)
{
    if (direction == Direction::SrtToSub) {
        RefuseNonText(ctx.InputPath(), FileKind::SubRip, ctx.Reading());
        return FindFormat(FileKind::SubRip)->toMicroDvd(ctx);
    }
    const FileKind input =
        DetectSubDialect(ctx) == SubDialect::Bracketed ? FileKind::Bracketed : FileKind::MicroDvd;
    return FindFormat(input)->toSubRip(ctx);
}

} // namespace marlune
