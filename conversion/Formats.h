#pragma once

#include "conversion/ConversionRun.h"
#include "conversion/FileKind.h"

#include <span>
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
    /// Converts its files into SubRip and into MicroDVD; nullptr where it is not read so.
    Converter toSubRip;
    Converter toMicroDvd;
};

/// Returns every format, in the order a line is asked for them: the first whose recogniser
/// takes a line tells the kind of its file.
std::span<const SubtitleFormat> SubtitleFormats();

/// Returns the format of `kind`, or nullptr for a kind that is no subtitle format.
const SubtitleFormat* FindFormat(FileKind kind);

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
