#include "conversion/LineList.h"

#include "conversion/ConversionError.h"
#include "conversion/Text.h"

#include <algorithm>
#include <bit>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <emmintrin.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace marlune {

namespace {

// Every this many items, the place of one is noted.
constexpr std::size_t kNoteEvery = 64;
constexpr std::size_t kFirstChunkSize = 4096;
constexpr std::size_t kLargestChunkSize = std::size_t{16} << 20;
constexpr std::size_t kWriteBufferSize = std::size_t{64} << 10;
// How much is read, and how many lines are split, between two heartbeats.
constexpr std::size_t kReadPiece = std::size_t{8} << 20;
// How many lines are split between two heartbeats.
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

/// Returns where the line that ends at `stop` is followed by the next: past CR LF, a lone
/// LF or a lone CR.
const char* SkipLineEnd(const char* stop, const char* end)
{
    // For CR LF both tests pass and two bytes are skipped. For LF CR only the LF is, so the CR
    // then ends an empty line of its own.
    if (stop < end && *stop == '\r')
        ++stop;
    if (stop < end && *stop == '\n')
        ++stop;
    return stop;
}

// An appended item is laid after its length times two, seven bits to a byte, lowest first,
// the top bit set on every byte but the last. An odd number there instead is a gap left by
// a shorter replacement: half of it is how many bytes to skip, its own bytes included.

std::size_t LengthBytes(std::uint64_t length)
{
    // A length of 0 still takes one byte. 300 takes two, 0xAC then 0x02: its low seven bits, 0x2C,
    // with the top bit set, then 300 >> 7 = 2.
    std::size_t bytes = 1;
    for (; length >= 0x80; length >>= 7)
        ++bytes;
    return bytes;
}

char* WriteLength(char* at, std::uint64_t length)
{
    for (; length >= 0x80; length >>= 7)
        *at++ = static_cast<char>((length & 0x7f) | 0x80);
    *at++ = static_cast<char>(length);
    return at;
}

// Moves `at` past the length, so that it is left on the first byte of the text.
std::uint64_t ReadLength(const char*& at)
{
    std::uint64_t length = 0;
    for (unsigned shift = 0;; shift += 7) {
        const auto byte = static_cast<unsigned char>(*at++);
        length |= std::uint64_t{byte & 0x7fu} << shift;
        if (byte < 0x80)
            return length;
    }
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
        if (target.front() != '/')
            target.insert(0, FolderOf(path) + '/');
        path = std::move(target);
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

LineList::LineList(LineList&& other) noexcept
{
    *this = std::move(other);
}

LineList& LineList::operator=(LineList&& other) noexcept
{
    if (this != &other) {
        segments_ = std::move(other.segments_);
        loaded_ = other.loaded_;
        noted_ = std::move(other.noted_);
        count_ = other.count_;
        cursor_ = other.cursor_;
        replaced_ = std::move(other.replaced_);
        replacements_ = std::move(other.replacements_);
        other.Clear();
    }
    return *this;
}

std::string_view LineList::ReadAt(Place& place, const char*& record) const
{
    for (;;) {
        const Segment& segment = segments_[place.segment];
        const char* const end = segment.bytes.Data() + segment.used;
        if (place.at == end) {
            ++place.segment;
            place.at = segments_[place.segment].bytes.Data();
            continue;
        }
        record = place.at;
        if (HoldsLines(place.segment)) {
            const char* const stop = FindLineEnd(record, end);
            place.at = SkipLineEnd(stop, end);
            return {record, static_cast<std::size_t>(stop - record)};
        }
        const std::uint64_t length = ReadLength(place.at);
        if ((length & 1) != 0) {
            place.at = record + (length >> 1);
            continue;
        }
        const char* const start = place.at;
        place.at += length >> 1;
        return {start, static_cast<std::size_t>(length >> 1)};
    }
}

const LineList::Cursor& LineList::MoveTo(std::size_t index) const
{
    if (cursor_.index == index)
        return cursor_;
    // Reading in order: the next item starts where the cursor's ends.
    if (index == cursor_.index + 1 && cursor_.index != kNowhere) {
        cursor_.item = ReadAt(cursor_.next, cursor_.record);
        cursor_.segment = cursor_.next.segment;
        cursor_.index = index;
        return cursor_;
    }
    Place place;
    std::size_t at = 0;
    if (cursor_.index != kNowhere && index > cursor_.index && index - cursor_.index <= kNoteEvery) {
        place = cursor_.next;
        at = cursor_.index + 1;
    } else {
        place = noted_[index / kNoteEvery];
        at = index - index % kNoteEvery;
    }
    const char* record = nullptr;
    std::string_view item;
    for (;; ++at) {
        item = ReadAt(place, record);
        if (at == index)
            break;
    }
    cursor_ = {index, item, place.segment, record, place};
    return cursor_;
}

void LineList::NoteItem(const Place& place)
{
    // Tests the count before it rises, when it is still the new item's index. Items 0, 64 and 128
    // thus land in noted_[0], [1] and [2].
    if (count_ % kNoteEvery == 0)
        noted_.push_back(place);
    ++count_;
}

char* LineList::MakeRoom(std::size_t size)
{
    const bool fresh = segments_.empty() || HoldsLines(segments_.size() - 1);
    if (fresh || segments_.back().bytes.Size() - segments_.back().used < size) {
        const std::size_t grown =
            fresh ? kFirstChunkSize
                  : std::min(segments_.back().bytes.Size() * 2, kLargestChunkSize);
        segments_.push_back({Buffer(std::max(grown, size)), 0});
    }
    Segment& segment = segments_.back();
    return segment.bytes.Data() + segment.used;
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
    if (!replaced_.empty()) {
        const auto found = replaced_.find(index);
        if (found != replaced_.end())
            return found->second;
    }
    return MoveTo(index).item;
}

void LineList::Replace(std::size_t index, std::string_view text)
{
    const std::string_view old = Item(index);
    if (text.data() == old.data() && text.size() == old.size())
        return;
    const Cursor& found = MoveTo(index);
    if (HoldsLines(found.segment) || replaced_.count(index) != 0 || text.size() > old.size()) {
        replaced_[index] = replacements_.emplace_back(text);
        return;
    }
    // The new text fits in the item's own record: it goes there after its length, and what
    // is left of the record becomes a gap that reading skips.
    char* const record = const_cast<char*>(found.record);
    const char* const end = old.data() + old.size();
    const std::uint64_t length = 2 * std::uint64_t{text.size()};
    char* const start = record + LengthBytes(length);
    std::memmove(start, text.data(), text.size());
    WriteLength(record, length);
    char* const gap = start + text.size();
    if (gap < end)
        WriteLength(gap, 2 * static_cast<std::uint64_t>(end - gap) + 1);
    cursor_ = {};
}

void LineList::Append(std::string_view text)
{
    Append(text, {});
}

void LineList::Append(std::string_view first, std::string_view second)
{
    const std::uint64_t length = 2 * std::uint64_t{first.size() + second.size()};
    const std::size_t recordSize = LengthBytes(length) + first.size() + second.size();
    char* const record = MakeRoom(recordSize);
    NoteItem({segments_.size() - 1, record});
    char* const start = WriteLength(record, length);
    // An empty view may have no bytes at all to point to.
    if (!first.empty())
        std::memcpy(start, first.data(), first.size());
    if (!second.empty())
        std::memcpy(start + first.size(), second.data(), second.size());
    segments_.back().used += recordSize;
}

void LineList::Clear()
{
    segments_.clear();
    loaded_ = false;
    noted_.clear();
    count_ = 0;
    cursor_ = {};
    replaced_.clear();
    replacements_.clear();
}

void LineList::Adopt(Buffer bytes, std::size_t size, const Heartbeat& heartbeat)
{
    Clear();
    const char* p = bytes.Data();
    const char* const end = p + size;
    segments_.push_back({std::move(bytes), 0});
    loaded_ = true;
    // CR LF, a lone LF and a lone CR each end a line; a NUL ends the text.
    while (p < end && *p != '\0') {
        NoteItem({0, p});
        p = SkipLineEnd(FindLineEnd(p, end), end);
        if (heartbeat && count_ % kLinesBetweenHeartbeats == 0)
            heartbeat();
    }
    if (count_ == 0) {
        // Nothing to keep the bytes for.
        Clear();
        return;
    }
    segments_[0].used = static_cast<std::size_t>(p - segments_[0].bytes.Data());
}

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
