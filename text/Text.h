#pragma once

#include "text/Trim.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace marlune {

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

/// Returns how many characters of `text` are `c`.
std::size_t CountChar(std::string_view text, char c);

} // namespace marlune
