#pragma once

#include "base/Extended.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlune {

/// The frame rate of most films on disc, where nothing else is said: 23976 / 1000, rounded.
inline constexpr Extended kDefaultFrameRate = Extended::FromParts(false, 4, 0xBFCED916872B020C);

/// A subtitle's start and end frame.
struct FramePair
{
    std::int32_t start = 0;
    std::int32_t end = 0;

    friend bool operator==(const FramePair&, const FramePair&) = default;
};

/// A frame rate made ready for the two steps every subtitle takes: the frames of a time, and
/// the time of a frame. Both give exactly what SecondsToFrames() and FramesToSeconds() with
/// PutSrtTime() give. Away from a rounding tie the answer is plain from one multiplication
/// by a fixed-point figure worked out here once; near one, the callers take the general
/// operations.
///
/// Why that is safe: the general operations round the exact result to 64 significant bits
/// at each step, so the number they round to an integer at the end lies within 2^-30 of the
/// exact result while that is below 2^31 frames or 2^32 milliseconds, and the fixed-point
/// products below lie within 2^-22 of it there. Where the exact product stands further than
/// kTieMargin from the middle between two integers, both round to the same one.
class FrameClock
{
public:
    /// Prepares for `frameRate`.
    explicit FrameClock(Extended frameRate);

    /// Returns the frame rate.
    Extended Rate() const { return divisor_.Divisor(); }

    /// Returns the frame rate, ready to divide by.
    const ExtendedDivisor& Divisor() const { return divisor_; }

    /// Sets `frame` to SecondsToFrames() of `millis` milliseconds and returns true, unless
    /// the time is near a tie or large.
    bool QuickFrame(std::uint64_t millis, std::int32_t& frame) const
    {
        if (millis >= quickMillisBelow_)
            return false;
        const wide::U128 product = extended::Product(millis, framesPerMilli_);
        if (product.high >= kQuickFramesBelow || NearTie(product.low))
            return false;
        frame = static_cast<std::int32_t>(product.high + (product.low > extended::kTop ? 1 : 0));
        return true;
    }

    /// Sets `millis` to the milliseconds PutSrtTime() writes for FramesToSeconds() of
    /// `frame` and returns true, unless the time is near a tie or the rate is not one a film
    /// has; the caller looks at the size.
    bool QuickMillis(std::int32_t frame, std::uint64_t& millis) const
    {
        if (frame < 0 || millisShift_ == 0)
            return false;
        // Below 2^95: the whole milliseconds are the bits from the shift up.
        const wide::U128 product =
            extended::Product(static_cast<std::uint64_t>(frame), millisPerFrame_);
        const std::uint64_t fraction = product.low << (64 - millisShift_);
        if (NearTie(fraction))
            return false;
        millis = (product.high << (64 - millisShift_) | product.low >> millisShift_) +
                 (fraction > extended::kTop ? 1 : 0);
        return true;
    }

private:
    // How near a fraction (of 2^64) may stand to a half, either way, before the answer is
    // left to the general operations: 2^-16 of one.
    static constexpr std::uint64_t kTieMargin = std::uint64_t{1} << 48;
    static constexpr std::uint64_t kQuickFramesBelow = (std::uint64_t{1} << 31) - 1;

    static bool NearTie(std::uint64_t fraction)
    {
        return fraction - (extended::kTop - kTieMargin) <= 2 * kTieMargin;
    }

    ExtendedDivisor divisor_;
    // The frames of a millisecond times 2^64, within one, for a rate below 1000; the
    // milliseconds it takes, below 2^41, or 0 for another rate.
    std::uint64_t framesPerMilli_ = 0;
    std::uint64_t quickMillisBelow_ = 0;
    // The milliseconds of a frame as 1000 / rate rounds it, times 2^millisShift_; a shift
    // of 32 to 63, or 0 for a rate above 1000 or below 1000 / 2^32.
    std::uint64_t millisPerFrame_ = 0;
    int millisShift_ = 0;
};

/// Returns the frame rate written as `text` ("23.976" or "23,976"): all its digits as an
/// integer divided once by the power of ten; nothing when it is no positive decimal number.
std::optional<Extended> ParseFrameRate(std::string_view text);

/// Returns the nearest integer to `x`, halves going to the even one, as its low 32 bits.
std::int32_t RoundToInt32(Extended x);

