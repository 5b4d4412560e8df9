#pragma once

#include <algorithm>
#include <string>
#include <string_view>

namespace marlune {

// Letters in either case, as file names, encoding names, HTML tags and the settings' keys
// compare them: ASCII only, whatever the locale.

/// Returns `c` in small letters when it is an ASCII capital, else `c`.
constexpr char LowerAscii(char c)
{
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

/// Returns `c` in capitals when it is an ASCII small letter, else `c`.
constexpr char UpperAscii(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

/// Returns `text` with every ASCII capital in small letters.
inline std::string LowerAscii(std::string_view text)
{
    std::string lower(text);
    std::transform(lower.begin(), lower.end(), lower.begin(), [](char c) { return LowerAscii(c); });
    return lower;
}

/// Returns whether `a` and `b` are the same text in any case of ASCII letters.
constexpr bool EqualsAnyCase(std::string_view a, std::string_view b)
{
    return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                      [](char x, char y) { return LowerAscii(x) == LowerAscii(y); });
}

/// Returns whether `text` starts with `start` in any case of ASCII letters.
constexpr bool StartsWithAnyCase(std::string_view text, std::string_view start)
{
    return text.size() >= start.size() && EqualsAnyCase(text.substr(0, start.size()), start);
}

} // namespace marlune
