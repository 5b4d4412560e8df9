#pragma once

#include <string>
#include <string_view>

namespace marlune {

/// Returns the extension of `path`, from its last dot on, or empty when a folder or drive
/// separator stands after the last dot.
std::string_view ExtensionOf(std::string_view path);

/// Returns `path` with its extension replaced by `ext`, or with `ext` added when it has none.
std::string ReplaceExtension(std::string_view path, std::string_view ext);

/// Returns whether the extension of `path` is ".srt" in any case of letters.
bool HasSrtExtension(std::string_view path);

} // namespace marlune
