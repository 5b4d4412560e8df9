#pragma once

#include <string>
#include <string_view>

namespace marlune {

/// Owns an open file descriptor and closes it when it goes.
class FileDescriptor
{
public:
    /// Takes `fd`, which may be -1 for none.
    explicit FileDescriptor(int fd = -1) noexcept : fd_(fd) {}
    FileDescriptor(FileDescriptor&& other) noexcept;
    FileDescriptor& operator=(FileDescriptor&& other) noexcept;
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor();

    /// Returns the descriptor, or -1 when none is open.
    int Get() const { return fd_; }

    /// Closes the descriptor now; returns false when closing reported an error.
    bool Close() noexcept;

private:
    int fd_;
};

/// Writes every byte of `bytes` to `fd`, going on after interruptions; returns false when
/// the system takes no more (a full disk, a size limit).
bool WriteAll(int fd, std::string_view bytes);

/// Returns the folder of `path`: everything before its last "/", "/" for a file in the root
/// and "." for a bare name.
std::string FolderOf(std::string_view path);

/// Returns whether `path` names an existing entry that is not a folder.
bool FileExists(const std::string& path);

} // namespace marlune
