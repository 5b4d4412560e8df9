#include "text/ByteSource.h"

#include "base/ConversionError.h"
#include "base/Unicode.h"
#include "text/Buffer.h"
#include "text/LineEnd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace marlune {

namespace {

ReadSizes gReadSizes;

/// Counts the lines of a text given piece after piece, split as a line file is: CR LF, a lone
/// LF and a lone CR each end a line, a last line without an end counts, and a NUL ends the
/// text.
class LineCounter
{
public:
    /// Counts the lines of the next `size` bytes; returns false once the text has ended, so
    /// that no more need be given.
    bool Add(const char* data, std::size_t size);

    /// Returns the number of lines so far, a last line without an end included.
    std::size_t Lines() const { return ends_ + (IsLineEnd(last_) ? 0 : 1); }

private:
    std::size_t ends_ = 0;
    // The last byte counted; a line end stands for the start of the text.
    char last_ = '\n';
    bool ended_ = false;
};

bool LineCounter::Add(const char* data, std::size_t size)
{
    if (ended_)
        return false;
    if (const char* nul = FindTextEnd(data, size)) {
        size = static_cast<std::size_t>(nul - data);
        ended_ = true;
    }
    if (size == 0)
        return !ended_;
    // A CR at the end of the last piece was counted alone; with this LF it was half of one.
    if (SplitsCrLf(last_, data[0]))
        --ends_;
    ends_ += CountLineEnds(data, size);
    last_ = data[size - 1];
    return !ended_;
}

/// Returns the decoder of a text of `form` that `reading` says how to read, or nullptr for
/// one whose bytes are read as they are.
std::unique_ptr<TextDecoder> DecoderOf(TextForm form, const TextReading& reading)
{
    switch (form) {
    case TextForm::Bytes:
        return reading.encoding.empty() ? nullptr : MakeDecoder(reading.encoding);
    case TextForm::Utf8Marked:
        return nullptr;
    case TextForm::Utf16Le:
    case TextForm::Utf16Be:
    case TextForm::Utf32Le:
    case TextForm::Utf32Be:
        return MakeUnicodeDecoder(form);
    }
    return nullptr;
}

} // namespace

const ReadSizes& CurrentReadSizes()
{
    return gReadSizes;
}

void SetReadSizes(const ReadSizes& sizes)
{
    gReadSizes = sizes;
}

void ThrowReadError(int error)
{
    throw ConversionError(WithReason("Stream read error", error));
}

std::size_t ReadFileAt(int fd, char* data, std::size_t size, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            ThrowReadError(errno);
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    return got;
}

std::optional<RegularFile> OpenRegularFile(const std::string& path, std::size_t headSize)
{
    FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK));
    struct stat status;
    if (file.Get() < 0 || ::fstat(file.Get(), &status) != 0 || !S_ISREG(status.st_mode))
        return std::nullopt;
    RegularFile opened{std::move(file), static_cast<std::uint64_t>(status.st_size), {}};
    opened.head.resize(static_cast<std::size_t>(std::min<std::uint64_t>(opened.size, headSize)));
    try {
        opened.head.resize(ReadFileAt(opened.fd.Get(), opened.head.data(), opened.head.size(), 0));
    } catch (const ConversionError&) {
        return std::nullopt;
    }
    return opened;
}

FileBytes::FileBytes(FileDescriptor file, std::uint64_t from, std::uint64_t size)
    : file_(std::make_shared<File>(File{std::move(file), false})), from_(from), size_(size),
      next_(from)
{
}

std::size_t FileBytes::Read(char* data, std::size_t size)
{
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(size, size_ - next_));
    // Cut short by another program since it was opened.
    if (ReadFileAt(file_->fd.Get(), data, wanted, next_) < wanted) {
        file_->lost = true;
        ThrowReadError();
    }
    next_ += wanted;
    return wanted;
}

