#include "conversion/Timecode.h"

#include "conversion/ConversionError.h"
#include "conversion/Text.h"

#include <array>
#include <limits>

namespace marlune {

namespace {

// Keeps the low 32 bits, as every frame and field of a time does.
std::int32_t LowBits(long long value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

std::int32_t TwoDigits(std::string_view text, std::size_t at)
{
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

/// Returns whether `time` is written "hh:mm:ss,mmm" in full, with "," or ".".
bool IsWrittenInFull(std::string_view time)
{
    constexpr std::string_view kDigits = "dd:dd:dd,ddd";
    if (time.size() != kDigits.size())
        return false;
    for (std::size_t i = 0; i < time.size(); ++i) {
        const bool fits = kDigits[i] == 'd' ? IsDigit(time[i])
                          : i == 8          ? time[i] == ',' || time[i] == '.'
                                            : time[i] == ':';
        if (!fits)
            return false;
    }
    return true;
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

/// Returns `millis` / 1000, for every count of milliseconds a time can hold, worked out once:
/// the division is the dearest step of reading a time.
Extended Thousandths(std::int32_t millis)
{
    static const std::array<Extended, 1000> kThousandths = [] {
        std::array<Extended, 1000> table;
        for (std::int32_t i = 0; i < 1000; ++i)
            table[static_cast<std::size_t>(i)] = Extended(i) / 1000;
        return table;
    }();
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

Extended SrtTimeToSeconds(std::string_view time)
{
    std::int64_t whole = 0;
    std::int32_t millis = 0;
    if (IsWrittenInFull(time)) {
        whole = TwoDigits(time, 0) * 3600 + TwoDigits(time, 3) * 60 + TwoDigits(time, 6);
        millis = (time[9] - '0') * 100 + TwoDigits(time, 10);
    } else {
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
    if (whole == 0 || millis == 0)
        return whole == 0 ? Thousandths(millis) : Extended(whole);
    // Both parts are positive and the whole seconds the larger: the sum needs no sorting.
    return AddMagnitudes(Extended(whole), Thousandths(millis));
}

void AppendSrtTime(std::string& out, Extended seconds)
{
    // A time before the film starts has no place in a SubRip file, and its readers refuse
    // the whole file for one: it is written as the start.
    if (seconds < 0) {
        out.append("00:00:00,000");
        return;
    }
    const std::int32_t total = LowBits(RoundToInt64(Trunc(seconds)));
    // The fraction is seconds - Trunc(seconds), exactly.
    AppendClockTime(out, total, RoundToInt32(Fraction(seconds) * 1000));
}

void AppendClockTime(std::string& out, std::int32_t total, std::int32_t millis)
{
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
    // Four fields of at most 11 characters each and three separators.
    char text[48];
    char* end = PutZeroPadded(text, hours, 2);
    *end++ = ':';
    end = PutZeroPadded(end, minutes, 2);
    *end++ = ':';
    end = PutZeroPadded(end, secs, 2);
    *end++ = ',';
    end = PutZeroPadded(end, millis, 3);
    out.append(text, static_cast<std::size_t>(end - text));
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

Extended FramesToSeconds(std::int32_t frame, Extended frameRate)
{
    return static_cast<Extended>(frame) / frameRate;
}

FramePair ParseSrtTimeLine(std::string_view line, Extended frameRate)
{
    // Some files leave out the blanks around the arrow, and some put display coordinates
    // after the end time.
    const std::size_t arrow = line.find("-->");
    const std::string_view startText = Trim(line.substr(0, arrow));
    std::string_view endText =
        arrow == std::string_view::npos ? std::string_view() : Trim(line.substr(arrow + 3));
    for (std::size_t i = 0; i < endText.size(); ++i) {
        if (IsBlank(endText[i])) {
            endText = endText.substr(0, i);
            break;
        }
    }
    const Extended startSeconds = SrtTimeToSeconds(startText);
    const Extended endSeconds = SrtTimeToSeconds(endText);
    return {SecondsToFrames(startSeconds, frameRate), SecondsToFrames(endSeconds, frameRate)};
}

} // namespace marlune
