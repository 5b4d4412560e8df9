#include "conversion/LineList.h"

#include "conversion/ConversionError.h"
#include "conversion/Text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace marlune {

namespace {

constexpr std::size_t kFirstBlockShift = 6;
constexpr std::size_t kFirstChunkSize = 4096;
constexpr std::size_t kLargestChunkSize = std::size_t{16} << 20;
constexpr std::size_t kWriteBufferSize = std::size_t{1} << 20;
// How much is read, and how many lines are split, between two heartbeats.
constexpr std::size_t kReadPiece = std::size_t{8} << 20;
constexpr std::size_t kLinesBetweenHeartbeats = std::size_t{1} << 18;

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

[[noreturn]] void ThrowWriteError()
{
    throw ConversionError("Stream write error");
}

bool IsLineEnd(char c)
{
    return c == '\r' || c == '\n' || c == '\0';
}

/// Returns the first CR, LF or NUL from `p` on, or `end`.
const char* FindLineEnd(const char* p, const char* end)
{
    // Sixteen bytes at a time: only a byte of code 13 or less can end a line, and those
    // are rare inside text (a tab now and then).
    const __m128i thirteen = _mm_set1_epi8(13);
    while (end - p >= 16) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
        auto low = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_cmpeq_epi8(_mm_min_epu8(bytes, thirteen), bytes)));
        while (low != 0) {
            const char* candidate = p + std::countr_zero(low);
            if (IsLineEnd(*candidate))
                return candidate;
            low &= low - 1;
        }
        p += 16;
    }
    while (p < end && !IsLineEnd(*p))
        ++p;
    return p;
}

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd) : fd_(fd) {}
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;
    ~FileDescriptor()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }

    int Get() const { return fd_; }

    /// Closes the descriptor and reports whether the system accepted every byte written.
    bool Close()
    {
        const int fd = std::exchange(fd_, -1);
        return ::close(fd) == 0;
    }

private:
    int fd_;
};

bool WriteAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, size);
        if (written < 0 && errno == EINTR)
            continue;
        // A full disk shows as a short write first and ENOSPC (or EFBIG past a size limit)
        // on the next; either way the file is incomplete.
        if (written <= 0)
            return false;
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

/// Writes every item followed by CR LF through one buffer, so that millions of short
/// lines cost a few hundred system calls.
bool WriteLines(int fd, const LineList& list, const Heartbeat& heartbeat)
{
    const Buffer buffer(kWriteBufferSize);
    std::size_t used = 0;
    const auto flush = [&] {
        const bool ok = WriteAll(fd, buffer.Data(), used);
        used = 0;
        if (heartbeat)
            heartbeat();
        return ok;
    };
    for (std::size_t i = 0; i < list.Count(); ++i) {
        const std::string_view item = list[i];
        if (used + item.size() + 2 > kWriteBufferSize) {
            if (!flush())
                return false;
            if (item.size() + 2 > kWriteBufferSize) {
                if (!WriteAll(fd, item.data(), item.size()) || !WriteAll(fd, "\r\n", 2))
                    return false;
                continue;
            }
        }
        // An empty item may have no bytes at all to point to.
        if (!item.empty())
            std::memcpy(buffer.Data() + used, item.data(), item.size());
        used += item.size();
        buffer.Data()[used++] = '\r';
        buffer.Data()[used++] = '\n';
    }
    return flush();
}

std::string FolderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    if (slash == std::string::npos)
        return ".";
    if (slash == 0)
        return "/";
    return path.substr(0, slash);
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
        path = target.front() == '/' ? target : FolderOf(path) + "/" + target;
    }
    return path;
}

mode_t NewFileMode()
{
    // Read afresh each time: the process may change its mask between two saves.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return static_cast<mode_t>(0666 & ~mask);
}

/// Writes in place: for a target that is no regular file (a device, a pipe) there is
/// nothing to rename over.
void SaveInPlace(const LineList& list, const std::string& target, const std::string& path)
{
    FileDescriptor file(::open(target.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC));
    if (file.Get() < 0)
        ThrowCannotCreate(path);
    if (!WriteLines(file.Get(), list, {}) || !file.Close())
        ThrowWriteError();
}

} // namespace

LineList::Entry& LineList::EntryAt(std::size_t index) const
{
    const std::size_t shifted = index + (std::size_t{1} << kFirstBlockShift);
    const std::size_t block =
        static_cast<std::size_t>(std::bit_width(shifted)) - 1 - kFirstBlockShift;
    return reinterpret_cast<Entry*>(
        blocks_[block].Data())[shifted - (std::size_t{1} << (block + kFirstBlockShift))];
}

void LineList::PushEntry(const char* data, std::size_t size)
{
    if (nextEntry_ == blockEnd_) {
        const std::size_t entries = std::size_t{1} << (blocks_.size() + kFirstBlockShift);
        blocks_.emplace_back(entries * sizeof(Entry));
        nextEntry_ = reinterpret_cast<Entry*>(blocks_.back().Data());
        blockEnd_ = nextEntry_ + entries;
    }
    *nextEntry_++ = {data, size};
    ++count_;
}

