#pragma once

#include "base/Note.h"
#include "text/TextEncoding.h"
#include "text/TextForm.h"

#include <cstddef>
#include <optional>
#include <string>

namespace marlune {

/// What the user asks of a text's encoding.
struct EncodingChoice
{
    enum class Kind
    {
        /// The bytes are passed through as they are.
        KeepBytes,
        /// The text is decoded into UTF-8 from the encoding it is detected to be in.
        Detect,
        /// The text is decoded into UTF-8 from the encoding `name`.
        Named,
    };

    Kind kind = Kind::KeepBytes;
    std::string name;

    friend bool operator==(const EncodingChoice&, const EncodingChoice&) = default;
};

/// How much of the text detection looks at: this many bytes of its subtitles' lines that
/// hold a byte past ASCII.
inline constexpr std::size_t kDetectionSample = std::size_t{64} << 10;

/// How the file at `path` is to be read under `choice`.
struct ResolvedReading
{
    TextReading reading;
    /// The Unicode form the file's byte-order mark gives, which decides over any choice.
    TextForm mark = TextForm::Bytes;
};

/// Returns how a file whose first bytes are `head` is to be read under `choice`, when those
/// bytes decide it: the bytes kept, an encoding named (a byte-order mark decides over it), a
/// mark's form detected, and the bytes of a binary file kept, for the conversion to report.
/// Nothing when the text itself is to be sampled (see EncodingSample).
std::optional<ResolvedReading> ReadingOfHead(std::string_view head, const EncodingChoice& choice);

/// What detection learns of a text from its lines, taken one after another as their bytes
/// are: kDetectionSample bytes of the subtitles' text that hold a byte past ASCII, time lines
/// and frame numbers left out.
class EncodingSample
{
public:
    /// Takes the next line of the text.
    void Take(std::string_view line);

    /// Returns whether the sample holds all that detection looks at.
    bool Full() const { return text_.size() >= kDetectionSample; }

    /// Returns how the text is read. Valid UTF-8, ASCII included, is UTF-8; otherwise
    /// uchardet is asked about the sample, and the text read in the encoding EncodingToRead()
    /// makes of its answer. Throws "cannot tell which encoding the text is in; please name
    /// it" when uchardet has no answer, or one iconv does not know.
    ResolvedReading Reading() const;

private:
    // The lines taken, each after a line end.
    std::string text_;
    bool utf8_ = true;
};

/// Returns the encoding uchardet names for `sample`, or an empty name when it has none.
std::string DetectedEncoding(std::string_view sample);

/// Returns the encoding to read a text in when uchardet names `detected` for its `sample`
/// (empty when it names none): CP932 for Shift_JIS, and for a sample that reads as Japanese in
/// CP932 (in runs of characters of two bytes) where uchardet names an 8-bit encoding or none;
/// for a Mac encoding the windows-125x one of its letters where that reads every byte of the
/// sample, and for an ISO-8859 one the matching windows-125x one where the sample has bytes
/// from 80 to 9F; any other as it is named.
std::string EncodingToRead(const std::string& detected, std::string_view sample);

/// Returns the name of what the text was read as, its mark's form or its encoding as it is
/// shown ("UTF-16LE", "windows-1250"); empty when its bytes were kept.
std::string ReadingName(const ResolvedReading& resolved);

/// Returns the note of what a file's text was read as, "text read as windows-1250", or
/// nothing when its bytes were kept.
std::optional<Note> ReadAsNote(const ResolvedReading& resolved);

/// Returns what the command line tells of how a file was read, or nothing: ReadAsNote() when
/// the encoding was detected from the text.
std::optional<Note> ReadingNote(const ResolvedReading& resolved);

/// Returns the warning for a named encoding that the file's byte-order mark overrides, or
/// nothing.
std::optional<Note> MarkWarning(const ResolvedReading& resolved);

/// Returns the warning for `replaced` bytes not valid in the encoding read, or nothing for 0.
std::optional<Note> ReplacedWarning(const ResolvedReading& resolved, std::size_t replaced);

} // namespace marlune
