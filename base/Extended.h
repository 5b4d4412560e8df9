#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace marlune {

/// A binary floating-point number with a 64-bit significand, the x87's double-extended
/// precision, computed in software so that every machine gives the same bits. Each operation
/// rounds its exact result once, to nearest with ties to even.
///
/// The value is (-1)^sign × significand × 2^(exponent - 63), the significand's top bit set,
/// or zero (a significand of 0, with its sign). The exponent is not bounded as the x87's is;
/// the times and rates of subtitles stay many powers of two inside that range, where both
/// agree bit for bit.
class Extended
{
public:
    /// Zero.
    constexpr Extended() = default;

    /// The integer `value`, which every 64-bit integer is exactly.
    // cppcheck-suppress noExplicitConstructor ; an integer converts as to a built-in number
    constexpr Extended(std::int64_t value) // NOLINT(google-explicit-constructor): a number
    {
        if (value == 0)
            return;
        negative_ = value < 0;
        const std::uint64_t magnitude =
            negative_ ? 0 - static_cast<std::uint64_t>(value) : static_cast<std::uint64_t>(value);
        const int shift = std::countl_zero(magnitude);
        exponent_ = 63 - shift;
        significand_ = magnitude << shift;
    }

    // cppcheck-suppress noExplicitConstructor ; an integer converts as to a built-in number
    constexpr Extended(int value) // NOLINT(google-explicit-constructor): a number
        : Extended(static_cast<std::int64_t>(value))
    {
    }

    // A binary fraction written in the code would be rounded by the compiler's own format.
    Extended(float) = delete;
    Extended(double) = delete;
    Extended(long double) = delete;

    /// Returns the number with these parts; `significand` must have its top bit set, or be 0
    /// for zero.
    static constexpr Extended FromParts(bool negative, std::int32_t exponent,
                                        std::uint64_t significand)
    {
        Extended x;
        x.negative_ = negative;
        x.exponent_ = significand == 0 ? 0 : exponent;
        x.significand_ = significand;
        return x;
    }

    /// Returns whether the sign is negative, for zero too.
    constexpr bool Negative() const { return negative_; }

    /// Returns the power of two of the significand's top bit.
    constexpr std::int32_t Exponent() const { return exponent_; }

    /// Returns the 64 bits of the significand, the top one set unless the number is zero.
    constexpr std::uint64_t Significand() const { return significand_; }

    constexpr bool IsZero() const { return significand_ == 0; }

    friend inline Extended operator+(Extended a, Extended b);
    friend inline Extended operator-(Extended a, Extended b);
    friend inline Extended operator*(Extended a, Extended b);
    /// `b` must not be zero.
    friend Extended operator/(Extended a, Extended b);

    friend constexpr Extended operator-(Extended a)
    {
        a.negative_ = !a.negative_;
        return a;
    }

    Extended& operator+=(Extended b) { return *this = *this + b; }
    Extended& operator-=(Extended b) { return *this = *this - b; }
    Extended& operator*=(Extended b) { return *this = *this * b; }
    Extended& operator/=(Extended b) { return *this = *this / b; }

    /// Compares as numbers: -0 equals +0.
    friend constexpr bool operator==(Extended a, Extended b) { return Compare(a, b) == 0; }
    friend constexpr std::strong_ordering operator<=>(Extended a, Extended b)
    {
        return Compare(a, b) <=> 0;
    }

private:
    // -1, 0 or 1 as `a` is less than, equal to or greater than `b`.
    static constexpr int Compare(Extended a, Extended b)
    {
        if (a.IsZero() && b.IsZero())
            return 0;
        if (a.IsZero())
            return b.negative_ ? 1 : -1;
        if (b.IsZero())
            return a.negative_ ? -1 : 1;
        if (a.negative_ != b.negative_)
            return a.negative_ ? -1 : 1;
        int magnitude = 0;
        if (a.exponent_ != b.exponent_)
            magnitude = a.exponent_ < b.exponent_ ? -1 : 1;
        else if (a.significand_ != b.significand_)
            magnitude = a.significand_ < b.significand_ ? -1 : 1;
        return a.negative_ ? -magnitude : magnitude;
    }