const char* LineList::Store(std::string_view text)
{
    if (text.empty())
        return nullptr;
    if (chunks_.empty() || chunks_.back().bytes.Size() - chunks_.back().used < text.size()) {
        const std::size_t grown =
            chunks_.empty() ? kFirstChunkSize
                            : std::min(chunks_.back().bytes.Size() * 2, kLargestChunkSize);
        chunks_.push_back({Buffer(std::max({grown, kFirstChunkSize, text.size()})), 0});
    }
    Chunk& chunk = chunks_.back();
    char* destination = chunk.bytes.Data() + chunk.used;
    std::memcpy(destination, text.data(), text.size());
    chunk.used += text.size();
    return destination;
}

std::string_view LineList::Item(std::size_t index) const
{
    if (index >= count_)
        throw ConversionError("List index out of bounds (" +
                              DecimalText(static_cast<std::int64_t>(index)) + ")");
    return (*this)[index];
}

std::string_view LineList::operator[](std::size_t index) const
{
    const Entry& entry = EntryAt(index);
    return {entry.data, entry.size};
}

void LineList::Replace(std::size_t index, std::string_view text)
{
    const std::string_view old = Item(index);
    Entry& entry = EntryAt(index);
    // A piece of the item itself (the item trimmed, say) needs no copy: its bytes stay.
    if (text.empty() ||
        (text.data() >= old.data() && text.data() + text.size() <= old.data() + old.size()))
        entry = {text.data(), text.size()};
    else
        entry = {Store(text), text.size()};
}

void LineList::Append(std::string_view text)
{
    PushEntry(Store(text), text.size());
}

void LineList::Clear()
{
    blocks_.clear();
    chunks_.clear();
    nextEntry_ = nullptr;
    blockEnd_ = nullptr;
    count_ = 0;
}

void LineList::Adopt(Buffer bytes, std::size_t size, const Heartbeat& heartbeat)
{
    Clear();
    const char* p = bytes.Data();
    const char* const end = p + size;
    chunks_.push_back({std::move(bytes), size});
    // CR LF, a lone LF and a lone CR each end a line; a NUL ends the text.
    while (p < end && *p != '\0') {
        const char* const start = p;
        p = FindLineEnd(p, end);
        PushEntry(start, static_cast<std::size_t>(p - start));
        if (heartbeat && count_ % kLinesBetweenHeartbeats == 0)
            heartbeat();
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
    }
}

void LoadLines(LineList& list, const std::string& path, const Heartbeat& heartbeat)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        ThrowCannotOpen(path);
    struct stat status;
    if (::fstat(file.Get(), &status) != 0 || S_ISDIR(status.st_mode))
        ThrowCannotOpen(path);

    // One byte more than the size, so that the read which finds the end needs no growing.
    std::size_t capacity =
        S_ISREG(status.st_mode) ? static_cast<std::size_t>(status.st_size) + 1 : 65536;
    Buffer bytes(capacity, true);
    std::size_t size = 0;
    for (;;) {
        if (size == capacity) {
            Buffer grown(capacity * 2);
            std::memcpy(grown.Data(), bytes.Data(), size);
            bytes = std::move(grown);
            capacity *= 2;
        }
        const ssize_t got =
            ::read(file.Get(), bytes.Data() + size, std::min(capacity - size, kReadPiece));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw ConversionError("Stream read error");
        if (got == 0)
            break;
        size += static_cast<std::size_t>(got);
        if (heartbeat)
            heartbeat();
    }
    list.Adopt(std::move(bytes), size, heartbeat);
}

void SaveLines(const LineList& list, const std::string& path, const Heartbeat& heartbeat)
{
    const std::string target = ResolveLinks(path);
    struct stat existing;
    const bool replacing = ::stat(target.c_str(), &existing) == 0;
    if (!replacing && errno != ENOENT)
        ThrowCannotCreate(path);
    if (replacing) {
        if (S_ISDIR(existing.st_mode))
            ThrowCannotCreate(path);
        if (!S_ISREG(existing.st_mode))
            return SaveInPlace(list, target, path);
        // A file without any write permission stays read-only, even for the superuser.
        if ((existing.st_mode & 0222) == 0 || ::access(target.c_str(), W_OK) != 0)
            ThrowCannotCreate(path);
    }

    // The temporary name is hidden and says whose it is, should a crash leave it behind.
    const std::size_t slash = target.rfind('/');
    const std::string folder =
        slash == std::string::npos ? std::string() : target.substr(0, slash + 1);
    const std::string name = target.substr(slash == std::string::npos ? 0 : slash + 1);
    std::string temporary = folder + "." + name.substr(0, 200) + ".marlune-XXXXXX";
    FileDescriptor file(::mkostemp(temporary.data(), O_CLOEXEC));
    if (file.Get() < 0)
        ThrowCannotCreate(path);

    try {
        if (replacing) {
            // Only the superuser can give the file back to another owner; for anyone else
            // the file is theirs already, so a refusal changes nothing.
            [[maybe_unused]] const bool ownerKept =
                ::fchown(file.Get(), existing.st_uid, existing.st_gid) == 0;
            ::fchmod(file.Get(), existing.st_mode & 07777);
        } else {
            ::fchmod(file.Get(), NewFileMode());
        }
        // The old file is only replaced once the new one is on the disk, so a power cut
        // leaves one or the other.
        if (!WriteLines(file.Get(), list, heartbeat) || (replacing && ::fsync(file.Get()) != 0) ||
            !file.Close())
            ThrowWriteError();
        if (::rename(temporary.c_str(), target.c_str()) != 0)
            ThrowCannotCreate(path);
    } catch (...) {
        ::unlink(temporary.c_str());
        throw;
    }
}

} // namespace marlune
