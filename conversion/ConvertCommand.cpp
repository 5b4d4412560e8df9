#include "conversion/ConvertCommand.h"

#include "base/ConversionError.h"
#include "base/Files.h"
#include "formats/Bracketed.h"
#include "formats/FileKind.h"
#include "formats/MicroDvd.h"
#include "formats/WebVtt.h"
#include "text/ByteSource.h"
#include "text/LineFile.h"
#include "text/LineReader.h"
#include "text/Paths.h"
#include "text/TextForm.h"
#include "text/Trim.h"

namespace marlune {

namespace {

/// What the lines of a file show of its format, and the rate the first declares.
struct SubLines
{
    /// How many of the first lines that are not blank were looked at, up to kLinesToLookAt.
    std::size_t looked = 0;
    std::size_t timeLines = 0;
    bool firstIsMicroDvd = false;
    bool subtitleSeen = false;
    /// The kind of the first line looked at whose kind can be told.
    std::optional<FileKind> kind;
    std::optional<Extended> declaredRate;
};

/// Returns whether a file whose first line of a kind is of `kind` is of that kind whatever
/// its other lines: every kind but MicroDVD and the bracketed dialect, which the share of
/// time lines in the whole file tells apart.
bool IsToldByOneLine(const std::optional<FileKind>& kind)
{
    return kind && *kind != FileKind::MicroDvd && *kind != FileKind::Bracketed;
}

/// Tells the kind of a file from its first lines, one at a time: that of the first line not
/// blank that a format's recogniser takes, a first line of a rate's shape ("{1}{1}25", which
/// heads SubRip files too) and bracketed time lines telling none.
class KindTeller
{
public:
    /// Starts with the file's first line, `line`: "WEBVTT" there tells a WebVTT file.
    explicit KindTeller(std::string_view line) : rateShaped_(DeclaredRateOfLine(Trim(line)))
    {
        if (line.starts_with(kUtf8Mark))
            line.remove_prefix(kUtf8Mark.size());
        if (IsWebVttSignature(line))
            kind_ = FileKind::WebVtt;
    }

    /// Takes the next line that is not blank, trimmed as `text`.
    void Take(std::string_view text)
    {
        // The bracketed dialect is told by the share of its time lines, and its recogniser
        // takes lines of other kinds too; "WEBVTT" tells only as the first line.
        if (!kind_ && !rateShaped_) {
            kind_ = KindOfLine(text);
            if (kind_ == FileKind::Bracketed || kind_ == FileKind::WebVtt)
                kind_.reset();
        }
        rateShaped_ = false;
    }

