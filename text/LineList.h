#pragma once

#include "text/Buffer.h"
#include "text/LineReader.h"
#include "text/LineSink.h"

#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

/// What tells one state of a file from another: the file, its size and its times.
struct FileStamp
{
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t size = 0;
    std::int64_t modified = 0;
    std::int64_t changed = 0;

    friend bool operator==(const FileStamp&, const FileStamp&) = default;
};

/// An ordered list of 8-bit texts, indexed from 0.
///
/// A file of millions of lines costs little more than its own bytes, or nothing at all: a
/// large file's lines stay in the file and are read from their byte source a piece at a time
/// as they are asked for; a small file's lines stay where its bytes were read. Appended items are
/// laid end to end in a few large blocks, each after its length, and only every 64th item's place
/// is noted. Reading the items in order, one after another, costs the same as a plain index; any
/// other item is found from the nearest noted place, or for a file's lines by reading the
/// file again from its start. Reading therefore moves a cursor inside the list, so one list
/// must not be read from two threads at once.
///
/// An item stays valid until the list is cleared or loaded again, or, for a line still in
/// its file, until another item is read.
class LineList : public LineSink
{
public:
    LineList() = default;
    LineList(const LineList&) = delete;
    LineList& operator=(const LineList&) = delete;
    LineList(LineList&& other) noexcept;
    LineList& operator=(LineList&& other) noexcept;
    ~LineList() override = default;

    /// Returns the number of items.
    std::size_t Count() const { return FileLines() + count_; }

    /// Returns item `index`; throws "List index out of bounds (%d)" outside 0 to Count() - 1.
    std::string_view Item(std::size_t index) const;

    /// Returns item `index` without checking it; `index` must be below Count(). Throws "Stream read
    /// error" when the file the list was loaded from has lost bytes since (see Lost()).
    std::string_view operator[](std::size_t index) const;

    /// Replaces item `index` with `text`; throws as Item() does for a bad index.
    void Replace(std::size_t index, std::string_view text);

    using LineSink::Append;

    /// Appends `first` followed by `second` as one item, the last.
    void Append(std::string_view first, std::string_view second) override;

    /// Removes every item.
    void Clear();

    /// Returns whether the file the list was loaded from, and still reads its lines from, was
    /// found cut short by another program.
    bool Lost() const { return source_ != nullptr && source_->Lost(); }

    /// Returns a reader of the loaded lines, from the first one on: the quick way through them
    /// in order. Only for a list that holds nothing but loaded lines; reading items afterwards
    /// starts the reader again.
    LineReader& Lines();

    /// Makes the first `size` bytes of `bytes` the list's only storage, and the lines they
    /// hold from byte `from` on, split as a line file is, its items.
    void Adopt(Buffer bytes, std::size_t size, const Heartbeat& heartbeat = {},
               std::size_t from = 0);

    /// Makes the lines of the bytes `source` gives, those of a file in the state `stamp` read
    /// from `encoding` (empty for its own bytes), the list's items, read from it as they are
    /// asked for. `lines` is how many there are when that is known; otherwise they are
    /// counted when first asked for, unless the list's reader has read them all by then (see
    /// Lines()).
    void AdoptSource(std::unique_ptr<ByteSource> source, const FileStamp& stamp,
                     const std::string& encoding, std::optional<std::size_t> lines,
                     Heartbeat heartbeat = {});

    /// Says that the file the list reads holds the same lines read from `encoding`, whose
    /// line ends stand where its bytes have them (see KeepsAscii()): a load of it from that
    /// encoding keeps their count.
    void SameLinesIn(const std::string& encoding) { encoding_ = encoding; }

    /// Returns how many lines the list reads from a file in the state `stamp` read from
    /// `encoding`, when it reads from that file so and knows them.
    std::optional<std::size_t> LinesOfFile(const FileStamp& stamp,
                                           const std::string& encoding) const
    {
        if (source_ == nullptr || !(stamp == stamp_) || encoding != encoding_ ||
            fileLines_ == kUncounted)
            return std::nullopt;
        return fileLines_;
    }

    /// Returns how many bytes of the loaded text were not valid in its encoding and were
    /// replaced: all of them for a text held whole, and for one read from its file those of
    /// the furthest any reading of it went.
    std::size_t ReplacedBytes() const;

    /// Says how many bytes of a text held whole were replaced; loading sets it afresh.
    void SetReplacedBytes(std::size_t count) { replacedBytes_ = count; }

    /// Returns whether the list's file starts, or is to start, with the UTF-8 byte-order mark.
    bool ByteOrderMark() const { return byteOrderMark_; }

    /// Says whether the list's file is to start with the UTF-8 byte-order mark; Clear() and
    /// loading set it afresh.
    void SetByteOrderMark(bool mark) { byteOrderMark_ = mark; }

private:
    static constexpr std::size_t kNowhere = ~std::size_t{0};

    // A run of items: the adopted file's lines when it is the first segment of a list that
    // was loaded, otherwise items each laid after their length.
    struct Segment
    {
        // Where the segment's bytes are.
        const char* data = nullptr;
        std::size_t used = 0;
        Buffer bytes;
    };

    // Where an item starts: the segment, and the first byte of the line or of the length.
    struct Place
    {
        std::size_t segment = 0;
        const char* at = nullptr;
    };

    struct Cursor
    {
        std::size_t index = kNowhere;
        std::string_view item;
        // Where the next item starts.
        Place next;
    };

    bool HoldsLines(std::size_t segment) const { return segment == 0 && loaded_; }
    std::string_view ReadAt(Place& place) const;
    const Cursor& MoveTo(std::size_t index) const;
    void NoteItem(const Place& place);
    void SplitLines(const char* data, std::size_t size, const Heartbeat& heartbeat,
                    std::size_t from);
    char* MakeRoom(std::size_t size);
    std::string_view FileLine(std::size_t index) const;
    std::size_t FileLines() const
    {
        return source_ == nullptr ? 0 : fileLines_ != kUncounted ? fileLines_ : CountFile();
    }
    std::size_t CountFile() const;

    // The source of the file whose lines come first, when they are read from it.
    static constexpr std::size_t kUncounted = kNowhere;
    std::unique_ptr<ByteSource> source_;
    mutable std::size_t fileLines_ = kUncounted;
    FileStamp stamp_;
    std::string encoding_;
    // The most bytes any reading of the text replaced, up to the present reader's.
    mutable std::size_t replacedBytes_ = 0;
    Heartbeat heartbeat_;
    // Reads the file's lines, or the loaded segment's; `readerNext_` is the index of the
    // line it gives next, and `readerLine_` the one it gave last.
    mutable LineReader reader_;
    mutable std::size_t readerNext_ = kNowhere;
    mutable std::string_view readerLine_;
    std::vector<Segment> segments_;
    bool loaded_ = false;
    // Where the loaded segment's first line starts, past a byte-order mark.
    std::size_t loadedFrom_ = 0;
    // The place of every 64th item, from item 0 on.
    std::vector<Place> noted_;
    std::size_t count_ = 0;
    bool byteOrderMark_ = false;
    mutable Cursor cursor_;
    // Replaced items, and the texts that replace them.
    std::map<std::size_t, std::string_view> replaced_;
    std::list<std::string> replacements_;
};

} // namespace marlune
