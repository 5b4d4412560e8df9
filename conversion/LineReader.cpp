#include "conversion/LineReader.h"

#include "conversion/ConversionError.h"

#include <algorithm>
#include <cerrno>
#include <unistd.h>
#include <utility>

namespace marlune {

namespace {

[[noreturn]] void ThrowReadError()
{
    throw ConversionError("Stream read error");
}

/// Counts the lines of a text given piece after piece, split as a line file is: CR LF, a lone
/// LF and a lone CR each end a line, a last line without an end counts, and a NUL ends the
/// text.
class LineCounter
{
public:
    /// Counts the lines of the next `size` bytes; returns false once the text has ended, so
    /// that no more need be given.
    bool Add(const char* data, std::size_t size);

    /// Returns the number of lines so far, a last line without an end included.
    std::size_t Lines() const { return ends_ + (IsLineEnd(last_) ? 0 : 1); }

private:
    std::size_t ends_ = 0;
    // The last byte counted; a line end stands for the start of the text.
    char last_ = '\n';
    bool ended_ = false;
};

} // namespace

std::size_t ReadFileAt(int fd, char* data, std::size_t size, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            ThrowReadError();
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    return got;
}

bool LineCounter::Add(const char* data, std::size_t size)
{
    if (ended_)
        return false;
    if (const void* nul = std::memchr(data, '\0', size)) {
        size = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
        ended_ = true;
    }
    if (size == 0)
        return !ended_;
    // A CR at the end of the last piece was counted alone; with this LF it was half of one.
    if (last_ == '\r' && data[0] == '\n')
        --ends_;
    ends_ += CountLineEnds(data, size);
    last_ = data[size - 1];
    return !ended_;
}

std::size_t CountFileLines(int fd, std::uint64_t from, std::uint64_t size,
                           const std::function<void()>& heartbeat)
{
    Buffer piece(kReadPiece);
    LineCounter counter;
    for (std::uint64_t offset = from; offset < size;) {
        const auto wanted =
            static_cast<std::size_t>(std::min<std::uint64_t>(piece.Size(), size - offset));
        // Cut short by another program since it was opened.
        if (ReadFileAt(fd, piece.Data(), wanted, offset) < wanted)
            ThrowReadError();
        offset += wanted;
        const bool going = counter.Add(piece.Data(), wanted);
        if (heartbeat)
            heartbeat();
        if (!going)
            break;
    }
    return counter.Lines();
}

void LineReader::Reset(const char* data, std::size_t size)
{
    at_ = data;
    end_ = data + size;
    more_ = false;
    lost_ = false;
    ended_ = false;
    lines_ = 0;
    fd_ = -1;
}

void LineReader::Reset(int fd, std::uint64_t from, std::uint64_t size)
{
    at_ = end_ = nullptr;
    more_ = from < size;
    lost_ = false;
    ended_ = false;
    lines_ = 0;
    fd_ = fd;
    next_ = from;
    size_ = size;
}

bool LineReader::SkipUnmarked(char mark)
{
    const auto size = static_cast<std::size_t>(end_ - at_);
    // Worth it only for more than a few lines.
    constexpr std::size_t kWorthSkipping = 256;
    if (size < kWorthSkipping)
        return false;
    const void* const marked = std::memchr(at_, mark, size);
    const char* stop = marked != nullptr ? static_cast<const char*>(marked) : end_;
    if (stop - at_ < static_cast<std::ptrdiff_t>(kWorthSkipping))
        return false;
    // An LF ends its line whatever the byte after it, unlike a CR.
    while (stop != at_ && stop[-1] != '\n')
        --stop;
    const auto span = static_cast<std::size_t>(stop - at_);
    if (span == 0 || std::memchr(at_, '\0', span) != nullptr)
        return false;
    lines_ += CountLineEnds(at_, span);
    at_ = stop;
    return true;
}

bool LineReader::NextAtEdge(std::string_view& line, const char* stop)
{
    for (;;) {
        if (stop < end_ && *stop == '\0') {
            // The text ends here, with whatever stands before the NUL as its last line.
            more_ = false;
            end_ = stop;
            if (at_ == stop)
                return End();
            line = {at_, static_cast<std::size_t>(stop - at_)};
            at_ = stop;
            ++lines_;
            return true;
        }
        if (end_ - stop >= 2) {
            line = {at_, static_cast<std::size_t>(stop - at_)};
            at_ = stop + (stop[0] == '\r' && stop[1] == '\n' ? 2 : 1);
            ++lines_;
            return true;
        }
        if (!more_) {
            if (at_ == end_)
                return End();
            // The last line, with at most one byte of line end after it.
            line = {at_, static_cast<std::size_t>(stop - at_)};
            at_ = end_;
            ++lines_;
            return true;
        }
        Refill();
        stop = FindLineEnd(at_, end_);
    }
}

bool LineReader::End()
{
    ended_ = true;
    return false;
}

void LineReader::Refill()
{
    // The line begun so far moves to the front, and the rest of the window is read into.
    const auto kept = static_cast<std::size_t>(end_ - at_);
    if (window_.Size() == 0 || kept == window_.Size()) {
        // A line longer than the window: the window grows to hold it.
        Buffer grown(std::max(kReadPiece, window_.Size() * 2));
        if (kept != 0)
            std::memcpy(grown.Data(), at_, kept);
        window_ = std::move(grown);
    } else if (kept != 0) {
        std::memmove(window_.Data(), at_, kept);
    }
    char* const data = window_.Data();
    const auto wanted =
        static_cast<std::size_t>(std::min<std::uint64_t>(window_.Size() - kept, size_ - next_));
    // Cut short by another program since it was opened.
    if (ReadFileAt(fd_, data + kept, wanted, next_) < wanted) {
        lost_ = true;
        ThrowReadError();
    }
    next_ += wanted;
    const std::size_t filled = kept + wanted;
    at_ = data;
    end_ = data + filled;
    more_ = next_ < size_;
}

} // namespace marlune