    /// Returns the kind told so far.
    const std::optional<FileKind>& Kind() const { return kind_; }

private:
    bool rateShaped_;
    std::optional<FileKind> kind_;
};

/// Sets the format and the declared rate of `sample` from `head`, the first bytes of its
/// file (all of them when `whole`), read as `reading`, and returns true when its lines there,
/// those that end there, tell a format that no share of lines changes; returns false, having
/// set nothing, else, also where its lines are not its bytes' (KeepsAscii()).
bool TellFromHead(std::string_view head, const TextReading& reading, bool whole,
                  InputSample& sample)
{
    if (!reading.encoding.empty() && !KeepsAscii(reading.encoding))
        return false;
    if (head.starts_with(kUtf8Mark))
        head.remove_prefix(kUtf8Mark.size());
    // A line cut off at the end of the head may tell otherwise than in full.
    if (!whole) {
        const std::size_t lastEnd = head.find_last_of("\r\n");
        if (lastEnd == std::string_view::npos)
            return false;
        head = head.substr(0, lastEnd);
    }
    LineReader reader;
    reader.Reset(head.data(), head.size());
    std::string_view line;
    if (!reader.Next(line))
        return false;
    const std::optional<Extended> declaredRate = DeclaredRateOfLine(line);
    KindTeller teller(line);
    std::size_t looked = 0;
    for (bool more = true; more && looked < kLinesToLookAt; more = reader.Next(line)) {
        const std::string_view text = Trim(line);
        if (text.empty())
            continue;
        ++looked;
        teller.Take(text);
        if (IsToldByOneLine(teller.Kind())) {
            sample.input = *teller.Kind();
            sample.declaredRate = declaredRate;
            return true;
        }
    }
    return false;
}

/// Reads the lines of `lines` once, for what they show, and takes each into `sample` until it
/// is full, when there is one.
SubLines ScanSubLines(LineList& lines, EncodingSample* sample, ConversionProgress& progress)
{
    LineReader& reader = lines.Lines();
    // Lines without a bracket, most of them, are only counted: the reader passes over the
    // runs of them before the next bracket, and tells the others as it splits them.
    // Where brackets come close together, as in that dialect, the next try waits a while.
    constexpr int kLinesBetweenTries = 64;
    // What shows the progress repaints now and then meanwhile: after each run passed over,
    // and every so many lines.
    constexpr std::size_t kLinesBetweenHeartbeats = 4096;
    // The counts are kept apart from what is returned, where the loop can hold them.
    std::size_t looked = 0;
    std::size_t timeLines = 0;
    bool firstIsMicroDvd = false;
    bool subtitleSeen = false;
    std::optional<FileKind> kind;
    std::optional<Extended> declaredRate;
    bool bracket = false;
    int untilTry = 0;
    std::string_view line;
    if (reader.NextMarked<'['>(line, bracket))
        declaredRate = DeclaredRateOfLine(line);
    else
        return {};
    KindTeller teller(line);
    do {
        if (sample != nullptr)
            sample->Take(line);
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
            teller.Take(text);
            kind = teller.Kind();
        }
        // A kind that no share of lines changes needs no more lines than the sample's.
        if (IsToldByOneLine(kind) && (sample == nullptr || sample->Full()))
            break;
        if (reader.LinesRead() % kLinesBetweenHeartbeats == 0)
            progress.Heartbeat();
        // Detection looks at every line until it has its sample.
        if (looked >= kLinesToLookAt && (sample == nullptr || sample->Full())) {
            if (untilTry != 0)
                --untilTry;
            else if (reader.SkipUnmarked('['))
                progress.Heartbeat();
            else
                untilTry = kLinesBetweenTries;
        }
    } while (reader.NextMarked<'['>(line, bracket));
    return {looked, timeLines, firstIsMicroDvd, subtitleSeen, kind, declaredRate};
}

/// Returns the dialect that `scan` of a file of `lineCount` lines shows (see
/// DetectSubDialect()).
SubDialect DialectOf(const SubLines& scan, std::size_t lineCount)
{
    // An empty file, or one of blank lines, converts to an empty file.
    if (scan.looked == 0)
        return SubDialect::MicroDvd;
    if (!scan.subtitleSeen)
        throw ConversionError(
            KindMessage(scan.kind.value_or(FileKind::NotSubtitles), FileKind::MicroDvd));
    if (3 * scan.timeLines > lineCount)
        return SubDialect::Bracketed;
    // A short file of the bracketed dialect has too few time lines among its headers to pass
    // the share; its first line, no MicroDVD line, tells it from MicroDVD.
    return !scan.firstIsMicroDvd && scan.timeLines != 0 ? SubDialect::Bracketed
                                                        : SubDialect::MicroDvd;
}

/// Returns the choice that reads a text as `reading` does.
EncodingChoice ChoiceOf(const TextReading& reading)
{
    if (reading.encoding.empty())
        return {};
    return {EncodingChoice::Kind::Named, reading.encoding};
}

/// Returns the format of the input whose lines `scan` looked at, those of `lines`, to be
/// converted in `direction`, and sets `dialect` for a .sub file of either dialect (see
/// SampleInput()).
FileKind InputKind(const SubLines& scan, const LineList& lines, Direction direction,
                   SubDialect& dialect)
{
    if (IsToldByOneLine(scan.kind))
        return *scan.kind;
    // An empty file converts to an empty file; one without a line of a kind is left to the
    // SubRip reader, which looks further and says what it found.
    if (OutputKind(direction) != FileKind::SubRip &&
        (scan.looked == 0 || (!scan.kind && scan.timeLines == 0)))
        return FileKind::SubRip;
    // Only the share of time lines needs the count: a file scanned to its end knows it.
    dialect = DialectOf(scan, lines.Count());
    return dialect == SubDialect::Bracketed ? FileKind::Bracketed : FileKind::MicroDvd;
}

/// Throws the refusal of a conversion of `sample` into its input's own format, which has no
/// meaning yet.
void RefuseOwnFormat(const InputSample& sample)
{
    const FileKind output = OutputKind(sample.direction);
    if (sample.input != output)
        return;
    if (output == FileKind::WebVtt)
        throw ConversionError("this is a WebVTT file already");
    throw ConversionError(KindMessage(sample.input, output == FileKind::SubRip ? FileKind::MicroDvd
                                                                               : FileKind::SubRip));
}

/// Samples the file at `path`: what the head decides, then its lines, which are left in the
/// context's list.
void SampleLines(InputSample& sample, ConversionContext& ctx, const std::string& path,
                 std::optional<RegularFile>& file, const std::optional<ResolvedReading>& resolved)
{
    LineList& lines = ctx.SourceLines();
    ConversionProgress& progress = ctx.Progress();
    const Heartbeat heartbeat = [&progress] { progress.Heartbeat(); };
    const auto load = [&](const TextReading& reading) {
        if (file && file->fd.Get() >= 0)
            LoadLines(lines, std::move(file->fd), reading, heartbeat);
        else
            LoadLines(lines, path, reading, heartbeat);
    };
    // A missing input is the conversion's to report, and the first bytes of a pipe would be
    // taken from the conversion of a SubRip one.
    const bool fromSubRip = OutputKind(sample.direction) != FileKind::SubRip;
    sample.input = fromSubRip ? FileKind::SubRip : FileKind::MicroDvd;
    if (!file && (!FileExists(path) || fromSubRip))
        return;
    // Where the head's lines tell a kind that no share of lines changes, as a SubRip file's
    // first time line does, the file is not read before it is converted.
    if (file && resolved) {
        if (TellFromHead(file->head, resolved->reading, file->head.size() >= file->size, sample)) {
            sample.resolved = *resolved;
            try {
                RefuseNonText(file->head, FileKind::MicroDvd, sample.resolved.reading);
                RefuseOwnFormat(sample);
            } catch (const ConversionError&) {
                sample.refusal = std::current_exception();
            }
            return;
        }
    }
    SubLines scan;
    if (!resolved) {
        // Detection reads the lines as their bytes are, for its sample and for the format.
        load({});
        EncodingSample encoding;
        scan = ScanSubLines(lines, &encoding, progress);
        sample.resolved = encoding.Reading();
    }
    try {
        if (resolved)
            sample.resolved = *resolved;
        const TextReading& reading = sample.resolved.reading;
        if (file)
            RefuseNonText(file->head, FileKind::MicroDvd, reading);
        if (resolved || !KeepsAscii(reading.encoding)) {
            load(reading);
            scan = ScanSubLines(lines, nullptr, progress);
        } else {
            lines.SameLinesIn(reading.encoding);
        }
        sample.declaredRate = file ? scan.declaredRate : std::nullopt;
        sample.input = InputKind(scan, lines, sample.direction, sample.dialect);
        RefuseOwnFormat(sample);
    } catch (const ConversionError&) {
        sample.refusal = std::current_exception();
    }
}

} // namespace

