#pragma once

#include "base/Note.h"
#include "timing/Timecode.h"

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace marlune {

/// The rates of the window's list, in thousandths of a frame a second.
inline constexpr std::int32_t kListedMillirates[] = {23976, 24000, 25000, 29970, 30000};

/// Returns the rate, in thousandths, used for a film of `numerator`/`denominator` frames a
/// second: a listed rate within 0.01 of it, else the rate rounded to three decimals
/// (60000/1001 is 59940, 50/1 is 50000). Nothing for a rate of 0 or past a million.
std::optional<std::int32_t> FilmMillirate(std::int64_t numerator, std::int64_t denominator);

/// Returns a rate of `millirate` thousandths as the decimal it stands for.
Extended MillirateToRate(std::int32_t millirate);

/// Where the rate of a conversion came from.
enum class RateSource
{
    /// --fps, or picked by hand in the window.
    Given,
    /// The file's first line, {1}{1}RATE.
    Declared,
    /// The film beside the subtitles.
    Film,
    /// None of them: 23.976.
    Default,
};

/// Returns where a rate came from, as every host words it: "declared in the file", "from
/// film.mkv" (`film` being the film's name), "the default"; `given` words a rate the user gave,
/// as the host takes it ("given with --fps", "chosen by hand").
std::string RateSourceText(RateSource source, std::string_view film, std::string_view given);

/// The rate of a conversion and where it came from.
struct RateChoice
{
    Extended rate = kDefaultFrameRate;
    RateSource source = RateSource::Default;
};

/// Returns the rate that wins: `given`, then `declared` (a rate line tells the frames in the
/// file), then `film` (the frames the user needs), then 23.976. A SubRip file declares no
/// rate, unless its first line is a MicroDVD rate line, which counts as in a .sub file.
RateChoice ChooseRate(std::optional<Extended> given, std::optional<Extended> declared,
                      std::optional<Extended> film);

/// Returns `seconds` as hours, minutes and seconds, "1:58:03".
std::string ClockText(double seconds);

/// Returns the warning for subtitles whose last one ends at `lastEnd` seconds, after a film
/// of `filmSeconds` by more than kDriftTolerance, or nothing. Where the times come from
/// frames at `rate` (a MicroDVD file), it names the listed rate at which they would end
/// closest to the film's end without passing it; otherwise it says they may belong to
/// another release.
std::optional<Note> DriftWarning(double lastEnd, double filmSeconds, std::optional<double> rate);

/// Returns `x`, at most two million and at least minus that, to the millionth: enough for the
/// seconds of a film and a frame rate, for the warnings that compare them.
double ToDouble(Extended x);

/// Returns DriftWarning() for subtitles written at `rate` whose last one ends at `lastEnd`
/// seconds, beside a film of `filmSeconds`: `fromFrames` says their times were read from
/// frames, and so move with the rate. Nothing when the film's length or the subtitles' end is
/// not known.
std::optional<Note> DriftWarningOf(std::optional<Extended> lastEnd, bool fromFrames,
                                   std::optional<double> filmSeconds, Extended rate);

/// How far past the film's end the last subtitle may end before it is warned of, in seconds:
/// a film's length is that of its longest stream, and a subtitle may end on the last frame
/// rounded up, but a subtitle does not run on after the film.
inline constexpr double kDriftTolerance = 2.0;

} // namespace marlune
