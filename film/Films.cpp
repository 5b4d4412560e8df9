/*
 * Resolves a subtitle to its film, opening each path once; a failed read is stored too, so later
 * calls return the same problem.
 */
#include "film/Films.h"

namespace marlune {

std::optional<Film> Films::For(const std::string& subtitle, const std::optional<std::string>& named)
{
    const std::optional<std::string> path = named ? named : finder_.Find(subtitle);
    if (!path)
        return std::nullopt;
    auto found = read_.find(*path);
    if (found == read_.end())
        found = read_.emplace(*path, OpenFilm(*path)).first;
    return found->second;
}

} // namespace marlune
