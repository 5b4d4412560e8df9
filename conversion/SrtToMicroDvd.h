#pragma once

#include "conversion/ConversionContext.h"

#include <string>
#include <string_view>

namespace marlune {

/// Returns "|" when both the gathered text and `line`, trimmed, are non-empty, else "".
std::string_view TextJoinSeparator(std::string_view gathered, std::string_view line);

/// Appends the MicroDVD line "{start}{end}text" to `output`, unless `text` is blank.
void EmitMicroDvdLine(LineSink& output, std::string_view text, const FramePair& frames);

/// Converts the SubRip file named by the context into a MicroDVD file beside it, and returns
/// what it did.
ConversionOutcome ConvertSrtToMicroDvd(ConversionContext& ctx);

} // namespace marlune
