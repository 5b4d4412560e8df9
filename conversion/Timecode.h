#pragma once

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>

namespace marlune {

/// A number with a 64-bit significand; every operation on it rounds to nearest, ties to even.
using Extended = long double;

static_assert(std::numeric_limits<Extended>::digits == 64 &&
                  std::numeric_limits<Extended>::radix == 2,
              "frame arithmetic needs long double to be the x87 double-extended format");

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

/// Returns the seconds of an SRT time text "hh:mm:ss,mmm", each field read at its place.
Extended SrtTimeToSeconds(std::string_view time);

/// Appends the SRT time text of `seconds` to `out`.
void AppendSrtTime(std::string& out, Extended seconds);

/// Returns the SRT time text of `seconds`.
std::string SecondsToSrtTime(Extended seconds);

/// Returns the frame shown at `seconds` at `frameRate`.
std::int32_t SecondsToFrames(Extended seconds, Extended frameRate);

/// Returns the second at which `frame` starts at `frameRate`.
Extended FramesToSeconds(std::int32_t frame, Extended frameRate);

/// Returns the frames of an SRT time line "start --> end".
FramePair ParseSrtTimeLine(std::string_view line, Extended frameRate);

} // namespace marlune
