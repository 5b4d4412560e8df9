#include "formats/MicroDvd.h"

#include "base/ConversionError.h"
#include "base/IntegerText.h"
#include "text/ByteSource.h"
#include "text/LineEnd.h"
#include "text/Text.h"
#include "text/Trim.h"

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>

namespace marlune {

namespace {

/// The frame texts and the text of a MicroDVD line, found by position alone.
struct MicroDvdPieces
{
    std::string_view startText;
    std::string_view endText;
    std::string_view text;
};

MicroDvdPieces SplitMicroDvdLine(std::string_view line)
{
    const auto split = static_cast<std::int64_t>(Position("}{", line));
    MicroDvdPieces pieces;
    pieces.startText = Substring(line, 2, split - 2);
    const std::size_t endFrom = split == 0 ? 1 : static_cast<std::size_t>(split) + 1;
    std::size_t stop = endFrom < line.size() ? line.find('}', endFrom) : std::string_view::npos;
    if (stop == std::string_view::npos)
        stop = line.size();
    if (endFrom < line.size())
        pieces.endText = line.substr(endFrom, stop - endFrom);
    if (stop < line.size())
        pieces.text = line.substr(stop + 1);
    return pieces;
}

// Far more than any rate --fps takes has; a longer one is no rate.
constexpr std::size_t kLongestRate = 40;

bool IsRateCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == ',';
}

} // namespace

MicroDvdLine ReadMicroDvdLine(std::string_view line)
{
    MicroDvdLine read;
    const char* const end = line.data() + line.size();
    if (const char* const text = ReadPlainHead(line.data(), end, read.frames)) {
        read.text = std::string_view(text, static_cast<std::size_t>(end - text));
        return read;
    }
    const MicroDvdPieces pieces = SplitMicroDvdLine(line);
    read.frames = {IntOrFail(pieces.startText), IntOrFail(pieces.endText)};
    read.text = pieces.text;
    return read;
}

bool IsMicroDvdLine(std::string_view line)
{
    FramePair frames;
    if (ReadPlainHead(line.data(), line.data() + line.size(), frames) != nullptr)
        return true;
    const MicroDvdPieces pieces = SplitMicroDvdLine(line);
    return ParseIntegerText(pieces.startText) && ParseIntegerText(pieces.endText);
}

std::optional<Extended> DeclaredRateOfLine(std::string_view line)
{
    // A MicroDVD line of frames written "{1}{1}", or "{0}{0}" as many files write them,
    // whose text is a rate between blanks.
    if (line.size() > kLongestDeclaration || line.empty() || line.front() != '{')
        return std::nullopt;
    const MicroDvdPieces pieces = SplitMicroDvdLine(line);
    if (!(pieces.startText == "1" && pieces.endText == "1") &&
        !(pieces.startText == "0" && pieces.endText == "0"))
        return std::nullopt;
    const std::string_view rate = Trim(pieces.text);
    if (rate.size() > kLongestRate || !std::all_of(rate.begin(), rate.end(), IsRateCharacter))
        return std::nullopt;
    return ParseFrameRate(rate);
}

std::optional<Extended> DeclaredFrameRate(RegularFile file, const TextReading& reading)
{
    try {
        // The text as the conversion reads it: after any byte-order mark, UTF-16, UTF-32 and
        // a text read from an encoding as their UTF-8; no further than a declaration goes.
        const std::unique_ptr<ByteSource> source =
            OpenText(std::move(file.fd), file.size, reading).text;
        char head[kLongestDeclaration + 1];
        std::size_t size = 0;
        for (std::size_t got = 1; got != 0 && size < sizeof head; size += got)
            got = source->Read(head + size, sizeof head - size);
        const std::string_view text(head, size);
        return DeclaredRateOfLine(
            text.substr(0, static_cast<std::size_t>(
                               std::find_if(text.begin(), text.end(), IsLineEnd) - text.begin())));
    } catch (const ConversionError&) {
        // A file that cannot be read declares nothing; the conversion reports it.
        return std::nullopt;
    }
}

std::optional<Extended> DeclaredFrameRate(const std::string& path, const TextReading& reading)
{
    // Only a regular file is read: the first bytes of a pipe or a device would be taken from
    // the conversion that follows.
    std::optional<RegularFile> file = OpenRegularFile(path);
    if (!file)
        return std::nullopt;
    return DeclaredFrameRate(std::move(*file), reading);
}

} // namespace marlune
