#pragma once

#include "conversion/ConversionContext.h"
#include "conversion/Timecode.h"

#include <cstddef>

namespace marlune {

// What the converters' quick forms share. Each converter has one loop: it lets its quick form
// take a run of lines of the common shapes straight from the bytes at hand, up to the next
// progress report, and hands the first line the quick form cannot take to the general
// reading, then goes on.

/// How many bytes must be at hand before a quick form looks at a line: room for an index and
/// a time line in full, or a MicroDVD line's frames, with their line ends.
inline constexpr std::size_t kQuickRoom = 64;

/// How much output a quick form lays out at a time in the output's room.
inline constexpr std::size_t kQuickOutput = std::size_t{16} << 10;

/// The context's frame rate, made ready as a FrameClock and worked out afresh only when the
/// rate has changed: the window's list may change it whenever events run.
class FollowedRate
{
public:
    /// Follows the rate of `ctx`.
    explicit FollowedRate(const ConversionContext& ctx) : ctx_(ctx), clock_(ctx.FrameRate()) {}

    /// Reads the rate again, and returns it made ready.
    const FrameClock& Follow()
    {
        if (const Extended rate = ctx_.FrameRate(); !(rate == clock_.Rate()))
            clock_ = FrameClock(rate);
        return clock_;
    }

    /// Returns the rate as it was last read.
    const FrameClock& Clock() const { return clock_; }

private:
    const ConversionContext& ctx_;
    FrameClock clock_;
};

} // namespace marlune
