#include "conversion/ByteSource.h"

#include "base/Unicode.h"
#include "conversion/Buffer.h"
#include "conversion/ConversionError.h"
#include "conversion/LineEnd.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace marlune {

namespace {

ReadSizes gReadSizes;

[[noreturn]] void ThrowReadError()
{
    throw ConversionError("Stream read error");
}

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
    if (const void* nul = std::memchr(data, '\0', size)) {
        size = static_cast<std::size_t>(static_cast<const char*>(nul) - data);
        ended_ = true;
    }
    if (size == 0)
        return !ended_;
    // A CR at the end of the last piece was counted alone; with this LF it was half of one.
    if (last_ == '\r' && data[0] == '\n')
        --ends_;
    ends_ += CountLineEnds(data, size);
    last_ = data[size - 1];
    return !ended_;
}

/// Returns a source of the text of `form` whose own bytes `raw` gives: `raw` itself, or a
/// decoder of it.
std::unique_ptr<ByteSource> TextOf(TextForm form, std::unique_ptr<ByteSource> raw)
{
    switch (form) {
    case TextForm::Bytes:
    case TextForm::Utf8Marked:
        return raw;
    case TextForm::Utf16Le:
    case TextForm::Utf16Be:
        return std::make_unique<Utf8OfUtf16>(std::move(raw), form == TextForm::Utf16Be);
    case TextForm::Utf32Le:
    case TextForm::Utf32Be:
        return std::make_unique<Utf8OfUtf32>(std::move(raw), form == TextForm::Utf32Be);
    }
    return raw;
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

std::size_t ReadFileAt(int fd, char* data, std::size_t size, std::uint64_t offset)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t read = ::pread(fd, data + got, size - got, static_cast<off_t>(offset + got));
        if (read < 0 && errno == EINTR)
            continue;
        if (read < 0)
            ThrowReadError();
        if (read == 0)
            break;
        got += static_cast<std::size_t>(read);
    }
    return got;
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

Utf8OfUtf16::Utf8OfUtf16(std::unique_ptr<ByteSource> utf16, bool bigEndian)
    : utf16_(std::move(utf16)), bigEndian_(bigEndian)
{
}

std::size_t Utf8OfUtf16::Read(char* data, std::size_t size)
{
    while (handed_ == decoded_.size() && !ended_)
        Decode();
    const std::size_t count = std::min(size, decoded_.size() - handed_);
    std::memcpy(data, decoded_.data() + handed_, count);
    handed_ += count;
    return count;
}

void Utf8OfUtf16::Decode()
{
    const std::size_t piece = std::max<std::size_t>(CurrentReadSizes().piece, 2);
    std::string raw = std::move(held_);
    held_.clear();
    const std::size_t before = raw.size();
    raw.resize(before + piece);
    const std::size_t got = utf16_->Read(raw.data() + before, piece);
    raw.resize(before + got);
    std::size_t take = raw.size();
    if (got == 0) {
        ended_ = true;
    } else {
        // An odd byte, and a high surrogate at the end, wait for what follows them.
        take -= take % 2;
        if (take != 0) {
            const char32_t last = Utf16Unit(static_cast<unsigned char>(raw[take - 2]),
                                            static_cast<unsigned char>(raw[take - 1]), bigEndian_);
            if (IsHighSurrogate(last))
                take -= 2;
        }
        held_ = raw.substr(take);
    }
    // A U+0000 ends the text.
    for (std::size_t at = 0; at + 1 < take; at += 2) {
        if (raw[at] == '\0' && raw[at + 1] == '\0') {
            take = at;
            ended_ = true;
            break;
        }
    }
    decoded_.resize(Utf8SizeLimit(take));
    const char* const end =
        Utf8FromUtf16(raw.data(), take, {.bigEndian = bigEndian_}, decoded_.data());
    decoded_.resize(static_cast<std::size_t>(end - decoded_.data()));
    handed_ = 0;
}

std::unique_ptr<ByteSource> Utf8OfUtf16::Fresh() const
{
    return std::make_unique<Utf8OfUtf16>(utf16_->Fresh(), bigEndian_);
}

