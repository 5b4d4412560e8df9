#include "base/Extended.h"

#include <bit>
#include <limits>

namespace marlune {

namespace wide {

U128 Multiply(std::uint64_t a, std::uint64_t b)
{
    // Four products of 32-bit halves, added with their carries.
    const std::uint64_t aLow = a & 0xFFFFFFFFu;
    const std::uint64_t aHigh = a >> 32;
    const std::uint64_t bLow = b & 0xFFFFFFFFu;
    const std::uint64_t bHigh = b >> 32;
    const std::uint64_t lowLow = aLow * bLow;
    const std::uint64_t lowHigh = aLow * bHigh;
    const std::uint64_t highLow = aHigh * bLow;
    const std::uint64_t highHigh = aHigh * bHigh;
    const std::uint64_t middle = (lowLow >> 32) + (lowHigh & 0xFFFFFFFFu) + (highLow & 0xFFFFFFFFu);
    return {highHigh + (lowHigh >> 32) + (highLow >> 32) + (middle >> 32),
            (middle << 32) | (lowLow & 0xFFFFFFFFu)};
}

std::uint64_t Divide(U128 n, std::uint64_t d, std::uint64_t& remainder)
{
    // Long division in base 2^32 with the divisor's top bit set (Knuth's algorithm D for a
    // two-digit divisor): each 32-bit digit of the quotient is estimated from the top digits
    // and corrected at most twice.
    constexpr std::uint64_t kBase = std::uint64_t{1} << 32;
    const int shift = std::countl_zero(d);
    d <<= shift;
    const std::uint64_t high = shift == 0 ? n.high : (n.high << shift) | (n.low >> (64 - shift));
    const std::uint64_t low = n.low << shift;
    const std::uint64_t dHigh = d >> 32;
    const std::uint64_t dLow = d & 0xFFFFFFFFu;

    const auto digit = [&](std::uint64_t top, std::uint64_t next, std::uint64_t& rest) {
        std::uint64_t q = top / dHigh;
        std::uint64_t r = top - q * dHigh;
        while (q >= kBase || q * dLow > ((r << 32) | next)) {
            --q;
            r += dHigh;
            if (r >= kBase)
                break;
        }
        rest = ((top << 32) | next) - q * d;
        return q;
    };
    std::uint64_t rest = 0;
    const std::uint64_t q1 = digit(high, low >> 32, rest);
    const std::uint64_t q0 = digit(rest, low & 0xFFFFFFFFu, rest);
    remainder = rest >> shift;
    return (q1 << 32) | q0;
}

} // namespace wide

namespace {

using wide::U128;

/// Returns `n` / `d` and sets `remainder`; `n.high` is below `d`, whose top bit is set.
std::uint64_t Quotient(U128 n, std::uint64_t d, std::uint64_t& remainder)
{
#if defined(__SIZEOF_INT128__) && !defined(MARLUNE_NO_INT128)
    // A GNU extension, which -Wpedantic would otherwise refuse.
    __extension__ typedef unsigned __int128 Native;
    const Native numerator = static_cast<Native>(n.high) << 64 | n.low;
    const auto quotient = static_cast<std::uint64_t>(numerator / d);
    remainder = n.low - quotient * d;
    return quotient;
#else
    return wide::Divide(n, d, remainder);
#endif
}

/// Returns `x` shifted right by `n`, any bit shifted out kept as the lowest bit (the sticky
/// bit), so that rounding still sees that something lay below.
U128 ShiftRightSticky(U128 x, std::int64_t n)
{
    if (n == 0)
        return x;
    if (n >= 128)
        return {0, (x.high | x.low) != 0 ? 1u : 0u};
    std::uint64_t lost = 0;
    U128 shifted;
    if (n >= 64) {
        lost = x.low | (n == 64 ? 0 : x.high << (128 - n));
        shifted = {0, x.high >> (n - 64)};
    } else {
        lost = x.low << (64 - n);
        shifted = {x.high >> n, (x.low >> n) | (x.high << (64 - n))};
    }
    shifted.low |= lost != 0 ? 1u : 0u;
    return shifted;
}

} // namespace

namespace extended {

Extended SubtractApart(bool negative, Extended x, Extended y)
{
    const std::int64_t distance = std::int64_t{x.Exponent()} - y.Exponent();
    // Below a quarter unit of x's last place, y cannot move x even where x is a power of two
    // and the places below it lie twice as close.
    if (distance >= 66)
        return Extended::FromParts(negative, x.Exponent(), x.Significand());
    // Both significands sit 62 bits up in 128, which keeps every bit of y that matters for
    // rounding. Where bits of y are lost (from 63 places apart) the difference loses at most
    // one place at the top; closer, it may lose many, but is then exact.
    const U128 larger{x.Significand() >> 2, x.Significand() << 62};
    const U128 smaller = ShiftRightSticky({y.Significand() >> 2, y.Significand() << 62}, distance);
    U128 difference{larger.high - smaller.high - (larger.low < smaller.low ? 1 : 0),
                    larger.low - smaller.low};
    if (difference.high == 0 && difference.low == 0)
        return Extended();
    const int leading = difference.high != 0 ? 127 - std::countl_zero(difference.high)
                                             : 63 - std::countl_zero(difference.low);
    const int shift = 127 - leading;
    if (shift >= 64)
        difference = {difference.low << (shift - 64), 0};
    else if (shift > 0)
        difference = {(difference.high << shift) | (difference.low >> (64 - shift)),
                      difference.low << shift};
    return Rounded(negative, std::int64_t{x.Exponent()} + leading - 125, difference.high,
                   difference.low);
}

std::optional<std::int64_t> RoundOutside(Extended x)
{
    if (x.Exponent() < 0)
        return x.Exponent() == -1 && x.Significand() > kTop ? (x.Negative() ? -1 : 1) : 0;
    // Only -2^63 itself is in range.
    const bool lowest =
        x.Negative() && (x.Exponent() == 63 ? x.Significand() == kTop : x.Exponent() == 62);
    if (lowest)
        return std::numeric_limits<std::int64_t>::min();
    return std::nullopt;
}

} // namespace extended

Extended operator/(Extended a, Extended b)
{
    return extended::DivideWith(a, b, Quotient);
}

ExtendedDivisor::ExtendedDivisor(Extended divisor) : divisor_(divisor)
{
    // The top bit of a significand is set, so ~d < d and the quotient fits.
    const std::uint64_t d = divisor.Significand();
    if (d == 0)
        return;
    std::uint64_t remainder = 0;
    reciprocal_ = Quotient({~d, ~std::uint64_t{0}}, d, remainder);
}

} // namespace marlune
