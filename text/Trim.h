#pragma once

#include <cstddef>
#include <string_view>

namespace marlune {

/// Returns whether `c` is blank: of code 32 or less, as Trim() removes.
constexpr bool IsBlank(char c)
{
    return static_cast<unsigned char>(c) <= 32;
}

/// Returns `text` without the characters of code 32 or less at either end.
inline std::string_view Trim(std::string_view text)
{
    const char* begin = text.data();
    const char* end = begin + text.size();
    while (begin < end && IsBlank(*begin))
        ++begin;
    while (end > begin && IsBlank(end[-1]))
        --end;
    return {begin, static_cast<std::size_t>(end - begin)};
}

} // namespace marlune
