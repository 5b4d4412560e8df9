#pragma once

#include "base/Files.h"
#include "text/Buffer.h"
#include "text/TextEncoding.h"
#include "text/TextForm.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace marlune {

/// Called now and then while a long file is read, split into lines or written, so that a
/// window can keep painting what it shows.
using Heartbeat = std::function<void()>;

/// How files are read: a piece at a time, and whole up to a size.
struct ReadSizes
{
    /// How many bytes are read at a time.
    std::size_t piece = std::size_t{1} << 20;
    /// The largest file read whole; a larger one is read a piece at a time as its lines are
    /// asked for.
    std::uint64_t wholeUpTo = std::uint64_t{1} << 20;
};

/// Returns the read sizes in force.
const ReadSizes& CurrentReadSizes();

/// Sets the read sizes in force, for tests that stream small files in small pieces.
void SetReadSizes(const ReadSizes& sizes);

/// Where a line reader's bytes come from, in order: a file, or a decoder that turns a file's
/// text into UTF-8 as it reads it.
class ByteSource
{
public:
    virtual ~ByteSource() = default;

    /// Puts the next bytes, at most `size` and at least one, at `data` and returns how many;
    /// returns 0 only once every byte has been read. Throws "Stream read error" when the file
    /// cannot be read or ends before the size it had when it was opened.
    virtual std::size_t Read(char* data, std::size_t size) = 0;

    /// Returns a source of the same bytes from the first on, read apart from this one.
    virtual std::unique_ptr<ByteSource> Fresh() const = 0;

    /// Returns whether the file turned out shorter than it was when it was opened.
    virtual bool Lost() const = 0;

    /// Returns how many bytes read so far were not valid in the text's encoding and were
    /// replaced, when the source decodes one.
    virtual std::size_t Replaced() const { return 0; }

protected:
    ByteSource() = default;
    ByteSource(const ByteSource&) = default;
    ByteSource& operator=(const ByteSource&) = default;
};

/// Throws "Stream read error", followed by the system's reason `error` where there is one.
[[noreturn]] void ThrowReadError(int error = 0);

/// Reads up to `size` bytes of the file `fd` from byte `offset` into `data`, fewer only where
/// the file ends; returns how many. Throws "Stream read error" when it cannot be read.
std::size_t ReadFileAt(int fd, char* data, std::size_t size, std::uint64_t offset);

/// A regular file open for reading, with its size and its first bytes.
struct RegularFile
{
    FileDescriptor fd;
    std::uint64_t size = 0;
    std::string head;
};

/// Opens the file at `path` for reading and reads its first `headSize` bytes (fewer in a
/// shorter file), when it is a regular file; nothing for a file that cannot be opened or read
/// or is no regular file, whose bytes are left to the conversion: the first bytes of a pipe
/// would be taken from it, and opening one does not wait for a writer.
std::optional<RegularFile> OpenRegularFile(const std::string& path, std::size_t headSize = 0);

/// The bytes of an open regular file from byte `from` up to byte `size`.
class FileBytes final : public ByteSource
{
public:
    /// Reads `file` from byte `from` up to byte `size`.
    FileBytes(FileDescriptor file, std::uint64_t from, std::uint64_t size);

    std::size_t Read(char* data, std::size_t size) override;
    std::unique_ptr<ByteSource> Fresh() const override;
    bool Lost() const override { return file_->lost; }

private:
    struct File
    {
        FileDescriptor fd;
        bool lost = false;
    };

    std::shared_ptr<File> file_;
    std::uint64_t from_;
    std::uint64_t size_;
    std::uint64_t next_;
};

/// The UTF-8 of the text another source gives, decoded a piece at a time.
class DecodedText final : public ByteSource
{
public:
    /// Reads the text that `encoded` gives through `decoder`.
    DecodedText(std::unique_ptr<ByteSource> encoded, std::unique_ptr<TextDecoder> decoder);

    std::size_t Read(char* data, std::size_t size) override;
    std::unique_ptr<ByteSource> Fresh() const override;
    bool Lost() const override { return encoded_->Lost(); }
    std::size_t Replaced() const override { return decoder_->Replaced(); }

private:
    /// Decodes the next bytes, as many as a piece holds or, for a reader that asks for fewer
    /// than a page, a page: a reader of a first line decodes no more than it reads.
    void Decode(std::size_t wanted);

    std::unique_ptr<ByteSource> encoded_;
    std::unique_ptr<TextDecoder> decoder_;
    Buffer raw_;
    Buffer decoded_;
    std::size_t decodedSize_ = 0;
    std::size_t handed_ = 0;
    bool ended_ = false;
};

/// A file's text, to be read a piece at a time: its form, and where its lines' bytes come
/// from.
struct TextSource
{
    TextForm form = TextForm::Bytes;
    /// Whether the text is read as the UTF-8 it decodes to.
    bool decoded = false;
    /// The bytes after the byte-order mark; UTF-16, UTF-32 and a text read from an encoding
    /// as the UTF-8 they decode to.
    std::unique_ptr<ByteSource> text;
};

/// Returns the text of the regular file `file`, `size` bytes long, in the form its first
/// bytes tell, and when they tell no Unicode form, as `reading` says. Throws "Stream read
/// error" when they cannot be read, and as MakeDecoder() does for an unknown encoding.
TextSource OpenText(FileDescriptor file, std::uint64_t size, const TextReading& reading = {});

/// A file's text, held whole: its form, and its lines' bytes, the first `size` bytes of
/// `bytes` from byte `from` on.
struct HeldText
{
    TextForm form = TextForm::Bytes;
    /// Whether `bytes` hold the UTF-8 the file's text decodes to.
    bool decoded = false;
    /// The file's own bytes, or the UTF-8 they decode to.
    Buffer bytes;
    std::size_t size = 0;
    std::size_t from = 0;
    /// How many bytes were not valid in the text's encoding and were replaced.
    std::size_t replaced = 0;
};

/// Returns the text of the file read whole into the first `size` bytes of `bytes`, as
/// OpenText() reads it.
HeldText HoldText(Buffer bytes, std::size_t size, const TextReading& reading = {});

/// Returns how many lines the bytes of `source` hold from where it stands, split as a line
/// file is, reading them a piece at a time and calling `heartbeat` after each.
std::size_t CountLines(ByteSource& source, const Heartbeat& heartbeat);

} // namespace marlune
