#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

namespace marlune {

/// The digit pairs 00 to 99, for writing numbers two digits at a time.
inline constexpr char kDigitPairs[] = "00010203040506070809"
                                      "10111213141516171819"
                                      "20212223242526272829"
                                      "30313233343536373839"
                                      "40414243444546474849"
                                      "50515253545556575859"
                                      "60616263646566676869"
                                      "70717273747576777879"
                                      "80818283848586878889"
                                      "90919293949596979899";

/// The decimal text of an integer, held without an allocation.
class DecimalDigits
{
public:
    /// Writes the decimal text of `n`.
    explicit DecimalDigits(std::int64_t n);

    /// Returns the text.
    std::string_view View() const { return {digits_ + start_, sizeof digits_ - start_}; }

private:
    char digits_[20];
    std::size_t start_;
};

/// Returns the eight bytes at `p` as a number whose lowest byte is the first, on any machine.
inline std::uint64_t LoadLittle(const char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

/// Returns the eight decimal digits of `n`, below 10^8, as the bytes 0 to 9 of a word whose
/// lowest byte holds the first digit: each step splits every number the word holds in two at
/// once, 10^4, then 10^2, then 10, by multiplying with a reciprocal that is exact below them.
constexpr std::uint64_t EightDigits(std::uint32_t n)
{
    std::uint64_t x = n / 10000 | std::uint64_t{n % 10000} << 32;
    std::uint64_t y = (x * 10486) >> 20 & 0x0000007F0000007F;
    x = y | (x - y * 100) << 16;
    y = (x * 103) >> 10 & 0x000F000F000F000F;
    return y | (x - y * 10) << 8;
}

// Patterns such as "dd:dd:dd", "d" standing for a digit and every other character for
// itself: the one rule of fields of digits, its word-at-a-time form for eight characters and
// its general form for any text side by side (tests/TextTest.cpp runs both on one table).

/// The bytes a word of eight characters must hold to fit a pattern of eight.
struct WordPattern
{
    // The pattern's characters, a digit as "0".
    std::uint64_t expected = 0;
    // 0x7f, 0x76 and 0x80 in each digit's byte, and 0xff in every other one.
    std::uint64_t digits7f = 0;
    std::uint64_t digits76 = 0;
    std::uint64_t digits80 = 0;
    std::uint64_t others = 0;

    constexpr explicit WordPattern(std::string_view pattern)
    {
        for (std::size_t i = 0; i < 8; ++i) {
            const bool digit = pattern[i] == 'd';
            const auto shift = static_cast<unsigned>(8 * i);
            expected |= std::uint64_t{static_cast<std::uint8_t>(digit ? '0' : pattern[i])} << shift;
            (digit ? digits7f : others) |= std::uint64_t{digit ? 0x7fu : 0xffu} << shift;
            if (digit) {
                digits76 |= std::uint64_t{0x76} << shift;
                digits80 |= std::uint64_t{0x80} << shift;
            }
        }
    }

    /// Returns the bits of `x`, a word xor the pattern's characters, that keep it from
    /// fitting: none when every digit is a digit and every other character itself. A digit's
    /// byte is 0 to 9 after the xor: below 10 in its low seven bits, and its top bit clear;
    /// the sums cannot carry from one byte into the next.
    constexpr std::uint64_t Misfit(std::uint64_t x) const
    {
        return ((((x & digits7f) + digits76) | x) & digits80) | (x & others);
    }
};

/// What Fit() returns for a word that does not fit its pattern.
constexpr std::uint64_t kNoFit = ~std::uint64_t{0};

/// Returns `word` xor the pattern's characters when it fits `pattern`, every digit then
/// holding its value; returns kNoFit when a digit is no digit or another character differs.
constexpr std::uint64_t Fit(std::uint64_t word, const WordPattern& pattern)
{
    const std::uint64_t x = word ^ pattern.expected;
    return pattern.Misfit(x) == 0 ? x : kNoFit;
}

/// Returns whether `text` holds `pattern` from `at` on, a character at a time: the general
/// form of WordPattern, for a pattern of any length.
constexpr bool FitsAt(std::string_view text, std::size_t at, std::string_view pattern)
{
    if (text.size() < at || text.size() - at < pattern.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = text[at + i];
        if (pattern[i] == 'd' ? !(c >= '0' && c <= '9') : c != pattern[i])
            return false;
    }
    return true;
}

/// Returns how many digits `text` holds from `at` on, up to the first that is not one.
constexpr std::size_t DigitsAt(std::string_view text, std::size_t at)
{
    std::size_t end = at;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9')
        ++end;
    return end > at ? end - at : 0;
}

/// Eight digits.
inline constexpr WordPattern kEightDigits("dddddddd");

/// The byte-wise xor that makes the characters "0" to "9" the bytes 0 to 9.
inline constexpr std::uint64_t kZeroDigits = kEightDigits.expected;

/// Returns the top bit of every byte of `digits`, characters xor kZeroDigits, that held no
/// digit.
constexpr std::uint64_t NonDigitBytes(std::uint64_t digits)
{
    return kEightDigits.Misfit(digits);
}

/// Returns the number of the digits in the lowest `count` bytes of `digits`, 1 to 7 bytes of
/// 0 to 9, the first digit the lowest byte: the bytes are moved to the top, behind zeros, and
/// pairs, then fours, then the eight joined by multiplying.
constexpr std::uint32_t DigitsValue(std::uint64_t digits, int count)
{
    std::uint64_t x = digits << (8 * (8 - count));
    x = (x * (10 * 256 + 1)) >> 8;
    x = ((x & 0x00FF00FF00FF00FF) * (100 * 65536 + 1)) >> 16;
    return static_cast<std::uint32_t>(((x & 0x0000FFFF0000FFFF) * (10000 * 4294967296 + 1)) >> 32);
}

/// Writes the decimal text of `n` at `out`, which has room for 20 characters, and returns
/// its end.
inline char* PutDecimal(char* out, std::int64_t n)
{
    // A frame or an entry number: below 10^8, all eight digits made at once, then the
    // leading zeros dropped.
    if (n >= 0 && n < 100000000) {
        const std::uint64_t digits = EightDigits(static_cast<std::uint32_t>(n));
        // The leading zeros are the low bytes that are 0; the last digit always stays.
        const int zeros = digits == 0 ? 7 : std::countr_zero(digits) / 8;
        std::uint64_t text = (digits + kZeroDigits) >> (8 * zeros);
        if constexpr (std::endian::native == std::endian::big)
            text = __builtin_bswap64(text);
        std::memcpy(out, &text, sizeof text);
        return out + (8 - zeros);
    }
    const DecimalDigits digits(n);
    const std::string_view text = digits.View();
    for (const char c : text)
        *out++ = c;
    return out;
}

/// Appends the decimal text of `n` to `out`.
void AppendDecimal(std::string& out, std::int64_t n);

/// Returns the decimal text of `n`: no leading zeros, a minus sign only when negative.
std::string DecimalText(std::int64_t n);

/// Returns the decimal text of `n`, with zeros put in front until it is `width` long.
std::string ZeroPad(std::int64_t n, int width);

/// PutZeroPadded() for any number and width.
char* PutZeroPaddedAny(char* out, std::int64_t n, std::size_t width);

/// Writes ZeroPad's text of `n` at `out`, which has room for `width` or 20 characters,
/// whichever is more, and returns its end.
inline char* PutZeroPadded(char* out, std::int64_t n, std::size_t width)
{
    // The fields of a time below 100 hours, eight to a subtitle: compiled into the caller,
    // where the width is known, they come down to a few instructions.
    if (n >= 0 && n < 1000 && (width == 2 || width == 3)) {
        auto value = static_cast<std::uint32_t>(n);
        if (width == 3 || value >= 100) {
            *out++ = static_cast<char>('0' + value / 100);
            value %= 100;
        }
        *out++ = kDigitPairs[static_cast<std::size_t>(value) * 2];
        *out++ = kDigitPairs[static_cast<std::size_t>(value) * 2 + 1];
        return out;
    }
    return PutZeroPaddedAny(out, n, width);
}

} // namespace marlune
