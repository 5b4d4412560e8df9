#pragma once

#include "conversion/ConversionRun.h"
#include "conversion/Formats.h"

namespace marlune {

/// The two kinds of .sub file that can be read.
enum class SubDialect
{
    MicroDvd = 1,
    Bracketed = 2,
};

/// The two directions of a conversion.
enum class Direction
{
    SrtToSub,
    SubToSrt,
};

/// Returns the dialect of the input: bracketed when more than a third of its lines are
/// bracketed time lines or when its first line that is not blank is no MicroDVD line but it
/// holds such time lines, else MicroDVD, also for a file without lines; throws a message that
/// names what the file is when its first kLinesToLookAt lines hold neither dialect's lines.
SubDialect DetectSubDialect(ConversionContext& ctx);

/// Returns the direction a file's name suggests: ".srt" in any case converts to .sub.
Direction DirectionForPath(std::string_view path);

/// Runs the converter for `direction`, choosing the .sub dialect from the file itself, and
/// returns what it did.
ConversionOutcome Convert(ConversionContext& ctx, Direction direction);

} // namespace marlune
