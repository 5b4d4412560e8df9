#pragma once

#include "base/Note.h"
#include "conversion/ConversionRun.h"
#include "formats/Cue.h"
#include "formats/FileKind.h"
#include "text/LineReader.h"
#include "text/TextEncoding.h"

#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace marlune {

// The table of subtitle formats: what each is called, the recogniser that tells one of its
// lines, and the conversion of its files into each format that is written. Adding a format is
// its unit and a row here.

/// What a conversion from one format into another does: the one loop over a reader and a
/// writer.
using Converter = ConversionOutcome (*)(ConversionContext& ctx);

/// One subtitle format.
struct SubtitleFormat
{
    FileKind kind;
    /// What a message calls its files: "this is X, not SubRip".
    std::string_view name;
    /// What a message calls one of its files: "this is a SubRip file".
    std::string_view file;
    /// Returns whether one line of text, trimmed, shows a file of this format.
    bool (*showsFormat)(std::string_view line);
    /// Converts its files into SubRip, MicroDVD and WebVTT; nullptr for its own format.
    Converter toSubRip;
    Converter toMicroDvd;
    Converter toWebVtt;
};

/// Returns every format, in the order a line is asked for them: the first whose recogniser
/// takes a line tells the kind of its file.
std::span<const SubtitleFormat> SubtitleFormats();

/// Returns the format of `kind`, or nullptr for a kind that is no subtitle format.
const SubtitleFormat* FindFormat(FileKind kind);

/// Returns the kind of the subtitle text one line of it shows, or nothing for a line no
/// format tells apart.
std::optional<FileKind> KindOfLine(std::string_view line);

/// Returns the kind of text the first kLinesToLookAt lines of `lines` that are not blank show:
/// that of the first line whose kind can be told, or NotSubtitles.
FileKind KindOfLines(LineReader& lines);

/// Returns the kind of the file at `path` as KindOfHead() and KindOfLines() tell it; throws
/// what LoadLines() throws.
FileKind KindOfFile(const std::string& path);

/// Returns the note of the markup `left` that a conversion from `input` into `output` left
/// out, "3 style codes without a SubRip form ({P:1}, {o:…}) were left out", or nothing when
/// it left out none: tags where the input marks up with them (SubRip, SubViewer 2, WebVTT),
/// codes else.
std::optional<Note> LeftOutNote(const LeftOut& left, FileKind input, FileKind output);

/// Returns the warning for `count` subtitles that start before the one before them, written
/// in place where the output wants its starts in order, or nothing for none.
std::optional<Note> OutOfOrderWarning(std::size_t count);

/// Returns the note that the input's X-TIMESTAMP-MAP was not applied when `map`, else
/// nothing.
std::optional<Note> TimestampMapNote(bool map);

/// Returns the message for a file of `kind` handed to the converter that reads `expected`:
/// "this is a SubRip file, not MicroDVD", say.
std::string KindMessage(FileKind kind, FileKind expected);

/// Throws the message of the kind `head`, the first kHeadToLookAt bytes of a regular file,
/// shows, when it shows one no converter reads. A text read from an encoding the user named
/// (`reading`) is taken to be text whatever its bytes: UTF-16 without a mark is half NUL
/// bytes.
void RefuseNonText(std::string_view head, FileKind expected, const TextReading& reading = {});

/// Throws the message for the file at `path`, which the reader of `expected` found none of
/// its subtitles in: what the file is instead.
[[noreturn]] void RefuseOtherKind(const std::string& path, FileKind expected);

/// Converts the SubRip file named by the context into a MicroDVD file beside it, and returns
/// what it did.
ConversionOutcome ConvertSrtToMicroDvd(ConversionContext& ctx);

/// Converts the MicroDVD file named by the context into a SubRip file beside it, and returns
/// what it did.
ConversionOutcome ConvertMicroDvdToSrt(ConversionContext& ctx);

/// Converts the bracketed-time subtitle file named by the context into a SubRip file beside
/// it, and returns what it did.
ConversionOutcome ConvertBracketedToSrt(ConversionContext& ctx);

} // namespace marlune
