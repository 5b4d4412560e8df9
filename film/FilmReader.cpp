#include "film/FilmReader.h"

#include "film/FilmFinder.h"
#include "film/FilmRate.h"

#ifndef MARLUNE_NO_FILM
#include "base/SharedLibrary.h"

extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/log.h>
}
#endif

#include <cstdint>
#include <string>

namespace marlune {

#ifdef MARLUNE_NO_FILM

FilmInfo ReadFilm(const std::string&)
{
    return {std::nullopt, std::nullopt, "this build reads no films"};
}

#else

namespace {

// The most bytes and the longest stretch of the film read to find its streams' rates: the
// headers of every container listed, and the first frames of one without a rate in them.
constexpr std::int64_t kProbeBytes = std::int64_t{2} << 20;
constexpr std::int64_t kProbeMicroseconds = std::int64_t{2} * AV_TIME_BASE;

/// libavformat's functions, loaded the first time a film is read: a conversion without a
/// film beside it never loads it.
struct Avformat
{
    decltype(&avformat_alloc_context) allocContext;
    decltype(&avformat_open_input) openInput;
    decltype(&avformat_find_stream_info) findStreamInfo;
    decltype(&avformat_close_input) closeInput;
    decltype(&av_log_set_level) setLogLevel;
};

const Avformat* LoadAvformat()
{
    static const std::optional<Avformat> loaded = []() -> std::optional<Avformat> {
        // The library of the version whose headers this was built with.
        static const SharedLibrary library(
            ("libavformat.so." + std::to_string(LIBAVFORMAT_VERSION_MAJOR)).c_str());
        // libavutil comes with it, and its functions are found through it.
        Avformat functions{
            library.Find<decltype(&avformat_alloc_context)>("avformat_alloc_context"),
            library.Find<decltype(&avformat_open_input)>("avformat_open_input"),
            library.Find<decltype(&avformat_find_stream_info)>("avformat_find_stream_info"),
            library.Find<decltype(&avformat_close_input)>("avformat_close_input"),
            library.Find<decltype(&av_log_set_level)>("av_log_set_level")};
        if (!functions.allocContext || !functions.openInput || !functions.findStreamInfo ||
            !functions.closeInput || !functions.setLogLevel)
            return std::nullopt;
        // What libavformat has to say of a damaged film is ours to say, or not.
        functions.setLogLevel(AV_LOG_QUIET);
        return functions;
    }();
    return loaded ? &*loaded : nullptr;
}

} // namespace

FilmInfo ReadFilm(const std::string& path)
{
    FilmInfo info;
    const Avformat* const av = LoadAvformat();
    if (av == nullptr) {
        info.problem = "libavformat is not installed";
        return info;
    }
    AVFormatContext* context = av->allocContext();
    if (context == nullptr) {
        info.problem = "cannot be read";
        return info;
    }
    context->probesize = kProbeBytes;
    context->max_analyze_duration = kProbeMicroseconds;
    // On failure avformat_open_input() frees the context itself.
    if (av->openInput(&context, path.c_str(), nullptr, nullptr) != 0) {
        info.problem = "cannot be opened as a film";
        return info;
    }
    if (av->findStreamInfo(context, nullptr) < 0)
        info.problem = "its streams cannot be read";
    if (context->duration != AV_NOPTS_VALUE && context->duration > 0)
        info.seconds = static_cast<double>(context->duration) / AV_TIME_BASE;
    const AVStream* video = nullptr;
    for (unsigned i = 0; i < context->nb_streams && video == nullptr; ++i) {
        const AVStream* const stream = context->streams[i];
        // Cover art is a video stream of one picture.
        if (stream->codecpar->codec_type == AVMEDIA_TYPE_VIDEO &&
            (stream->disposition & AV_DISPOSITION_ATTACHED_PIC) == 0)
            video = stream;
    }
    if (video == nullptr) {
        if (info.problem.empty())
            info.problem = "has no video";
    } else {
        AVRational rate = video->avg_frame_rate;
        if (rate.num == 0 || rate.den == 0)
            rate = video->r_frame_rate;
        if (rate.num > 0 && rate.den > 0) {
            info.rate = std::pair<std::int64_t, std::int64_t>(rate.num, rate.den);
            info.problem.clear();
        } else if (info.problem.empty()) {
            info.problem = "has no frame rate";
        }
    }
    av->closeInput(&context);
    return info;
}

#endif

Film OpenFilm(const std::string& path)
{
    Film film{path, {}, {}};
    if (IsRegularFile(path))
        film.info = ReadFilm(path);
    else
        film.info.problem = "is not a regular file";
    if (film.info.rate)
        film.millirate = FilmMillirate(film.info.rate->first, film.info.rate->second);
    return film;
}

} // namespace marlune
