#include "text/LineFile.h"

#include "base/AtomicFile.h"
#include "base/ConversionError.h"
#include "base/Files.h"
#include "text/LineEnd.h"
#include "text/LineReader.h"
#include "text/TextForm.h"
#include "text/Trim.h"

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

// Each message is followed by the system's reason, `error`, where there is one.

[[noreturn]] void ThrowCannotOpen(const std::string& path, int error)
{
    throw ConversionError(WithReason("Cannot open file " + path, error));
}

[[noreturn]] void ThrowCannotCreate(const std::string& path, int error)
{
    throw ConversionError(WithReason("Cannot create file " + path, error));
}

[[noreturn]] void ThrowWriteError(int error)
{
    throw ConversionError(WithReason("Stream write error", error));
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
        const ssize_t got =
            ::read(fd, bytes.Data() + size, std::min(capacity - size, CurrentReadSizes().piece));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            ThrowReadError(errno);
        if (got == 0)
            return size;
        size += static_cast<std::size_t>(got);
        if (heartbeat)
            heartbeat();
    }
}

/// Returns whether `text` holds nothing but blanks (line ends among them, as Trim() takes
/// them) up to its end or a NUL, and so converts to nothing.
bool HoldsOnlyBlanks(std::string_view text)
{
    return Trim(text.substr(0, text.find(kTextEnd))).empty();
}

/// Returns whether the text `source` gives holds nothing but blanks, as HoldsOnlyBlanks()
/// tells, reading no further than its first other byte.
bool HoldsOnlyBlanks(ByteSource& source)
{
    char piece[4096];
    for (;;) {
        const std::size_t got = source.Read(piece, sizeof piece);
        const std::string_view text(piece, got);
        if (got == 0 || text.find(kTextEnd) != std::string_view::npos)
            return HoldsOnlyBlanks(text);
        if (!HoldsOnlyBlanks(text))
            return false;
    }
}

FileStamp StampOf(const struct stat& status)
{
    return {static_cast<std::uint64_t>(status.st_dev), static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::uint64_t>(status.st_size),
            std::int64_t{status.st_mtim.tv_sec} * 1000000000 + status.st_mtim.tv_nsec,
            std::int64_t{status.st_ctim.tv_sec} * 1000000000 + status.st_ctim.tv_nsec};
}

/// LoadLines() of the file open as `file`, of `status`.
void LoadOpenFile(LineList& list, FileDescriptor file, const struct stat& status,
                  const TextReading& reading, const Heartbeat& heartbeat)
{
    // A file loaded again unchanged (the dialect is read first, then the conversion loads the
    // file once more) need not be counted again.
    const FileStamp stamp = StampOf(status);
    const std::optional<std::size_t> knownLines =
        S_ISREG(status.st_mode) ? list.LinesOfFile(stamp, reading.encoding) : std::nullopt;
    // The old items go before the new bytes come, so that a file is never held twice.
    list.Clear();

    // A file larger than a piece or two is not held: its lines are read from it a piece at a
    // time when they are asked for, and counted when their count is; UTF-16 and UTF-32 are
    // read as the UTF-8 they decode to as it comes.
    if (S_ISREG(status.st_mode) &&
        static_cast<std::uint64_t>(status.st_size) > CurrentReadSizes().wholeUpTo) {
        TextSource text =
            OpenText(std::move(file), static_cast<std::uint64_t>(status.st_size), reading);
        // Only a text read from an encoding asks whether it is blank: a mark gives the mark.
        const bool blank =
            text.form == TextForm::Bytes && text.decoded && HoldsOnlyBlanks(*text.text->Fresh());
        list.AdoptSource(std::move(text.text), stamp, reading.encoding, knownLines, heartbeat);
        list.SetByteOrderMark(text.form != TextForm::Bytes || (text.decoded && !blank));
        return;
    }

    Buffer bytes;
    const std::size_t size = ReadAll(file.Get(), status, bytes, heartbeat);
    // The lines are read from the UTF-8 of UTF-16, UTF-32 and a text read from an encoding;
    // the output is written in UTF-8.
    HeldText text = HoldText(std::move(bytes), size, reading);
    // Only a text read from an encoding asks whether it is blank: a mark gives the mark.
    const bool blank =
        text.form == TextForm::Bytes && text.decoded &&
        HoldsOnlyBlanks(std::string_view(text.bytes.Data() + text.from, text.size - text.from));
    list.Adopt(std::move(text.bytes), text.size, heartbeat, text.from);
    list.SetReplacedBytes(text.replaced);
    // A text read from an encoding that holds nothing but blanks gives an empty output, as
    // it would have without the encoding.
    list.SetByteOrderMark(text.form != TextForm::Bytes || (text.decoded && !blank));
}

} // namespace

