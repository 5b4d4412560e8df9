/*
 * Turns text into numbers and numbers into decimal text, cuts strings by 1-based positions, writes
 * "|" as CR LF and works on file extensions. No state is kept between calls. Decimal text is built
 * in DecimalDigits, save for the small values that the header's inline functions write themselves.
 * Both extension functions rest on one backward search for a delimiter. Returned views point into
 * the caller's text and must not outlive it.
 */
#include "conversion/Text.h"

#include "base/IntegerText.h"
#include "conversion/ConversionError.h"

#include <algorithm>
#include <cstring>
#include <utility>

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

// A text that spells the fallback itself gives the same result as one that is no number, so the
// caller must pick a fallback it can afford to confuse.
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
    // Without this test an empty needle would be found at offset 0 and reported as position 1.
    if (needle.empty() || text.empty())
        return 0;
    const std::size_t at = text.find(needle);
    return at == std::string_view::npos ? 0 : at + 1;
}

// A start below 1 is moved to 1 without shortening the count: "abc" from -1 for 2 gives "ab".
std::string_view Substring(std::string_view text, std::int64_t start, std::int64_t count)
{
    const std::int64_t size = static_cast<std::int64_t>(text.size());
    start = std::max<std::int64_t>(start, 1);
    if (start > size || count < 1)
        return {};
    // Limits the count to what is left, without adding start and count, which could overflow. With
    // six characters, start 5 and count 10, 6 - 5 + 1 leaves 2.
    count = std::min(count, size - start + 1);
    return text.substr(static_cast<std::size_t>(start - 1), static_cast<std::size_t>(count));
}

// Fills the array from its end backwards, as division yields the lowest digits first; start_ ends
// at the first character. The longest text, that of the lowest value, takes 19 digits and a sign,
// exactly the 20 characters there are. For 12345 the pairs "45" and "23" are stored, then the
// single "1".
DecimalDigits::DecimalDigits(std::int64_t n) : start_(sizeof digits_)
{
    // Counted as unsigned, so that the lowest value has a magnitude too.
    std::uint64_t magnitude =
        n < 0 ? 0 - static_cast<std::uint64_t>(n) : static_cast<std::uint64_t>(n);
    // Two digits at a time: a frame number has five or six.
    while (magnitude > 0xFFFFFFFF) {
        const auto pair = static_cast<std::size_t>(magnitude % 100) * 2;
        magnitude /= 100;
        digits_[--start_] = kDigitPairs[pair + 1];
        digits_[--start_] = kDigitPairs[pair];
    }
    // The rest in 32 bits, where dividing by 100 is cheaper.
    auto small = static_cast<std::uint32_t>(magnitude);
    while (small >= 100) {
        const auto pair = static_cast<std::size_t>(small % 100) * 2;
        small /= 100;
        digits_[--start_] = kDigitPairs[pair + 1];
        digits_[--start_] = kDigitPairs[pair];
    }
    // Below 100 now, and 0 only when n is 0. A single digit is written alone, so that 7 does not
    // become "07" and 0 still gives "0".
    magnitude = small;
    if (magnitude >= 10) {
        const auto pair = static_cast<std::size_t>(magnitude) * 2;
        digits_[--start_] = kDigitPairs[pair + 1];
        digits_[--start_] = kDigitPairs[pair];
    } else {
        digits_[--start_] = static_cast<char>('0' + magnitude);
    }
    if (n < 0)
        digits_[--start_] = '-';
}

void AppendDecimal(std::string& out, std::int64_t n)
{
    out.append(DecimalDigits(n).View());
}

std::string DecimalText(std::int64_t n)
{
    return std::string(DecimalDigits(n).View());
}

// The width is a minimum: longer numbers are not cut, and a negative width counts as 0. The string
// starts with the 20 characters PutZeroPadded() may need, then shrinks to the end it returns.
std::string ZeroPad(std::int64_t n, int width)
{
    const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    std::string text(std::max<std::size_t>(wanted, 20), '\0');
    text.resize(static_cast<std::size_t>(PutZeroPadded(text.data(), n, wanted) - text.data()));
    return text;
}

char* PutZeroPaddedAny(char* out, std::int64_t n, std::size_t width)
{
    const DecimalDigits digits(n);
    const std::string_view text = digits.View();
    // The zeros go before the whole text, sign included: -5 at width 4 gives "00-5".
    for (std::size_t length = text.size(); length < width; ++length)
        *out++ = '0';
    return std::copy(text.begin(), text.end(), out);
}

char* PutWithLineBreaks(char* out, std::string_view text, std::size_t bar)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    // The caller's `bar` spares the first search. It must be the first "|", since any before it
    // would be copied unchanged.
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
        // After a closing "|" nothing is left to search, so the last piece is empty: "a|b|" ends
        // with CR LF.
        stop = static_cast<const char*>(std::memchr(at, '|', static_cast<std::size_t>(end - at)));
        if (stop == nullptr)
            stop = end;
    }
}

// `text` must not lie within `out`, whose buffer may move as it grows.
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

std::string_view ExtensionOf(std::string_view path)
{
    const std::size_t at = LastDelimiter(path);
    if (at == std::string_view::npos || path[at] != '.')
        return {};
    return path.substr(at);
}

// `ext` brings its own dot: "film.en.srt" with ".sub" gives "film.en.sub".
std::string ReplaceExtension(std::string_view path, std::string_view ext)
{
    const std::size_t at = LastDelimiter(path);
    std::string result(at != std::string_view::npos && path[at] == '.' ? path.substr(0, at) : path);
    result.append(ext);
    return result;
}

bool HasSrtExtension(std::string_view path)
{
    const std::string_view ext = ExtensionOf(path);
    constexpr std::string_view kSrt = ".srt";
    // Given both ends, std::equal also compares lengths, so an empty extension or ".srtx" fails.
    // Only the path's letters are lowered, so kSrt must stay in lower case.
    return std::equal(ext.begin(), ext.end(), kSrt.begin(), kSrt.end(), [](char a, char b) {
        return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
}

} // namespace marlune
