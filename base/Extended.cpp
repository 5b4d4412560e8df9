#include "base/Extended.h"

#include <algorithm>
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
    const std::uint64_t high =
        shift == 0 ? n.high : (n.high << shift) | (n.low >> (64 - shift));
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

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

#if defined(__SIZEOF_INT128__)
// A GNU extension, which -Wpedantic would otherwise refuse.
__extension__ typedef unsigned __int128 Native;

U128 Product(std::uint64_t a, std::uint64_t b)
{
    const Native p = static_cast<Native>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
}

std::uint64_t Quotient(U128 n, std::uint64_t d, std::uint64_t& remainder)
{
    const Native numerator = static_cast<Native>(n.high) << 64 | n.low;
    const auto q = static_cast<std::uint64_t>(numerator / d);
    remainder = n.low - q * d;
    return q;
}
#else
U128 Product(std::uint64_t a, std::uint64_t b)
{
    return wide::Multiply(a, b);
}

std::uint64_t Quotient(U128 n, std::uint64_t d, std::uint64_t& remainder)
{
    return wide::Divide(n, d, remainder);
}
#endif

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

/// Returns the number whose significand is `high` followed by the fraction `rest` (its top
/// bit the half), rounded to nearest with ties to even.
Extended Rounded(bool negative, std::int64_t exponent, std::uint64_t high, std::uint64_t rest)
{
    if (rest > kTop || (rest == kTop && (high & 1) != 0)) {
        if (++high == 0) {
            high = kTop;
            ++exponent;
        }
    }
    return Extended::FromParts(negative, static_cast<std::int32_t>(exponent), high);
}

/// Returns whether |a| < |b|, both non-zero.
bool SmallerMagnitude(Extended a, Extended b)
{
    return a.Exponent() != b.Exponent() ? a.Exponent() < b.Exponent()
                                         : a.Significand() < b.Significand();
}

/// Returns |x| + |y| with the sign of `negative`; |x| >= |y|, both non-zero.
Extended AddMagnitudes(bool negative, Extended x, Extended y)
{
    const std::int64_t distance = std::int64_t{x.Exponent()} - y.Exponent();
    // Below a half unit of x's last place: x it stays.
    if (distance >= 65)
        return Extended::FromParts(negative, x.Exponent(), x.Significand());
    // y's bits that line up with x's significand, and those below it, top-aligned; at these
    // distances none is lost.
    const std::uint64_t high = distance == 64 ? 0 : y.Significand() >> distance;
    const std::uint64_t below = distance == 0 ? 0 : y.Significand() << (64 - distance);
    const std::uint64_t sum = x.Significand() + high;
    if (sum >= x.Significand())
        return Rounded(negative, x.Exponent(), sum, below);
    // The sum carried into a 65th bit: one place right, the bit shifted out kept as sticky.
    return Rounded(negative, std::int64_t{x.Exponent()} + 1, (sum >> 1) | kTop,
                   (sum << 63) | (below >> 1) | (below & 1));
}

/// Returns |x| - |y| with the sign of `negative`; |x| > |y|, both non-zero.
Extended SubtractMagnitudes(bool negative, Extended x, Extended y)
{
    const std::int64_t distance = std::int64_t{x.Exponent()} - y.Exponent();
    if (distance == 0) {
        // Both in the same binade: the difference is exact.
        const std::uint64_t difference = x.Significand() - y.Significand();
        const int shift = std::countl_zero(difference);
        return Extended::FromParts(negative, x.Exponent() - shift, difference << shift);
    }
    // Below a quarter unit of x's last place, y cannot move x even where x is a power of two
    // and the places below it lie twice as close.
    if (distance >= 66)
        return Extended::FromParts(negative, x.Exponent(), x.Significand());
    // Both significands sit 62 bits up in 128, which keeps every bit of y that matters for
    // rounding. Where bits of y are lost (from 63 places apart) the difference loses at most
    // one place at the top; closer, it may lose many, but is then exact.
    const U128 larger{x.Significand() >> 2, x.Significand() << 62};
    const U128 smaller =
        ShiftRightSticky({y.Significand() >> 2, y.Significand() << 62}, distance);
    U128 difference{larger.high - smaller.high - (larger.low < smaller.low ? 1 : 0),
                    larger.low - smaller.low};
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

} // namespace