Utf8OfUtf32::Utf8OfUtf32(std::unique_ptr<ByteSource> utf32, bool bigEndian)
    : utf32_(std::move(utf32)), bigEndian_(bigEndian)
{
}

std::size_t Utf8OfUtf32::Read(char* data, std::size_t size)
{
    while (handed_ == decoded_.size() && !ended_)
        Decode();
    const std::size_t count = std::min(size, decoded_.size() - handed_);
    std::memcpy(data, decoded_.data() + handed_, count);
    handed_ += count;
    return count;
}

void Utf8OfUtf32::Decode()
{
    const std::size_t piece = std::max<std::size_t>(CurrentReadSizes().piece, 4);
    std::string raw = std::move(held_);
    held_.clear();
    const std::size_t before = raw.size();
    raw.resize(before + piece);
    const std::size_t got = utf32_->Read(raw.data() + before, piece);
    raw.resize(before + got);
    std::size_t take = raw.size();
    if (got == 0) {
        // The bytes held are the last: Utf8FromUtf32() makes them a U+FFFD.
        ended_ = true;
    } else {
        take -= take % 4;
        held_ = raw.substr(take);
    }
    // A U+0000 ends the text.
    for (std::size_t at = 0; at + 3 < take; at += 4) {
        if (raw[at] == '\0' && raw[at + 1] == '\0' && raw[at + 2] == '\0' && raw[at + 3] == '\0') {
            take = at;
            ended_ = true;
            break;
        }
    }
    decoded_.resize(Utf8SizeLimitOfUtf32(take));
    const char* const end = Utf8FromUtf32(raw.data(), take, bigEndian_, decoded_.data());
    decoded_.resize(static_cast<std::size_t>(end - decoded_.data()));
    handed_ = 0;
}

std::unique_ptr<ByteSource> Utf8OfUtf32::Fresh() const
{
    return std::make_unique<Utf8OfUtf32>(utf32_->Fresh(), bigEndian_);
}

TextSource OpenText(FileDescriptor file, std::uint64_t size)
{
    char head[kLongestMark];
    const auto headSize = static_cast<std::size_t>(std::min<std::uint64_t>(sizeof head, size));
    if (ReadFileAt(file.Get(), head, headSize, 0) < headSize)
        ThrowReadError();
    const TextForm form = FormOf(std::string_view(head, headSize));
    auto bytes = std::make_unique<FileBytes>(std::move(file), MarkSize(form), size);
    return {form, TextOf(form, std::move(bytes))};
}

HeldText HoldText(Buffer bytes, std::size_t size)
{
    const TextForm form = FormOf(std::string_view(bytes.Data(), std::min(size, kLongestMark)));
    const std::size_t mark = MarkSize(form);
    const char* const text = bytes.Data() + mark;
    const std::size_t textSize = size - mark;
    Buffer decoded;
    const char* end = nullptr;
    switch (form) {
    case TextForm::Bytes:
    case TextForm::Utf8Marked:
        return {form, std::move(bytes), size, mark};
    case TextForm::Utf16Le:
    case TextForm::Utf16Be:
        decoded = Buffer(Utf8SizeLimit(textSize));
        end =
            Utf8FromUtf16(text, textSize, {.bigEndian = form == TextForm::Utf16Be}, decoded.Data());
        break;
    case TextForm::Utf32Le:
    case TextForm::Utf32Be:
        decoded = Buffer(Utf8SizeLimitOfUtf32(textSize));
        end = Utf8FromUtf32(text, textSize, form == TextForm::Utf32Be, decoded.Data());
        break;
    }
    const auto decodedSize = static_cast<std::size_t>(end - decoded.Data());
    // The file's own bytes go before the lines are split, so that the text is never held
    // twice then.
    // cppcheck-suppress uselessAssignmentArg ; it frees the bytes here, not when the caller ends
    bytes = Buffer();
    return {form, std::move(decoded), decodedSize, 0};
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
