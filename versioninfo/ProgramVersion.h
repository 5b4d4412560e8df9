#pragma once

namespace marlune {

/// Prints "`program` FileVersion" from the running executable's own version block and returns
/// 0, or says on stderr that the block is missing and returns 1.
int PrintProgramVersion(const char* program);

} // namespace marlune
