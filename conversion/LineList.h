#pragma once

#include "conversion/Buffer.h"

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace marlune {

/// Called now and then while a long file is read, split into lines or written, so that a
/// window can keep painting what it shows.
using Heartbeat = std::function<void()>;

/// An ordered list of 8-bit texts, indexed from 0.
///
/// Items live in a few large blocks owned by the list rather than one allocation each, so a
/// file of millions of lines costs little more than its own bytes. An item stays valid until
/// the list is cleared or loaded again.
class LineList
{
public:
    LineList() = default;
    LineList(const LineList&) = delete;
    LineList& operator=(const LineList&) = delete;
    LineList(LineList&&) noexcept = default;
    LineList& operator=(LineList&&) noexcept = default;
    ~LineList() = default;

    /// Returns the number of items.
    std::size_t Count() const { return count_; }

    /// Returns item `index`; throws "List index out of bounds (%d)" outside 0 to Count() - 1.
    std::string_view Item(std::size_t index) const;

    /// Returns item `index` without checking it; `index` must be below Count().
    std::string_view operator[](std::size_t index) const;

    /// Replaces item `index` with `text`; throws as Item() does for a bad index.
    void Replace(std::size_t index, std::string_view text);

    /// Appends `text` as the last item.
    void Append(std::string_view text);

    /// Removes every item.
    void Clear();

    /// Makes the first `size` bytes of `bytes` the list's only storage, and the lines they
    /// hold, split as a line file is, its items.
    void Adopt(Buffer bytes, std::size_t size, const Heartbeat& heartbeat = {});

private:
    struct Entry
    {
        const char* data;
        std::size_t size;
    };

    Entry& EntryAt(std::size_t index) const;
    void PushEntry(const char* data, std::size_t size);
    const char* Store(std::string_view text);

    // Index blocks double in size: block k holds 64 << k entries, so growing never moves an
    // entry and a short list stays small.
    std::vector<Buffer> blocks_;
    std::size_t count_ = 0;
    // Where the next entry goes in the last block, and the end of that block.
    Entry* nextEntry_ = nullptr;
    Entry* blockEnd_ = nullptr;

    struct Chunk
    {
        Buffer bytes;
        std::size_t used = 0;
    };
    std::vector<Chunk> chunks_;
};

/// Replaces the items of `list` with the lines of the file at `path`; throws
/// "Cannot open file %s" when it cannot be opened, leaving the list as it was.
void LoadLines(LineList& list, const std::string& path, const Heartbeat& heartbeat = {});

/// Writes every item of `list`, each followed by CR LF, to the file at `path`, replacing it.
///
/// The file is written beside the target under a hidden temporary name and renamed over it
/// only when every byte is written, so a failure leaves an earlier file untouched. Throws
/// "Cannot create file %s" or "Stream write error".
void SaveLines(const LineList& list, const std::string& path, const Heartbeat& heartbeat = {});

} // namespace marlune
