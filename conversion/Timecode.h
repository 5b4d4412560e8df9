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

/// Returns the frame rate written as `text` ("23.976" or "23,976"): all its digits as an
/// integer divided once by the power of ten; nothing when it is no positive decimal number.
std::optional<Extended> ParseFrameRate(std::string_view text);

/// Returns the nearest integer to `x`, halves going to the even one, as its low 32 bits.
std::int32_t RoundToInt32(Extended x);

/// Returns the seconds of an SRT time text "hh:mm:ss,mmm", its fields found by their
/// separators; a field that is no number of one to nine digits counts 0.
Extended SrtTimeToSeconds(std::string_view time);

/// The most characters PutSrtTime() writes.
inline constexpr std::size_t kSrtTimeRoom = 48;

/// Writes the SRT time text of `seconds` at `out`, which has room for kSrtTimeRoom
/// characters, and returns its end; fails as AppendSrtTime() does.
char* PutSrtTime(char* out, Extended seconds);

/// Writes the times of `frames` at `frameRate` as the time line "start --> end" at `out`,
/// which has room for 2 × kSrtTimeRoom + 5 characters, and returns its end; fails as
/// AppendSrtTime() does.
char* PutSrtTimeLine(char* out, const FramePair& frames, const ExtendedDivisor& frameRate);

/// Appends the SRT time text of `seconds` to `out`, 00:00:00,000 for a negative time; throws
/// "Invalid floating point operation" beyond the signed 64-bit range of seconds.
void AppendSrtTime(std::string& out, Extended seconds);

/// Appends "hh:mm:ss,mmm" for `total` whole seconds and `millis` rounded milliseconds, a
/// rounded 1000 carried into the seconds.
void AppendClockTime(std::string& out, std::int32_t total, std::int32_t millis);

/// Returns the SRT time text of `seconds`.
std::string SecondsToSrtTime(Extended seconds);

/// Returns the frame shown at `seconds` at `frameRate`; throws "Invalid floating point
/// operation" when it lies beyond the signed 64-bit range.
std::int32_t SecondsToFrames(Extended seconds, Extended frameRate);

/// Returns the second at which `frame` starts at `frameRate`.
Extended FramesToSeconds(std::int32_t frame, Extended frameRate);

/// FramesToSeconds() at the rate `frameRate` divides by.
inline Extended FramesToSeconds(std::int32_t frame, const ExtendedDivisor& frameRate)
{
    return frameRate.Divide(static_cast<Extended>(frame));
}

/// Returns the frames of an SRT time line "start --> end", the arrow with or without blanks
/// around it and anything after the end time ignored.
FramePair ParseSrtTimeLine(std::string_view line, Extended frameRate);

} // namespace marlune