    bool negative_ = false;
    std::int32_t exponent_ = 0;
    std::uint64_t significand_ = 0;
};

/// Returns `x` without its sign.
constexpr Extended Abs(Extended x)
{
    return x.Negative() ? -x : x;
}

/// Returns `x` without its fraction, towards zero; the sign stays, so -0.5 gives -0.
inline Extended Trunc(Extended x);

/// Returns x - Trunc(x), which is exact: the fraction, with the sign of `x` (0 is +0).
inline Extended Fraction(Extended x);

/// Returns |larger| + |smaller| with the sign of `larger`, both of one sign and non-zero,
/// |larger| >= |smaller|: the sum without the cases a sum of any two numbers must sort out
/// first, for a caller that knows them already.
inline Extended AddMagnitudes(Extended larger, Extended smaller);

/// Returns `x` rounded to the nearest integer, halves to the even one; nothing when that lies
/// outside the signed 64-bit range.
inline std::optional<std::int64_t> RoundToInteger(Extended x);

/// Divides by one number again and again, as a frame rate divides every frame: the
/// divisor's reciprocal is worked out once, with one division, and each quotient then takes
/// a few multiplications, with the same bits as operator/ gives.
class ExtendedDivisor
{
public:
    /// Prepares to divide by `divisor`, which must not be zero: no frame rate is.
    explicit ExtendedDivisor(Extended divisor);

    /// Returns the divisor.
    Extended Divisor() const { return divisor_; }

    /// Returns `a` / the divisor, as operator/ rounds it.
    Extended Divide(Extended a) const;

private:
    Extended divisor_;
    // floor((2^128 - 1) / significand) - 2^64.
    std::uint64_t reciprocal_ = 0;
};

/// The product and the quotient of wide numbers that the operations need, in plain 64-bit
/// arithmetic, for compilers without a 128-bit integer type. Exposed for their tests.
namespace wide {

/// A 128-bit number as two halves.
struct U128
{
    std::uint64_t high = 0;
    std::uint64_t low = 0;
};

/// Returns `a` × `b`.
U128 Multiply(std::uint64_t a, std::uint64_t b);

/// Returns `n` / `d` and sets `remainder`; `n.high` must be below `d`, so that the quotient
/// fits in 64 bits.
std::uint64_t Divide(U128 n, std::uint64_t d, std::uint64_t& remainder);

} // namespace wide

// What follows is the arithmetic itself. The steps every subtitle takes are defined here so
// that they compile into the conversions; the rarer ones are in the source.
namespace extended {

inline constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

/// Returns the number whose significand is `high` followed by the fraction `rest` (its top
/// bit the half), rounded to nearest with ties to even.
inline Extended Rounded(bool negative, std::int64_t exponent, std::uint64_t high,
                        std::uint64_t rest)
{
    if (rest > kTop || (rest == kTop && (high & 1) != 0)) {
        // cppcheck-suppress knownConditionTrueFalse ; all ones round up to 2^64, which wraps
        if (++high == 0) {
            high = kTop;
            ++exponent;
        }
    }
    return Extended::FromParts(negative, static_cast<std::int32_t>(exponent), high);
}

/// Returns |x| - |y| with the sign of `negative`, where |x| > |y| > 0 and x lies at least
/// one place of two above y.
Extended SubtractApart(bool negative, Extended x, Extended y);

/// RoundToInteger() of a number below 1 or from 2^63 up, or of one that rounds to 2^63.
std::optional<std::int64_t> RoundOutside(Extended x);

/// Returns `a` × `b`, both significands with their top bit set, as 128 bits.
inline wide::U128 Product(std::uint64_t a, std::uint64_t b)
{
#if defined(__SIZEOF_INT128__) && !defined(MARLUNE_NO_INT128)
    // A GNU extension, which -Wpedantic would otherwise refuse.
    __extension__ typedef unsigned __int128 Native;
    const Native p = static_cast<Native>(a) * b;
    return {static_cast<std::uint64_t>(p >> 64), static_cast<std::uint64_t>(p)};
#else
    return wide::Multiply(a, b);
#endif
}

} // namespace extended

