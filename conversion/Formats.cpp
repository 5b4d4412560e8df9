#include "conversion/Formats.h"

#include "base/ConversionError.h"
#include "base/IntegerText.h"
#include "conversion/CueLoop.h"
#include "formats/Bracketed.h"
#include "formats/MicroDvd.h"
#include "formats/Mpl2.h"
#include "formats/SubRip.h"
#include "formats/SubViewer2.h"
#include "formats/TmPlayer.h"
#include "formats/WebVtt.h"
#include "text/ByteSource.h"
#include "text/Digits.h"
#include "text/LineFile.h"
#include "text/LineList.h"

#include <algorithm>
#include <array>

namespace marlune {

namespace {

bool ShowsSubRip(std::string_view line)
{
    return IsSrtTimeLine(line);
}

/// Converts the input named by `ctx` from the format `Reader` reads into the one `Writer`
/// writes: the formats the converters below do not name.
template <typename Reader, typename Writer>
[[gnu::noinline]] ConversionOutcome ConvertFormat(ConversionContext& ctx)
{
    return ConvertCues<Reader, Writer>(ctx, &RefuseOtherKind);
}

// The first format whose recogniser takes a line tells its file's kind, and so the order
// goes from the narrowest shape to the widest: WebVTT's "WEBVTT", which only a file's first
// line may be; SubRip's arrow and SubViewer 2's two times
// say the most of a line; TMPlayer's time then ":" or "=" at the start, MPL2's "[n][n]" and
// MicroDVD's "{n}{n}" less; a bracketed time line is any line of two ":" and one pair of
// brackets, which many a line of the others is too: a SubViewer 2 title "[TITLE]Part 2: The
// End: Again", say. So a conversion looks for the first line of any other kind before it
// takes a file for bracketed.
const std::array<SubtitleFormat, 7> kFormats = {{
    {FileKind::WebVtt, "WebVTT", "a WebVTT file", &IsWebVttSignature,
     &ConvertFormat<WebVttReader, SubRipWriter>, &ConvertFormat<WebVttReader, MicroDvdWriter>,
     nullptr},
    {FileKind::SubRip, "SubRip", "a SubRip file", &ShowsSubRip, nullptr, &ConvertSrtToMicroDvd,
     &ConvertFormat<SubRipReader<WebVttWriter::kLineBreak>, WebVttWriter>},
    {FileKind::SubViewer2, "SubViewer 2", "a SubViewer 2 file", &IsSubViewer2TimeLine,
     &ConvertFormat<SubViewer2Reader, SubRipWriter>,
     &ConvertFormat<SubViewer2Reader, MicroDvdWriter>,
     &ConvertFormat<SubViewer2Reader, WebVttWriter>},
    {FileKind::TmPlayer, "TMPlayer", "a TMPlayer file", &IsTmPlayerLine,
     &ConvertFormat<TmPlayerReader, SubRipWriter>, &ConvertFormat<TmPlayerReader, MicroDvdWriter>,
     &ConvertFormat<TmPlayerReader, WebVttWriter>},
    {FileKind::Mpl2, "MPL2", "an MPL2 file", &IsMpl2Line, &ConvertFormat<Mpl2Reader, SubRipWriter>,
     &ConvertFormat<Mpl2Reader, MicroDvdWriter>, &ConvertFormat<Mpl2Reader, WebVttWriter>},
    {FileKind::MicroDvd, "MicroDVD", "a MicroDVD file", &ShowsMicroDvd, &ConvertMicroDvdToSrt,
     nullptr, &ConvertFormat<MicroDvdReader, WebVttWriter>},
    {FileKind::Bracketed, "bracketed .sub", "a .sub file with [hh:mm:ss] times",
     &IsBracketedTimeLine, &ConvertBracketedToSrt, &ConvertFormat<BracketedReader, MicroDvdWriter>,
     &ConvertFormat<BracketedReader, WebVttWriter>},
}};

/// Returns what a file of `kind` is called in a message.
std::string_view KindName(FileKind kind)
{
    if (const SubtitleFormat* format = FindFormat(kind))
        return format->file;
    switch (kind) {
    case FileKind::VobSub:
        return "a VobSub picture file";
    case FileKind::Html:
        return "an HTML page";
    case FileKind::Binary:
        return "a binary file";
    default:
        return "not a subtitle file";
    }
}

} // namespace

std::span<const SubtitleFormat> SubtitleFormats()
{
    return kFormats;
}

const SubtitleFormat* FindFormat(FileKind kind)
{
    const auto found =
        std::find_if(kFormats.begin(), kFormats.end(),
                     [kind](const SubtitleFormat& format) { return format.kind == kind; });
    return found != kFormats.end() ? &*found : nullptr;
}

std::optional<FileKind> KindOfLine(std::string_view line)
{
    for (const SubtitleFormat& format : SubtitleFormats()) {
        if (format.showsFormat(line))
            return format.kind;
    }
    return std::nullopt;
}

FileKind KindOfLines(LineReader& lines)
{
    std::string_view line;
    for (std::size_t looked = 0; looked < kLinesToLookAt && lines.Next(line);) {
        const std::string_view text = Trim(line);
        if (text.empty())
            continue;
        ++looked;
        if (const std::optional<FileKind> kind = KindOfLine(text))
            return *kind;
    }
    return FileKind::NotSubtitles;
}

FileKind KindOfFile(const std::string& path)
{
    if (const std::optional<RegularFile> file = OpenRegularFile(path, kHeadToLookAt)) {
        if (const std::optional<FileKind> kind = KindOfHead(file->head))
            return *kind;
    }
    LineList list;
    LoadLines(list, path);
    return KindOfLines(list.Lines());
}

std::optional<Note> LeftOutNote(const LeftOut& left, FileKind input, FileKind output)
{
    if (left.count == 0)
        return std::nullopt;
    // What the input marks up with: tags in SubRip, SubViewer 2 and WebVTT, codes in the
    // others.
    const bool tags =
        input == FileKind::SubRip || input == FileKind::SubViewer2 || input == FileKind::WebVtt;
    const bool one = left.count == 1;
    std::string text = std::to_string(left.count) + (tags ? " style tag" : " style code") +
                       (one ? "" : "s") + " without a " + std::string(FindFormat(output)->name) +
                       " form (";
    for (std::size_t i = 0; i < left.kinds.size(); ++i)
        text += (i == 0 ? "" : ", ") + std::string(left.kinds[i]);
    text += one ? ") was left out" : ") were left out";
    return Note{Severity::Note, NoteStage::Conversion, text};
}

std::optional<Note> OutOfOrderWarning(std::size_t count)
{
    if (count == 0)
        return std::nullopt;
    const bool one = count == 1;
    return Note{Severity::Warning, NoteStage::Conversion,
                std::to_string(count) + (one ? " subtitle starts" : " subtitles start") +
                    " before the one before it, written in place: WebVTT wants its starts in "
                    "order"};
}

std::optional<Note> TimestampMapNote(bool map)
{
    if (!map)
        return std::nullopt;
    return Note{Severity::Note, NoteStage::Conversion,
                "the X-TIMESTAMP-MAP of the header was not applied: the times are as written"};
}

std::string KindMessage(FileKind kind, FileKind expected)
{
    // A file of the very kind expected that could still not be read holds no subtitles.
    if (kind == expected)
        kind = FileKind::NotSubtitles;
    std::string message = "this is " + std::string(KindName(kind));
    switch (kind) {
    case FileKind::NotSubtitles:
        return message;
    case FileKind::VobSub:
    case FileKind::Binary:
        return message + ", not text subtitles";
    case FileKind::Html:
        return message + ", not subtitles";
    default:
        return message + ", not " + std::string(FindFormat(expected)->name);
    }
}

void RefuseNonText(std::string_view head, FileKind expected, const TextReading& reading)
{
    const std::optional<FileKind> kind = KindOfHead(head);
    const bool named = !reading.encoding.empty() && !reading.detected;
    if (kind && !(named && *kind == FileKind::Binary))
        throw ConversionError(KindMessage(*kind, expected));
}

void RefuseOtherKind(const std::string& path, FileKind expected)
{
    throw ConversionError(KindMessage(KindOfFile(path), expected));
}

// Each a function of its own, never inlined into its caller: within its one loop the compiler
// has the room to inline the reading and the writing of every subtitle, and inlined into the
// command line's loop over files, the entries took about 25 instructions more each.

[[gnu::noinline]] ConversionOutcome ConvertSrtToMicroDvd(ConversionContext& ctx)
{
    return ConvertCues<SubRipReader<MicroDvdWriter::kLineBreak>, MicroDvdWriter>(ctx,
                                                                                 &RefuseOtherKind);
}

[[gnu::noinline]] ConversionOutcome ConvertMicroDvdToSrt(ConversionContext& ctx)
{
    return ConvertCues<MicroDvdReader, SubRipWriter>(ctx, &RefuseOtherKind);
}

[[gnu::noinline]] ConversionOutcome ConvertBracketedToSrt(ConversionContext& ctx)
{
    return ConvertCues<BracketedReader, SubRipWriter>(ctx, &RefuseOtherKind);
}

} // namespace marlune
