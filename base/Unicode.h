#pragma once

#include <string>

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

/// Writes the UTF-8 of `c` (one to four bytes) at `out` and returns its end.
char* PutUtf8(char* out, char32_t c);

/// Appends the UTF-8 of `c` to `out`.
void AppendUtf8(std::string& out, char32_t c);

} // namespace marlune