void LoadLines(LineList& list, const std::string& path, const TextReading& reading,
               const Heartbeat& heartbeat)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (file.Get() < 0)
        ThrowCannotOpen(path, errno);
    struct stat status;
    if (::fstat(file.Get(), &status) != 0)
        ThrowCannotOpen(path, errno);
    if (S_ISDIR(status.st_mode))
        ThrowCannotOpen(path, EISDIR);
    LoadOpenFile(list, std::move(file), status, reading, heartbeat);
}

void LoadLines(LineList& list, FileDescriptor file, const TextReading& reading,
               const Heartbeat& heartbeat)
{
    struct stat status;
    if (::fstat(file.Get(), &status) != 0)
        ThrowReadError(errno);
    LoadOpenFile(list, std::move(file), status, reading, heartbeat);
}

bool LineWriter::WritesInPlace(const std::string& path)
{
    return AtomicFile::WritesInPlace(path);
}

LineWriter::LineWriter(const std::string& path, Heartbeat heartbeat)
    : path_(path), heartbeat_(std::move(heartbeat)), file_(path, {}), buffer_(kWriteBufferSize)
{
    if (!file_.Opened())
        ThrowCannotCreate(path_, file_.Error());
}

bool LineWriter::Flush()
{
    const bool written = file_.Write(std::string_view(buffer_.Data(), used_));
    used_ = 0;
    if (heartbeat_)
        heartbeat_();
    return written;
}

void LineWriter::WriteByteOrderMark()
{
    std::copy(kUtf8Mark.begin(), kUtf8Mark.end(), buffer_.Data() + used_);
    used_ += kUtf8Mark.size();
}

void LineWriter::Append(std::string_view first, std::string_view second)
{
    const std::size_t size = first.size() + second.size() + kLineEnd.size();
    if (used_ + size > kWriteBufferSize) {
        // After a failure nothing is written any more; the failure is reported at the end.
        if (!Flush())
            return;
        if (size > kWriteBufferSize) {
            if (file_.Write(first) && file_.Write(second))
                file_.Write(kLineEnd);
            return;
        }
    }
    char* at = buffer_.Data() + used_;
    // An empty view may have no bytes at all to point to.
    if (!first.empty())
        at = std::copy(first.begin(), first.end(), at);
    if (!second.empty())
        at = std::copy(second.begin(), second.end(), at);
    PutLineEnd(at);
    used_ += size;
}

char* LineWriter::Room(std::size_t size)
{
    // A failed flush leaves the lines to Append(), which keeps the failure for the end.
    if (used_ + size > kWriteBufferSize && (!Flush() || size > kWriteBufferSize))
        return nullptr;
    return buffer_.Data() + used_;
}

void LineWriter::CopyTo(LineWriter& other)
{
    // A failure on this side fails the other with it: the copy would be incomplete.
    if (!Flush() || !other.Flush()) {
        other.file_.Fail(file_.Error());
        return;
    }
    for (off_t offset = 0;;) {
        const ssize_t got = ::pread(file_.Fd(), other.buffer_.Data(), kWriteBufferSize, offset);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            other.file_.Fail(errno);
        if (got <= 0)
            return;
        other.used_ = static_cast<std::size_t>(got);
        offset += got;
        if (!other.Flush())
            return;
    }
}

void LineWriter::Commit()
{
    Flush();
    switch (file_.Commit()) {
    case AtomicFile::Result::Placed:
        return;
    case AtomicFile::Result::WriteFailed:
        ThrowWriteError(file_.Error());
    case AtomicFile::Result::Refused:
        ThrowCannotCreate(path_, file_.Error());
    }
}

void SaveLines(const LineList& list, const std::string& path, const Heartbeat& heartbeat)
{
    LineWriter writer(path, heartbeat);
    if (list.ByteOrderMark())
        writer.WriteByteOrderMark();
    for (std::size_t i = 0; i < list.Count(); ++i)
        writer.Append(list[i]);
    writer.Commit();
}

} // namespace marlune
