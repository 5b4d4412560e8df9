#pragma once

#include "conversion/ConversionRun.h"
#include "conversion/EncodingChoice.h"
#include "conversion/Formats.h"

#include <exception>
#include <optional>

namespace marlune {

/// The two kinds of .sub file that can be read.
enum class SubDialect
{
    MicroDvd = 1,
    Bracketed = 2,
};

/// The outputs a conversion may have, the first two named for the window's two choices:
/// "Srt -> Sub" writes MicroDVD, "Sub -> Srt" SubRip, and ToWebVtt WebVTT, whatever format
/// the input holds.
enum class Direction
{
    SrtToSub,
    SubToSrt,
    ToWebVtt,
};

/// Returns the direction a file's name suggests: ".srt" in any case converts to .sub, every
/// other file to .srt.
Direction DirectionForPath(std::string_view path);

/// Returns the format a conversion in `direction` writes.
FileKind OutputKind(Direction direction);

/// What one pass over an input tells before it is converted.
struct InputSample
{
    Direction direction = Direction::SrtToSub;
    /// How its text is read.
    ResolvedReading resolved;
    /// The frame rate its first line declares (see DeclaredFrameRate()).
    std::optional<Extended> declaredRate;
    /// The format its text is read as, told by its lines (see InputKind()).
    FileKind input = FileKind::SubRip;
    /// The dialect of an input read as a .sub file of either dialect.
    SubDialect dialect = SubDialect::MicroDvd;
    /// What refuses the file, found once its reading was known: the conversion throws it, so
    /// that a host tells how the file was read before why it was refused.
    std::exception_ptr refusal;
};

/// Reads the input of `ctx` once, its lines into ctx.SourceLines(), for how its text is read
/// under `choice`, the rate its first line declares and the format it holds: that of the
/// first of its first kLinesToLookAt lines that are not blank which one of the formats'
/// recognisers takes, in their order (see SubtitleFormats()), MicroDVD and the bracketed
/// dialect told apart by DetectSubDialect()'s rule. Without such a line, a file is read as
/// SubRip when it is to be converted to anything but SubRip, else by that rule. Refuses a file
/// whose first bytes or lines show another kind, one that is to be converted into its own format,
/// and one whose output would take the input's own name. Detection takes the lines as their bytes
/// are, unless the encoding found has ASCII bytes within its characters (KeepsAscii()), whose lines
/// are then read again as their UTF-8. A file that cannot be opened, or is no regular file, is read
/// as its bytes for the conversion to report or read as it comes, as SubRip when it is to be
/// converted to anything but SubRip. Throws what detection throws (see EncodingSample::Reading()),
/// and "Stream read error".
InputSample SampleInput(ConversionContext& ctx, const EncodingChoice& choice, Direction direction);

/// Returns the dialect of the input: bracketed when more than a third of its lines are
/// bracketed time lines or when its first line that is not blank is no MicroDVD line but it
/// holds such time lines, else MicroDVD, also for a file without lines; throws a message that
/// names what the file is when it holds another format, or when its first kLinesToLookAt lines
/// hold neither dialect's lines.
/// Its text is read as ctx.Reading() says.
SubDialect DetectSubDialect(ConversionContext& ctx);

/// Runs the converter that `sample` asks for, and returns what it did; throws the sample's
/// refusal first.
ConversionOutcome Convert(ConversionContext& ctx, const InputSample& sample);

/// Convert() of the sample SampleInput() takes of the input of `ctx` in `direction`, its text
/// read as ctx.Reading() says.
ConversionOutcome Convert(ConversionContext& ctx, Direction direction);

} // namespace marlune
