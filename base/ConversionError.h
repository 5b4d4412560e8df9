#pragma once

#include "base/Error.h"

#include <cstddef>
#include <type_traits>

namespace marlune {

/// The failures of a conversion are the program's one kind of failure.
using ConversionError = Error;

/// Returns what `work` returns; a ConversionError it throws is thrown again as coming from
/// the input line of 0-based `index`, which may be given as a function that returns it, for
/// a caller that should work it out only then.
template <typename Index, typename Work>
[[gnu::always_inline]] inline auto RunOnLine(Index index, Work&& work)
{
    try {
        return work();
    } catch (const ConversionError& error) {
        if (error.Line() != 0)
            throw;
        if constexpr (std::is_invocable_v<Index>)
            throw ConversionError(error.what(), static_cast<std::size_t>(index()) + 1);
        else
            throw ConversionError(error.what(), static_cast<std::size_t>(index) + 1);
    }
}

} // namespace marlune