Extended operator+(Extended a, Extended b)
{
    if (a.IsZero() && b.IsZero())
        return Extended::FromParts(a.Negative() && b.Negative(), 0, 0);
    if (a.IsZero())
        return b;
    if (b.IsZero())
        return a;
    if (SmallerMagnitude(a, b))
        std::swap(a, b);
    if (a.Negative() == b.Negative())
        return AddMagnitudes(a.Negative(), a, b);
    if (a.Exponent() == b.Exponent() && a.Significand() == b.Significand())
        return Extended();
    return SubtractMagnitudes(a.Negative(), a, b);
}

Extended operator-(Extended a, Extended b)
{
    return a + -b;
}

Extended operator*(Extended a, Extended b)
{
    const bool negative = a.Negative() != b.Negative();
    if (a.IsZero() || b.IsZero())
        return Extended::FromParts(negative, 0, 0);
    U128 product = Product(a.Significand(), b.Significand());
    std::int64_t exponent = std::int64_t{a.Exponent()} + b.Exponent();
    // Two significands in [1, 2) give a product in [1, 4).
    if ((product.high & kTop) != 0)
        ++exponent;
    else
        product = {(product.high << 1) | (product.low >> 63), product.low << 1};
    return Rounded(negative, exponent, product.high, product.low);
}

Extended operator/(Extended a, Extended b)
{
    const bool negative = a.Negative() != b.Negative();
    if (a.IsZero())
        return Extended::FromParts(negative, 0, 0);
    // The numerator is placed so that the quotient has exactly 64 bits, its top one set.
    std::int64_t exponent = std::int64_t{a.Exponent()} - b.Exponent();
    U128 numerator{a.Significand(), 0};
    if (a.Significand() >= b.Significand())
        numerator = {a.Significand() >> 1, a.Significand() << 63};
    else
        --exponent;
    const std::uint64_t divisor = b.Significand();
    std::uint64_t remainder = 0;
    const std::uint64_t quotient = Quotient(numerator, divisor, remainder);
    // What the remainder says of the fraction below the quotient: nothing, less than a half,
    // a half or more.
    std::uint64_t rest = 0;
    if (remainder != 0) {
        const std::uint64_t other = divisor - remainder;
        rest = remainder < other ? 1 : remainder == other ? kTop : kTop + 1;
    }
    return Rounded(negative, exponent, quotient, rest);
}

Extended Trunc(Extended x)
{
    if (x.IsZero() || x.Exponent() >= 63)
        return x;
    if (x.Exponent() < 0)
        return Extended::FromParts(x.Negative(), 0, 0);
    const std::uint64_t kept = ~std::uint64_t{0} << (63 - x.Exponent());
    return Extended::FromParts(x.Negative(), x.Exponent(), x.Significand() & kept);
}

std::optional<std::int64_t> RoundToInteger(Extended x)
{
    if (x.IsZero() || x.Exponent() < -1)
        return 0;
    if (x.Exponent() >= 63) {
        // Only -2^63 itself is in range.
        if (x.Negative() && x.Exponent() == 63 && x.Significand() == kTop)
            return std::numeric_limits<std::int64_t>::min();
        return std::nullopt;
    }
    const int fractionBits = 63 - x.Exponent();
    std::uint64_t whole = fractionBits == 64 ? 0 : x.Significand() >> fractionBits;
    const std::uint64_t fraction = x.Significand() << (64 - fractionBits);
    if (fraction > kTop || (fraction == kTop && (whole & 1) != 0))
        ++whole;
    if (whole >= kTop) {
        if (x.Negative() && whole == kTop)
            return std::numeric_limits<std::int64_t>::min();
        return std::nullopt;
    }
    const auto magnitude = static_cast<std::int64_t>(whole);
    return x.Negative() ? -magnitude : magnitude;
}

} // namespace marlune