std::unique_ptr<ByteSource> FileBytes::Fresh() const
{
    auto fresh = std::make_unique<FileBytes>(*this);
    fresh->next_ = from_;
    return fresh;
}

DecodedText::DecodedText(std::unique_ptr<ByteSource> encoded, std::unique_ptr<TextDecoder> decoder)
    : encoded_(std::move(encoded)), decoder_(std::move(decoder))
{
}

std::size_t DecodedText::Read(char* data, std::size_t size)
{
    while (handed_ == decodedSize_ && !ended_)
        Decode(size);
    const std::size_t count = std::min(size, decodedSize_ - handed_);
    std::memcpy(data, decoded_.Data() + handed_, count);
    handed_ += count;
    return count;
}

void DecodedText::Decode(std::size_t wanted)
{
    constexpr std::size_t kPage = 4096;
    const std::size_t piece = CurrentReadSizes().piece;
    if (raw_.Size() != piece)
        raw_ = Buffer(piece);
    const std::size_t got = encoded_->Read(raw_.Data(), std::min(piece, std::max(wanted, kPage)));
    // After the last bytes, the decoder is told so once, for what it holds.
    ended_ = got == 0;
    const std::size_t limit = decoder_->Limit(got);
    if (decoded_.Size() < limit)
        decoded_ = Buffer(limit);
    const char* const end = decoder_->Decode(raw_.Data(), got, ended_, decoded_.Data());
    decodedSize_ = static_cast<std::size_t>(end - decoded_.Data());
    handed_ = 0;
    ended_ = ended_ || decoder_->Ended();
}

std::unique_ptr<ByteSource> DecodedText::Fresh() const
{
    return std::make_unique<DecodedText>(encoded_->Fresh(), decoder_->Fresh());
}

TextSource OpenText(FileDescriptor file, std::uint64_t size, const TextReading& reading)
{
    char head[kLongestMark];
    const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, size));
    if (ReadFileAt(file.Get(), head, headSize, 0) < headSize)
        ThrowReadError();
    const TextForm form = FormOf(std::string_view(head, headSize));
    std::unique_ptr<TextDecoder> decoder = DecoderOf(form, reading);
    std::unique_ptr<ByteSource> bytes =
        std::make_unique<FileBytes>(std::move(file), MarkSize(form), size);
    if (decoder == nullptr)
        return {form, false, std::move(bytes)};
    return {form, true, std::make_unique<DecodedText>(std::move(bytes), std::move(decoder))};
}

HeldText HoldText(Buffer bytes, std::size_t size, const TextReading& reading)
{
    const TextForm form = FormOf(std::string_view(bytes.Data(), std::min(size, kLongestMark)));
    const std::size_t mark = MarkSize(form);
    const std::unique_ptr<TextDecoder> decoder = DecoderOf(form, reading);
    if (decoder == nullptr)
        return {form, false, std::move(bytes), size, mark, 0};
    const std::size_t textSize = size - mark;
    Buffer decoded(decoder->Limit(textSize));
    const char* const end = decoder->Decode(bytes.Data() + mark, textSize, true, decoded.Data());
    const auto decodedSize = static_cast<std::size_t>(end - decoded.Data());
    // The file's own bytes go before the lines are split, so that the text is never held
    // twice then.
    // cppcheck-suppress uselessAssignmentArg ; it frees the bytes here, not when the caller ends
    bytes = Buffer();
    return {form, true, std::move(decoded), decodedSize, 0, decoder->Replaced()};
}

std::size_t CountLines(ByteSource& source, const Heartbeat& heartbeat)
{
    Buffer piece(CurrentReadSizes().piece);
    LineCounter counter;
    for (;;) {
        const std::size_t got = source.Read(piece.Data(), piece.Size());
        if (got == 0)
            break;
        const bool going = counter.Add(piece.Data(), got);
        if (heartbeat)
            heartbeat();
        if (!going)
            break;
    }
    return counter.Lines();
}

} // namespace marlune
