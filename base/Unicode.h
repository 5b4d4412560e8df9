#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace marlune {

/// Returns whether the UTF-16 unit `unit` is the first half of a surrogate pair.
constexpr bool IsHighSurrogate(char32_t unit)
{
    return unit >= 0xD800 && unit <= 0xDBFF;
}

/// Returns whether the UTF-16 unit `unit` is the second half of a surrogate pair.
constexpr bool IsLowSurrogate(char32_t unit)
{
    return unit >= 0xDC00 && unit <= 0xDFFF;
}

/// Returns the character that a high and a low surrogate stand for together.
constexpr char32_t FromSurrogates(char32_t high, char32_t low)
{
    return 0x10000 + ((high - 0xD800) << 10) + (low - 0xDC00);
}

/// Returns the UTF-16 unit of the two bytes `first` and `second` as text of that byte order
/// holds them.
constexpr char32_t Utf16Unit(unsigned char first, unsigned char second, bool bigEndian)
{
    return bigEndian ? char32_t{first} << 8 | second : char32_t{second} << 8 | first;
}

/// Returns whether `c` is a Unicode scalar value: at most U+10FFFF and no surrogate.
constexpr bool IsScalarValue(char32_t c)
{
    return c <= 0x10FFFF && !(c >= 0xD800 && c <= 0xDFFF);
}

/// Returns the UTF-32 unit of the four bytes at `bytes` as text of that byte order holds them.
constexpr char32_t Utf32Unit(const unsigned char* bytes, bool bigEndian)
{
    return bigEndian ? char32_t{bytes[0]} << 24 | char32_t{bytes[1]} << 16 |
                           char32_t{bytes[2]} << 8 | bytes[3]
                     : char32_t{bytes[3]} << 24 | char32_t{bytes[2]} << 16 |
                           char32_t{bytes[1]} << 8 | bytes[0];
}

/// Writes the UTF-8 of `c` (one to four bytes) at `out` and returns its end.
char* PutUtf8(char* out, char32_t c);

/// One sequence read from UTF-8.
struct Utf8Sequence
{
    /// The character, when the sequence is one.
    char32_t value = 0;
    /// How many bytes the sequence takes: for one that is no character, the longest start
    /// of a sequence that could have been one (at least a byte), to stand for one U+FFFD.
    std::size_t length = 0;
    /// Whether the sequence is a character: overlong forms, surrogates and values past
    /// U+10FFFF are none.
    bool valid = false;
};

/// Reads the UTF-8 sequence that starts at `text[at]`, `at` being inside the text.
Utf8Sequence ReadUtf8(std::string_view text, std::size_t at);

/// Returns the UTF-16 bytes, low byte first and without a 0 at the end, of the UTF-8 `text`.
/// What is no character becomes one U+FFFD per ReadUtf8() sequence, or with `escapedBytes`
/// one lone surrogate U+DC80 to U+DCFF per byte, which Utf16Reading::escapedBytes reads back.
std::string Utf16LeFromUtf8(std::string_view text, bool escapedBytes = false);

/// How UTF-16 is read into UTF-8.
struct Utf16Reading
{
    /// Whether the high byte of each unit comes first.
    bool bigEndian = false;
    /// Whether a U+0000 ends the text, the rest being left unread; otherwise it is one NUL.
    bool stopAtZero = true;
    /// Whether a lone surrogate U+DC80 to U+DCFF stands for the byte 80 to FF, as UTF-8 text
    /// that is not valid UTF-8 travels in UTF-16; otherwise it is U+FFFD like every other
    /// lone surrogate.
    bool escapedBytes = false;
};

/// Returns the most bytes Utf8FromUtf16() writes for `size` bytes of UTF-16.
constexpr std::size_t Utf8SizeLimit(std::size_t size)
{
    return size / 2 * 3 + 3;
}

/// Writes the UTF-8 of the UTF-16 bytes `data` (without a byte-order mark) at `out` and
/// returns the end of what it wrote. A lone surrogate, or an odd byte at the end, becomes
/// U+FFFD (but see Utf16Reading::escapedBytes).
char* Utf8FromUtf16(const char* data, std::size_t size, const Utf16Reading& how, char* out);

/// Returns the UTF-8 of the UTF-16 bytes `data`, read as Utf8FromUtf16() does.
std::string Utf8FromUtf16(std::string_view data, const Utf16Reading& how);

/// Returns the most bytes Utf8FromUtf32() writes for `size` bytes of UTF-32.
constexpr std::size_t Utf8SizeLimitOfUtf32(std::size_t size)
{
    return size / 4 * 4 + 3;
}

/// Writes the UTF-8 of the UTF-32 bytes `data` (without a byte-order mark), high byte first
/// when `bigEndian`, at `out` and returns the end of what it wrote. A value that is no Unicode
/// scalar value, or one to three bytes left at the end, becomes U+FFFD; a U+0000 ends the
/// text, the rest being left unread.
char* Utf8FromUtf32(const char* data, std::size_t size, bool bigEndian, char* out);

} // namespace marlune
