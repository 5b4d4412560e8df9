#include "base/Extended.h"
#include "base/ConversionError.h"
#include "formats/SubRip.h"
#include "text/Digits.h"
#include "timing/Timecode.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#if defined(__x86_64__)
#include <cmath>
#endif

namespace marlune {
namespace {

constexpr std::uint64_t kTop = std::uint64_t{1} << 63;

std::string Hex(Extended x)
{
    char text[64];
    std::snprintf(text, sizeof text, "%c0x%016" PRIX64 "p%+d", x.Negative() ? '-' : '+',
                  x.Significand(), static_cast<int>(x.Exponent()));
    return text;
}

/// Returns whether `a` and `b` are the same number with the same sign, zero included.
bool SameBits(Extended a, Extended b)
{
    return a.Negative() == b.Negative() && a.Significand() == b.Significand() &&
           (a.IsZero() || a.Exponent() == b.Exponent());
}

// A number given by its parts, and the name it goes by in a table.
struct Bits
{
    bool negative;
    std::int32_t exponent;
    std::uint64_t significand;

    Extended Value() const { return Extended::FromParts(negative, exponent, significand); }
};

struct OperationCase
{
    const char* name;
    char operation;
    Bits a;
    Bits b;
    Bits result;
};

// The results are the x87's for the same operands.
const OperationCase kOperationCases[] = {
    // 1 + 2^-64 is a tie between 1 and its successor: it goes to the even 1.
    {"addTieToEven", '+', {false, 0, kTop}, {false, -64, kTop}, {false, 0, kTop}},
    // The successor of 1 plus the same half goes up to the even neighbour above.
    {"addTieToEvenUp", '+', {false, 0, kTop | 1}, {false, -64, kTop}, {false, 0, kTop | 2}},
    // Anything above the half rounds up, however far below it lies.
    {"addJustAboveTie", '+', {false, 0, kTop}, {false, -64, kTop | 1}, {false, 0, kTop | 1}},
    // All ones plus one unit in the last place carries into the next power of two.
    {"addCarriesIntoNextPower", '+', {false, 0, ~0ULL}, {false, -63, kTop}, {false, 1, kTop}},
    // Far below half a unit, the smaller number leaves the larger as it is.
    {"addFarBelow", '+', {false, 40, ~0ULL}, {false, -60, ~0ULL}, {false, 40, ~0ULL}},
    {"subtractToZeroIsPositive", '-', {true, 3, kTop | 5}, {true, 3, kTop | 5}, {false, 0, 0}},
    // 2 minus a quarter unit of 1's place falls back below the power of two.
    {"subtractBelowPowerOfTwo", '-', {false, 1, kTop}, {false, -63, kTop | 1}, {false, 0, ~0ULL}},
    {"subtractCancelsExactly",
     '-',
     {false, 5, 0xC000000000000001},
     {false, 5, 0xC000000000000000},
     {false, -58, kTop}},
    // (2^32 + 1)^2 needs 65 bits; the lowest is exactly half and the rest is even.
    {"multiplyTieToEven",
     '*',
     {false, 32, 0x8000000080000000},
     {false, 32, 0x8000000080000000},
     {false, 64, 0x8000000100000000}},
    {"multiplyLargestSignificands", '*', {false, 0, ~0ULL}, {true, 0, ~0ULL}, {true, 1, ~1ULL}},
    {"divideRepeating",
     '/',
     {false, 0, kTop},
     {false, 1, 0xC000000000000000},
     {false, -2, 0xAAAAAAAAAAAAAAAB}},
    {"divideExact",
     '/',
     {true, 10, 0xC000000000000000},
     {false, 1, kTop},
     {true, 9, 0xC000000000000000}},
    {"divideZero", '/', {true, 0, 0}, {false, 4, 0xBFCED916872B020C}, {true, 0, 0}},
};

class OperationTest : public ::testing::TestWithParam<OperationCase>
{
};

TEST_P(OperationTest, GivesTheX87Bits)
{
    const auto& row = GetParam();
    const Extended a = row.a.Value();
    const Extended b = row.b.Value();
    Extended result;
    switch (row.operation) {
    case '+':
        result = a + b;
        break;
    case '-':
        result = a - b;
        break;
    case '*':
        result = a * b;
        break;
    default:
        result = a / b;
        break;
    }
    EXPECT_TRUE(SameBits(result, row.result.Value()))
        << Hex(a) << ' ' << row.operation << ' ' << Hex(b) << " gave " << Hex(result);
}

INSTANTIATE_TEST_SUITE_P(All, OperationTest, ::testing::ValuesIn(kOperationCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(ExtendedTest, IntegersAreExact)
{
    for (const std::int64_t value :
         {std::int64_t{1}, std::int64_t{-1}, std::int64_t{2147483647}, std::int64_t{-2147483648LL},
          std::numeric_limits<std::int64_t>::max(), std::numeric_limits<std::int64_t>::min()}) {
        EXPECT_EQ(RoundToInteger(Extended(value)), value);
        EXPECT_TRUE(SameBits(Trunc(Extended(value)), Extended(value)));
    }
    EXPECT_TRUE(SameBits(Extended(std::numeric_limits<std::int64_t>::min()),
                         Extended::FromParts(true, 63, kTop)));
    EXPECT_TRUE(SameBits(Extended(std::numeric_limits<std::int64_t>::max()),
                         Extended::FromParts(false, 62, ~0ULL << 1)));
}

struct RoundCase
{
    const char* name;
    Bits value;
    std::optional<std::int64_t> rounded;
    Bits truncated;
};

const RoundCase kRoundCases[] = {
    {"halfToEvenZero", {false, -1, kTop}, 0, {false, 0, 0}},
    {"minusHalfToZero", {true, -1, kTop}, 0, {true, 0, 0}},
    {"oneAndAHalfToTwo", {false, 0, 0xC000000000000000}, 2, {false, 0, kTop}},
    {"twoAndAHalfToTwo", {false, 1, 0xA000000000000000}, 2, {false, 1, kTop}},
    {"justAboveHalf", {false, -1, kTop | 1}, 1, {false, 0, 0}},
    {"justBelowHalf", {false, -2, ~0ULL}, 0, {false, 0, 0}},
    // 2^31 - 0.5 goes to the even 2^31, one past the 32-bit range but well inside 64 bits.
    {"nearTwoTo31", {false, 30, ~0ULL << 32}, 2147483648LL, {false, 30, ~0ULL << 33}},
    // 2^63 - 0.5 goes to 2^63: outside the range.
    {"tieToTwoTo63", {false, 62, ~0ULL}, std::nullopt, {false, 62, ~1ULL}},
    {"largestBelowTwoTo63",
     {false, 62, ~1ULL},
     std::numeric_limits<std::int64_t>::max(),
     {false, 62, ~1ULL}},
    {"minusTwoTo63", {true, 63, kTop}, std::numeric_limits<std::int64_t>::min(), {true, 63, kTop}},
    {"beyondMinusTwoTo63", {true, 63, kTop | 1}, std::nullopt, {true, 63, kTop | 1}},
    {"huge", {false, 100, kTop}, std::nullopt, {false, 100, kTop}},
};

class RoundTest : public ::testing::TestWithParam<RoundCase>
{
};

TEST_P(RoundTest, RoundsHalvesToEvenAndTruncatesTowardsZero)
{
    const auto& row = GetParam();
    EXPECT_EQ(RoundToInteger(row.value.Value()), row.rounded);
    EXPECT_TRUE(SameBits(Trunc(row.value.Value()), row.truncated.Value()))
        << Hex(Trunc(row.value.Value()));
}

INSTANTIATE_TEST_SUITE_P(All, RoundTest, ::testing::ValuesIn(kRoundCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The conversions' own hard cases, with the frames and times the x87 gives.
struct TimeToFrameCase
{
    const char* name;
    const char* time;
    const char* rate;
    std::int32_t frame;
};

const TimeToFrameCase kTimeToFrameCases[] = {
    // Times whose product is exactly half a frame go to the even frame, down or up. At 24
    // frames a second no time in milliseconds is half a frame.
    {"tieAt23976Down", "00:01:02,500", "23.976", 1498},
    {"tieAt23976Up", "00:19:47,500", "23.976", 28472},
    {"tieAt25Down", "00:00:00,020", "25", 0},
    {"tieAt25Up", "00:16:40,060", "25", 25002},
    {"tieAt2997Down", "00:00:50,000", "29.97", 1498},
    {"tieAt2997Up", "00:19:10,000", "29.97", 34466},
    {"tieAt30Up", "00:00:00,050", "30", 2},
    {"tieAt30Down", "00:16:40,150", "30", 30004},
    // The largest time that can be written keeps the low 32 bits of its frame.
    {"largestTimeAt25", "999999999:59:59,999", "25", -1039687680},
    {"largestTimeAt23976", "999999999:59:59,999", "23.976", 1937219584},
    {"rateOfEighteenDigits", "00:00:01,000", "123456789.123456789", 123456789},
    {"smallRateOfEighteenDigits", "01:00:00,000", "0.00000000000000001", 0},
};

class TimeToFrameTest : public ::testing::TestWithParam<TimeToFrameCase>
{
};

TEST_P(TimeToFrameTest, GivesTheX87Frame)
{
    const auto& row = GetParam();
    EXPECT_EQ(SecondsToFrames(SrtTimeToSeconds(row.time), *ParseFrameRate(row.rate)), row.frame);
}

INSTANTIATE_TEST_SUITE_P(All, TimeToFrameTest, ::testing::ValuesIn(kTimeToFrameCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TimeToFrameTest, ProductBeyondSixtyFourBitsFails)
{
    EXPECT_THAT(
        [] {
            SecondsToFrames(SrtTimeToSeconds("999999999:59:59,999"),
                            *ParseFrameRate("999999999999999999"));
        },
        ::testing::ThrowsMessage<ConversionError>(
            ::testing::StrEq("Invalid floating point operation")));
}

TEST(ExtendedDivisorTest, GivesTheQuotientsOfOperatorDivide)
{
    // The significands at either end, and random ones between, of every sign and distance.
    constexpr std::uint64_t kAllOnes = std::numeric_limits<std::uint64_t>::max();
    const std::uint64_t ends[] = {kTop, kTop + 1, kAllOnes, kAllOnes - 1, 0xBFCED916872B020C};
    std::vector<std::uint64_t> significands(std::begin(ends), std::end(ends));
    std::mt19937_64 random(11);
    for (int i = 0; i < 200; ++i)
        significands.push_back(random() | kTop);
    for (const std::uint64_t d : significands) {
        const ExtendedDivisor divisor(Extended::FromParts(d % 3 == 0, 4, d));
        for (const std::uint64_t n : significands) {
            for (const std::int32_t exponent : {-70, -1, 0, 3, 40}) {
                const Extended a = Extended::FromParts(n % 5 == 0, exponent, n);
                const Extended expected = a / divisor.Divisor();
                const Extended ours = divisor.Divide(a);
                ASSERT_EQ(ours.Negative(), expected.Negative()) << n << " / " << d;
                ASSERT_EQ(ours.Exponent(), expected.Exponent()) << n << " / " << d;
                ASSERT_EQ(ours.Significand(), expected.Significand()) << n << " / " << d;
            }
        }
        EXPECT_TRUE(divisor.Divide(Extended()).IsZero());
    }
    // Frames at a film's rate, as the MicroDVD reading divides them.
    const ExtendedDivisor rate(kDefaultFrameRate);
    for (std::int32_t frame = -3000; frame < 300000; frame += 7)
        ASSERT_EQ(FramesToSeconds(frame, rate), Extended(frame) / kDefaultFrameRate) << frame;
}

TEST(WideTest, ProductsAndQuotientsMatchTheWideType)
{
    std::mt19937_64 random(7);
    for (int i = 0; i < 1000000; ++i) {
        const std::uint64_t a = random() >> (random() % 64);
        const std::uint64_t b = random() >> (random() % 64);
        const wide::U128 product = wide::Multiply(a, b);
        std::uint64_t d = random() >> (random() % 64);
        if (d == 0)
            d = 1;
        const wide::U128 numerator{random() % d, random()};
        std::uint64_t remainder = 0;
        const std::uint64_t quotient = wide::Divide(numerator, d, remainder);
#if defined(__SIZEOF_INT128__)
        __extension__ typedef unsigned __int128 Native;
        const Native exact = static_cast<Native>(a) * b;
        ASSERT_EQ(product.high, static_cast<std::uint64_t>(exact >> 64)) << a << " * " << b;
        ASSERT_EQ(product.low, static_cast<std::uint64_t>(exact)) << a << " * " << b;
        const Native n = static_cast<Native>(numerator.high) << 64 | numerator.low;
        ASSERT_EQ(quotient, static_cast<std::uint64_t>(n / d))
            << numerator.high << ':' << numerator.low << " / " << d;
        ASSERT_EQ(remainder, static_cast<std::uint64_t>(n % d));
#else
        // Without the wide type: the quotient and remainder give the numerator back.
        const wide::U128 back = wide::Multiply(quotient, d);
        const std::uint64_t low = back.low + remainder;
        ASSERT_EQ(low, numerator.low);
        ASSERT_EQ(back.high + (low < back.low ? 1 : 0), numerator.high);
        ASSERT_LT(remainder, d);
        (void)product;
#endif
    }
}

#if defined(__x86_64__)

// The x87 is the reference: the same operations on `long double`, whose format on x86-64 is
// the double-extended one, rounding to nearest with ties to even.

long double ToX87(Extended x)
{
    unsigned char bytes[sizeof(long double)] = {};
    const std::uint64_t significand = x.Significand();
    std::uint16_t signAndExponent =
        x.IsZero() ? 0 : static_cast<std::uint16_t>(x.Exponent() + 16383);
    if (x.Negative())
        signAndExponent |= 0x8000;
    std::memcpy(bytes, &significand, 8);
    std::memcpy(bytes + 8, &signAndExponent, 2);
    long double value;
    std::memcpy(&value, bytes, sizeof value);
    return value;
}

Extended FromX87(long double value)
{
    unsigned char bytes[sizeof(long double)];
    std::memcpy(bytes, &value, sizeof value);
    std::uint64_t significand = 0;
    std::uint16_t signAndExponent = 0;
    std::memcpy(&significand, bytes, 8);
    std::memcpy(&signAndExponent, bytes + 8, 2);
    return Extended::FromParts((signAndExponent & 0x8000) != 0, (signAndExponent & 0x7FFF) - 16383,
                               significand);
}

/// How many random operations of each kind run; MARLUNE_RANDOM_OPERATIONS can change it.
long Operations()
{
    const char* text = std::getenv("MARLUNE_RANDOM_OPERATIONS");
    return text != nullptr ? std::atol(text) : 10000000;
}

/// Makes operands that find the hard cases: significands with long runs of ones or zeros
/// (ties and carries), small integers, and exponents close together.
class Operands
{
public:
    explicit Operands(std::uint64_t seed) : random_(seed) {}

    std::uint64_t Significand()
    {
        switch (random_() % 8) {
        case 0:
            return kTop;
        case 1:
            return ~0ULL >> (random_() % 8) << (random_() % 8) | kTop;
        case 2:
            return kTop | (random_() >> (random_() % 63 + 1) << (random_() % 64 / 2));
        case 3:
            return kTop | (random_() & (~0ULL << (random_() % 64)));
        default:
            return random_() | kTop;
        }
    }

    Extended Number(std::int32_t exponent)
    {
        switch (random_() % 16) {
        case 0:
            return Extended(static_cast<std::int64_t>(random_() >> (random_() % 64)));
        case 1: {
            // Integers and half-integers near 2^31 and 2^63.
            const std::int64_t near = random_() % 2 == 0 ? std::int64_t{1} << 31
                                                         : std::numeric_limits<std::int64_t>::max();
            const auto offset = static_cast<std::int64_t>(random_() % 8);
            Extended x = Extended(near - offset);
            if (random_() % 2 == 0)
                x = x + Extended(1) / 2;
            return random_() % 2 == 0 ? x : -x;
        }
        case 2:
            return Extended::FromParts(random_() % 2 == 0, 0, 0);
        default:
            return Extended::FromParts(random_() % 2 == 0, exponent, Significand());
        }
    }

    std::int32_t Exponent(std::int32_t around, std::int32_t spread)
    {
        return around + static_cast<std::int32_t>(random_() % (2 * spread + 1)) - spread;
    }

    std::pair<Extended, Extended> Pair()
    {
        const std::int32_t exponent = Exponent(0, 200);
        // Most pairs lie within 70 places of each other, where both take part in a sum.
        const std::int32_t spread = random_() % 4 == 0 ? 300 : 70;
        return {Number(exponent), Number(Exponent(exponent, spread))};
    }

    std::uint64_t Next() { return random_(); }

private:
    std::mt19937_64 random_;
};

void CheckOperation(char name, const std::function<Extended(Extended, Extended)>& soft,
                    const std::function<long double(long double, long double)>& x87)
{
    Operands operands(static_cast<std::uint64_t>(name));
    const long count = Operations();
    for (long i = 0; i < count; ++i) {
        auto [a, b] = operands.Pair();
        if ((name == '/' || name == 'r') && b.IsZero())
            b = Extended(3);
        const Extended ours = soft(a, b);
        const Extended expected = FromX87(x87(ToX87(a), ToX87(b)));
        ASSERT_TRUE(SameBits(ours, expected)) << Hex(a) << ' ' << name << ' ' << Hex(b) << " gave "
                                              << Hex(ours) << ", the x87 " << Hex(expected);
    }
}

TEST(ExtendedAgainstX87Test, Add)
{
    CheckOperation(
        '+', [](Extended a, Extended b) { return a + b; },
        [](long double a, long double b) { return a + b; });
}

TEST(ExtendedAgainstX87Test, Subtract)
{
    CheckOperation(
        '-', [](Extended a, Extended b) { return a - b; },
        [](long double a, long double b) { return a - b; });
}

TEST(ExtendedAgainstX87Test, Multiply)
{
    CheckOperation(
        '*', [](Extended a, Extended b) { return a * b; },
        [](long double a, long double b) { return a * b; });
}

TEST(ExtendedAgainstX87Test, Divide)
{
    CheckOperation(
        '/', [](Extended a, Extended b) { return a / b; },
        [](long double a, long double b) { return a / b; });
}

TEST(ExtendedAgainstX87Test, DivideByAReciprocal)
{
    CheckOperation(
        'r', [](Extended a, Extended b) { return ExtendedDivisor(b).Divide(a); },
        [](long double a, long double b) { return a / b; });
}

TEST(ExtendedAgainstX87Test, FromInteger)
{
    Operands operands(1);
    const long count = Operations();
    for (long i = 0; i < count; ++i) {
        const auto value = static_cast<std::int64_t>(operands.Next() >> (operands.Next() % 64));
        const std::int64_t signedValue = operands.Next() % 2 == 0 ? value : -value;
        ASSERT_TRUE(SameBits(Extended(signedValue), FromX87(static_cast<long double>(signedValue))))
            << signedValue;
    }
}

TEST(ExtendedAgainstX87Test, RoundAndTruncate)
{
    Operands operands(2);
    const long count = Operations();
    for (long i = 0; i < count; ++i) {
        const Extended x = operands.Number(operands.Exponent(20, 50));
        const long double value = ToX87(x);
        // Rounding to an integer in the x87's own format is exact; only the range can fail.
        const long double rounded = std::nearbyintl(value);
        const bool inRange = rounded >= -9223372036854775808.0L && rounded < 9223372036854775808.0L;
        const std::optional<std::int64_t> expected =
            inRange ? std::optional<std::int64_t>(static_cast<std::int64_t>(rounded))
                    : std::nullopt;
        ASSERT_EQ(RoundToInteger(x), expected) << Hex(x);
        ASSERT_TRUE(SameBits(Trunc(x), FromX87(std::truncl(value)))) << Hex(x);
    }
}

// The conversions as they were first written on the x87.
namespace x87 {

std::optional<std::int32_t> Frame(std::int64_t whole, std::int32_t millis, long double rate)
{
    const long double seconds =
        static_cast<long double>(whole) + static_cast<long double>(millis) / 1000;
    const long double product = std::nearbyintl(seconds * rate);
    if (!(product >= -9223372036854775808.0L && product < 9223372036854775808.0L))
        return std::nullopt;
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(std::llrintl(product)));
}

std::optional<std::string> Time(std::int32_t frame, long double rate)
{
    const long double seconds = static_cast<long double>(frame) / rate;
    if (seconds < 0)
        return "00:00:00,000";
    const long double whole = std::truncl(seconds);
    if (!(whole < 9223372036854775808.0L))
        return std::nullopt;
    const auto total = static_cast<std::int32_t>(static_cast<std::uint32_t>(std::llrintl(whole)));
    const auto millis = static_cast<std::int32_t>(std::llrintl((seconds - whole) * 1000));
    // Only the arithmetic is the x87's; the text is written as the converter writes it, a
    // rounded 1000 milliseconds carried into the seconds.
    const std::int64_t carried = std::int64_t{total} + (millis >= 1000 ? 1 : 0);
    std::string text = ZeroPad(carried / 3600, 2);
    text.append(":").append(ZeroPad(carried / 60 % 60, 2));
    text.append(":").append(ZeroPad(carried % 60, 2));
    text.append(",").append(ZeroPad(millis >= 1000 ? 0 : millis, 3));
    return text;
}

} // namespace x87

/// A rate as written, and the x87's value of it: its digits divided once by the power of ten.
struct Rate
{
    std::string text;
    long double x87 = 0;
};

/// Returns a random rate: one to eighteen digits, a decimal point somewhere or nowhere.
Rate RandomRate(Operands& operands)
{
    const auto count = static_cast<int>(operands.Next() % 18) + 1;
    std::string text;
    std::int64_t digits = 0;
    for (int i = 0; i < count; ++i) {
        const auto digit = static_cast<int>(operands.Next() % 10);
        text.push_back(static_cast<char>('0' + digit));
        digits = digits * 10 + digit;
    }
    if (digits == 0) {
        text.back() = '7';
        digits = 7;
    }
    const auto point = static_cast<int>(operands.Next() % static_cast<std::uint64_t>(count + 1));
    long double scale = 1;
    if (point > 0 && point < count) {
        text.insert(static_cast<std::size_t>(point), 1, '.');
        for (int i = point; i < count; ++i)
            scale *= 10;
    }
    return {text, static_cast<long double>(digits) / scale};
}

TEST(ConversionsAgainstX87Test, RateParse)
{
    Operands operands(3);
    const long count = Operations();
    for (long i = 0; i < count; ++i) {
        const Rate rate = RandomRate(operands);
        const std::string& text = rate.text;
        const auto ours = ParseFrameRate(text);
        ASSERT_TRUE(ours.has_value()) << text;
        ASSERT_TRUE(SameBits(*ours, FromX87(rate.x87))) << text << " gave " << Hex(*ours);
    }
}

/// Returns a rate of the films' own, or now and then any other.
Rate FilmRate(Operands& operands)
{
    static const Rate kRates[] = {
        {"23.976", 23976.0L / 1000}, {"24", 24}, {"25", 25}, {"29.97", 2997.0L / 100}, {"30", 30},
        {"59.94", 5994.0L / 100},    {"50", 50}};
    const auto pick = operands.Next() % 8;
    return pick < 7 ? kRates[pick] : RandomRate(operands);
}

TEST(ConversionsAgainstX87Test, TimeToFrames)
{
    Operands operands(4);
    const long count = Operations();
    char time[64];
    for (long i = 0; i < count; ++i) {
        const Rate rate = FilmRate(operands);
        // Mostly the times of films; now and then the largest a time can be written with.
        const bool huge = operands.Next() % 64 == 0;
        const std::int64_t hours =
            static_cast<std::int64_t>(operands.Next() % (huge ? 1000000000 : 100));
        const auto minutes = static_cast<int>(operands.Next() % 60);
        const auto seconds = static_cast<int>(operands.Next() % 60);
        const auto millis = static_cast<std::int32_t>(operands.Next() % 1000);
        std::snprintf(time, sizeof time, "%02" PRId64 ":%02d:%02d,%03d", hours, minutes, seconds,
                      static_cast<int>(millis));
        const auto expected =
            x87::Frame(hours * 3600 + std::int64_t{minutes} * 60 + seconds, millis, rate.x87);
        try {
            const std::int32_t frame =
                SecondsToFrames(SrtTimeToSeconds(time), *ParseFrameRate(rate.text));
            ASSERT_EQ(std::optional<std::int32_t>(frame), expected) << time << " at " << rate.text;
        } catch (const ConversionError&) {
            ASSERT_FALSE(expected.has_value()) << time << " at " << rate.text;
        }
        // A time line in full takes a path of its own.
        const std::string line = std::string(time) + " --> " + time;
        try {
            const FramePair frames = ParseSrtTimeLine(line, FrameClock(*ParseFrameRate(rate.text)));
            ASSERT_EQ(std::optional<std::int32_t>(frames.start), expected)
                << line << " at " << rate.text;
            ASSERT_EQ(frames.end, frames.start) << line << " at " << rate.text;
        } catch (const ConversionError&) {
            ASSERT_FALSE(expected.has_value()) << line << " at " << rate.text;
        }
    }
}

TEST(ConversionsAgainstX87Test, FramesToTime)
{
    Operands operands(5);
    const long count = Operations();
    for (long i = 0; i < count; ++i) {
        const Rate rate = FilmRate(operands);
        const auto frame =
            static_cast<std::int32_t>(operands.Next() >> (operands.Next() % 32 + 32));
        const std::int32_t signedFrame = operands.Next() % 16 == 0 ? -(frame & 0x7FFFFFFF) : frame;
        std::optional<std::string> ours;
        try {
            ours = SecondsToSrtTime(
                FramesToSeconds(signedFrame, ExtendedDivisor(*ParseFrameRate(rate.text))));
        } catch (const ConversionError&) {
        }
        const std::optional<std::string> expected = x87::Time(signedFrame, rate.x87);
        ASSERT_EQ(ours, expected) << signedFrame << " at " << rate.text;
        // The time line of a MicroDVD line takes a path of its own.
        char line[2 * kSrtTimeRoom + 5];
        std::optional<std::string> ourLine;
        try {
            const FrameClock clock(*ParseFrameRate(rate.text));
            const char* end = PutSrtTimeLine(line, {signedFrame, signedFrame}, clock);
            ourLine = std::string(line, static_cast<std::size_t>(end - line));
        } catch (const ConversionError&) {
        }
        ASSERT_EQ(ourLine, expected ? std::optional(*expected + " --> " + *expected) : std::nullopt)
            << signedFrame << " at " << rate.text;
    }
}

#endif

} // namespace
} // namespace marlune