inline Extended AddMagnitudes(Extended larger, Extended smaller)
{
    using extended::kTop;
    const std::int64_t distance = std::int64_t{larger.Exponent()} - smaller.Exponent();
    // Below a half unit of the larger one's last place, the smaller leaves it as it is.
    if (distance >= 65)
        return larger;
    // The smaller one's bits that line up with the larger significand, and those below it,
    // top-aligned; at these distances none is lost.
    const std::uint64_t high = distance == 64 ? 0 : smaller.Significand() >> distance;
    const std::uint64_t below = distance == 0 ? 0 : smaller.Significand() << (64 - distance);
    const std::uint64_t sum = larger.Significand() + high;
    if (sum >= larger.Significand())
        return extended::Rounded(larger.Negative(), larger.Exponent(), sum, below);
    // The sum carried into a 65th bit: one place right, the bit shifted out kept as sticky.
    return extended::Rounded(larger.Negative(), std::int64_t{larger.Exponent()} + 1,
                             (sum >> 1) | kTop, (sum << 63) | (below >> 1) | (below & 1));
}

inline Extended operator+(Extended a, Extended b)
{
    if (a.IsZero() || b.IsZero()) {
        if (!a.IsZero())
            return a;
        if (!b.IsZero())
            return b;
        return Extended::FromParts(a.Negative() && b.Negative(), 0, 0);
    }
    if (a.Exponent() < b.Exponent() ||
        (a.Exponent() == b.Exponent() && a.Significand() < b.Significand()))
        std::swap(a, b);
    if (a.Negative() == b.Negative())
        return AddMagnitudes(a, b);
    if (a.Exponent() != b.Exponent())
        return extended::SubtractApart(a.Negative(), a, b);
    // In the same binade the difference is exact, zero giving +0.
    const std::uint64_t difference = a.Significand() - b.Significand();
    if (difference == 0)
        return Extended();
    const int shift = std::countl_zero(difference);
    return Extended::FromParts(a.Negative(), a.Exponent() - shift, difference << shift);
}

inline Extended Fraction(Extended x)
{
    if (x.Exponent() < 0)
        return x;
    // Exact, as x - Trunc(x) is: the bits below the point, moved up to the top.
    const std::uint64_t fraction = x.Exponent() >= 63 ? 0 : x.Significand() << (x.Exponent() + 1);
    if (fraction == 0)
        return Extended();
    const int shift = std::countl_zero(fraction);
    return Extended::FromParts(x.Negative(), -1 - shift, fraction << shift);
}

inline Extended operator-(Extended a, Extended b)
{
    return a + -b;
}

inline Extended operator*(Extended a, Extended b)
{
    const bool negative = a.Negative() != b.Negative();
    if (a.IsZero() || b.IsZero())
        return Extended::FromParts(negative, 0, 0);
    wide::U128 product = extended::Product(a.Significand(), b.Significand());
    std::int64_t exponent = std::int64_t{a.Exponent()} + b.Exponent();
    // Two significands in [1, 2) give a product in [1, 4).
    if ((product.high & extended::kTop) != 0)
        ++exponent;
    else
        product = {(product.high << 1) | (product.low >> 63), product.low << 1};
    return extended::Rounded(negative, exponent, product.high, product.low);
}

