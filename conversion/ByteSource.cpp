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

bool IsUtf16(TextForm form)
{
    return form == TextForm::Utf16Le || form == TextForm::Utf16Be;
}

/// Returns the size of a unit of the UTF-16 or UTF-32 `form`.
std::size_t UnitSize(TextForm form)
{
    return IsUtf16(form) ? 2 : 4;
}

/// Returns how many of the `size` bytes at `data`, text of `form`, can be decoded before the
/// next bytes come: whole units, and in UTF-16 not a high surrogate at the end, whose low
/// half may follow.
std::size_t WholeUnits(TextForm form, const char* data, std::size_t size)
{
    std::size_t take = size - size % UnitSize(form);
    if (IsUtf16(form) && take != 0 &&
        IsHighSurrogate(Utf16Unit(static_cast<unsigned char>(data[take - 2]),
                                  static_cast<unsigned char>(data[take - 1]),
                                  form == TextForm::Utf16Be)))
        take -= 2;
    return take;
}

/// Returns the most bytes of UTF-8 that `size` bytes of the UTF-16 or UTF-32 `form` make.
std::size_t Utf8Limit(TextForm form, std::size_t size)
{
    return IsUtf16(form) ? Utf8SizeLimit(size) : Utf8SizeLimitOfUtf32(size);
}

/// Writes at `out` the UTF-8 of the `size` bytes at `data`, text of the UTF-16 or UTF-32
/// `form`, and returns its end; `out` has room for Utf8Limit().
char* DecodeToUtf8(TextForm form, const char* data, std::size_t size, char* out)
{
    if (IsUtf16(form))
        return Utf8FromUtf16(data, size, {.bigEndian = form == TextForm::Utf16Be}, out);
    return Utf8FromUtf32(data, size, form == TextForm::Utf32Be, out);
}

/// Returns a source of the text of `form` whose own bytes `raw` gives: `raw` itself, or a
/// decoder of it.
std::unique_ptr<ByteSource> TextOf(TextForm form, std::unique_ptr<ByteSource> raw)
{
    if (form == TextForm::Bytes || form == TextForm::Utf8Marked)
        return raw;
    return std::make_unique<Utf8OfText>(std::move(raw), form);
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

Utf8OfText::Utf8OfText(std::unique_ptr<ByteSource> encoded, TextForm form)
    : encoded_(std::move(encoded)), form_(form)
{
}

std::size_t Utf8OfText::Read(char* data, std::size_t size)
{
    while (handed_ == decoded_.size() && !ended_)
        Decode();
    const std::size_t count = std::min(size, decoded_.size() - handed_);
    std::memcpy(data, decoded_.data() + handed_, count);
    handed_ += count;
    return count;
}

void Utf8OfText::Decode()
{
    const std::size_t unit = UnitSize(form_);
    const std::size_t piece = std::max(CurrentReadSizes().piece, unit);
    std::string raw = std::move(held_);
    held_.clear();
    const std::size_t before = raw.size();
    raw.resize(before + piece);
    const std::size_t got = encoded_->Read(raw.data() + before, piece);
    raw.resize(before + got);
    std::size_t take = raw.size();
    if (got == 0) {
        // The bytes held are the last: the decoding makes them a U+FFFD.
        ended_ = true;
    } else {
        take = WholeUnits(form_, raw.data(), take);
        held_ = raw.substr(take);
    }
    // A U+0000 ends the text.
    for (std::size_t at = 0; at + unit <= take; at += unit) {
        if (std::all_of(raw.data() + at, raw.data() + at + unit, [](char c) { return c == 0; })) {
            take = at;
            ended_ = true;
            break;
        }
    }
    decoded_.resize(Utf8Limit(form_, take));
    const char* const end = DecodeToUtf8(form_, raw.data(), take, decoded_.data());
    decoded_.resize(static_cast<std::size_t>(end - decoded_.data()));
    handed_ = 0;
}

std::unique_ptr<ByteSource> Utf8OfText::Fresh() const
{
    return std::make_unique<Utf8OfText>(encoded_->Fresh(), form_);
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
    if (form == TextForm::Bytes || form == TextForm::Utf8Marked)
        return {form, std::move(bytes), size, mark};
    Buffer decoded(Utf8Limit(form, textSize));
    const char* const end = DecodeToUtf8(form, text, textSize, decoded.Data());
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
