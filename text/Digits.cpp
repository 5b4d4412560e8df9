/*
 * Builds the decimal text of a 64-bit integer from its last digit backwards, so its length need
 * not be known first. AppendDecimal() and DecimalText() copy it out as it is, PutZeroPaddedAny()
 * behind zeros.
 */
#include "text/Digits.h"

#include <algorithm>

namespace marlune {

// start_ falls from the array's end; the lowest value, 19 digits and a sign, fills all 20 bytes.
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
    // 12345 gives 45, then 23, and leaves 1 for the step below.
    while (small >= 100) {
        const auto pair = static_cast<std::size_t>(small % 100) * 2;
        small /= 100;
        digits_[--start_] = kDigitPairs[pair + 1];
        digits_[--start_] = kDigitPairs[pair];
    }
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

std::string ZeroPad(std::int64_t n, int width)
{
    const std::size_t wanted = width > 0 ? static_cast<std::size_t>(width) : 0;
    // PutZeroPadded() needs room for 20 characters even when the width is less; the unused rest is
    // cut off below.
    std::string text(std::max<std::size_t>(wanted, 20), '\0');
    text.resize(static_cast<std::size_t>(PutZeroPadded(text.data(), n, wanted) - text.data()));
    return text;
}

char* PutZeroPaddedAny(char* out, std::int64_t n, std::size_t width)
{
    const DecimalDigits digits(n);
    const std::string_view text = digits.View();
    // The sign counts towards the width and stands after the zeros: -5 at width 4 gives 00-5.
    for (std::size_t length = text.size(); length < width; ++length)
        *out++ = '0';
    return std::copy(text.begin(), text.end(), out);
}

} // namespace marlune
