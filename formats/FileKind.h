#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlune {

// What a file that a converter cannot read holds, so that its message can say so: the kinds,
// and what the first bytes of a file show. What its lines show is asked of the formats.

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
    WebVtt,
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

} // namespace marlune
