#include "base/AtomicFile.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace marlune {

namespace {

/// Returns whether the existing file `target` may not be replaced: one without any write
/// permission stays read-only, even for the superuser.
bool WriteProtected(const std::string& target, const struct stat& existing)
{
    return (existing.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0;
}

mode_t NewFileMode()
{
    // Read afresh each time: the process may change its mask between two saves.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

/// Brings the folder of `path`, and so the name it holds, to the disk.
void SyncFolder(const std::string& path)
{
    const FileDescriptor folder(::open(FolderOf(path).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // A folder that cannot be synced (some network file systems) has the file anyway.
    if (folder.Get() >= 0) [[maybe_unused]]
        const bool synced = ::fsync(folder.Get()) == 0;
}

} // namespace

std::string ResolveLinks(std::string path)
{
    for (int hops = 0; hops < 40; ++hops) {
        struct stat status;
        if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode))
            return path;
        std::string target(static_cast<std::size_t>(status.st_size) + 1, '\0');
        const ssize_t length = ::readlink(path.c_str(), target.data(), target.size());
        if (length < 0 || static_cast<std::size_t>(length) >= target.size())
            return path;
        target.resize(static_cast<std::size_t>(length));
        if (target.front() != '/')
            target.insert(0, FolderOf(path) + '/');
        path = std::move(target);
    }
    return path;
}

bool AtomicFile::WritesInPlace(const std::string& path)
{
    struct stat existing;
    return ::stat(ResolveLinks(path).c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode) &&
           !S_ISREG(existing.st_mode);
}

AtomicFile::AtomicFile(const std::string& path, Options options) : target_(ResolveLinks(path))
{
    struct stat existing;
    replacing_ = ::stat(target_.c_str(), &existing) == 0;
    if (!replacing_ && errno != ENOENT) {
        error_ = errno;
        return;
    }
    sync_ = replacing_ || options.alwaysSync;
    if (replacing_) {
        if (S_ISDIR(existing.st_mode)) {
            error_ = EISDIR;
            return;
        }
        // There is nothing to rename over a device or a pipe.
        if (!S_ISREG(existing.st_mode)) {
            fd_ = FileDescriptor(::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            error_ = fd_.Get() < 0 ? errno : 0;
            return;
        }
        if (WriteProtected(target_, existing)) {
            error_ = EACCES;
            return;
        }
    }

    // The temporary name is hidden and says whose it is, should a crash leave it behind.
    const std::size_t slash = target_.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string name = target_.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string temporary = folder + "." + name.substr(0, 200) + ".marlune-XXXXXX";
    fd_ = FileDescriptor(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd_.Get() < 0) {
        error_ = errno;
        return;
    }
    temporary_ = std::move(temporary);
    if (replacing_) {
        // Only the superuser can give the file back to another owner; for anyone else the
        // file is theirs already, so a refusal changes nothing.
        [[maybe_unused]] const bool ownerKept =
            ::fchown(fd_.Get(), existing.st_uid, existing.st_gid) == 0;
    }
    const mode_t mode =
        options.mode.value_or(replacing_ ? existing.st_mode & 07777 : NewFileMode());
    // Some file systems (FAT) have no modes to set; the file is written all the same.
    [[maybe_unused]] const bool modeSet = ::fchmod(fd_.Get(), mode) == 0;
}

AtomicFile::~AtomicFile()
{
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

bool AtomicFile::Write(std::string_view bytes)
{
    if (!failed_ && !WriteAll(fd_.Get(), bytes))
        Fail(errno);
    return !failed_;
}

AtomicFile::Result AtomicFile::Commit()
{
    if (!Opened())
        return Result::Refused;
    // A long write gives the target time to change: one that has since become a folder or
    // read-only is refused now as it would have been at the start.
    struct stat existing;
    if (!temporary_.empty() && ::stat(target_.c_str(), &existing) == 0 &&
        (S_ISDIR(existing.st_mode) || WriteProtected(target_, existing))) {
        error_ = S_ISDIR(existing.st_mode) ? EISDIR : EACCES;
        return Result::Refused;
    }
    if (!failed_ && !temporary_.empty() && sync_ && ::fsync(fd_.Get()) != 0)
        Fail(errno);
    if (!fd_.Close())
        Fail(errno);
    if (failed_)
        return Result::WriteFailed;
    if (temporary_.empty())
        return Result::Placed;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0) {
        error_ = errno;
        return Result::Refused;
    }
    temporary_.clear();
    if (sync_)
        SyncFolder(target_);
    return Result::Placed;
}

} // namespace marlune
