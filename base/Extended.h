#pragma once

#include <bit>
#include <compare>
#include <cstdint>
#include <optional>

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

    friend Extended operator+(Extended a, Extended b);
    friend Extended operator-(Extended a, Extended b);
    friend Extended operator*(Extended a, Extended b);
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
Extended Trunc(Extended x);

/// Returns `x` rounded to the nearest integer, halves to the even one; nothing when that lies
/// outside the signed 64-bit range.
std::optional<std::int64_t> RoundToInteger(Extended x);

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

} // namespace marlune
