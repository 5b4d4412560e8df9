#pragma once

#include "base/Unicode.h"

#include <cstddef>
#include <string_view>

namespace marlune {

/// How a text file's bytes are to be read, as its first bytes tell.
enum class TextForm
{
    /// 8-bit text, read byte for byte.
    Bytes,
    /// UTF-8 after the byte-order mark EF BB BF.
    Utf8Marked,
    /// UTF-16, low byte first, after the mark FF FE.
    Utf16Le,
    /// UTF-16, high byte first, after the mark FE FF.
    Utf16Be,
    /// UTF-32, low byte first, after the mark FF FE 00 00.
    Utf32Le,
    /// UTF-32, high byte first, after the mark 00 00 FE FF.
    Utf32Be,
};

/// The UTF-8 byte-order mark.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

/// The most bytes a byte-order mark takes, and so how many FormOf() needs to see.
inline constexpr std::size_t kLongestMark = 4;

/// Returns the form of a file that starts with `head` (its first kLongestMark bytes, or all
/// of a shorter file).
TextForm FormOf(std::string_view head);

/// Returns how many bytes at the start of a file of `form` are its byte-order mark.
std::size_t MarkSize(TextForm form);

} // namespace marlune
