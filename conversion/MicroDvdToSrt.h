#pragma once

#include "conversion/ConversionContext.h"

#include <cstdint>
#include <string_view>

namespace marlune {

/// Appends the SubRip entry `number` for one MicroDVD line to `output`: nothing for a blank
/// line; throws "'%s' is not a valid integer value" for a frame that does not parse.
void ConvertMicroDvdLine(LineSink& output, std::string_view line, std::int64_t number,
                         Extended frameRate);

/// Converts the MicroDVD file named by the context into a SubRip file beside it, and returns
/// what it did.
ConversionOutcome ConvertMicroDvdToSrt(ConversionContext& ctx);

} // namespace marlune
