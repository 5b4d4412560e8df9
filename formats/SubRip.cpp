#include "formats/SubRip.h"

#include "base/IntegerText.h"

#include <string>

namespace marlune {

bool ReadsAsIndex(std::string_view trimmed)
{
    // Up to nine digits are always a number, and never -1.
    if (trimmed.size() <= 9) {
        std::size_t digits = 0;
        while (digits < trimmed.size() && IsDigit(trimmed[digits]))
            ++digits;
        if (digits == trimmed.size())
            return true;
    }
    return IntOrDefault(trimmed, -1) != -1;
}

FullTimes ReadSrtTimeLine(std::string_view line)
{
    // Nearly every file writes "hh:mm:ss,mmm --> hh:mm:ss,mmm", both times in full: that
    // line reads the same by position as by the rules below.
    if (FullTimes times; line.size() >= kFullTimeLine &&
                         (line.size() == kFullTimeLine || IsBlank(line[kFullTimeLine])) &&
                         ReadFullTimeLine(line.data(), times))
        return times;
    // Some files leave out the blanks around the arrow, and some put display coordinates
    // after the end time.
    const std::size_t arrow = line.find(kBareTimeArrow);
    const std::string_view startText = Trim(line.substr(0, arrow));
    std::string_view endText = arrow == std::string_view::npos
                                   ? std::string_view()
                                   : Trim(line.substr(arrow + kBareTimeArrow.size()));
    for (std::size_t i = 0; i < endText.size(); ++i) {
        if (IsBlank(endText[i])) {
            endText = endText.substr(0, i);
            break;
        }
    }
    return {ReadSrtClock(startText), ReadSrtClock(endText)};
}

FramePair ParseSrtTimeLine(std::string_view line, const FrameClock& frameRate)
{
    return FullTimeFrames(ReadSrtTimeLine(line), frameRate);
}

std::optional<Extended> SubRipWriter::LastEnd(const FrameClock& frameRate) const
{
    if (lastEndIsText_)
        return SrtTimeToSeconds(std::string(lastEndText_, lastEndSize_) + ",000");
    if (lastEndFrame_)
        return FramesToSeconds(*lastEndFrame_, frameRate.Divisor());
    return std::nullopt;
}

} // namespace marlune
