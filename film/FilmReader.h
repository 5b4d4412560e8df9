#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace marlune {

/// What a film says of itself.
struct FilmInfo
{
    /// The frame rate of its first video stream that is no attached picture, as a fraction.
    std::optional<std::pair<std::int64_t, std::int64_t>> rate;
    /// Its length in seconds, when the container knows it.
    std::optional<double> seconds;
    /// Why the rate is missing, for the user who asks: "cannot be opened", "has no video".
    std::string problem;
};

/// Reads the rate and the length of the film at `path` with libavformat, which is loaded the
/// first time a film is read, probing at most a bounded part of it. A film that cannot be
/// read gives no rate and says why; it never throws.
FilmInfo ReadFilm(const std::string& path);

/// A film found for subtitles, and what a conversion takes from it.
struct Film
{
    std::string path;
    FilmInfo info;
    /// The rate of the film as a conversion takes it (see FilmMillirate()), in thousandths.
    std::optional<std::int32_t> millirate;
};

/// Returns the film at `path`, read with ReadFilm() when it is a regular file: a pipe or a
/// device is never opened.
Film OpenFilm(const std::string& path);

} // namespace marlune
