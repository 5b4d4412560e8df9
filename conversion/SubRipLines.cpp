#include "conversion/SubRipLines.h"

#include "base/IntegerText.h"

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

FramePair ParseSrtTimeLine(std::string_view line, const FrameClock& frameRate)
{
    // Nearly every file writes "hh:mm:ss,mmm --> hh:mm:ss,mmm", both times in full: that
    // line reads the same by position as by the rules below.
    if (FullTimes times; line.size() >= kFullTimeLine &&
                         (line.size() == kFullTimeLine || IsBlank(line[kFullTimeLine])) &&
                         ReadFullTimeLine(line.data(), times))
        return FullTimeFrames(times, frameRate);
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
    return {SecondsToFrames(startSeconds, frameRate.Rate()),
            SecondsToFrames(endSeconds, frameRate.Rate())};
}

} // namespace marlune
