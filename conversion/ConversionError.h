#pragma once

#include "base/Error.h"

#include <cstddef>

namespace marlune {

/// The failures of a conversion are the program's one kind of failure.
using ConversionError = Error;

/// Returns what `work` returns; a ConversionError it throws is thrown again as coming from
/// the input line of 0-based `index`.
template <typename Work> auto RunOnLine(std::size_t index, Work&& work)
{
    try {
        return work();
    } catch (const ConversionError& error) {
        if (error.Line() != 0)
            throw;
        throw ConversionError(error.what(), index + 1);
    }
}

} // namespace marlune
