#pragma once

#include "text/LineEnd.h"

#include <cstddef>
#include <string_view>

namespace marlune {

/// Where a converter puts its output lines: a file being written, or a list that keeps them.
class LineSink
{
public:
    virtual ~LineSink() = default;

    /// Appends `first` followed by `second` as one line, without joining them elsewhere first.
    virtual void Append(std::string_view first, std::string_view second) = 0;

    /// Appends `text` as one line.
    void Append(std::string_view text) { Append(text, {}); }

    /// Returns room for `size` bytes at the end of the output, to be laid out in place as
    /// whole lines, each ending in CR LF, and added with AppendLaidOut(); nullptr where the
    /// sink keeps no such bytes, and then the lines go through Append().
    virtual char* Room(std::size_t size)
    {
        static_cast<void>(size);
        return nullptr;
    }

    /// Appends the first `size` bytes of the room the last Room() gave.
    virtual void AppendLaidOut(std::size_t size) { static_cast<void>(size); }

    /// Appends the whole lines laid out in `bytes`, each ending in CR LF, as Room() would
    /// have taken them.
    void AppendLines(std::string_view bytes)
    {
        while (!bytes.empty()) {
            const std::size_t end = bytes.find(kLineEnd);
            Append(bytes.substr(0, end));
            if (end == std::string_view::npos)
                return;
            bytes.remove_prefix(end + kLineEnd.size());
        }
    }

protected:
    LineSink() = default;
    LineSink(const LineSink&) = default;
    LineSink& operator=(const LineSink&) = default;
};

} // namespace marlune
