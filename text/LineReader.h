#pragma once

#include "text/Buffer.h"
#include "text/ByteSource.h"
#include "text/LineEnd.h"

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string_view>

namespace marlune {

/// Whole lines, each with its end, that a caller of LineReader::Ahead() took itself.
struct LinesTaken
{
    std::size_t bytes = 0;
    std::size_t lines = 0;
};

/// Reads the lines of a text in order, split as a line file is: from bytes in memory, or from
/// a byte source a piece at a time. A line stays valid until the next one is read.
class LineReader
{
public:
    LineReader() = default;
    LineReader(const LineReader&) = delete;
    LineReader& operator=(const LineReader&) = delete;
    ~LineReader() = default;

    /// Reads the lines of the `size` bytes at `data`, which must stay while they are read.
    void Reset(const char* data, std::size_t size);

    /// Reads the lines of the bytes `source` gives.
    void Reset(std::unique_ptr<ByteSource> source);

    /// Puts the next line into `line`; returns false when there is none. Throws "Stream read
    /// error" when the source cannot be read.
    bool Next(std::string_view& line) { return NextLine<'\0'>(line, nullptr); }

    /// Next(), also telling whether the character `Mark` may stand in the line: `marked` is
    /// false only when it does not.
    template <char Mark> bool NextMarked(std::string_view& line, bool& marked)
    {
        marked = false;
        return NextLine<Mark>(line, &marked);
    }

    /// Moves past the lines from here on, among the bytes at hand, that come before the next
    /// `mark`, as far as the last LF before it, counting them as Next() would read them; a
    /// NUL among them leaves them to Next(). Returns whether it moved past any, which it does
    /// only where they are more than a few.
    bool SkipUnmarked(char mark);

    /// Returns the bytes at hand from the next line on, for a caller that splits some lines
    /// itself; Skip() then moves past those it took.
    std::string_view Ahead() const { return {at_, static_cast<std::size_t>(end_ - at_)}; }

    /// Moves past the lines `taken` from the start of Ahead().
    void Skip(const LinesTaken& taken)
    {
        at_ += taken.bytes;
        lines_ += taken.lines;
    }

    /// Returns whether the file read turned out shorter than it was when it was opened.
    bool Lost() const { return source_ != nullptr && source_->Lost(); }

    /// Returns how many bytes the source read so far replaced, not being valid in the text's
    /// encoding.
    std::size_t Replaced() const { return source_ != nullptr ? source_->Replaced() : 0; }

    /// Returns whether every line has been read: Next() found no more.
    bool Ended() const { return ended_; }

    /// Returns how many lines were read since the last Reset().
    std::size_t LinesRead() const { return lines_; }

private:
    template <char Mark> bool NextLine(std::string_view& line, bool* marked)
    {
        const char* const stop = FindLineEnd<Mark>(at_, end_, marked);
        // The common case: a line whose end, and the byte after it, are in the bytes at hand.
        if (end_ - stop >= 2 && *stop != kTextEnd) {
            line = {at_, static_cast<std::size_t>(stop - at_)};
            at_ = SkipLineEndAt(stop);
            ++lines_;
            return true;
        }
        // At the edge of the bytes at hand the line is not looked at again for the mark.
        if (marked != nullptr)
            *marked = true;
        return NextAtEdge(line, stop);
    }

    bool NextAtEdge(std::string_view& line, const char* stop);
    bool End();
    void Refill();

    const char* at_ = nullptr;
    const char* end_ = nullptr;
    // Whether the source may have bytes that are not yet among those at hand.
    bool more_ = false;
    bool ended_ = false;
    std::size_t lines_ = 0;
    std::unique_ptr<ByteSource> source_;
    Buffer window_;
};

} // namespace marlune
