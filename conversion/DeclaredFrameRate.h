#pragma once

#include "conversion/TextEncoding.h"
#include "conversion/Timecode.h"

#include <optional>
#include <string>

namespace marlune {

/// Returns the frame rate the file at `path` declares in a first line such as "{1}{1}25" or
/// "{0}{0}25" (after any byte-order mark, blanks allowed around the rate), its text read as
/// `reading` says, or nothing when it declares none or cannot be read.
std::optional<Extended> DeclaredFrameRate(const std::string& path, const TextReading& reading = {});

} // namespace marlune
