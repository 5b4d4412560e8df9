#include "text/LineReader.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace marlune {

void LineReader::Reset(const char* data, std::size_t size)
{
    at_ = data;
    end_ = data + size;
    more_ = false;
    ended_ = false;
    lines_ = 0;
    source_.reset();
}

void LineReader::Reset(std::unique_ptr<ByteSource> source)
{
    at_ = end_ = nullptr;
    more_ = true;
    ended_ = false;
    lines_ = 0;
    source_ = std::move(source);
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
    stop = AfterLastLf(at_, stop);
    const auto span = static_cast<std::size_t>(stop - at_);
    if (span == 0 || FindTextEnd(at_, span) != nullptr)
        return false;
    lines_ += CountLineEnds(at_, span);
    at_ = stop;
    return true;
}

bool LineReader::NextAtEdge(std::string_view& line, const char* stop)
{
    for (;;) {
        if (stop < end_ && *stop == kTextEnd) {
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
            at_ = SkipLineEndAt(stop);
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
        Buffer grown(std::max(CurrentReadSizes().piece, window_.Size() * 2));
        if (kept != 0)
            std::memcpy(grown.Data(), at_, kept);
        window_ = std::move(grown);
    } else if (kept != 0) {
        std::memmove(window_.Data(), at_, kept);
    }
    char* const data = window_.Data();
    std::size_t filled = kept;
    while (filled < window_.Size()) {
        const std::size_t got = source_->Read(data + filled, window_.Size() - filled);
        if (got == 0) {
            more_ = false;
            break;
        }
        filled += got;
    }
    at_ = data;
    end_ = data + filled;
}

} // namespace marlune
