#pragma once

#include "conversion/Digits.h"
#include "conversion/Timecode.h"

#include <bit>
#include <cstdint>
#include <string_view>

namespace marlune {

// The lines of a MicroDVD file, "{start}{end}text": how one is read, the general rule and its
// quick form side by side, and how its head is laid out.

/// A MicroDVD line's frames and its text.
struct MicroDvdLine
{
    FramePair frames;
    std::string_view text;
};

/// Reads a frame of one to nine digits from `at` up to the brace that closes it, moving `at`
/// onto that brace; returns false for anything else.
[[gnu::always_inline]] inline bool ReadPlainFrame(const char*& at, const char* end,
                                                  std::int32_t& frame)
{
    // Up to seven digits with the brace in the eight bytes from `at`, as nearly every frame
    // is, are read as one word.
    if (end - at >= 8) {
        const std::uint64_t x = LoadLittle(at) ^ kZeroDigits;
        const std::uint64_t others = NonDigitBytes(x);
        if (others != 0) {
            const int count = std::countr_zero(others) / 8;
            if (count == 0 || at[count] != '}')
                return false;
            frame = static_cast<std::int32_t>(DigitsValue(x, count));
            at += count;
            return true;
        }
    }
    const char* const first = at;
    // Nine digits at most, which no 32-bit value overflows; a tenth is left to the general
    // reading.
    const char* const limit = end - at > 9 ? at + 9 : end;
    std::int32_t value = 0;
    for (; at < limit; ++at) {
        const auto digit = static_cast<unsigned char>(*at - '0');
        if (digit > 9)
            break;
        value = value * 10 + digit;
    }
    if (at == first || at == end || *at != '}')
        return false;
    frame = value;
    return true;
}

/// Reads the head "{start}{end}" of the line at `line`, which goes on up to `end` at least,
/// when both frames are plain, as nearly every line writes them: sets `frames` and returns
/// where the text starts. Returns nullptr for any other line, which ReadMicroDvdLine() reads
/// the same. The quick form of that reading.
[[gnu::always_inline]] inline const char* ReadPlainHead(const char* line, const char* end,
                                                        FramePair& frames)
{
    const char* at = line + 1;
    if (end - line < 6 || !ReadPlainFrame(at, end, frames.start) || end - at < 2 || at[1] != '{')
        return nullptr;
    at += 2;
    if (!ReadPlainFrame(at, end, frames.end))
        return nullptr;
    return at + 1;
}

/// Returns the frames and text of `line`, its pieces found by position alone: the first
/// character is never looked at, and whatever follows the end frame's brace, further style
/// codes included, is text. Throws "'%s' is not a valid integer value" for a frame that is
/// no integer text.
MicroDvdLine ReadMicroDvdLine(std::string_view line);

/// Returns whether ReadMicroDvdLine() reads `line` without failing, and so whether it is a
/// MicroDVD line.
bool IsMicroDvdLine(std::string_view line);

/// Returns whether `line` has the shape of a MicroDVD line, "{start}{end}", whether or not
/// its frames read as numbers: a line ReadMicroDvdLine() splits into its pieces.
inline bool HasMicroDvdShape(std::string_view line)
{
    return line.starts_with('{') && line.find("}{") != std::string_view::npos;
}

/// The most characters PutMicroDvdHead() writes: two frames of at most 11 characters each,
/// and four braces.
inline constexpr std::size_t kMicroDvdHeadRoom = 26;

/// Writes the head "{start}{end}" of `frames` at `out`, which has room for kMicroDvdHeadRoom
/// characters; returns its end.
inline char* PutMicroDvdHead(char* out, const FramePair& frames)
{
    *out++ = '{';
    out = PutDecimal(out, frames.start);
    *out++ = '}';
    *out++ = '{';
    out = PutDecimal(out, frames.end);
    *out++ = '}';
    return out;
}

} // namespace marlune
