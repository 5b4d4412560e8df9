#pragma once

#include "conversion/ConversionRun.h"

namespace marlune {

/// Converts the SubRip file named by the context into a MicroDVD file beside it, and returns
/// what it did.
ConversionOutcome ConvertSrtToMicroDvd(ConversionContext& ctx);

} // namespace marlune
