#include "timing/Timecode.h"

#include "base/ConversionError.h"
#include "base/IntegerText.h"
#include "text/Text.h"
#include "timing/FullTime.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdio>
#include <cstring>
#include <limits>
#include <string>

namespace marlune {

namespace {

// Keeps the low 32 bits, as every frame and field of a time does.
std::int32_t LowBits(long long value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

/// Returns the value of a clock field of one to nine digits and nothing else, or 0.
std::int64_t FieldValue(std::string_view text)
{
    if (text.empty() || text.size() > 9)
        return 0;
    std::int64_t value = 0;
    for (const char c : text) {
        if (!IsDigit(c))
            return 0;
        value = value * 10 + (c - '0');
    }
    return value;
}

[[noreturn]] void ThrowInvalidOperation()
{
    throw ConversionError("Invalid floating point operation");
}

/// Returns `x` rounded to the nearest integer, halves to the even one; throws "Invalid
/// floating point operation" when that lies outside the signed 64-bit range, where the x87
/// would only have flagged it and given 0x8000000000000000.
inline std::int64_t RoundToInt64(Extended x)
{
    const std::optional<std::int64_t> rounded = RoundToInteger(x);
    if (!rounded)
        ThrowInvalidOperation();
    return *rounded;
}

/// Returns m / 1000 rounded to the nearest Extended, ties to the even one, worked out bit by
/// bit as a long division: the same bits as Extended(m) / 1000, with no division at run time.
constexpr Extended ThousandthOf(std::int32_t m)
{
    if (m == 0)
        return Extended();
    std::uint64_t rest = static_cast<std::uint64_t>(m);
    std::int32_t exponent = 0;
    while (rest < 1000) {
        rest *= 2;
        --exponent;
    }
    // Now 1 <= rest / 1000 < 2: its 64 leading bits, then the rounding.
    std::uint64_t significand = 0;
    for (int bit = 0; bit < 64; ++bit) {
        significand <<= 1;
        if (rest >= 1000) {
            significand |= 1;
            rest -= 1000;
        }
        rest *= 2;
    }
    if (rest > 1000 || (rest == 1000 && (significand & 1) != 0)) {
        // cppcheck-suppress knownConditionTrueFalse ; all ones round up to 2^64, which wraps
        if (++significand == 0) {
            significand = std::uint64_t{1} << 63;
            ++exponent;
        }
    }
    return Extended::FromParts(false, exponent, significand);
}

/// m / 1000 for every count of milliseconds a time can hold: dividing is the dearest step of
/// reading a time.
constexpr std::array<Extended, 1000> kThousandths = [] {
    std::array<Extended, 1000> table;
    for (std::int32_t m = 0; m < 1000; ++m)
        table[static_cast<std::size_t>(m)] = ThousandthOf(m);
    return table;
}();

inline Extended Thousandths(std::int32_t millis)
{
    return kThousandths[static_cast<std::size_t>(millis)];
}

} // namespace

std::optional<Extended> ParseFrameRate(std::string_view text)
{
    // At most 18 digits: the integer and its power of ten then stay exact, so the one
    // division is the only rounding.
    std::int64_t digits = 0;
    int count = 0;
    int decimals = -1;
    for (const char c : text) {
        if ((c == '.' || c == ',') && decimals < 0 && count > 0) {
            decimals = 0;
            continue;
        }
        if (c < '0' || c > '9' || ++count > 18)
            return std::nullopt;
        digits = digits * 10 + (c - '0');
        if (decimals >= 0)
            ++decimals;
    }
    if (count == 0 || decimals == 0 || digits == 0)
        return std::nullopt;
    Extended scale = 1;
    for (int i = 0; i < decimals; ++i)
        scale *= 10;
    return static_cast<Extended>(digits) / scale;
}

std::int32_t RoundToInt32(Extended x)
{
    // Out of range, the x87 gives 0x8000000000000000, whose low bits are 0.
    return LowBits(RoundToInteger(x).value_or(std::numeric_limits<std::int64_t>::min()));
}

Extended ClockSeconds(const SrtClock& time)
{
    if (time.whole == 0 || time.millis == 0)
        return time.whole == 0 ? Thousandths(time.millis) : Extended(time.whole);
    // Both parts are positive and the whole seconds the larger: the sum needs no sorting.
    return AddMagnitudes(Extended(time.whole), Thousandths(time.millis));
}

// For a time of fewer than 2^31 whole seconds at a positive rate, worked on the significands
// directly, with the same roundings: the sum, the product, then the integer.
std::int32_t ClockFrames(std::int64_t whole, std::int32_t millis, Extended frameRate)
{
    using extended::kTop;
    if (whole >= (std::int64_t{1} << 31) || frameRate.Negative() || frameRate.IsZero())
        return SecondsToFrames(ClockSeconds({whole, millis}), frameRate);
    std::uint64_t seconds = 0;
    std::int64_t exponent = 0;
    if (whole == 0) {
        if (millis == 0)
            return 0;
        seconds = Thousandths(millis).Significand();
        exponent = Thousandths(millis).Exponent();
    } else {
        const int lead = std::countl_zero(static_cast<std::uint64_t>(whole));
        seconds = static_cast<std::uint64_t>(whole) << lead;
        exponent = 63 - lead;
        if (millis != 0) {
            // The thousandths lie 1 to 40 places below the whole seconds' top bit, and below
            // their last bit: the sum cannot carry, not even when it rounds up.
            const Extended part = Thousandths(millis);
            const auto distance = static_cast<int>(exponent - part.Exponent());
            const std::uint64_t below = part.Significand() << (64 - distance);
            seconds += part.Significand() >> distance;
            if (below > kTop || (below == kTop && (seconds & 1) != 0))
                ++seconds;
        }
    }
    wide::U128 product = extended::Product(seconds, frameRate.Significand());
    exponent += frameRate.Exponent();
    if ((product.high & kTop) != 0)
        ++exponent;
    else
        product = {(product.high << 1) | (product.low >> 63), product.low << 1};
    const Extended frames = extended::Rounded(false, exponent, product.high, product.low);
    // From one frame to 2^31 frames, nothing can fail.
    if (frames.Exponent() >= 0 && frames.Exponent() <= 30)
        return LowBits(static_cast<long long>(extended::RoundedMagnitude(frames)));
    return LowBits(RoundToInt64(frames));
}

SrtClock ReadSrtClock(std::string_view time)
{
    std::int64_t whole = 0;
    std::int32_t millis = 0;
    if (time.size() != 12 || !ReadFullTime(time.data(), whole, millis)) {
        // Real files write 0:00:05, 00:00:0,500, 1:02:03.4 or 100:00:00,000: the fields are
        // found by their separators, from the seconds leftwards.
        const std::size_t comma = time.find_last_of(",.");
        std::string_view clock = time.substr(0, comma);
        if (comma != std::string_view::npos) {
            const std::string_view fraction = time.substr(comma + 1);
            for (std::size_t i = 0; i < fraction.size() && i < 3 && IsDigit(fraction[i]); ++i)
                millis = millis * 10 + (fraction[i] - '0');
        }
        std::int64_t unit = 1;
        for (int field = 0; field < 3; ++field) {
            const std::size_t colon = clock.rfind(':');
            const std::string_view text =
                colon == std::string_view::npos ? clock : clock.substr(colon + 1);
            whole += FieldValue(text) * unit;
            if (colon == std::string_view::npos)
                break;
            clock = clock.substr(0, colon);
            unit *= 60;
        }
    }
    return {whole, millis};
}

Extended SrtTimeToSeconds(std::string_view time)
{
    return ClockSeconds(ReadSrtClock(time));
}

namespace {

/// Writes "hh:mm:ss,mmm" for `total` whole seconds and `millis` rounded milliseconds at
/// `out`, a rounded 1000 carried into the seconds; returns its end.
[[gnu::always_inline]] inline char* PutClockTime(char* out, std::int32_t total, std::int32_t millis)
{
    // Below a hundred hours, every field is two digits (three for the milliseconds), each
    // pair copied from the table.
    if (total >= 0 && total < 99 * 3600 + 59 * 60 + 59 && millis >= 0 && millis <= 1000) {
        const std::uint32_t seconds = static_cast<std::uint32_t>(total) + (millis == 1000 ? 1 : 0);
        const std::uint32_t thousandths = millis == 1000 ? 0 : static_cast<std::uint32_t>(millis);
        return PutClockFields(out, seconds, thousandths);
    }
    std::int32_t hours = total / 3600;
    const std::int32_t rest = total % 3600;
    std::int32_t minutes = rest / 60;
    std::int32_t secs = rest % 60;
    // From about 0.9995 of a second on, the milliseconds round up into the next second.
    if (millis >= 1000) {
        millis = 0;
        if (++secs >= 60) {
            secs = 0;
            if (++minutes >= 60) {
                minutes = 0;
                ++hours;
            }
        }
    }
    out = PutZeroPadded(out, hours, 2);
    *out++ = ':';
    out = PutZeroPadded(out, minutes, 2);
    *out++ = ':';
    out = PutZeroPadded(out, secs, 2);
    *out++ = ',';
    return PutZeroPadded(out, millis, 3);
}

/// Returns the milliseconds of the fraction `fraction` / 2^64 of a second, as
/// RoundToInt32(Fraction(seconds) * 1000) gives them: the product rounded to 64 significant
/// bits first, then to an integer, both with ties to the even one.
[[gnu::always_inline]] inline std::int32_t RoundedMillis(std::uint64_t fraction)
{
    using extended::kTop;
    const wide::U128 product = extended::Product(fraction, 1000);
    std::uint64_t whole = product.high;
    std::uint64_t below = product.low;
    // Below one, the product has no more than 64 bits: it is exact.
    if (whole != 0) {
        // Keeping 64 significant bits leaves `kept` bits below the point.
        const int wholeBits = 64 - std::countl_zero(whole);
        const int kept = 64 - wholeBits;
        std::uint64_t significand = (whole << kept) | (below >> wholeBits);
        const std::uint64_t rest = below << kept;
        if (rest > kTop || (rest == kTop && (significand & 1) != 0))
            ++significand;
        // All ones round up to the next power of two, which wraps.
        if (significand == 0) {
            whole = std::uint64_t{1} << wholeBits;
            below = 0;
        } else {
            whole = significand >> kept;
            below = significand << wholeBits;
        }
    }
    if (below > kTop || (below == kTop && (whole & 1) != 0))
        ++whole;
    return static_cast<std::int32_t>(whole);
}

/// PutSrtTime(), compiled into each caller.
[[gnu::always_inline]] inline char* PutTime(char* out, Extended seconds)
{
    // A time before the film starts has no place in a SubRip file, and its readers refuse
    // the whole file for one: it is written as the start.
    if (seconds < 0)
        return std::copy_n("00:00:00,000", 12, out);
    // From half a second to 2^31 seconds, the whole seconds and the fraction are the two
    // parts of the significand, the fraction exact in 64 bits.
    if (seconds.Exponent() == -1)
        return PutClockTime(out, 0, RoundedMillis(seconds.Significand()));
    if (seconds.Exponent() >= 0 && seconds.Exponent() <= 30) {
        const int wholeBits = seconds.Exponent() + 1;
        const auto total = static_cast<std::int32_t>(seconds.Significand() >> (64 - wholeBits));
        return PutClockTime(out, total, RoundedMillis(seconds.Significand() << wholeBits));
    }
    const std::int32_t total = LowBits(RoundToInt64(Trunc(seconds)));
    // The fraction is seconds - Trunc(seconds), exactly.
    return PutClockTime(out, total, RoundToInt32(Fraction(seconds) * 1000));
}

} // namespace

char* PutSrtClock(char* out, const SrtClock& time)
{
    if (time.whole >= 0 && time.whole <= std::numeric_limits<std::int32_t>::max())
        return PutClockTime(out, static_cast<std::int32_t>(time.whole), time.millis);
    // Beyond 2^31 seconds, the hours alone pass 32 bits' worth of digits of the fields.
    const std::int64_t whole = std::max<std::int64_t>(time.whole, 0);
    out = PutZeroPadded(out, whole / 3600, 2);
    *out++ = ':';
    out = PutZeroPadded(out, whole % 3600 / 60, 2);
    *out++ = ':';
    out = PutZeroPadded(out, whole % 60, 2);
    *out++ = ',';
    return PutZeroPadded(out, time.millis, 3);
}

char* PutSrtTime(char* out, Extended seconds)
{
    return PutTime(out, seconds);
}

namespace {

/// PutTime() of FramesToSeconds(frame), from its milliseconds where they are plain.
[[gnu::always_inline]] inline char* PutFrameTime(char* out, std::int32_t frame,
                                                 const FrameClock& frameRate)
{
    std::uint64_t millis = 0;
    if (frameRate.QuickMillis(frame, millis) && millis < kHundredHours)
        return PutFullTime(out, static_cast<std::uint32_t>(millis));
    return PutTime(out, FramesToSeconds(frame, frameRate.Divisor()));
}

} // namespace

char* PutSrtTimeLine(char* out, const FramePair& frames, const FrameClock& frameRate)
{
    out = PutFrameTime(out, frames.start, frameRate);
    out = std::copy(kTimeArrow.begin(), kTimeArrow.end(), out);
    return PutFrameTime(out, frames.end, frameRate);
}

void AppendSrtTime(std::string& out, Extended seconds)
{
    char text[kSrtTimeRoom];
    out.append(text, static_cast<std::size_t>(PutSrtTime(text, seconds) - text));
}

std::string SecondsToSrtTime(Extended seconds)
{
    std::string text;
    AppendSrtTime(text, seconds);
    return text;
}

std::int32_t SecondsToFrames(Extended seconds, Extended frameRate)
{
    return LowBits(RoundToInt64(seconds * frameRate));
}

FrameClock::FrameClock(Extended frameRate) : divisor_(frameRate)
{
    if (frameRate.Negative() || frameRate.IsZero())
        return;
    // rate × 2^64 / 1000 is the significand times 2^(exponent + 1) over 1000, below 2^64
    // for a rate below 1000; what the shift drops is less than one.
    const int up = frameRate.Exponent() + 1;
    if (up <= 10 && frameRate < 1000) {
        wide::U128 scaled;
        if (up > 0)
            scaled = {frameRate.Significand() >> (64 - up), frameRate.Significand() << up};
        else if (up > -64)
            scaled.low = frameRate.Significand() >> -up;
        std::uint64_t remainder = 0;
        framesPerMilli_ = wide::Divide(scaled, 1000, remainder);
        quickMillisBelow_ = std::uint64_t{1} << 41;
    }
    const Extended millisPerFrame = Extended(1000) / frameRate;
    if (millisPerFrame.Exponent() >= 0 && millisPerFrame.Exponent() <= 31) {
        millisPerFrame_ = millisPerFrame.Significand();
        millisShift_ = 63 - millisPerFrame.Exponent();
    }
}

std::string MillirateText(std::int32_t millirate)
{
    std::string text = std::to_string(millirate / 1000);
    std::int32_t fraction = millirate % 1000;
    if (fraction == 0)
        return text;
    char digits[12];
    std::snprintf(digits, sizeof digits, "%03d", static_cast<int>(fraction));
    std::string decimals = digits;
    while (decimals.back() == '0')
        decimals.pop_back();
    return text + "." + decimals;
}

std::string RateText(Extended rate)
{
    return MillirateText(RoundToInt32(rate * 1000));
}

} // namespace marlune
