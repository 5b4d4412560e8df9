#pragma once

#include "base/Files.h"
#include "conversion/Buffer.h"
#include "conversion/LineList.h"

#include <string>
#include <string_view>

namespace marlune {

/// Replaces the items of `list` with the lines of the file at `path`; throws
/// "Cannot open file %s" when it cannot be opened, leaving the list as it was.
void LoadLines(LineList& list, const std::string& path, const Heartbeat& heartbeat = {});

/// Writes lines, each followed by CR LF, to replace the file at a path.
///
/// A regular file, or one that does not exist yet, is written beside the target under a hidden
/// temporary name and put in its place by Commit() only, so that a failure leaves an earlier
/// file untouched; a writer destroyed before that takes the temporary file away. Anything else
/// (a device, a pipe) is written in place.
class LineWriter
{
public:
    /// Prepares to replace the file at `path`; throws "Cannot create file %s" when it cannot
    /// be created or replaced.
    explicit LineWriter(const std::string& path, Heartbeat heartbeat = {});
    LineWriter(const LineWriter&) = delete;
    LineWriter& operator=(const LineWriter&) = delete;
    ~LineWriter();

    /// Returns whether a file at `path` would be written in place rather than replaced.
    static bool WritesInPlace(const std::string& path);

    /// Returns the path the writer was made for.
    const std::string& Path() const { return path_; }

    /// Writes the UTF-8 byte-order mark; only before the first line.
    void WriteByteOrderMark();

    /// Writes `first` and `second` as one line. A failure is kept for Commit() to report.
    void Write(std::string_view first, std::string_view second = {});

    /// Writes every line written to this writer so far to `other` as well.
    void CopyTo(LineWriter& other);

    /// Puts the file in the target's place; throws "Stream write error" when a line could not
    /// be written, or "Cannot create file %s".
    void Commit();

private:
    bool Flush();

    std::string path_;
    std::string target_;
    std::string temporary_;
    Heartbeat heartbeat_;
    FileDescriptor fd_;
    bool replacing_ = false;
    bool failed_ = false;
    Buffer buffer_;
    std::size_t used_ = 0;
};

/// Writes every item of `list`, each followed by CR LF, to the file at `path`, replacing it
/// as a LineWriter does; the UTF-8 byte-order mark comes first when the list asks for it. Throws
/// "Cannot create file %s" or "Stream write error".
void SaveLines(const LineList& list, const std::string& path, const Heartbeat& heartbeat = {});

} // namespace marlune
