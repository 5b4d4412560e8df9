#pragma once

namespace marlune {

/// Clears the upper halves of the AVX registers where the processor has them; does nothing
/// on other processors.
void ClearUpperVectorHalves();

} // namespace marlune
