#pragma once

#include "base/IntegerText.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlune {

/// Returns whether `c` is blank: of code 32 or less, as Trim() removes.
constexpr bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

/// Returns `text` without the characters of code 32 or less at either end.
std::string_view Trim(std::string_view text);

/// Returns the value of `text` when it is an integer text, else `fallback`.
std::int32_t IntOrDefault(std::string_view text, std::int32_t fallback);

/// Returns the value of `text`; throws "'%s' is not a valid integer value" when it is no integer
/// text.
std::int32_t IntOrFail(std::string_view text);

/// Returns the 1-based position of the first `needle` in `text`, or 0 when absent or either is
/// empty.
std::size_t Position(std::string_view needle, std::string_view text);

/// Returns at most `count` characters of `text` from the 1-based position `start` on.
std::string_view Substring(std::string_view text, std::int64_t start, std::int64_t count);

/// The decimal text of an integer, held without an allocation.
class DecimalDigits
{
public:
    /// Writes the decimal text of `n`.
    explicit DecimalDigits(std::int64_t n);

    /// Returns the text.
    std::string_view View() const { return {digits_ + start_, sizeof digits_ - start_}; }

private:
    char digits_[20];
    std::size_t start_;
};

/// Appends the decimal text of `n` to `out`.
void AppendDecimal(std::string& out, std::int64_t n);

/// Returns the decimal text of `n`: no leading zeros, a minus sign only when negative.
std::string DecimalText(std::int64_t n);

/// Returns the decimal text of `n`, with zeros put in front until it is `width` long.
std::string ZeroPad(std::int64_t n, int width);

/// PutZeroPadded() for any number and width.
char* PutZeroPaddedAny(char* out, std::int64_t n, std::size_t width);

/// Writes ZeroPad's text of `n` at `out`, which has room for `width` or 20 characters,
/// whichever is more, and returns its end.
inline char* PutZeroPadded(char* out, std::int64_t n, std::size_t width)
{
    // The fields of a time below 100 hours, eight to a subtitle: compiled into the caller,
    // where the width is known, they come down to a few instructions.
    if (n >= 0 && n < 1000 && (width == 2 || width == 3)) {
        if (width == 3 || n >= 100)
            *out++ = static_cast<char>('0' + n / 100);
        *out++ = static_cast<char>('0' + n / 10 % 10);
        *out++ = static_cast<char>('0' + n % 10);
        return out;
    }
    return PutZeroPaddedAny(out, n, width);
}

/// Appends `text` to `out` with each "|", which stands for a line break in a .sub file, as
/// CR LF.
void AppendWithLineBreaks(std::string& out, std::string_view text);

/// Returns how many characters of `text` are `c`.
std::size_t CountChar(std::string_view text, char c);

/// Returns the extension of `path`, from its last dot on, or empty when a folder or drive
/// separator stands after the last dot.
std::string_view ExtensionOf(std::string_view path);

/// Returns `path` with its extension replaced by `ext`, or with `ext` added when it has none.
std::string ReplaceExtension(std::string_view path, std::string_view ext);

/// Returns whether the extension of `path` is ".srt" in any case of letters.
bool HasSrtExtension(std::string_view path);

} // namespace marlune
