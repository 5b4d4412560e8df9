#pragma once

#include "conversion/Buffer.h"
#include "conversion/LineSink.h"
#include "conversion/MappedFile.h"

#include <cstddef>
#include <functional>
#include <list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

/// Called now and then while a long file is read, split into lines or written, so that a
/// window can keep painting what it shows.
using Heartbeat = std::function<void()>;

/// An ordered list of 8-bit texts, indexed from 0.
///
/// A file of millions of lines costs little more than its own bytes: loaded lines stay where
/// the file's bytes are, appended items are laid end to end in a few large blocks, each after
/// its length, and only every 64th item's place is noted. Reading the items in order, one after
/// another, costs the same as a plain index; any other item is found from the nearest noted
/// place. Reading therefore moves a cursor inside the list, so one list must not be read from
/// two threads at once.
///
/// An item stays valid until the list is cleared or loaded again.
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
    std::size_t Count() const { return count_; }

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
    /// cut short meanwhile by another program.
    bool Lost() const { return file_.Lost(); }

    /// Makes the first `size` bytes of `bytes` the list's only storage, and the lines they
    /// hold from byte `from` on, split as a line file is, its items.
    void Adopt(Buffer bytes, std::size_t size, const Heartbeat& heartbeat = {},
               std::size_t from = 0);

    /// Makes the mapped `file` the list's only storage, and its lines from byte `from` on its
    /// items.
    void Adopt(MappedFile file, const Heartbeat& heartbeat = {}, std::size_t from = 0);

    /// Returns whether the list's file starts, or is to start, with the UTF-8 byte-order mark.
    bool ByteOrderMark() const { return byteOrderMark_; }

    /// Says whether the list's file is to start with the UTF-8 byte-order mark; Clear() and
    /// loading set it afresh.
    void SetByteOrderMark(bool mark) { byteOrderMark_ = mark; }

private:
    // A run of items: the adopted file's lines when it is the first segment of a list that
    // was loaded, otherwise items each laid after their length.
    struct Segment
    {
        // Where the segment's bytes are: in `bytes`, or in the list's mapped file.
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

    static constexpr std::size_t kNowhere = ~std::size_t{0};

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

    MappedFile file_;
    std::vector<Segment> segments_;
    bool loaded_ = false;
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
