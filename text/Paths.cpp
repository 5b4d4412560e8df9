#include "text/Paths.h"

#include "base/AsciiCase.h"

#include <algorithm>

namespace marlune {

namespace {

// The folder and drive separators, and the dot that starts an extension. "/" separates
// folders on this system; a name like films.old/movie has no extension. In UTF-8 no byte of
// a multi-byte character can be mistaken for one of these.
std::size_t LastDelimiter(std::string_view path)
{
    return path.find_last_of("./\\:");
}

} // namespace

std::string_view ExtensionOf(std::string_view path)
{
    const std::size_t at = LastDelimiter(path);
    if (at == std::string_view::npos || path[at] != '.')
        return {};
    return path.substr(at);
}

std::string ReplaceExtension(std::string_view path, std::string_view ext)
{
    const std::size_t at = LastDelimiter(path);
    std::string result(at != std::string_view::npos && path[at] == '.' ? path.substr(0, at) : path);
    result.append(ext);
    return result;
}

bool HasSrtExtension(std::string_view path)
{
    return EqualsAnyCase(ExtensionOf(path), ".srt");
}

} // namespace marlune