/// Returns `millirate` as a rate is written on the command line: "25", "23.976", "59.94".
std::string MillirateText(std::int32_t millirate);

/// Returns `rate` rounded to thousandths, as MillirateText() writes it.
std::string RateText(Extended rate);

/// A SubRip time as it is read: whole seconds, and thousandths from 0 to 999.
struct SrtClock
{
    std::int64_t whole = 0;
    std::int32_t millis = 0;

    friend bool operator==(const SrtClock&, const SrtClock&) = default;
};

/// Returns `time` in milliseconds.
constexpr std::int64_t ClockMillis(const SrtClock& time)
{
    return time.whole * 1000 + time.millis;
}

/// Returns the time of `millis` milliseconds, 0 or more.
constexpr SrtClock ClockOfMillis(std::int64_t millis)
{
    return {millis / 1000, static_cast<std::int32_t>(millis % 1000)};
}

/// Returns the whole seconds and thousandths of an SRT time text "hh:mm:ss,mmm", its fields
/// found by their separators; a field that is no number of one to nine digits counts 0.
SrtClock ReadSrtClock(std::string_view time);

/// Returns the seconds of `time`.
Extended ClockSeconds(const SrtClock& time);

/// Returns the seconds of an SRT time text, ClockSeconds() of ReadSrtClock().
Extended SrtTimeToSeconds(std::string_view time);

/// The arrow between the two times of a SubRip time line, as it is written.
inline constexpr std::string_view kTimeArrow = " --> ";

/// The arrow a time line is told by, with or without the blanks around it.
inline constexpr std::string_view kBareTimeArrow = kTimeArrow.substr(1, 3);

/// The most characters PutSrtTime() writes.
inline constexpr std::size_t kSrtTimeRoom = 48;

/// Writes the SRT time text of `seconds` at `out`, which has room for kSrtTimeRoom
/// characters, and returns its end; fails as AppendSrtTime() does.
char* PutSrtTime(char* out, Extended seconds);

/// Writes the SRT time text of `time`, its whole seconds and milliseconds as they are, at
/// `out`, which has room for kSrtTimeRoom characters, and returns its end: the hours take
/// as many digits as they need, two at least.
char* PutSrtClock(char* out, const SrtClock& time);

/// Writes the times of `frames` at `frameRate` as the time line "start --> end" at `out`,
/// which has room for 2 × kSrtTimeRoom + 5 characters, and returns its end; fails as
/// AppendSrtTime() does.
char* PutSrtTimeLine(char* out, const FramePair& frames, const FrameClock& frameRate);

/// Appends the SRT time text of `seconds` to `out`, 00:00:00,000 for a negative time; throws
/// "Invalid floating point operation" beyond the signed 64-bit range of seconds.
void AppendSrtTime(std::string& out, Extended seconds);

/// Returns the SRT time text of `seconds`.
std::string SecondsToSrtTime(Extended seconds);

/// Returns the frame shown at `seconds` at `frameRate`; throws "Invalid floating point
/// operation" when it lies beyond the signed 64-bit range.
std::int32_t SecondsToFrames(Extended seconds, Extended frameRate);

/// Returns the second at which `frame` starts at the rate `frameRate` divides by.
inline Extended FramesToSeconds(std::int32_t frame, const ExtendedDivisor& frameRate)
{
    return frameRate.Divide(static_cast<Extended>(frame));
}

/// Returns SecondsToFrames() of `whole` seconds and `millis` thousandths, 0 to 999, added.
std::int32_t ClockFrames(std::int64_t whole, std::int32_t millis, Extended frameRate);

/// Returns the frame of the SubRip time `time` at `frameRate`: SecondsToFrames() of its
/// seconds. This is where a time read in milliseconds becomes a frame.
[[gnu::always_inline]] inline std::int32_t ClockFrame(const SrtClock& time,
                                                      const FrameClock& frameRate)
{
    // Fewer than a hundred hours: the quick way nearly always answers.
    std::int32_t frame = 0;
    if (!frameRate.QuickFrame(static_cast<std::uint64_t>(time.whole * 1000 + time.millis), frame))
        frame = ClockFrames(time.whole, time.millis, frameRate.Rate());
    return frame;
}

} // namespace marlune
