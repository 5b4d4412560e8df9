/*
 * Finds the film that lies beside a subtitle file. Find() splits the path, derives the possible
 * base names, and looks each up with each film extension in a listing of the folder, which is read
 * once and then kept in listings_. Only the extension is matched without regard to case; the
 * returned path has the spelling found on disc.
 */
#include "film/FilmFinder.h"

#include "base/AsciiCase.h"

#include <algorithm>
#include <cctype>
#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace marlune {

namespace {

/// Returns `name` with its extension, from the last dot on, in small letters.
std::string WithSmallExtension(std::string_view name)
{
    const std::size_t dot = name.rfind('.');
    // A leading dot starts a hidden file's name, not an extension, so ".MKV" stays as it is, while
    // "Film.MKV" becomes "Film.mkv".
    if (dot == std::string_view::npos || dot == 0)
        return std::string(name);
    return std::string(name.substr(0, dot)) + LowerAscii(name.substr(dot));
}

/// Returns the base names a film beside `name`, a subtitle file's name, may have.
std::vector<std::string> FilmBases(std::string_view name)
{
    std::vector<std::string> bases;
    const std::size_t dot = name.rfind('.');
    const std::string_view base =
        dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
    if (base.empty())
        return bases;
    bases.emplace_back(base);
    // "film.en" (a language) is the film "film".
    const std::size_t language = base.rfind('.');
    // "film.en.srt" gives "film.en" and then "film"; "film.2.srt" gives "film.2" alone, as a digit
    // is no language letter.
    if (language != std::string_view::npos && language != 0) {
        const std::string_view part = base.substr(language + 1);
        if ((part.size() == 2 || part.size() == 3) &&
            std::all_of(part.begin(), part.end(),
                        [](unsigned char c) { return std::isalpha(c) != 0; }))
            bases.emplace_back(base.substr(0, language));
    }
    return bases;
}

} // namespace

// stat() follows symbolic links, so a link to a regular file counts as one.
bool IsRegularFile(const std::string& path)
{
    struct stat status;
    return ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode);
}

const FilmFinder::Listing& FilmFinder::ListingOf(const std::string& folder)
{
    if (const auto found = listings_.find(folder); found != listings_.end())
        return found->second;
    Listing listing;
    const std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(folder.c_str()), ::closedir);
    // A folder that cannot be opened yields an empty listing, which is kept like any other and not
    // tried again.
    if (dir) {
        while (const dirent* entry = ::readdir(dir.get())) {
            const std::string name = entry->d_name;
            listing[WithSmallExtension(name)].push_back(name);
        }
    }
    // readdir() promises no order; sorting makes the choice between "film.MKV" and "film.mkv" the
    // same on every run.
    for (auto& [key, names] : listing)
        std::sort(names.begin(), names.end());
    return listings_.emplace(folder, std::move(listing)).first->second;
}

std::optional<std::string> FilmFinder::Find(const std::string& subtitle)
{
    const std::size_t slash = subtitle.rfind('/');
    const std::string folder = slash == std::string::npos ? "." : subtitle.substr(0, slash + 1);
    // For a bare file name the folder read is ".", but the result stays "film.mkv", without "./".
    const std::string prefix = slash == std::string::npos ? "" : folder;
    const std::string_view name = slash == std::string::npos
                                      ? std::string_view(subtitle)
                                      : std::string_view(subtitle).substr(slash + 1);
    const std::vector<std::string> bases = FilmBases(name);
    if (bases.empty())
        return std::nullopt;
    const Listing& listing = ListingOf(folder);
    // The base decides before the extension: for "film.en.srt", any "film.en" film wins over
    // "film".
    for (const std::string& base : bases) {
        for (const std::string_view extension : kFilmExtensions) {
            const auto found = listing.find(base + std::string(extension));
            if (found == listing.end())
                continue;
            for (const std::string& film : found->second) {
                const std::string path = prefix + film;
                // The listing also holds directories and may be older than the folder's present
                // state, so each candidate is checked on disc.
                if (IsRegularFile(path))
                    return path;
            }
        }
    }
    return std::nullopt;
}

} // namespace marlune
