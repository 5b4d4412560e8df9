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
constexpr int HexDigitValue(char c)
{
    if (IsDigit(c))
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

namespace integer_text {

// Hex texts read as the 32-bit two's complement of their digits, so $FFFFFFFF is -1;
// leading zeros are free, a ninth significant digit is too many.
constexpr std::optional<std::int32_t> ParseHexDigits(std::string_view digits)
{
    if (digits.empty())
        return std::nullopt;
    std::uint32_t value = 0;
    int significant = 0;
    for (const char c : digits) {
        const int d = HexDigitValue(c);
        if (d < 0)
            return std::nullopt;
        if (significant > 0 || d != 0)
            ++significant;
        if (significant > 8)
            return std::nullopt;
        value = (value << 4) | static_cast<std::uint32_t>(d);
    }
    return static_cast<std::int32_t>(value);
}

constexpr std::optional<std::int32_t> ParseDecimalDigits(std::string_view digits, bool negative)
{
    if (digits.empty())
        return std::nullopt;
    const std::int64_t limit = negative ? 2147483648LL : 2147483647LL;
    std::int64_t value = 0;
    for (const char c : digits) {
        if (!IsDigit(c))
            return std::nullopt;
        value = value * 10 + (c - '0');
        if (value > limit)
            return std::nullopt;
    }
    return static_cast<std::int32_t>(negative ? -value : value);
}

} // namespace integer_text

/// Returns the value of `text` when it is an integer text: spaces, then a signed or unsigned
/// decimal number within 32 bits, or a hex number after "$", "x" or "0x" (8 digits at most,
/// read as 32-bit two's complement), and nothing behind it; else nothing.
constexpr std::optional<std::int32_t> ParseIntegerText(std::string_view text)
{
    // Most texts that reach here are short runs of digits: frame numbers, time fields and
    // index numbers. Nine digits cannot leave the range, so they need no checks.
    if (!text.empty() && text.size() <= 9 && IsDigit(text.front())) {
        std::int32_t value = 0;
        for (const char c : text) {
            if (!IsDigit(c))
                return text.size() > 1 && text.front() == '0' && (text[1] == 'x' || text[1] == 'X')
                           ? integer_text::ParseHexDigits(text.substr(2))
                           : std::nullopt;
            value = value * 10 + (c - '0');
        }
        return value;
    }
    // Only the space itself may lead; a tab in front already makes it no number.
    std::size_t i = 0;
    while (i < text.size() && text[i] == ' ')
        ++i;
    const std::string_view rest = text.substr(i);
    if (rest.empty())
        return std::nullopt;
    switch (rest.front()) {
    case '+':
        return integer_text::ParseDecimalDigits(rest.substr(1), false);
    case '-':
        return integer_text::ParseDecimalDigits(rest.substr(1), true);
    case '$':
    case 'x':
    case 'X':
        return integer_text::ParseHexDigits(rest.substr(1));
    case '0':
        if (rest.size() > 1 && (rest[1] == 'x' || rest[1] == 'X'))
            return integer_text::ParseHexDigits(rest.substr(2));
        break;
    default:
        break;
    }
    return integer_text::ParseDecimalDigits(rest, false);
}

} // namespace marlune