inline Extended Trunc(Extended x)
{
    if (x.IsZero() || x.Exponent() >= 63)
        return x;
    if (x.Exponent() < 0)
        return Extended::FromParts(x.Negative(), 0, 0);
    const std::uint64_t kept = ~std::uint64_t{0} << (63 - x.Exponent());
    return Extended::FromParts(x.Negative(), x.Exponent(), x.Significand() & kept);
}

namespace extended {

/// Returns the magnitude of `x`, whose exponent is 0 to 62, rounded to the nearest integer,
/// ties to the even one: the integer and the fraction are the significand's two parts.
[[gnu::always_inline]] inline std::uint64_t RoundedMagnitude(Extended x)
{
    const int fractionBits = 63 - x.Exponent();
    std::uint64_t whole = x.Significand() >> fractionBits;
    const std::uint64_t fraction = x.Significand() << (64 - fractionBits);
    if (fraction > kTop || (fraction == kTop && (whole & 1) != 0))
        ++whole;
    return whole;
}

} // namespace extended

inline std::optional<std::int64_t> RoundToInteger(Extended x)
{
    using extended::kTop;
    // From 1 up to 2^63, which is every frame and every second of a time. Zero is here too:
    // its exponent is 0.
    if (x.Exponent() >= 0 && x.Exponent() <= 62) {
        const std::uint64_t whole = extended::RoundedMagnitude(x);
        if (whole < kTop) {
            const auto magnitude = static_cast<std::int64_t>(whole);
            return x.Negative() ? -magnitude : magnitude;
        }
    }
    return extended::RoundOutside(x);
}

namespace extended {

/// Returns `n` / `d` and sets `remainder`, as Quotient() does, from the reciprocal of `d`
/// (Moller and Granlund, "Improved division by invariant integers", 2011): the estimate from
/// the product is off by at most two, and the remainder corrects it.
inline std::uint64_t QuotientByReciprocal(wide::U128 n, std::uint64_t d, std::uint64_t reciprocal,
                                          std::uint64_t& remainder)
{
    wide::U128 q = Product(reciprocal, n.high);
    q.low += n.low;
    q.high += n.high + (q.low < n.low ? 1 : 0) + 1;
    std::uint64_t r = n.low - q.high * d;
    if (r > q.low) {
        --q.high;
        r += d;
    }
    if (r >= d) {
        ++q.high;
        r -= d;
    }
    remainder = r;
    return q.high;
}

/// Returns `a` / `b` rounded once, the significands divided by `divide(numerator, divisor,
/// remainder)`.
template <typename Divide> inline Extended DivideWith(Extended a, Extended b, const Divide& divide)
{
    const bool negative = a.Negative() != b.Negative();
    if (a.IsZero())
        return Extended::FromParts(negative, 0, 0);
    // The numerator is placed so that the quotient has exactly 64 bits, its top one set.
    std::int64_t exponent = std::int64_t{a.Exponent()} - b.Exponent();
    wide::U128 numerator{a.Significand(), 0};
    if (a.Significand() >= b.Significand())
        numerator = {a.Significand() >> 1, a.Significand() << 63};
    else
        --exponent;
    const std::uint64_t divisor = b.Significand();
    std::uint64_t remainder = 0;
    const std::uint64_t quotient = divide(numerator, divisor, remainder);
    // What the remainder says of the fraction below the quotient: nothing, less than a half,
    // a half or more.
    std::uint64_t rest = 0;
    if (remainder != 0) {
        const std::uint64_t other = divisor - remainder;
        rest = remainder < other ? 1 : remainder == other ? kTop : kTop + 1;
    }
    return Rounded(negative, exponent, quotient, rest);
}

} // namespace extended

inline Extended ExtendedDivisor::Divide(Extended a) const
{
    return extended::DivideWith(
        a, divisor_, [this](wide::U128 n, std::uint64_t d, std::uint64_t& remainder) {
            return extended::QuotientByReciprocal(n, d, reciprocal_, remainder);
        });
}

} // namespace marlune
