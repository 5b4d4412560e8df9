#pragma once

#include "base/Files.h"

#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace marlune {

/// Follows symbolic links from `path` to the name that finally holds the data, so that
/// replacing the file keeps the link and changes what it points to.
std::string ResolveLinks(std::string path);

/// Writes a file that takes the place of another only when every byte is written.
///
/// A regular file, or one that does not exist yet, is written beside the target under a
/// hidden temporary name (`.NAME.marlune-XXXXXX`) and renamed over it by Commit(), so that a
/// failure or a crash leaves the old file whole; a file destroyed before that takes its
/// temporary away. Anything else (a device, a pipe) is written in place. Symbolic links are
/// followed, a replaced file keeps its owner and mode, and a file without any write permission
/// is refused, even to the superuser.
class AtomicFile
{
public:
    struct Options
    {
        /// The mode of the new file, whatever the old one had; by default a new file gets
        /// what the umask allows of 0666 and a replaced one keeps its mode.
        std::optional<mode_t> mode;
        /// Whether even a file that replaces nothing goes to the disk before Commit() returns;
        /// one that replaces a file always does.
        bool alwaysSync = false;
    };

    /// What Commit() did.
    enum class Result
    {
        Placed,
        /// A byte could not be written, or could not be brought to the disk.
        WriteFailed,
        /// The target can no longer be replaced (it became a folder or read-only), or the
        /// rename failed.
        Refused,
    };

    /// Prepares to replace the file at `path`; Opened() says whether it can be.
    explicit AtomicFile(const std::string& path, Options options);
    AtomicFile(const AtomicFile&) = delete;
    AtomicFile& operator=(const AtomicFile&) = delete;
    ~AtomicFile();

    /// Returns whether a file at `path` would be written in place rather than replaced.
    static bool WritesInPlace(const std::string& path);

    /// Returns whether the file is open for writing: the target is no folder, may be
    /// replaced, and the temporary file could be made.
    bool Opened() const { return fd_.Get() >= 0; }

    /// Returns the file descriptor that writes go to.
    int Fd() const { return fd_.Get(); }

    /// Writes every byte of `bytes`; returns false when the system takes no more, or took
    /// no more before, in which case Commit() will not place the file.
    bool Write(std::string_view bytes);

    /// Makes the file fail as a write would: Commit() will not place it. `error` is the
    /// system's error number of the failure, when it has one.
    void Fail(int error = 0)
    {
        failed_ = true;
        if (error_ == 0)
            error_ = error;
    }

    /// Returns the system's error number of the first failure: why the file could not be
    /// opened, written or placed; 0 when none is known.
    int Error() const { return error_; }

    /// Puts the file in the target's place, the old file going only once the new one is on
    /// the disk, and then the folder's new entry too.
    Result Commit();

private:
    std::string target_;
    std::string temporary_;
    FileDescriptor fd_;
    bool replacing_ = false;
    bool sync_ = false;
    int error_ = 0;
    bool failed_ = false;
};

} // namespace marlune
