/*
 * Parses integers from text and finds, cuts or counts characters, keeping no state between calls;
 * positions are 1-based, which leaves 0 to mean "not found".
 */
#include "text/Text.h"

#include "base/ConversionError.h"
#include "base/IntegerText.h"

#include <algorithm>
#include <cstring>

namespace marlune {

std::int32_t IntOrDefault(std::string_view text, std::int32_t fallback)
{
    return ParseIntegerText(text).value_or(fallback);
}

std::int32_t IntOrFail(std::string_view text)
{
    if (const auto value = ParseIntegerText(text))
        return *value;
    std::string message = "'";
    message.append(text);
    message.append("' is not a valid integer value");
    throw ConversionError(message);
}

std::size_t Position(std::string_view needle, std::string_view text)
{
    // Without this test, find() would match an empty needle at offset 0 and give 1.
    if (needle.empty() || text.empty())
        return 0;
    const std::size_t at = text.find(needle);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view Substring(std::string_view text, std::int64_t start, std::int64_t count)
{
    const std::int64_t size = static_cast<std::int64_t>(text.size());
    // A start below 1 does not shorten the count: "abcd" from -1 for 2 gives "ab".
    start = std::max<std::int64_t>(start, 1);
    if (start > size || count < 1)
        return {};
    // Comparing with what is left avoids start + count, which a huge count would overflow.
    count = std::min(count, size - start + 1);
    return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

std::size_t CountChar(std::string_view text, char c)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

} // namespace marlune
