#pragma once

#include "conversion/LineReader.h"
#include "conversion/TextEncoding.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace marlune {

// What a file that a converter cannot read holds, so that its message can say so.

/// The kinds of file a user may hand to a converter.
enum class FileKind
{
    SubRip,
    MicroDvd,
    /// The .sub dialect with a [hh:mm:ss] line before and after each subtitle.
    Bracketed,
    Mpl2,
    TmPlayer,
    SubViewer2,
    VobSub,
    Html,
    Binary,
    NotSubtitles,
};

/// How many bytes at the start of a file KindOfHead() looks at.
inline constexpr std::size_t kHeadToLookAt = std::size_t{4} << 10;

/// How many lines that are not blank KindOfLines() and the dialect detection look at: more
/// than any header before the first subtitle (a release name, an HTTP header, SubViewer's
/// [INFORMATION] block) takes, so that a file without one such line in them holds none.
inline constexpr std::size_t kLinesToLookAt = 100;

/// Returns the kind `head`, the first kHeadToLookAt bytes of a file (or all of a shorter one),
/// shows before any line is read: a VobSub picture file, another binary file (a NUL byte
/// without a UTF-16 or UTF-32 mark) or an HTML page; nothing for any other.
std::optional<FileKind> KindOfHead(std::string_view head);

/// Returns the kind of the subtitle text one line of it shows, or nothing for a line no
/// format tells apart.
std::optional<FileKind> KindOfLine(std::string_view line);

/// Returns the kind of text the first kLinesToLookAt lines of `lines` that are not blank show:
/// that of the first line whose kind can be told, or NotSubtitles.
FileKind KindOfLines(LineReader& lines);

/// Returns the kind of the file at `path` as KindOfHead() and KindOfLines() tell it; throws
/// what LoadLines() throws.
FileKind KindOfFile(const std::string& path);

/// Returns the message for a file of `kind` handed to the converter that reads `expected`:
/// "this is a SubRip file, not MicroDVD", say.
std::string KindMessage(FileKind kind, FileKind expected);

/// Throws the message of the kind the first kHeadToLookAt bytes of the file at `path` show,
/// when they show one no converter reads; does nothing for a file that cannot be opened or
/// is no regular file, which the conversion reports or reads as it comes. A text read from an
/// encoding the user named (`reading`) is taken to be text whatever its bytes: UTF-16 without
/// a mark is half NUL bytes.
void RefuseNonText(const std::string& path, FileKind expected, const TextReading& reading = {});

} // namespace marlune
