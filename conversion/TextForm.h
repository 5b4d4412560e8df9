#pragma once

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
};

/// The UTF-8 byte-order mark.
inline constexpr std::string_view kUtf8Mark = "\xEF\xBB\xBF";

/// Returns the form of a file that starts with `head` (its first three bytes, or all of a
/// shorter file).
TextForm FormOf(std::string_view head);

/// Returns how many bytes at the start of a file of `form` are its byte-order mark.
std::size_t MarkSize(TextForm form);

/// Returns the UTF-16 unit of the two bytes `first` and `second` as a file of that byte order
/// holds them.
constexpr char32_t Utf16Unit(unsigned char first, unsigned char second, bool bigEndian)
{
    return bigEndian ? char32_t{first} << 8 | second : char32_t{second} << 8 | first;
}

/// Returns the most bytes Utf8FromUtf16() writes for `size` bytes of UTF-16.
constexpr std::size_t Utf8SizeLimit(std::size_t size)
{
    return size / 2 * 3 + 3;
}

/// Writes the UTF-8 of the UTF-16 bytes `data` (without their mark) at `out` and returns the
/// end of what it wrote. A lone surrogate, or an odd byte at the end, becomes U+FFFD; a
/// U+0000 ends the text and is written as one NUL byte, the rest being left unread.
char* Utf8FromUtf16(const char* data, std::size_t size, bool bigEndian, char* out);

} // namespace marlune
