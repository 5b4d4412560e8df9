#include "conversion/LineFile.h"

#include "base/Files.h"
#include "conversion/ConversionError.h"
#include "conversion/TextForm.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace marlune {

namespace {

constexpr std::size_t kWriteBufferSize = std::size_t{64} << 10;

// How much is read between two heartbeats.
constexpr std::size_t kReadPiece = std::size_t{8} << 20;

[[noreturn]] void ThrowWithPath(const char* prefix, const std::string& path)
{
    throw ConversionError(std::string(prefix) + path);
}

[[noreturn]] void ThrowCannotOpen(const std::string& path)
{
    ThrowWithPath("Cannot open file ", path);
}

[[noreturn]] void ThrowCannotCreate(const std::string& path)
{
    ThrowWithPath("Cannot create file ", path);
}

[[noreturn]] void ThrowReadError()
{
    throw ConversionError("Stream read error");
}

[[noreturn]] void ThrowWriteError()
{
    throw ConversionError("Stream write error");
}

/// Follows symbolic links from `path` to the name that finally holds the data, so that
/// replacing the file keeps the link and changes what it points to.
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

/// Reads every byte of `fd` into `bytes`, growing it as needed; returns how many there are.
std::size_t ReadAll(int fd, const struct stat& status, Buffer& bytes, const Heartbeat& heartbeat)
{
    // One byte more than the size, so that the read which finds the end needs no growing.
    std::size_t capacity =
        S_ISREG(status.st_mode) ? static_cast<std::size_t>(status.st_size) + 1 : 65536;
    bytes = Buffer(capacity, true);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            Buffer grown(capacity * 2);
            std::memcpy(grown.Data(), bytes.Data(), size);
            bytes = std::move(grown);
            capacity *= 2;
        }
        const ssize_t got = ::read(fd, bytes.Data() + size, std::min(capacity - size, kReadPiece));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowReadError();
        if (got == 0)
            return size;
        size += static_cast<std::size_t>(got);
        if (heartbeat)
            heartbeat();
    }
}

} // namespace

void LoadLines(LineList& list, const std::string& path, const Heartbeat& heartbeat)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        ThrowCannotOpen(path);
    struct stat status;
    if (::fstat(file.Get(), &status) != 0 || S_ISDIR(status.st_mode))
        ThrowCannotOpen(path);
    // The old items go before the new bytes come, so that a file loaded again (the dialect is
    // read first, then the conversion loads the file once more) is never held twice.
    list.Clear();

    // A large file is read where the system keeps it rather than copied into fresh memory.
    Buffer bytes;
    std::size_t size = 0;
    if (S_ISREG(status.st_mode) && status.st_size > 0) {
        bytes = Buffer::MapFile(file.Get(), static_cast<std::size_t>(status.st_size));
        size = bytes.Size();
        for (std::size_t from = 0; from < size; from += kReadPiece) {
            bytes.Populate(from, kReadPiece);
            if (heartbeat)
                heartbeat();
        }
    }
    if (bytes.Size() == 0)
        size = ReadAll(file.Get(), status, bytes, heartbeat);

    const TextForm form = FormOf(std::string_view(bytes.Data(), std::min<std::size_t>(size, 3)));
    const std::size_t mark = MarkSize(form);
    if (form == TextForm::Utf16Le || form == TextForm::Utf16Be) {
        // The lines are read from the UTF-8 of the text; the output is written in UTF-8 too.
        Buffer decoded(Utf8SizeLimit(size - mark));
        const char* const end = Utf8FromUtf16(bytes.Data() + mark, size - mark,
                                              form == TextForm::Utf16Be, decoded.Data());
        const bool lost = bytes.Lost();
        bytes = Buffer();
        if (lost)
            ThrowReadError();
        const auto decodedSize = static_cast<std::size_t>(end - decoded.Data());
        list.Adopt(std::move(decoded), decodedSize, heartbeat);
    } else {
        list.Adopt(std::move(bytes), size, heartbeat, mark);
        if (list.Lost()) {
            list.Clear();
            ThrowReadError();
        }
    }
    list.SetByteOrderMark(form != TextForm::Bytes);
}

bool LineWriter::WritesInPlace(const std::string& path)
{
    struct stat existing;
    return ::stat(ResolveLinks(path).c_str(), &existing) == 0 && !S_ISDIR(existing.st_mode) &&
           !S_ISREG(existing.st_mode);
}

