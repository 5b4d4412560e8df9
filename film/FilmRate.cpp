/*
 * Settles the frame rate of a conversion and words the warning for subtitles that outlast their
 * film. A film's fraction becomes thousandths in FilmMillirate, then a decimal in MillirateToRate,
 * and ChooseRate ranks it below a given or declared rate. DriftWarningOf turns extended values
 * into doubles before DriftWarning compares them. No state is kept between calls.
 */
#include "film/FilmRate.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace marlune {

std::optional<std::int32_t> FilmMillirate(std::int64_t numerator, std::int64_t denominator)
{
    if (numerator <= 0 || denominator <= 0)
        return std::nullopt;
    // Multiplying as doubles keeps a large numerator from overflowing 64 bits.
    const double millis =
        1000.0 * static_cast<double>(numerator) / static_cast<double>(denominator);
    // The upper bound keeps the rounded result within 32 bits.
    if (!(millis >= 1 && millis < 1e9))
        return std::nullopt;
    // Listed rates lie at least 24 thousandths apart, so a tolerance of 10 matches one at most:
    // 24000/1001 gives about 23976.02 and returns 23976.
    for (const std::int32_t listed : kListedMillirates) {
        if (std::fabs(millis - listed) <= 10)
            return listed;
    }
    return static_cast<std::int32_t>(std::lround(millis));
}

Extended MillirateToRate(std::int32_t millirate)
{
    // The decimal as the command line reads it, so that 59.94 from a film is --fps 59.94.
    return *ParseFrameRate(MillirateText(millirate));
}

std::string RateSourceText(RateSource source, std::string_view film, std::string_view given)
{
    switch (source) {
    case RateSource::Given:
        return std::string(given);
    case RateSource::Declared:
        return "declared in the file";
    case RateSource::Film:
        return "from " + std::string(film);
    case RateSource::Default:
        break;
    }
    return "the default";
}

RateChoice ChooseRate(std::optional<Extended> given, std::optional<Extended> declared,
                      std::optional<Extended> film)
{
    if (given)
        return {*given, RateSource::Given};
    if (declared)
        return {*declared, RateSource::Declared};
    if (film)
        return {*film, RateSource::Film};
    return {kDefaultFrameRate, RateSource::Default};
}

std::string ClockText(double seconds)
{
    // Negative times count as 0 and fractions are dropped: 7083.9 becomes 7083, shown as
    // "1:58:03".
    const auto whole = static_cast<long long>(std::floor(std::max(seconds, 0.0)));
    char text[32];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld", whole / 3600, whole / 60 % 60,
                  whole % 60);
    return text;
}

std::optional<Note> DriftWarningOf(std::optional<Extended> lastEnd, bool fromFrames,
                                   std::optional<double> filmSeconds, Extended rate)
{
    if (!filmSeconds || !lastEnd)
        return std::nullopt;
    // Times read from frames move with the rate; the others do not.
    const std::optional<double> frameRate =
        fromFrames ? std::optional<double>(ToDouble(rate)) : std::nullopt;
    return DriftWarning(ToDouble(*lastEnd), *filmSeconds, frameRate);
}

double ToDouble(Extended x)
{
    // Clamping comes first, so that the conversions to 32 bits below stay in range.
    constexpr std::int64_t kLimit = 2000000;
    if (x > Extended(kLimit))
        return kLimit;
    if (x < Extended(-kLimit))
        return -kLimit;
    // Whole and millionths apart, each within 32 bits.
    const std::int32_t whole = RoundToInt32(x - Extended(std::int64_t{1}) / 2);
    // For 59.94, rounding 59.44 gave 59, and the remaining 0.94 gives 940000 millionths.
    const std::int32_t millionths = RoundToInt32((x - Extended(whole)) * 1000000);
    return whole + millionths / 1e6;
}

std::optional<Note> DriftWarning(double lastEnd, double filmSeconds, std::optional<double> rate)
{
    if (!(lastEnd > filmSeconds + kDriftTolerance))
        return std::nullopt;
    std::string warning = "the subtitles end at " + ClockText(lastEnd) + ", after the film (" +
                          ClockText(filmSeconds) + ")";
    // Without a rate the times are fixed, so no other rate could move the end.
    if (!rate)
        return Note{Severity::Warning, NoteStage::Conversion,
                    warning + ": they may belong to another release"};
    // The last subtitle's frame, and when it would end at each listed rate.
    const double frames = lastEnd * *rate;
    std::optional<std::int32_t> best;
    double bestEnd = 0;
    for (const std::int32_t listed : kListedMillirates) {
        const double end = frames * 1000 / listed;
        // Of the ends that fit the film, the latest wins. Subtitles ending at 7500 s at 24 fps
        // have 180000 frames; for a film of 7200 s, 25 fps ends at exactly 7200 and beats 30 fps
        // at 6000. If none fits, no rate is suggested.
        if (end <= filmSeconds && (!best || end > bestEnd)) {
            best = listed;
            bestEnd = end;
        }
    }
    if (best)
        warning += "; at " + MillirateText(*best) + " fps they would end at " + ClockText(bestEnd);
    return Note{Severity::Warning, NoteStage::Conversion, warning};
}

} // namespace marlune
