#pragma once

#include "text/Digits.h"
#include "text/Text.h"
#include "timing/Timecode.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

namespace marlune {

// Times written in full, "hh:mm:ss,mmm", as nearly every time line of a SubRip file holds
// them: read by position, eight characters at a time, and written field by field from the
// digit-pair table.

/// Returns byte `i` of `word`.
constexpr std::int32_t ByteOf(std::uint64_t word, int i)
{
    return static_cast<std::int32_t>((word >> (8 * i)) & 0xff);
}

/// Reads the twelve characters at `time` when they are "hh:mm:ss,mmm" in full, with "," or
/// ".": sets the whole seconds and the milliseconds and returns true.
[[gnu::always_inline]] inline bool ReadFullTime(const char* time, std::int64_t& whole,
                                                std::int32_t& millis)
{
    static constexpr WordPattern kClock("dd:dd:dd");
    static constexpr WordPattern kFraction("d:dd.ddd");
    // "," and "." differ in one bit only, set here in both.
    static constexpr std::uint64_t kCommaToDot = std::uint64_t{0x02} << 32;
    const std::uint64_t clock = Fit(LoadLittle(time), kClock);
    const std::uint64_t fraction = Fit(LoadLittle(time + 4) | kCommaToDot, kFraction);
    if (clock == kNoFit || fraction == kNoFit)
        return false;
    // Each byte times ten plus the next: the two digits of a field in its first byte.
    const std::uint64_t clockPairs = clock * 10 + (clock >> 8);
    const std::uint64_t fractionPairs = fraction * 10 + (fraction >> 8);
    whole = ByteOf(clockPairs, 0) * 3600 + ByteOf(clockPairs, 3) * 60 + ByteOf(clockPairs, 6);
    millis = ByteOf(fractionPairs, 5) * 10 + ByteOf(fraction, 7);
    return true;
}

/// A hundred hours in milliseconds: every time below has two digits of hours.
inline constexpr std::uint64_t kHundredHours = std::uint64_t{100} * 3600 * 1000;

/// Writes "hh:mm:ss,mmm" for `seconds` whole seconds, fewer than a hundred hours, and
/// `thousandths`, below 1000, at `out` and returns its end: each field a pair from the
/// digit-pair table.
[[gnu::always_inline]] inline char* PutClockFields(char* out, std::uint32_t seconds,
                                                   std::uint32_t thousandths)
{
    const std::uint32_t hours = seconds / 3600;
    const std::uint32_t rest = seconds - hours * 3600;
    const std::uint32_t minutes = rest / 60;
    const auto pair = [](std::uint32_t n) { return kDigitPairs + std::size_t{n} * 2; };
    std::memcpy(out, pair(hours), 2);
    out[2] = ':';
    std::memcpy(out + 3, pair(minutes), 2);
    out[5] = ':';
    std::memcpy(out + 6, pair(rest - minutes * 60), 2);
    out[8] = ',';
    out[9] = static_cast<char>('0' + thousandths / 100);
    std::memcpy(out + 10, pair(thousandths % 100), 2);
    return out + 12;
}

/// Writes "hh:mm:ss,mmm" for `millis` milliseconds, fewer than a hundred hours, at `out` and
/// returns its end.
[[gnu::always_inline]] inline char* PutFullTime(char* out, std::uint32_t millis)
{
    const std::uint32_t seconds = millis / 1000;
    return PutClockFields(out, seconds, millis - seconds * 1000);
}

/// PutSrtTimeLine(), compiled into the caller for the times below a hundred hours that
/// FrameClock::QuickMillis() answers: nearly all.
[[gnu::always_inline]] inline char* PutFullTimeLine(char* out, const FramePair& frames,
                                                    const FrameClock& frameRate)
{
    std::uint64_t start = 0;
    std::uint64_t end = 0;
    if (!frameRate.QuickMillis(frames.start, start) || !frameRate.QuickMillis(frames.end, end) ||
        start >= kHundredHours || end >= kHundredHours)
        return PutSrtTimeLine(out, frames, frameRate);
    out = PutFullTime(out, static_cast<std::uint32_t>(start));
    out = std::copy(kTimeArrow.begin(), kTimeArrow.end(), out);
    return PutFullTime(out, static_cast<std::uint32_t>(end));
}

} // namespace marlune
