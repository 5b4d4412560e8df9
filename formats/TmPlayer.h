#pragma once

#include <string_view>

namespace marlune {

// TMPlayer, the format of "hh:mm:ss:text" lines, each subtitle lasting to the next: its
// recogniser.

/// Returns whether `line` starts as a TMPlayer line, "h:mm:ss:" or "hh:mm:ss=".
bool IsTmPlayerLine(std::string_view line);

} // namespace marlune
