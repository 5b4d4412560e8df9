/*
 * Reads integers from text, finds and cuts by 1-based positions, and turns each "|" into CR LF.
 * The functions share no state, and the views they return point into the caller's text. Both
 * line-break writers split at the bars with memchr, one filling a buffer the caller has sized, the
 * other growing a string.
 */
#include "conversion/Text.h"

#include "base/IntegerText.h"
#include "conversion/ConversionError.h"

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
    // Without this test, find() would report an empty needle at offset 0, which becomes position
    // 1.
    if (needle.empty() || text.empty())
        return 0;
    const std::size_t at = text.find(needle);
    return at == std::string_view::npos ? 0 : at + 1;
}

std::string_view Substring(std::string_view text, std::int64_t start, std::int64_t count)
{
    const std::int64_t size = static_cast<std::int64_t>(text.size());
    start = std::max<std::int64_t>(start, 1);
    if (start > size || count < 1)
        return {};
    // Clamping against what is left keeps start + count from being computed, so a huge count
    // cannot overflow: "abcde" from 4 with count 10 gives min(10, 2), "de".
    count = std::min(count, size - start + 1);
    return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

char* PutWithLineBreaks(char* out, std::string_view text, std::size_t bar)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    const char* stop = bar < text.size() ? at + bar : end;
    for (;;) {
        // An empty piece may have no bytes at all to point to.
        if (stop != at)
            std::memcpy(out, at, static_cast<std::size_t>(stop - at));
        out += stop - at;
        if (stop == end)
            return out;
        *out++ = '\r';
        *out++ = '\n';
        at = stop + 1;
        // After a bar in last place the search covers zero bytes and gives null, so one more,
        // empty piece ends the loop: "a|" becomes "a" and CR LF.
        stop = static_cast<const char*>(std::memchr(at, '|', static_cast<std::size_t>(end - at)));
        if (stop == nullptr)
            stop = end;
    }
}

void AppendWithLineBreaks(std::string& out, std::string_view text)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    for (;;) {
        const auto* bar =
            static_cast<const char*>(std::memchr(at, '|', static_cast<std::size_t>(end - at)));
        out.append(at, static_cast<std::size_t>((bar != nullptr ? bar : end) - at));
        if (bar == nullptr)
            return;
        out.append("\r\n", 2);
        at = bar + 1;
    }
}

std::size_t CountChar(std::string_view text, char c)
{
    return static_cast<std::size_t>(std::count(text.begin(), text.end(), c));
}

} // namespace marlune
