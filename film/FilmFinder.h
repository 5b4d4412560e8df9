#pragma once

#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

/// The extensions of films, in the order they are tried.
inline constexpr std::string_view kFilmExtensions[] = {
    ".mkv", ".mp4",  ".m4v", ".avi",  ".mov", ".webm", ".wmv",
    ".mpg", ".mpeg", ".ts",  ".m2ts", ".ogv", ".flv",
};

/// Finds the film that sits beside a subtitle file under the same name. Each folder is read
/// once, the first time a file of it is asked about, and its listing kept for every other.
class FilmFinder
{
public:
    /// Returns the film beside the subtitle file at `subtitle`: a regular file (a symbolic
    /// link is followed, a dangling one skipped; a pipe or a device never counts) named as
    /// the subtitle without its extension, or that name without a last dot-part of two or
    /// three letters ("film.en.srt" finds "film.mkv"), followed by an extension of
    /// kFilmExtensions in any case of letters, tried in their order.
    std::optional<std::string> Find(const std::string& subtitle);

    /// Returns how many folders were read so far.
    std::size_t FoldersRead() const { return listings_.size(); }

private:
    // For each folder, its entries by their names with the extension in small letters.
    using Listing = std::map<std::string, std::vector<std::string>, std::less<>>;

    const Listing& ListingOf(const std::string& folder);

    std::map<std::string, Listing, std::less<>> listings_;
};

/// Returns whether the file at `path` is a regular file, a symbolic link followed.
bool IsRegularFile(const std::string& path);

} // namespace marlune
