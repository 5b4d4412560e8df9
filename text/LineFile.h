#pragma once

#include "base/AtomicFile.h"
#include "text/Buffer.h"
#include "text/LineList.h"
#include "text/LineSink.h"
#include "text/TextEncoding.h"

#include <string>
#include <string_view>

namespace marlune {

/// Replaces the items of `list` with the lines of the file at `path`, its text read as
/// `reading` says; throws "Cannot open file %s" when it cannot be opened, leaving the list as
/// it was. The list asks for the UTF-8 byte-order mark when its text was decoded into UTF-8:
/// after a mark of its own, or from an encoding when it holds more than blanks.
void LoadLines(LineList& list, const std::string& path, const TextReading& reading,
               const Heartbeat& heartbeat = {});

/// LoadLines() of the file open as `file`, as one that was opened to be looked at first;
/// throws "Stream read error" when it cannot be read.
void LoadLines(LineList& list, FileDescriptor file, const TextReading& reading,
               const Heartbeat& heartbeat = {});

/// LoadLines() of the file's own bytes.
inline void LoadLines(LineList& list, const std::string& path, const Heartbeat& heartbeat = {})
{
    LoadLines(list, path, TextReading{}, heartbeat);
}

/// Writes lines, each followed by CR LF, to replace the file at a path, as an AtomicFile: the
/// file takes the target's place only at Commit(), and a writer destroyed before that leaves
/// an earlier file untouched.
class LineWriter : public LineSink
{
public:
    /// Prepares to replace the file at `path`; throws "Cannot create file %s" when it cannot
    /// be created or replaced.
    explicit LineWriter(const std::string& path, Heartbeat heartbeat = {});
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    ~LineWriter() override = default;

    /// Returns whether a file at `path` would be written in place rather than replaced.
    static bool WritesInPlace(const std::string& path);

    /// Returns the path the writer was made for.
    const std::string& Path() const { return path_; }

    /// Writes the UTF-8 byte-order mark; only before the first line.
    void WriteByteOrderMark();

    using LineSink::Append;

    /// Writes `first` and `second` as one line. A failure is kept for Commit() to report.
    void Append(std::string_view first, std::string_view second) override;

    /// Returns room in the write buffer, or nullptr when `size` bytes would not fit in it.
    char* Room(std::size_t size) override;

    /// Writes the `size` bytes laid out in the room.
    void AppendLaidOut(std::size_t size) override { used_ += size; }

    /// Writes every line written to this writer so far to `other` as well.
    void CopyTo(LineWriter& other);

    /// Puts the file in the target's place; throws "Stream write error" when a line could not
    /// be written, or "Cannot create file %s".
    void Commit();

private:
    bool Flush();

    std::string path_;
    Heartbeat heartbeat_;
    AtomicFile file_;
    Buffer buffer_;
    std::size_t used_ = 0;
};

/// Writes every item of `list`, each followed by CR LF, to the file at `path`, replacing it
/// as a LineWriter does; the UTF-8 byte-order mark comes first when the list asks for it. Throws
/// "Cannot create file %s" or "Stream write error".
void SaveLines(const LineList& list, const std::string& path, const Heartbeat& heartbeat = {});

} // namespace marlune
