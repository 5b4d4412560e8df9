#include "conversion/Timecode.h"

#include "conversion/Text.h"

#include <algorithm>
#include <cmath>

namespace marlune {

namespace {

// Keeps the low 32 bits, as every frame and field of a time does.
std::int32_t LowBits(long long value)
{
    return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

std::int32_t TwoDigits(std::string_view text, std::size_t at)
{
    return (text[at] - '0') * 10 + (text[at + 1] - '0');
}

/// Writes the decimal text of `n` at `out`, zeros in front up to `width`; returns its end.
char* PutZeroPadded(char* out, std::int32_t n, std::size_t width)
{
    // The common case, a field of a time below 100 hours, without the general path.
    if (n >= 0 && n < 1000 && width <= 3) {
        if (width == 3 || n >= 100)
            *out++ = static_cast<char>('0' + n / 100);
        *out++ = static_cast<char>('0' + n / 10 % 10);
        *out++ = static_cast<char>('0' + n % 10);
        return out;
    }
    const DecimalDigits digits(n);
    const std::string_view text = digits.View();
    for (std::size_t length = text.size(); length < width; ++length)
        *out++ = '0';
    return std::copy(text.begin(), text.end(), out);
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
    // llrintl rounds in the current mode, which is to nearest with ties to even.
    return LowBits(std::llrint(x));
}

Extended SrtTimeToSeconds(std::string_view time)
{
    std::int32_t hours = 0;
    std::int32_t minutes = 0;
    std::int32_t seconds = 0;
    std::int32_t millis = 0;
    // A time written in full has a digit at every place a field is read from: those fields
    // are read straight away, with the values the general rule gives them.
    constexpr std::size_t kDigitPlaces[] = {0, 1, 3, 4, 6, 7, 9, 10, 11};
    if (time.size() >= 12 && std::all_of(std::begin(kDigitPlaces), std::end(kDigitPlaces),
                                         [time](std::size_t i) { return IsDigit(time[i]); })) {
        hours = TwoDigits(time, 0);
        minutes = TwoDigits(time, 3);
        seconds = TwoDigits(time, 6);
        millis = (time[9] - '0') * 100 + TwoDigits(time, 10);
    } else {
        hours = IntOrDefault(Substring(time, 1, 2), 0);
        minutes = IntOrDefault(Substring(time, 4, 2), 0);
        seconds = IntOrDefault(Substring(time, 7, 2), 0);
        millis = IntOrDefault(Substring(time, 10, 3), 0);
    }
    const std::int32_t whole = hours * 3600 + minutes * 60 + seconds;
    return static_cast<Extended>(whole) + static_cast<Extended>(millis) / 1000;
}

void AppendSrtTime(std::string& out, Extended seconds)
{
    const Extended whole = std::trunc(seconds);
    // whole is an integer already, so rounding it is exact; unlike a cast it stays defined
    // for a value beyond 64 bits, which only an absurd frame rate could produce.
    const std::int32_t total = LowBits(std::llrint(whole));
    std::int32_t hours = total / 3600;
    const std::int32_t rest = total % 3600;
    std::int32_t minutes = rest / 60;
    std::int32_t secs = rest % 60;
    std::int32_t millis = RoundToInt32((seconds - whole) * 1000);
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
    out.append(text, end);
}

std::string SecondsToSrtTime(Extended seconds)
{
    std::string text;
    AppendSrtTime(text, seconds);
    return text;
}

std::int32_t SecondsToFrames(Extended seconds, Extended frameRate)
{
    return RoundToInt32(seconds * frameRate);
}

Extended FramesToSeconds(std::int32_t frame, Extended frameRate)
{
    return static_cast<Extended>(frame) / frameRate;
}

FramePair ParseSrtTimeLine(std::string_view line, Extended frameRate)
{
    const auto arrow = static_cast<std::int64_t>(Position(" --> ", line));
    const std::string_view startText = Substring(line, 1, arrow - 1);
    const std::string_view endText = Substring(line, arrow + 5, 12);
    const Extended startSeconds = SrtTimeToSeconds(startText);
    const Extended endSeconds = SrtTimeToSeconds(endText);
    return {SecondsToFrames(startSeconds, frameRate), SecondsToFrames(endSeconds, frameRate)};
}

} // namespace marlune
