#pragma once

#include "conversion/Trim.h"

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

/// Appends `text` to `out` with each "|", which stands for a line break in a .sub file, as
/// CR LF.
void AppendWithLineBreaks(std::string& out, std::string_view text);

/// Writes `text` at `out` as AppendWithLineBreaks() appends it, where `bar` is the place of
/// the first "|" in it or beyond its end; `out` has room for twice the text. Returns the end.
char* PutWithLineBreaks(char* out, std::string_view text, std::size_t bar);

/// Returns how many characters of `text` are `c`.
std::size_t CountChar(std::string_view text, char c);

} // namespace marlune
