#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace marlune {

/// Returns whether `c` is a decimal digit.
constexpr bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

/// Returns the value of the hex digit `c` (0-9, a-f, A-F), or -1 for any other character.
int HexDigitValue(char c);

/// Returns the value of `text` when it is an integer text: spaces, then a signed or unsigned
/// decimal number within 32 bits, or a hex number after "$", "x" or "0x" (8 digits at most,
/// read as 32-bit two's complement), and nothing behind it; else nothing.
std::optional<std::int32_t> ParseIntegerText(std::string_view text);

} // namespace marlune
