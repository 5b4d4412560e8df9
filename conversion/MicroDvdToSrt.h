#pragma once

#include "conversion/ConversionRun.h"

#include <cstdint>
#include <string_view>

namespace marlune {

/// Converts the MicroDVD file named by the context into a SubRip file beside it, and returns
/// what it did.
ConversionOutcome ConvertMicroDvdToSrt(ConversionContext& ctx);

} // namespace marlune
