#pragma once

#include <string_view>

namespace marlune {

// MPL2, the Polish format of "[start][end]text" lines, times in tenths of a second: its
// recogniser.

/// Returns whether `line` starts as an MPL2 line, "[start][end]", times in tenths.
bool IsMpl2Line(std::string_view line);

} // namespace marlune
