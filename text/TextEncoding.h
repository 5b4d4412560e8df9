#pragma once

#include "text/TextForm.h"

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

namespace marlune {

/// How a file's text is read: its bytes as they are, or decoded from an encoding into UTF-8.
/// A byte-order mark decides over either.
struct TextReading
{
    /// The encoding, named as iconv names it; empty to keep the bytes.
    std::string encoding;
    /// Whether the encoding was detected from the text rather than named.
    bool detected = false;

    friend bool operator==(const TextReading&, const TextReading&) = default;
};

/// Returns whether `name` is an encoding text can be decoded from, as `iconv -l` lists them
/// (in any case of letters).
bool IsKnownEncoding(const std::string& name);

/// Returns whether each byte of the encoding `name` is a character of its own, as in an 8-bit
/// encoding; false for one iconv does not know.
bool IsByteEncoding(const std::string& name);

/// Returns whether a text in the encoding `name` keeps ASCII as its bytes: each byte below 80
/// is that character, and each other byte stands for characters past ASCII. Its line ends,
/// digits and marks are then where its bytes have them, and a line's shape reads the same
/// before it is decoded. UTF-8 and the 8-bit encodings but EBCDIC's; not the multi-byte
/// encodings whose second bytes may be ASCII (Shift_JIS, Big5, GBK).
bool KeepsAscii(const std::string& name);

/// Returns `name` as it is shown: "windows-1250" for "WINDOWS-1250" or "CP1250", other names
/// as they are given.
std::string EncodingDisplayName(const std::string& name);

/// Returns the name of the Unicode form a byte-order mark gives `form`, such as "UTF-16LE",
/// or an empty name for TextForm::Bytes.
std::string_view FormName(TextForm form);

/// Returns whether the encoding `name` is the Unicode form `form` that a byte-order mark
/// gives, or that form without its byte order ("UTF-16" for UTF-16LE).
bool NamesForm(const std::string& name, TextForm form);

/// Decodes text of one encoding into UTF-8 a piece at a time. A byte that is not valid in
/// the encoding becomes U+FFFD, and is counted; bytes that start a sequence the piece cuts
/// short are held for the next piece.
class TextDecoder
{
public:
    virtual ~TextDecoder() = default;

    /// Returns the most bytes Decode() writes for `size` more bytes.
    virtual std::size_t Limit(std::size_t size) const = 0;

    /// Writes at `out`, which has room for Limit(size), the UTF-8 of the `size` bytes at
    /// `data`, the next of the text, and returns the end of what it wrote. `last` says no
    /// more follow: bytes held for a sequence cut short are then replaced.
    virtual char* Decode(const char* data, std::size_t size, bool last, char* out) = 0;

    /// Returns whether the text has ended before its bytes did, at a U+0000 as everywhere
    /// else; Decode() then writes nothing more, and counts no byte after it.
    bool Ended() const { return ended_; }

    /// Returns a decoder of the same encoding that has decoded nothing yet.
    virtual std::unique_ptr<TextDecoder> Fresh() const = 0;

    /// Returns how many bytes were not valid in the encoding and were replaced.
    std::size_t Replaced() const { return replaced_; }

protected:
    TextDecoder() = default;
    TextDecoder(const TextDecoder&) = default;
    TextDecoder& operator=(const TextDecoder&) = default;

    std::size_t replaced_ = 0;
    bool ended_ = false;
};

/// Returns a decoder of the encoding `name` (see IsKnownEncoding()): UTF-8 is checked and
/// passed through, an 8-bit encoding goes through a table of its 256 bytes made once from
/// iconv, and any other through iconv itself. Throws "unknown encoding '%s'" for a name iconv
/// does not know.
std::unique_ptr<TextDecoder> MakeDecoder(const std::string& name);

/// Returns a decoder of the UTF-16 or UTF-32 `form` (either byte order) that a byte-order
/// mark gives: a lone surrogate, a value that is no Unicode scalar value or a partial last
/// unit becomes U+FFFD, and a U+0000 ends the text. It counts nothing as replaced.
std::unique_ptr<TextDecoder> MakeUnicodeDecoder(TextForm form);

} // namespace marlune
