#pragma once

#include "conversion/ConversionRun.h"

#include <string_view>

namespace marlune {

/// Returns whether `line` holds exactly two ":", one "[" and one "]", wherever they stand.
bool IsBracketedTimeLine(std::string_view line);

/// Converts the bracketed-time subtitle file named by the context into a SubRip file beside
/// it, and returns what it did.
ConversionOutcome ConvertBracketedToSrt(ConversionContext& ctx);

} // namespace marlune
