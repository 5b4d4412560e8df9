/*
 * Converts the end a writer noted to seconds, whichever form it was kept in.
 */
#include "formats/CueWriter.h"

#include <string>

namespace marlune {

std::optional<Extended> WrittenEnd::Seconds(const FrameClock& frameRate) const
{
    // Bracketed text gains a SubRip time's milliseconds: "00:01:02" is read as "00:01:02,000".
    if (isText_)
        return SrtTimeToSeconds(std::string(text_, textSize_) + ",000");
    if (frame_)
        return FramesToSeconds(*frame_, frameRate.Divisor());
    if (clock_)
        return ClockSeconds(*clock_);
    return std::nullopt;
}

} // namespace marlune