Direction DirectionForPath(std::string_view path)
{
    return HasSrtExtension(path) ? Direction::SrtToSub : Direction::SubToSrt;
}

FileKind OutputKind(Direction direction)
{
    switch (direction) {
    case Direction::SrtToSub:
        return FileKind::MicroDvd;
    case Direction::ToWebVtt:
        return FileKind::WebVtt;
    case Direction::SubToSrt:
        break;
    }
    return FileKind::SubRip;
}

InputSample SampleInput(ConversionContext& ctx, const EncodingChoice& choice, Direction direction)
{
    InputSample sample;
    sample.direction = direction;
    const std::string path = ctx.InputPath();
    // Only a regular file is looked at before it is converted: the first bytes of a pipe
    // would be taken from the conversion.
    std::optional<RegularFile> file = OpenRegularFile(path, kHeadToLookAt);
    const std::optional<ResolvedReading> resolved =
        file ? ReadingOfHead(file->head, choice)
             : std::optional<ResolvedReading>(ResolvedReading{});
    SampleLines(sample, ctx, path, file, resolved);
    return sample;
}

SubDialect DetectSubDialect(ConversionContext& ctx)
{
    const InputSample sample = SampleInput(ctx, ChoiceOf(ctx.Reading()), Direction::SubToSrt);
    if (sample.refusal)
        std::rethrow_exception(sample.refusal);
    if (sample.input != FileKind::MicroDvd && sample.input != FileKind::Bracketed)
        throw ConversionError(KindMessage(sample.input, FileKind::MicroDvd));
    return sample.dialect;
}

ConversionOutcome Convert(ConversionContext& ctx, const InputSample& sample)
{
    if (sample.refusal)
        std::rethrow_exception(sample.refusal);
    const SubtitleFormat* format = FindFormat(sample.input);
    switch (sample.direction) {
    case Direction::SrtToSub:
        return format->toMicroDvd(ctx);
    case Direction::ToWebVtt:
        return format->toWebVtt(ctx);
    case Direction::SubToSrt:
        break;
    }
    return format->toSubRip(ctx);
}

ConversionOutcome Convert(ConversionContext& ctx, Direction direction)
{
    return Convert(ctx, SampleInput(ctx, ChoiceOf(ctx.Reading()), direction));
}

} // namespace marlune
