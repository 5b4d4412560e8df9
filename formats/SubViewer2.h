#pragma once

#include <string_view>

namespace marlune {

// SubViewer 2, the format of "hh:mm:ss.cc,hh:mm:ss.cc" time lines after an [INFORMATION]
// header: its recogniser.

/// Returns whether `line` is a SubViewer 2 time line, "hh:mm:ss.cc,hh:mm:ss.cc".
bool IsSubViewer2TimeLine(std::string_view line);

} // namespace marlune
