#include "formats/MicroDvd.h"

#include "base/ConversionError.h"
#include "base/IntegerText.h"
#include "text/ByteSource.h"
#include "text/LineEnd.h"
#include "text/Text.h"
#include "text/Trim.h"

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

// The frames of a declaration: "{1}{1}", or "{0}{0}" as many files write it.
constexpr std::string_view kDeclarationStart = "{1}{1}";
constexpr std::string_view kDeclarationStartAtZero = "{0}{0}";
// Far more than any rate --fps takes has; a longer one is no rate.
constexpr std::size_t kLongestRate = 40;

bool IsRateCharacter(char c)
{
    return (c >= '0' && c <= '9') || c == '.' || c == ',';
}

/// Takes a first line byte by byte, keeping only what can still be a declaration:
/// "{1}{1}" or "{0}{0}", blanks, the rate, blanks.
class DeclarationReader
{
public:
    /// Takes the next byte before the line's end; returns false once the line can be no
    /// declaration.
    bool Take(char c)
    {
        // No character beyond ASCII has a place in a declaration.
        if (static_cast<unsigned char>(c) >= 0x80)
            return false;
        if (start_.size() < kDeclarationStart.size()) {
            start_.push_back(c);
            return kDeclarationStart.starts_with(start_) ||
                   kDeclarationStartAtZero.starts_with(start_);
        }
        if (IsRateCharacter(c) && !rateEnded_) {
            rate_.push_back(c);
            return rate_.size() <= kLongestRate;
        }
        if (!IsBlank(c))
            return false;
        rateEnded_ = !rate_.empty();
        return true;
    }

    /// Returns the rate of a line that has ended after what Take() accepted.
    std::optional<Extended> Rate() const
    {
        if (start_.size() < kDeclarationStart.size())
            return std::nullopt;
        return ParseFrameRate(rate_);
    }

private:
    std::string start_;
    std::string rate_;
    bool rateEnded_ = false;
};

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
    DeclarationReader reader;
    for (const char c : line) {
        if (IsLineEnd(c))
            break;
        if (!reader.Take(c))
            return std::nullopt;
    }
    return reader.Rate();
}

std::optional<Extended> DeclaredFrameRate(RegularFile file, const TextReading& reading)
{
    try {
        // The text as the conversion reads it: after any byte-order mark, UTF-16, UTF-32 and
        // a text read from an encoding as their UTF-8.
        const std::unique_ptr<ByteSource> source =
            OpenText(std::move(file.fd), file.size, reading).text;
        DeclarationReader reader;
        char piece[4096];
        for (;;) {
            const std::size_t got = source->Read(piece, sizeof piece);
            if (got == 0)
                return reader.Rate();
            for (std::size_t i = 0; i < got; ++i) {
                if (IsLineEnd(piece[i]))
                    return reader.Rate();
                if (!reader.Take(piece[i]))
                    return std::nullopt;
            }
        }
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
