/*
 * Splits a line with the quick head reader first and, when that declines, by the positions of its
 * braces. Reading and testing take the same two steps, so they must change together. The text
 * returned is a view into the caller's characters.
 */
#include "conversion/MicroDvdLines.h"

#include "base/IntegerText.h"
#include "conversion/Text.h"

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
    // `split` counts from 1, so one more is the end frame's index from 0: "{10}{25}Hi" gives 4,
    // then 5.
    const std::size_t endFrom = split == 0 ? 1 : static_cast<std::size_t>(split) + 1;
    std::size_t stop = endFrom < line.size() ? line.find('}', endFrom) : std::string_view::npos;
    // An end frame with no closing brace runs to the line's end, leaving no text.
    if (stop == std::string_view::npos)
        stop = line.size();
    if (endFrom < line.size())
        pieces.endText = line.substr(endFrom, stop - endFrom);
    if (stop < line.size())
        pieces.text = line.substr(stop + 1);
    return pieces;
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
    // Overwrites a start frame the quick form may have set before declining; braces evaluate in
    // order, so a bad start fails first.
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

} // namespace marlune
