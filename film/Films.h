#pragma once

#include "film/FilmFinder.h"
#include "film/FilmReader.h"

#include <map>
#include <optional>
#include <string>

namespace marlune {

/// The films of the subtitle files a host converts: each folder read once until it is
/// forgotten, each film read once.
class Films
{
public:
    /// Returns the film of the subtitle file `subtitle`: `named`, when given, else the one
    /// FilmFinder finds beside it.
    std::optional<Film> For(const std::string& subtitle,
                            const std::optional<std::string>& named = std::nullopt);

    /// Forgets what the folders held, for a host that lives on while films come and go; the
    /// films read are kept.
    void ForgetFolders() { finder_ = FilmFinder(); }

    /// Returns how many folders were read since they were last forgotten.
    std::size_t FoldersRead() const { return finder_.FoldersRead(); }

private:
    FilmFinder finder_;
    std::map<std::string, Film> read_;
};

} // namespace marlune
