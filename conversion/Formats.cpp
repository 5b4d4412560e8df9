#include "conversion/Formats.h"

#include "base/IntegerText.h"
#include "conversion/Bracketed.h"
#include "conversion/CueLoop.h"
#include "conversion/MicroDvd.h"
#include "conversion/SubRip.h"

#include <algorithm>
#include <array>

namespace marlune {

namespace {

// MPL2, TMPlayer and SubViewer 2 are recognised, not read: a file of them is named for what
// it is.

/// Returns how many digits `line` holds from `at` on.
std::size_t DigitsAt(std::string_view line, std::size_t at)
{
    std::size_t end = at;
    while (end < line.size() && IsDigit(line[end]))
        ++end;
    return end - at;
}

/// Returns whether `line` holds `pattern` from `at` on, where each 'd' of the pattern stands
/// for a digit and every other character for itself.
bool FitsAt(std::string_view line, std::size_t at, std::string_view pattern)
{
    if (line.size() < at + pattern.size())
        return false;
    for (std::size_t i = 0; i < pattern.size(); ++i) {
        const char c = line[at + i];
        if (pattern[i] == 'd' ? !IsDigit(c) : c != pattern[i])
            return false;
    }
    return true;
}

/// Returns whether `line` starts as an MPL2 line, "[start][end]", times in tenths.
bool IsMpl2Line(std::string_view line)
{
    if (line.empty() || line[0] != '[')
        return false;
    const std::size_t start = DigitsAt(line, 1);
    if (start == 0 || !FitsAt(line, 1 + start, "]["))
        return false;
    const std::size_t end = DigitsAt(line, 3 + start);
    return end != 0 && FitsAt(line, 3 + start + end, "]");
}

/// Returns whether `line` starts as a TMPlayer line, "h:mm:ss:" or "hh:mm:ss=".
bool IsTmPlayerLine(std::string_view line)
{
    const std::size_t hours = DigitsAt(line, 0);
    if (hours == 0 || hours > 2 || !FitsAt(line, hours, ":dd:dd"))
        return false;
    return line.size() > hours + 6 && (line[hours + 6] == ':' || line[hours + 6] == '=');
}

/// Returns whether `line` is a SubViewer 2 time line, "hh:mm:ss.cc,hh:mm:ss.cc".
bool IsSubViewer2TimeLine(std::string_view line)
{
    return FitsAt(line, 0, "dd:dd:dd.dd,dd:dd:dd.dd");
}

bool ShowsSubRip(std::string_view line)
{
    return IsSrtTimeLine(line);
}

// The order matters where shapes overlap: a SubViewer 2 time line passes for TMPlayer, and
// an MPL2 line holds brackets.
const std::array<SubtitleFormat, 6> kFormats = {{
    {FileKind::SubRip, "SubRip", "a SubRip file", &ShowsSubRip, nullptr, &ConvertSrtToMicroDvd},
    {FileKind::SubViewer2, "SubViewer 2", "a SubViewer 2 file", &IsSubViewer2TimeLine, nullptr,
     nullptr},
    {FileKind::TmPlayer, "TMPlayer", "a TMPlayer file", &IsTmPlayerLine, nullptr, nullptr},
    {FileKind::Mpl2, "MPL2", "an MPL2 file", &IsMpl2Line, nullptr, nullptr},
    {FileKind::MicroDvd, "MicroDVD", "a MicroDVD file", &ShowsMicroDvd, &ConvertMicroDvdToSrt,
     nullptr},
    {FileKind::Bracketed, "bracketed .sub", "a .sub file with [hh:mm:ss] times",
     &IsBracketedTimeLine, &ConvertBracketedToSrt, nullptr},
}};

} // namespace

std::span<const SubtitleFormat> SubtitleFormats()
{
    return kFormats;
}

const SubtitleFormat* FindFormat(FileKind kind)
{
    const auto found =
        std::find_if(kFormats.begin(), kFormats.end(),
                     [kind](const SubtitleFormat& format) { return format.kind == kind; });
    return found != kFormats.end() ? &*found : nullptr;
}

// Each a function of its own, never inlined into its caller: within its one loop the compiler
// has the room to inline the reading and the writing of every subtitle, and inlined into the
// command line's loop over files, the entries took about 25 instructions more each.

[[gnu::noinline]] ConversionOutcome ConvertSrtToMicroDvd(ConversionContext& ctx)
{
    return ConvertCues<SubRipReader<MicroDvdWriter::kLineBreak>, MicroDvdWriter>(ctx);
}

[[gnu::noinline]] ConversionOutcome ConvertMicroDvdToSrt(ConversionContext& ctx)
{
    return ConvertCues<MicroDvdReader, SubRipWriter>(ctx);
}

[[gnu::noinline]] ConversionOutcome ConvertBracketedToSrt(ConversionContext& ctx)
{
    return ConvertCues<BracketedReader, SubRipWriter>(ctx);
}

} // namespace marlune