LineWriter::LineWriter(const std::string& path, Heartbeat heartbeat)
    : path_(path), target_(ResolveLinks(path)), heartbeat_(std::move(heartbeat)),
      buffer_(kWriteBufferSize)
{
    struct stat existing;
    replacing_ = ::stat(target_.c_str(), &existing) == 0;
    if (!replacing_ && errno != ENOENT)
        ThrowCannotCreate(path_);
    if (replacing_) {
        if (S_ISDIR(existing.st_mode))
            ThrowCannotCreate(path_);
        // There is nothing to rename over a device or a pipe.
        if (!S_ISREG(existing.st_mode)) {
            fd_ = FileDescriptor(::open(target_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
            if (fd_.Get() < 0)
                ThrowCannotCreate(path_);
            return;
        }
        if (WriteProtected(target_, existing))
            ThrowCannotCreate(path_);
    }

    // The temporary name is hidden and says whose it is, should a crash leave it behind.
    const std::size_t slash = target_.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
    const std::string name = target_.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string temporary = folder + "." + name.substr(0, 200) + ".marlune-XXXXXX";
    fd_ = FileDescriptor(::mkostemp(temporary.data(), O_CLOEXEC));
    if (fd_.Get() < 0)
        ThrowCannotCreate(path_);
    temporary_ = std::move(temporary);
    if (replacing_) {
        // Only the superuser can give the file back to another owner; for anyone else the
        // file is theirs already, so a refusal changes nothing.
        [[maybe_unused]] const bool ownerKept =
            ::fchown(fd_.Get(), existing.st_uid, existing.st_gid) == 0;
        ::fchmod(fd_.Get(), existing.st_mode & 07777);
    } else {
        ::fchmod(fd_.Get(), NewFileMode());
    }
}

LineWriter::~LineWriter()
{
    if (!temporary_.empty())
        ::unlink(temporary_.c_str());
}

bool LineWriter::Flush()
{
    if (!failed_ && !WriteAll(fd_.Get(), std::string_view(buffer_.Data(), used_)))
        failed_ = true;
    used_ = 0;
    if (heartbeat_)
        heartbeat_();
    return !failed_;
}

void LineWriter::WriteByteOrderMark()
{
    std::copy(kUtf8Mark.begin(), kUtf8Mark.end(), buffer_.Data() + used_);
    used_ += kUtf8Mark.size();
}

void LineWriter::Write(std::string_view first, std::string_view second)
{
    const std::size_t size = first.size() + second.size() + 2;
    if (used_ + size > kWriteBufferSize) {
        // After a failure nothing is written any more; the failure is reported at the end.
        if (!Flush())
            return;
        if (size > kWriteBufferSize) {
            failed_ = !WriteAll(fd_.Get(), first) || !WriteAll(fd_.Get(), second) ||
                      !WriteAll(fd_.Get(), "\r\n");
            return;
        }
    }
    char* at = buffer_.Data() + used_;
    // An empty view may have no bytes at all to point to.
    if (!first.empty())
        at = std::copy(first.begin(), first.end(), at);
    if (!second.empty())
        at = std::copy(second.begin(), second.end(), at);
    *at++ = '\r';
    *at++ = '\n';
    used_ += size;
}

void LineWriter::CopyTo(LineWriter& other)
{
    if (!Flush() || !other.Flush()) {
        other.failed_ = true;
        return;
    }
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(fd_.Get(), other.buffer_.Data(), kWriteBufferSize, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0) {
            other.failed_ = other.failed_ || got < 0;
            return;
        }
        other.used_ = static_cast<std::size_t>(got);
        offset += got;
        if (!other.Flush())
            return;
    }
}

void LineWriter::Commit()
{
    // A conversion writes for a while: a target that has since become a folder or read-only
    // is refused now as it would have been at the start.
    struct stat existing;
    if (!temporary_.empty() && ::stat(target_.c_str(), &existing) == 0 &&
        (S_ISDIR(existing.st_mode) || WriteProtected(target_, existing)))
        ThrowCannotCreate(path_);
    // The old file is only replaced once the new one is on the disk, so a power cut leaves
    // one or the other.
    const bool written = Flush() && (!replacing_ || temporary_.empty() || ::fsync(fd_.Get()) == 0);
    const bool closed = fd_.Close();
    if (!written || !closed)
        ThrowWriteError();
    if (temporary_.empty())
        return;
    if (::rename(temporary_.c_str(), target_.c_str()) != 0)
        ThrowCannotCreate(path_);
    temporary_.clear();
}

void SaveLines(const LineList& list, const std::string& path, const Heartbeat& heartbeat)
{
    LineWriter writer(path, heartbeat);
    if (list.ByteOrderMark())
        writer.WriteByteOrderMark();
    for (std::size_t i = 0; i < list.Count(); ++i)
        writer.Write(list[i]);
    writer.Commit();
}

} // namespace marlune
